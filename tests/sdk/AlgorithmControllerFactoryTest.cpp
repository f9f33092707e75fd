// AlgorithmControllerFactoryTest.cpp - data-controller registration (skipped when the host knows
// the name already, ignoring case) and the creator's answers.
#include "sdk/gl/controllers/DataController.h"
#include "sdk/lib/AlgorithmControllerFactory.h"
#include "sdk/lib/FactoryRegistry.h"
#include "support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Tervanix;

namespace
{
	class Marked : public Data
	{
	};

	/// Suits non-empty lists of Marked data only.
	class MarkedController : public DataController
	{
	public:
		explicit MarkedController(std::vector<Marked*> data)
			: data(std::move(data))
		{
		}
		// Gets every Marked entry of the list and accepts only when that count equals the list
		// size. A mixed list such as {&a, &other} gives 1 of 2 and is refused. With out null it
		// only answers; otherwise it allocates a controller that the caller then owns.
		static bool createCompatible(const DataList& list, DataController** out)
		{
			const std::vector<Marked*> marked = list.getAll<Marked>();
			// Without the empty check an empty list would pass, since 0 Marked entries equals a
			// size of 0.
			if (list.empty() || marked.size() != list.size())
				return false;
			if (out)
				*out = new MarkedController(marked);
			return true;
		}
		std::vector<Marked*> data;
	};

	// Registers in its constructor, so each test sees at construction time whether the registry
	// already knew the name and the registration was skipped.
	class RegisteringFactory : public AlgorithmControllerFactory
	{
	public:
		RegisteringFactory(const std::string& factoryName, const std::string& controllerName)
			: AlgorithmControllerFactory(factoryName)
		{
			registerDataController<MarkedController>(controllerName);
		}
	};

	struct AlgorithmControllerFactoryTest : ::testing::Test
	{
		void SetUp() override
		{
			ensureQtApplication();
			// Clearing the shared registry here and in TearDown keeps one test's factories from
			// making another test's registration skip.
			FactoryRegistry::get().clear();
		}
		void TearDown() override { FactoryRegistry::get().clear(); }

		/// Calls the only creator; returns its answer and what it created (owned).
		static std::pair<std::string, std::unique_ptr<DataController>> ask(const AlgorithmControllerFactory& factory, const DataList& data, const std::string& requested)
		{
			// out starts null, so a creator that refuses leaves nothing to free; at(0) throws
			// instead of reading past an empty creator list.
			DataController* out = nullptr;
			std::string answer = factory.dataControllerCreators().at(0)(data, requested, &out);
			// Wrapping the result makes each loop iteration free whatever the creator made.
			return {answer, std::unique_ptr<DataController>(out)};
		}
	};
}

TEST_F(AlgorithmControllerFactoryTest, CreatorAnswersByDataAndCreatesOnlyWhenAskedByName)
{
	RegisteringFactory factory("Graph", "Graph;Graph Display");
	ASSERT_EQ(factory.dataControllerCreators().size(), 1u);
	EXPECT_EQ(factory.typeMap().at(typeid(MarkedController)), "Graph;Graph Display");
	EXPECT_EQ(factory.dataControllerNames(), std::vector<std::string>{"Graph;Graph Display"});

	Marked a, b;
	Data other;
	const DataList two{&a, &b};
	struct Case
	{
		const char* requested;
		bool creates;
	};
	// The answer is always the full registered name while the data fits. A controller is created
	// only when the request equals that name or its parsed last piece byte for byte, so a
	// lowercase spelling creates nothing.
	const Case cases[] = {
		{"", false},
		{"Graph;Graph Display", true},
		{"Graph Display", true},			// the parsed form
		{"graph;graph display", false},	// byte for byte: case counts here
		{"Something Else", false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.requested);
		auto [answer, created] = ask(factory, two, c.requested);
		EXPECT_EQ(answer, "Graph;Graph Display");
		EXPECT_EQ(created != nullptr, c.creates);
		if (created)
		{
			EXPECT_EQ(static_cast<MarkedController*>(created.get())->data, (std::vector<Marked*>{&a, &b}));
		}
	}

	// Data that doesn't fit gives an empty answer and no controller, whatever name is requested.
	for (const char* requested : {"", "Graph;Graph Display"})
	{
		auto [answer, created] = ask(factory, DataList{&a, &other}, requested);
		EXPECT_EQ(answer, "");
		EXPECT_EQ(created, nullptr);
	}
	// The creator also answers without an out-pointer.
	EXPECT_EQ(factory.dataControllerCreators()[0](two, "Graph;Graph Display", nullptr), "Graph;Graph Display");
}

TEST_F(AlgorithmControllerFactoryTest, RegistrationSkippedWhenARegisteredFactoryKnowsTheNameIgnoringCase)
{
	// This factory's name parses to "graph DISPLAY", which matches "Graph Display" only when case
	// is ignored, so the factory built next registers nothing at all.
	FactoryRegistry::get().addAlgorithmControllerFactory(std::make_unique<RegisteringFactory>("Other", "Viewers ;  graph   DISPLAY"));
	RegisteringFactory skipped("Graph", "Graph;Graph Display");
	EXPECT_TRUE(skipped.dataControllerCreators().empty());
	EXPECT_TRUE(skipped.typeMap().empty());
	EXPECT_TRUE(skipped.dataControllerNames().empty());

	// A name differing in more than case still registers.
	RegisteringFactory distinct("Graph", "Graph;Graph Display 2");
	EXPECT_EQ(distinct.dataControllerCreators().size(), 1u);
}

TEST_F(AlgorithmControllerFactoryTest, HostQueriesOverTheCreators)
{
	RegisteringFactory factory("Graph", "Graph;Graph Display");
	Marked a;
	Data other;
	// Lists the names of creators that accept the data; an empty list is refused by the creator's
	// own empty check.
	EXPECT_EQ(factory.compatibleDataControllers(DataList{&a}), std::vector<std::string>{"Graph;Graph Display"});
	EXPECT_TRUE(factory.compatibleDataControllers(DataList{&other}).empty());
	EXPECT_TRUE(factory.compatibleDataControllers(DataList()).empty());
	// The parsed name is enough to pick the creator here.
	std::unique_ptr<DataController> created(factory.createDataController("Graph Display", DataList{&a}));
	ASSERT_TRUE(created);
	EXPECT_FALSE(created->supportsToolBar());
	EXPECT_EQ(factory.createDataController("Graph Display", DataList{&other}), nullptr);
	EXPECT_EQ(factory.create(nullptr), nullptr);
}
