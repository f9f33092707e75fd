// AlgorithmFactoryTest.cpp - registration through registerAlgorithm<T>, the creation and
// compatibility functions it makes, and the queries the host asks of a factory.
#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/FactoryRegistry.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tervanix;

namespace
{
	/// Counts live test algorithms, so that a leak on any path shows.
	int g_live = 0;

	// Every constructor and destructor moves g_live, and TearDown expects it back at 0. Any
	// algorithm a factory path forgets to delete therefore fails the test.
	class CountedAlgorithm : public Algorithm
	{
	public:
		CountedAlgorithm() { ++g_live; }
		~CountedAlgorithm() override { --g_live; }
		void compute() override { m_status = Success; }
	};

	/// Accepts lists of exactly N entries.
	template <int N>
	class SizedAlgorithm : public CountedAlgorithm
	{
	public:
		// SizedAlgorithm<1> and SizedAlgorithm<2> are distinct types, so they get separate
		// type-map entries and can clash only through their ids.
		static bool createCompatible(const DataList& data, Algorithm** out)
		{
			if (data.size() != N)
				return false;
			if (out)
				*out = new SizedAlgorithm<N>();
			return true;
		}
	};

	/// Answers true but creates nothing.
	class LazyAlgorithm : public CountedAlgorithm
	{
	public:
		// Answers true but leaves out untouched, so the descriptor's create gets no algorithm.
		static bool createCompatible(const DataList&, Algorithm**) { return true; }
	};

	/// Throws while being asked.
	class ThrowingAlgorithm : public CountedAlgorithm
	{
	public:
		// Throws before storing anything, so there is nothing to free.
		static bool createCompatible(const DataList&, Algorithm**) { throw std::runtime_error("no memory for you"); }
	};

	/// Stores the new algorithm, then throws: the pointer it left behind must not leak.
	class StoreThenThrowAlgorithm : public CountedAlgorithm
	{
	public:
		// Leaves a live algorithm in *out and then throws; the factory has to delete it itself, as
		// g_live shows.
		static bool createCompatible(const DataList&, Algorithm** out)
		{
			if (out)
				*out = new StoreThenThrowAlgorithm();
			throw std::runtime_error("half made");
		}
	};

	/// Stores the new algorithm, then throws something that is no std::exception.
	class StoreThenThrowIntAlgorithm : public CountedAlgorithm
	{
	public:
		static bool createCompatible(const DataList&, Algorithm** out)
		{
			if (out)
				*out = new StoreThenThrowIntAlgorithm();
			// An int is no std::exception, so the factory cannot log its text; it must still free
			// the stored algorithm.
			throw 42;
		}
	};

	/// Created fine, but configuring it from stored properties throws.
	class BadConfigAlgorithm : public CountedAlgorithm
	{
	public:
		static bool createCompatible(const DataList&, Algorithm** out)
		{
			if (out)
				*out = new BadConfigAlgorithm();
			return true;
		}
		// Creation succeeds; the throw comes only when the factory applies stored properties
		// afterwards.
		void configure(const Properties*) override { throw std::invalid_argument("bad configuration"); }
	};

	/// Records what configure() saw.
	class ConfiguredAlgorithm : public CountedAlgorithm
	{
	public:
		static bool createCompatible(const DataList&, Algorithm** out)
		{
			if (out)
				*out = new ConfiguredAlgorithm();
			return true;
		}
		// Reads "level" only when properties are passed; without stored ones level stays 0.
		void configure(const Properties* p) override
		{
			if (p)
				p->param("level", level);
		}
		int level = 0;
	};

	// Derives from IoAlgorithm, not CountedAlgorithm, so it counts itself. It accepts zero or one
	// entries, and its extensions are mixed case so that matching without regard to case can be
	// checked.
	class TestIoAlgorithm : public IoAlgorithm
	{
	public:
		TestIoAlgorithm() { ++g_live; }
		~TestIoAlgorithm() override { --g_live; }
		static bool createCompatible(const DataList& data, Algorithm** out)
		{
			if (data.size() > 1)
				return false;
			if (out)
				*out = new TestIoAlgorithm();
			return true;
		}
		void compute() override {}
		std::vector<std::string> supportedFileExtensions() const override { return {"tst", "TEST2"}; }
	};

	struct AlgorithmFactoryTest : ::testing::Test
	{
		void SetUp() override { g_live = 0; }
		void TearDown() override { EXPECT_EQ(g_live, 0) << "a test algorithm leaked"; }
		// Collects every message logged while the test runs, for the checks on level, category and
		// text.
		Log::Capture log;
	};
}

TEST_F(AlgorithmFactoryTest, RegistrationKeepsOrderPrefixesIdsAndMapsTypes)
{
	AlgorithmFactory factory("Graph");
	factory.registerAlgorithm<SizedAlgorithm<1>>("One", "Graph;One Entry");
	factory.registerAlgorithm<TestIoAlgorithm>("Io", "IO;Test (tst)");
	factory.registerAlgorithm<SizedAlgorithm<2>>("Two", "Graph;Two Entries");
	// Descriptors keep registration order. Each id is the factory name, a dot and the key, e.g.
	// "Graph" and "Two" give "Graph.Two", and attributes default to no bits set.
	const auto descriptors = factory.algorithmDescriptors();
	ASSERT_EQ(descriptors.size(), 3u);
	EXPECT_EQ(descriptors[0]->id, "Graph.One");
	EXPECT_EQ(descriptors[1]->id, "Graph.Io");
	EXPECT_EQ(descriptors[2]->id, "Graph.Two");
	EXPECT_EQ(descriptors[0]->name, "Graph;One Entry");
	EXPECT_FALSE(descriptors[0]->isIo);
	EXPECT_TRUE(descriptors[1]->isIo);
	EXPECT_EQ(descriptors[2]->attributes.bits(), 0u);
	EXPECT_EQ(factory.typeMap().size(), 3u);
	EXPECT_EQ(factory.registeredId<SizedAlgorithm<2>>(), "Graph.Two");
	EXPECT_TRUE(log.messages().empty());
}

TEST_F(AlgorithmFactoryTest, DuplicateIdWarnsAndChangesNothing)
{
	AlgorithmFactory factory("Graph");
	factory.registerAlgorithm<SizedAlgorithm<1>>("Same", "Graph;First");
	// The second registration reuses the id "Graph.Same": the first descriptor stays, one warning
	// is logged, and the second class gets no id.
	factory.registerAlgorithm<SizedAlgorithm<2>>("Same", "Graph;Second");	// other class, same id
	ASSERT_EQ(factory.algorithmDescriptors().size(), 1u);
	EXPECT_EQ(factory.algorithmDescriptors()[0]->name, "Graph;First");
	EXPECT_EQ(factory.typeMap().size(), 1u);
	EXPECT_EQ(factory.registeredId<SizedAlgorithm<2>>(), "");
	ASSERT_EQ(log.messages().size(), 1u);
	EXPECT_EQ(log.messages()[0].level, Log::Warning);
	EXPECT_EQ(log.messages()[0].category, "AlgorithmFactory");
	EXPECT_EQ(log.messages()[0].text, "Algorithm already registered: Graph.Same");
	EXPECT_EQ(log.messages()[0].file, "");
	// The warning carries no source file and line -1.
	EXPECT_EQ(log.messages()[0].line, -1);

	// One class under two ids: two descriptors, the type map holds the second.
	factory.registerAlgorithm<SizedAlgorithm<1>>("Other", "Graph;Again");
	EXPECT_EQ(factory.algorithmDescriptors().size(), 2u);
	EXPECT_EQ(factory.registeredId<SizedAlgorithm<1>>(), "Graph.Other");
}

TEST_F(AlgorithmFactoryTest, RefusedWarningBuildsNoText)
{
	// With the category refused the duplicate is still dropped, but nothing is recorded.
	log.refuseCategory("AlgorithmFactory");
	AlgorithmFactory factory("Graph");
	factory.registerAlgorithm<SizedAlgorithm<1>>("Same", "Graph;First");
	factory.registerAlgorithm<SizedAlgorithm<1>>("Same", "Graph;First");
	EXPECT_TRUE(log.messages().empty());
	EXPECT_EQ(factory.algorithmDescriptors().size(), 1u);
}

TEST_F(AlgorithmFactoryTest, EmptyFactoryNameKeepsIds)
{
	AlgorithmFactory factory("");
	factory.registerAlgorithm<SizedAlgorithm<1>>("Plain", "Cat;Plain");
	// An empty factory name adds neither a prefix nor a dot.
	EXPECT_EQ(factory.algorithmDescriptors()[0]->id, "Plain");
}

TEST_F(AlgorithmFactoryTest, CreationStampsFactoryInfoWithTheSameEntries)
{
	AlgorithmFactory factory("Graph");
	factory.registerAlgorithm<SizedAlgorithm<2>>("Two", "Graph;Sub;Two Entries");
	factory.registerAlgorithm<SizedAlgorithm<1>>("NoCategory", "Untitled");
	Data a, b;
	const DataList data{&b, &a};
	// The data list {&b, &a} has two entries, so SizedAlgorithm<2> accepts it. The title is the
	// last piece of "Graph;Sub;Two Entries", giving "Two Entries", and the list is kept in the
	// order given.
	auto algorithm = factory.algorithmDescriptors()[0]->create(data);
	ASSERT_TRUE(algorithm);
	EXPECT_EQ(algorithm->factoryInfo().id, "Graph.Two");
	EXPECT_EQ(algorithm->factoryInfo().title, "Two Entries");
	EXPECT_EQ(algorithm->factoryInfo().data, data);
	EXPECT_EQ(algorithm->factoryInfo().data.get(0), &b);
	auto untitled = factory.algorithmDescriptors()[1]->create(DataList{&a});
	ASSERT_TRUE(untitled);
	// A name without a semicolon is its own title.
	EXPECT_EQ(untitled->factoryInfo().title, "Untitled");
	EXPECT_TRUE(log.messages().empty());
}

TEST_F(AlgorithmFactoryTest, RejectedOrUncreatedGivesNullSilently)
{
	AlgorithmFactory factory("Graph");
	factory.registerAlgorithm<SizedAlgorithm<2>>("Two", "Graph;Two");
	factory.registerAlgorithm<LazyAlgorithm>("Lazy", "Graph;Lazy");
	Data a;
	const auto descriptors = factory.algorithmDescriptors();
	EXPECT_FALSE(descriptors[0]->compatible(DataList{&a}));
	EXPECT_EQ(descriptors[0]->create(DataList{&a}), nullptr);
	EXPECT_TRUE(descriptors[1]->compatible(DataList{&a}));
	// compatible answers true, yet create gives null, and neither case logs anything.
	EXPECT_EQ(descriptors[1]->create(DataList{&a}), nullptr);	// true without an algorithm
	EXPECT_TRUE(log.messages().empty());
}

TEST_F(AlgorithmFactoryTest, ThrowingCreationLogsWithTheDisplayNameAndGivesNull)
{
	AlgorithmFactory factory("Graph");
	factory.registerAlgorithm<ThrowingAlgorithm>("GraphSmoothing", "Graph;Graph Smoothing");
	const AlgorithmFactory::Descriptor* d = factory.algorithmDescriptors()[0];
	EXPECT_EQ(d->create(DataList()), nullptr);
	ASSERT_EQ(log.messages().size(), 1u);
	EXPECT_EQ(log.messages()[0].level, Log::Error);
	EXPECT_EQ(log.messages()[0].category, "");
	// The message uses the full registered name, not the id, plus the exception's text; its
	// category is empty.
	EXPECT_EQ(log.messages()[0].text, "Cannot create algorithm Graph;Graph Smoothing: no memory for you");
	EXPECT_EQ(log.messages()[0].line, -1);
	// The compatibility function does not catch.
	EXPECT_THROW(d->compatible(DataList()), std::runtime_error);
}

TEST_F(AlgorithmFactoryTest, NoLeakWhenCreationFailsHalfWay)
{
	AlgorithmFactory factory("Graph");
	factory.registerAlgorithm<StoreThenThrowAlgorithm>("Half", "Graph;Half");
	Properties stored;
	stored.setParam("level", 3);
	// Registered with empty attributes and stored properties, so create calls configure, which
	// throws.
	factory.registerAlgorithm<BadConfigAlgorithm>("BadConfig", "Graph;Bad Config", {}, stored);
	EXPECT_EQ(factory.algorithmDescriptors()[0]->create(DataList()), nullptr);
	EXPECT_EQ(g_live, 0);
	// Other exceptions pass to the caller, without the algorithm.
	factory.registerAlgorithm<StoreThenThrowIntAlgorithm>("HalfInt", "Graph;Half Int");
	// A non-std exception reaches the caller unchanged, and the half-made algorithm is freed
	// first.
	EXPECT_THROW(factory.algorithmDescriptor("Graph.HalfInt")->create(DataList()), int);
	EXPECT_EQ(g_live, 0);
	// An exception after createCompatible passes to the caller, and the algorithm is freed on the way.
	EXPECT_THROW(factory.algorithmDescriptors()[1]->create(DataList()), std::invalid_argument);
	EXPECT_EQ(g_live, 0);
}

TEST_F(AlgorithmFactoryTest, GlobalSettingsOnlyForIoAlgorithmsThenStoredProperties)
{
	AlgorithmFactory factory("Graph");
	factory.registerAlgorithm<TestIoAlgorithm>("Io", "IO;Test (tst)");
	Properties stored;
	stored.setParam("level", 7);
	factory.registerAlgorithm<ConfiguredAlgorithm>("Configured", "Graph;Configured", {}, stored);
	factory.registerAlgorithm<ConfiguredAlgorithm>("Unconfigured", "Graph;Unconfigured");

	auto io = factory.algorithmDescriptors()[0]->create(DataList());
	ASSERT_TRUE(io);
	// Only the IO algorithm gets global settings, applied exactly once; the title comes from
	// "IO;Test (tst)".
	EXPECT_EQ(static_cast<IoAlgorithm*>(io.get())->globalSettingsApplied(), 1);
	EXPECT_EQ(io->factoryInfo().title, "Test (tst)");

	auto configured = factory.algorithmDescriptors()[1]->create(DataList());
	// Stored properties set level to 7; the registration without them leaves 0.
	EXPECT_EQ(static_cast<ConfiguredAlgorithm*>(configured.get())->level, 7);
	auto unconfigured = factory.algorithmDescriptors()[2]->create(DataList());
	EXPECT_EQ(static_cast<ConfiguredAlgorithm*>(unconfigured.get())->level, 0);
}

TEST_F(AlgorithmFactoryTest, HostQueries)
{
	AlgorithmFactory factory("Test");
	factory.registerAlgorithm<SizedAlgorithm<1>>("One", "Test;One Entry");
	factory.registerAlgorithm<TestIoAlgorithm>("Io", "IO;Test (tst)");
	factory.registerAlgorithm<SizedAlgorithm<2>>("Two", "Test;Two  Entries");
	Data a;
	const DataList one{&a};

	auto created = factory.instantiateAlgorithm("Test.One", one);
	ASSERT_TRUE(created);
	EXPECT_EQ(created->factoryInfo().id, "Test.One");
	EXPECT_EQ(factory.instantiateAlgorithm("Test.Missing", one), nullptr);
	// A known id still gives null when the algorithm refuses the data, as Two does with one entry.
	EXPECT_EQ(factory.instantiateAlgorithm("Test.Two", one), nullptr);
	// Asking for an IO algorithm by a non-IO id gives null.
	EXPECT_EQ(factory.instantiateIoAlgorithm("Test.One", one), nullptr);
	EXPECT_TRUE(factory.instantiateIoAlgorithm("Test.Io", DataList()));

	const auto compatible = factory.compatibleDescriptors(one);
	// Io accepts one entry, but compatibleDescriptors leaves it out; compatibleIoDescriptors lists
	// it.
	ASSERT_EQ(compatible.size(), 1u);	// I/O algorithms are listed apart
	EXPECT_EQ(compatible[0]->id, "Test.One");
	ASSERT_EQ(factory.compatibleIoDescriptors(one).size(), 1u);
	EXPECT_EQ(factory.ioAlgorithmDescriptors().size(), 1u);

	EXPECT_EQ(factory.algorithmDescriptor("Test.Two")->name, "Test;Two  Entries");
	// Lookup is by id unless the second argument is true.
	EXPECT_EQ(factory.algorithmDescriptor("Test;Two  Entries"), nullptr);
	EXPECT_EQ(factory.algorithmDescriptor("Test;Two  Entries", true)->id, "Test.Two");
	// Name lookup matches the parsed name ignoring case, and "Test;Two  Entries" parses to "Two
	// Entries", so "two entries" finds it.
	EXPECT_EQ(factory.algorithmDescriptor("two entries", true)->id, "Test.Two");

	// Extensions match ignoring case: ".TST" matches "tst" and ".test2" matches "TEST2"; a path
	// without an extension matches none.
	EXPECT_EQ(factory.compatibleIoDescriptors(Filesystem::Path("/data/file.TST")).size(), 1u);
	EXPECT_EQ(factory.compatibleIoDescriptors(Filesystem::Path("file.test2")).size(), 1u);
	EXPECT_TRUE(factory.compatibleIoDescriptors(Filesystem::Path("file.graphml")).empty());
	EXPECT_TRUE(factory.compatibleIoDescriptors(Filesystem::Path("noextension")).empty());
}
