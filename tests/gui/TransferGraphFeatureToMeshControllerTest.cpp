// TransferGraphFeatureToMeshControllerTest.cpp - the mesh transfer's panel: computing colours the
// mesh, and once the graph or the mesh is deleted nothing runs on it any more.
#include "algorithms/TransferGraphFeatureToMeshAlgorithm.h"
#include "gui/TransferGraphFeatureToMeshController.h"
#include "sdk/lib/Mesh.h"
#include "support/QtTestApplication.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace Tervanix;

namespace
{
	/// A segment along z with diameter 2, and a small triangle around it facing outwards.
	struct Scene
	{
		Scene()
		{
			const unsigned long a = graph->addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 0), {}));
			const unsigned long b = graph->addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 10), {}));
			graph->addEdge(a, b, Graph::EdgeInfo{{2.0}, {}});
			mesh->addVertex(Eigen::Vector3d(1, -1, 5));
			mesh->addVertex(Eigen::Vector3d(1, 1, 5));
			mesh->addVertex(Eigen::Vector3d(1, 0, 6));
			mesh->addFace(Eigen::Vector3i(0, 1, 2));
		}
		std::unique_ptr<Graph> graph = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		std::unique_ptr<Mesh> mesh = std::make_unique<Mesh>();
	};
}

TEST(TransferGraphFeatureToMeshController, PanelComputesUntilAnInputIsDeleted)
{
	ensureQtApplication();
	for (const bool deleteGraph : {true, false})
	{
		SCOPED_TRACE(deleteGraph ? "graph deleted" : "mesh deleted");
		Scene scene;
		TransferGraphFeatureToMeshAlgorithm algorithm(*scene.graph, *scene.mesh);
		algorithm.m_edgeFeatureName.setValue("diameter");
		TransferGraphFeatureToMeshController controller(&algorithm);
		EXPECT_EQ(controller.title(), QString());
		EXPECT_FALSE(controller.selectsOutput());
		EXPECT_FALSE(controller.closesOnCompute());
		controller.init();
		ASSERT_NE(controller.computeButton(), nullptr);
		EXPECT_TRUE(controller.computeButton()->isEnabled());
		EXPECT_TRUE(controller.hasInputs());

		controller.onCompute();
		EXPECT_EQ(algorithm.status(), Algorithm::Success);
		EXPECT_TRUE(scene.mesh->hasVertexColors());

		if (deleteGraph)
			scene.graph.reset();
		else
			scene.mesh.reset();
		EXPECT_FALSE(controller.hasInputs());
		EXPECT_FALSE(controller.computeButton()->isEnabled());
		// Would read freed memory if it ran (an address sanitizer build reports it).
		controller.onCompute();
		controller.computeButton()->click();
		controller.init();
		EXPECT_FALSE(controller.computeButton()->isEnabled());
	}
}
