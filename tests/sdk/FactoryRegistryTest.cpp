// FactoryRegistryTest.cpp - plug-ins hand their factories to the process-wide registry, which owns
// them in registration order.
#include "sdk/lib/AlgorithmControllerFactory.h"
#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/DataAnnotationFactory.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/TervanixLibPlugin.h"

#include <gtest/gtest.h>

using namespace Tervanix;

namespace
{
	// Counts destructions of the two counted factory types; the fixture resets it so each test
	// starts at zero.
	int g_destroyed = 0;

	class CountedAlgorithmFactory : public AlgorithmFactory
	{
	public:
		using AlgorithmFactory::AlgorithmFactory;
		~CountedAlgorithmFactory() override { ++g_destroyed; }
	};

	class CountedAnnotationFactory : public DataAnnotationFactory
	{
	public:
		~CountedAnnotationFactory() override { ++g_destroyed; }
	};

	class TestPlugin : public TervanixLibPlugin
	{
	public:
		std::string author() const override { return "Test"; }
		std::string description() const override { return "test plug-in"; }
		int init() override
		{
			// Hands one factory of each kind to the registry: algorithm A, controller C and an
			// annotation factory.
			registerFactories(std::make_unique<CountedAlgorithmFactory>("A"), std::make_unique<AlgorithmControllerFactory>("C"), std::make_unique<CountedAnnotationFactory>());
			return 0;
		}
	};

	// FactoryRegistry::get() gives one registry for the whole process, so it is cleared before and
	// after each test.
	struct FactoryRegistryTest : ::testing::Test
	{
		void SetUp() override
		{
			FactoryRegistry::get().clear();
			g_destroyed = 0;
		}
		void TearDown() override { FactoryRegistry::get().clear(); }
	};
}

TEST_F(FactoryRegistryTest, PluginHandsOverAllThreeInOrder)
{
	TestPlugin first;
	EXPECT_TRUE(first.dependencies().empty());
	ASSERT_EQ(first.init(), 0);
	// The null controller and annotation factories are skipped; only B is added, behind A.
	first.registerFactories(std::make_unique<CountedAlgorithmFactory>("B"), nullptr, nullptr);	// nulls skipped
	FactoryRegistry& registry = FactoryRegistry::get();
	ASSERT_EQ(registry.getAlgorithmFactories().size(), 2u);
	EXPECT_EQ(registry.getAlgorithmFactories()[0]->name(), "A");
	EXPECT_EQ(registry.getAlgorithmFactories()[1]->name(), "B");
	ASSERT_EQ(registry.getAlgorithmControllerFactories().size(), 1u);
	EXPECT_EQ(registry.getAlgorithmControllerFactories()[0]->name(), "C");
	EXPECT_EQ(registry.getDataAnnotationFactories().size(), 1u);

	// Moves B ahead of A in the registry's algorithm list.
	registry.getAlgorithmFactories()[1]->addAlgorithmFactoryToFront();
	EXPECT_EQ(registry.getAlgorithmFactories()[0]->name(), "B");
	EXPECT_EQ(registry.getAlgorithmFactories()[1]->name(), "A");
}

TEST_F(FactoryRegistryTest, RegistryOwnsTheFactoriesBeyondThePlugin)
{
	{
		TestPlugin plugin;
		plugin.init();
	}
	// The registry keeps the factories after the plug-in object is gone, so none has been
	// destroyed yet.
	EXPECT_EQ(g_destroyed, 0);	// the plug-in object is gone, its factories are the host's
	EXPECT_EQ(FactoryRegistry::get().getAlgorithmFactories().size(), 1u);
	FactoryRegistry::get().clear();
	// Clearing destroys both counted factories, algorithm A and the annotation factory; the
	// controller factory is not counted.
	EXPECT_EQ(g_destroyed, 2);
	EXPECT_TRUE(FactoryRegistry::get().getAlgorithmFactories().empty());
	EXPECT_TRUE(FactoryRegistry::get().getDataAnnotationFactories().empty());
}

TEST_F(FactoryRegistryTest, AnnotationFactoryDefaultsOfferNothing)
{
	CountedAnnotationFactory factory;
	Data data;
	// A factory that overrides nothing makes no annotation and describes no data. cloneData gives
	// nullptr for real data and for null alike.
	EXPECT_EQ(factory.createDataAnnotation("any", data), nullptr);
	EXPECT_TRUE(factory.compatibleDataAnnotations(data).empty());
	EXPECT_EQ(factory.dataDescription(data), "");
	EXPECT_EQ(factory.dataIconPath(data), "");
	EXPECT_TRUE(factory.dataAttributes(data).empty());
	EXPECT_EQ(factory.cloneData(&data), nullptr);
	EXPECT_EQ(factory.cloneData(nullptr), nullptr);
}
