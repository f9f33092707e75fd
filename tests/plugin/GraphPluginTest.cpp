// GraphPluginTest.cpp - the exported entry points and the plug-in's start-up and shut-down.
#include "gui/GraphDisplayHandler.h"
#include "graph/Graph.h"
#include "plugin/GraphPlugin.h"
#include "sdk/lib/AlgorithmControllerFactory.h"
#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/DataAnnotationFactory.h"
#include "sdk/lib/DataDisplayHandlerFactory.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/PluginAutoRegistrationGuard.h"
#include "sdk/lib/Resource.h"
#include "sdk/lib/TervanixFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern "C"
{
	extern const char* tervanixPluginDescriptor;
	Tervanix::PluginBase* tervanixCreatePlugin();
	const char* tervanixPluginId();
}

using namespace Tervanix;

namespace
{
	bool isRegistered(const Resource::Repository* repository)
	{
		const auto list = Resource::repositories();
		return repository && std::find(list.begin(), list.end(), repository) != list.end();
	}

	/// Leaves the process-wide registries as each test found them.
	struct GraphPluginTest : ::testing::Test
	{
		void SetUp() override
		{
			FactoryRegistry::get().clear();
			m_filePlugins = TervanixFile::plugins();
		}
		void TearDown() override
		{
			FactoryRegistry::get().clear();
			DataDisplayHandlerFactory::unregisterHandler("Tervanix.GraphDisplayHandler");
			for (TervanixFilePlugin* p : TervanixFile::plugins())
				if (std::find(m_filePlugins.begin(), m_filePlugins.end(), p) == m_filePlugins.end())
					TervanixFile::removePlugin(p);
		}
		std::vector<TervanixFilePlugin*> m_filePlugins;
	};
}

TEST_F(GraphPluginTest, EntryPointsAndDescriptor)
{
	EXPECT_EQ(tervanixPluginId(), GraphPlugin::id());	// the same pointer
	EXPECT_STREQ(GraphPlugin::id(), "Tervanix.Graph");
	ASSERT_NE(tervanixPluginDescriptor, nullptr);
	// The exact text, whatever the build: a host may compare it as a whole.
	EXPECT_STREQ(tervanixPluginDescriptor, "__TERVANIX_PLUGIN_V2_MAGIC_STRING__|hostversion=4.5.0|buildflags=GLIBCXX_DEBUG:_GLIBCXX_DEBUG|pluginversion=");
	EXPECT_EQ(std::strlen(tervanixPluginDescriptor), 108u);

	// Loading the library recorded the plug-in.
	const auto ids = PluginAutoRegistrationGuard::loadedPluginIds();
	EXPECT_EQ(std::count(ids.begin(), ids.end(), "Tervanix.Graph"), 1);

	std::unique_ptr<PluginBase> plugin(tervanixCreatePlugin());
	auto* graphPlugin = dynamic_cast<GraphPlugin*>(plugin.get());
	ASSERT_NE(graphPlugin, nullptr);
	EXPECT_EQ(graphPlugin->repository(), nullptr);
	// Answered before init.
	EXPECT_EQ(plugin->description(), "Plugin for working with graphs");
	EXPECT_FALSE(plugin->author().empty());
	EXPECT_TRUE(plugin->dependencies().empty());
	EXPECT_TRUE(FactoryRegistry::get().getAlgorithmFactories().empty());
}

TEST_F(GraphPluginTest, InitRegistersEverythingOnce)
{
	const std::size_t filePluginsBefore = TervanixFile::plugins().size();
	GraphPlugin plugin;
	EXPECT_EQ(plugin.init(), 0);

	FactoryRegistry& registry = FactoryRegistry::get();
	ASSERT_EQ(registry.getAlgorithmFactories().size(), 1u);
	EXPECT_EQ(registry.getAlgorithmFactories()[0]->name(), "Graph");
	ASSERT_EQ(registry.getAlgorithmControllerFactories().size(), 1u);
	EXPECT_EQ(registry.getAlgorithmControllerFactories()[0]->name(), "Graph");
	ASSERT_EQ(registry.getDataAnnotationFactories().size(), 1u);

	// The resource repository serves the rasteriser's shader, as the source tree holds it.
	ASSERT_TRUE(isRegistered(plugin.repository()));
	EXPECT_EQ(plugin.repository()->name(), "TervanixGraph");
	EXPECT_TRUE(plugin.repository()->has("TervanixGraph/GraphToLabelVessel.comp"));
	EXPECT_FALSE(plugin.repository()->has("TervanixGraph/Other.comp"));
	const std::optional<std::string> shader = Resource::load("TervanixGraph/GraphToLabelVessel.comp");
	ASSERT_TRUE(shader);
	{
		// The source tree: TVX_SOURCE_DIR, or three levels above this file (tests/plugin/...).
		const char* source = std::getenv("TVX_SOURCE_DIR");
		const std::filesystem::path root = source ? std::filesystem::path(source) : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
		std::ifstream file(root / "TervanixGraph" / "GraphToLabelVessel.comp", std::ios::binary);
		ASSERT_TRUE(file) << root;
		std::stringstream text;
		text << file.rdbuf();
		EXPECT_EQ(*shader, text.str());
	}
	EXPECT_NE(shader->find("#version"), std::string::npos);

	// The display handler handles exactly graphs.
	auto handler = DataDisplayHandlerFactory::create("Tervanix.GraphDisplayHandler");
	ASSERT_TRUE(handler);
	EXPECT_NE(dynamic_cast<GraphDisplayHandler*>(handler.get()), nullptr);
	Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	Data other;
	EXPECT_TRUE(handler->handlesType(&graph));
	EXPECT_FALSE(handler->handlesType(&other));
	EXPECT_FALSE(handler->handlesType(nullptr));

	// One data-file plug-in more, for graph records.
	ASSERT_EQ(TervanixFile::plugins().size(), filePluginsBefore + 1);
	EXPECT_EQ(TervanixFile::plugins().back()->blockType(), 158323u);
}

TEST_F(GraphPluginTest, SecondInitReplacesTheRepository)
{
	GraphPlugin plugin;
	plugin.init();
	const Resource::Repository* first = plugin.repository();
	const std::size_t repositoriesAfterFirst = Resource::repositories().size();
	plugin.init();
	const Resource::Repository* second = plugin.repository();
	ASSERT_NE(second, nullptr);
	EXPECT_TRUE(isRegistered(second));
	// The first one left the resource system; the count stays (old out, new in).
	EXPECT_EQ(Resource::repositories().size(), repositoriesAfterFirst);
	EXPECT_NE(first, second);	// the new one is made before the old one goes
	EXPECT_FALSE(isRegistered(first));
	// Everything else is registered once more.
	EXPECT_EQ(FactoryRegistry::get().getAlgorithmFactories().size(), 2u);
	EXPECT_EQ(FactoryRegistry::get().getAlgorithmControllerFactories().size(), 2u);
	EXPECT_EQ(FactoryRegistry::get().getDataAnnotationFactories().size(), 2u);
}

TEST_F(GraphPluginTest, DestroyingThePluginTakesOnlyItsRepository)
{
	const Resource::Repository* repository = nullptr;
	{
		auto plugin = std::make_unique<GraphPlugin>();
		plugin->init();
		repository = plugin->repository();
		ASSERT_TRUE(isRegistered(repository));
	}
	EXPECT_FALSE(isRegistered(repository));
	EXPECT_FALSE(Resource::exists("TervanixGraph/GraphToLabelVessel.comp"));
	// The factories and the handler belong to the host and stay.
	EXPECT_EQ(FactoryRegistry::get().getAlgorithmFactories().size(), 1u);
	EXPECT_TRUE(DataDisplayHandlerFactory::isRegistered("Tervanix.GraphDisplayHandler"));
}

TEST_F(GraphPluginTest, DestroyingAnUninitialisedPluginDeletesNothing)
{
	const auto repositories = Resource::repositories();
	const std::size_t filePlugins = TervanixFile::plugins().size();
	{
		std::unique_ptr<PluginBase> plugin(tervanixCreatePlugin());
	}
	EXPECT_EQ(Resource::repositories(), repositories);
	EXPECT_EQ(TervanixFile::plugins().size(), filePlugins);
	EXPECT_TRUE(FactoryRegistry::get().getAlgorithmFactories().empty());
}
