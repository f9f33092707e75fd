// EvaluateGraphAtImageAlgorithmTest.cpp - sampling a known linear ramp at the edge midpoints, in
// placed frames, and the refusals that must not report an earlier run's status.
#include "algorithms/EvaluateGraphAtImageAlgorithm.h"

#include "sdk/core/Log.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"
#include "support/GraphInvariants.h"
#include "support/LabelImages.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace Tervanix;

namespace
{
	/// A float image whose value at world point w is 2 w.x - w.y + 0.5 w.z + 3, exactly (linear
	/// interpolation reproduces a linear function between voxel centres).
	std::unique_ptr<SharedImageSet> ramp(const Eigen::Matrix4d& placement)
	{
		ImageDescriptor d(ImageDescriptor::Float, Vector3i64(20, 20, 20), 1);
		d.spacing = Eigen::Vector3d(0.5, 0.8, 1.0);
		// The image's placement goes into its world descriptor. The loop below converts each voxel
		// index through pixelToWorld, so the ramp is fixed in world coordinates whatever the
		// placement.
		auto image = std::make_shared<SharedImage>(ImageDescriptorWorld(d, placement));
		TypedImage<float>& mem = *image->typedMem<float>();
		const ImageDescriptorWorld world = image->descriptorWorld();
		for (int z = 0; z < 20; ++z)
			for (int y = 0; y < 20; ++y)
				for (int x = 0; x < 20; ++x)
				{
					const Eigen::Vector3d w = world.pixelToWorld(Eigen::Vector3d(x, y, z));
					mem.at(x, y, z) = static_cast<float>(2.0 * w.x() - w.y() + 0.5 * w.z() + 3.0);
				}
		return std::make_unique<SharedImageSet>(image);
	}

	// Same formula as the voxels hold. It gives the expected value at any world point.
	double rampAt(const Eigen::Vector3d& w) { return 2.0 * w.x() - w.y() + 0.5 * w.z() + 3.0; }

	Graph triangle(Graph::Type type)
	{
		Graph graph(type, Graph::Dimension::ThreeD);
		graph.addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 0), {}));
		graph.addNode(Graph::NodeInfo(Eigen::Vector3d(2, 1, -1), {}));
		graph.addNode(Graph::NodeInfo(Eigen::Vector3d(-1, 2, 1.5), {}));
		// Three edges closing a cycle through nodes 1, 2 and 3, which are the ids that addNode
		// assigns here.
		graph.addEdge(1, 2, Graph::EdgeInfo{});
		graph.addEdge(2, 3, Graph::EdgeInfo{});
		graph.addEdge(3, 1, Graph::EdgeInfo{});
		return graph;
	}

	// When a reusable algorithm is passed, it carries its status from earlier runs, so a refusal
	// can be checked against a status left over from a previous run. No output data is expected,
	// because the result is written into the graph's edge features.
	int run(Graph& graph, const SharedImageSet& image, const std::string& name, EvaluateGraphAtImageAlgorithm* reuse = nullptr)
	{
		EvaluateGraphAtImageAlgorithm own(graph, image);
		EvaluateGraphAtImageAlgorithm& algorithm = reuse ? *reuse : own;
		algorithm.m_edgeFeatureName.setValue(name);
		algorithm.compute();
		EXPECT_TRUE(algorithm.takeOutput().empty());
		return algorithm.status();
	}
}

TEST(EvaluateGraphAtImageAlgorithmTest, SamplesTwiceTheRampAtEveryMidpoint)
{
	Eigen::Matrix4d graphPlacement = Eigen::Matrix4d::Identity();
	graphPlacement.topLeftCorner<3, 3>() = Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitZ()).toRotationMatrix();
	graphPlacement.topRightCorner<3, 1>() = Eigen::Vector3d(0.5, -0.25, 1.0);
	for (const bool placed : {false, true})
	{
		SCOPED_TRACE(placed ? "graph and image placed" : "identity");
		Eigen::Matrix4d imagePlacement = placed ? skewPlacement() : Eigen::Matrix4d::Identity();
		// Only the linear part of the skew placement is kept.
		imagePlacement.topRightCorner<3, 1>() = Eigen::Vector3d::Zero();
		auto image = ramp(imagePlacement);
		Graph graph = triangle(Graph::Type::Undirected);
		if (placed)
			graph.setMatrixToWorld(graphPlacement);
		ASSERT_EQ(run(graph, *image, "ramp"), 0);
		const int k = *graph.getEdgeFeatureIdx("ramp");
		EXPECT_EQ(k, 1);	// after "diameter"
		graph.forEachEdge([&](const Graph::EdgeInfo& edge, const Graph::NodeInfo& a, const Graph::NodeInfo& b) {
			// The midpoint is taken in the graph's frame and moved to the world through
			// matrixToWorld. The sampled feature should be twice the ramp there.
			const Eigen::Vector4d mid = graph.matrixToWorld() * (0.5 * (a.position + b.position)).homogeneous();
			EXPECT_NEAR(edge.features[static_cast<std::size_t>(k)], 2.0 * rampAt(mid.head<3>()), 1e-4);
		});
		EXPECT_TRUE(keepsGraphInvariants(graph));
	}
}

TEST(EvaluateGraphAtImageAlgorithmTest, FeaturesAreOverwrittenOrAppended)
{
	auto image = ramp(Eigen::Matrix4d::Identity());
	Graph graph = triangle(Graph::Type::Directed);
	// Adding 2→1 gives both directions of the pair 1 ↔ 2 in the directed graph.
	graph.addEdge(2, 1, Graph::EdgeInfo{});
	// An existing feature is overwritten; a name differing in case is a new one.
	ASSERT_EQ(run(graph, *image, "diameter"), 0);
	// Writing "diameter" reuses the existing descriptor, so the count stays at one.
	EXPECT_EQ(graph.edgeFeatureDescriptors().size(), 1u);
	ASSERT_EQ(run(graph, *image, "Diameter"), 0);
	EXPECT_EQ(graph.edgeFeatureDescriptors().size(), 2u);
	// Both directions of 1 <-> 2 are sampled at the same midpoint.
	EXPECT_EQ(graph.edge(1, 2)->features[0], graph.edge(2, 1)->features[0]);
	// Worked case: the midpoint of (0, 0, 0) and (2, 1, -1) is (1, 0.5, -0.5). The ramp there is 2
	// - 0.5 - 0.25 + 3 = 4.25, so the expected feature is 8.5.
	EXPECT_NEAR(graph.edge(1, 2)->features[0], 2.0 * rampAt(Eigen::Vector3d(1, 0.5, -0.5)), 1e-4);

	Graph empty(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	// A graph without edges still succeeds and gains the named descriptor.
	ASSERT_EQ(run(empty, *image, "fresh"), 0);
	EXPECT_TRUE(empty.getEdgeFeatureIdx("fresh").has_value());
}

TEST(EvaluateGraphAtImageAlgorithmTest, RefusalsSetTheirOwnStatus)
{
	auto image = ramp(Eigen::Matrix4d::Identity());
	Graph graph = triangle(Graph::Type::Undirected);
	// Built once and reused, so a later refusal can be checked against the status 0 left by a
	// successful run.
	EvaluateGraphAtImageAlgorithm algorithm(graph, *image);
	ASSERT_EQ(run(graph, *image, "ramp", &algorithm), 0);
	{
		// After a successful run, an empty name must not leave status 0 behind.
		Log::Capture capture;
		EXPECT_EQ(run(graph, *image, "", &algorithm), 2);
		EXPECT_TRUE(capture.contains(Log::Error, "No edge feature name specified"));
	}

	// A selected image without CPU memory.
	SharedImageSet noMemory(std::make_shared<SharedImage>(std::shared_ptr<MemImage>()));
	EvaluateGraphAtImageAlgorithm other(graph, noMemory);
	// This run restores status 0 on the first algorithm before the refusal is tested with the
	// other one.
	ASSERT_EQ(run(graph, *image, "ramp", &algorithm), 0);
	const Graph before(graph);
	Log::Capture capture;
	// The refusal gives status 2, one log message and an unchanged graph.
	EXPECT_EQ(run(graph, noMemory, "another", &other), 2);
	EXPECT_EQ(capture.messages().size(), 1u);
	EXPECT_TRUE(sameGraphContent(before, graph));

	// A position that is not finite: no feature is added or written.
	Graph displaced = triangle(Graph::Type::Undirected);
	displaced.editEachNode([](unsigned long id, Graph::NodeInfo& node) {
		if (id == 3)
			node.position.z() = -std::numeric_limits<double>::infinity();
	});
	const Graph unchanged(displaced);
	capture.clear();
	// Node 3 at z = -inf makes the run stop with status 2. The error names the node and its
	// position.
	EXPECT_EQ(run(displaced, *image, "ramp"), 2);
	EXPECT_TRUE(capture.contains(Log::Error, "Evaluating a graph at an image needs finite node positions, but node 3 lies at (-1, 2, -inf); the graph is unchanged."));
	EXPECT_TRUE(sameGraphContent(unchanged, displaced));
}

TEST(EvaluateGraphAtImageAlgorithmTest, TakesExactlyOneGraphAndOneImageSet)
{
	auto image = ramp(Eigen::Matrix4d::Identity());
	Graph graph = triangle(Graph::Type::Undirected);
	Graph other = triangle(Graph::Type::Undirected);
	// Exactly one graph and one image set are accepted, in either order. A second graph or a
	// second image set is refused.
	EXPECT_TRUE(EvaluateGraphAtImageAlgorithm::createCompatible(DataList{image.get(), &graph}, nullptr));
	EXPECT_FALSE(EvaluateGraphAtImageAlgorithm::createCompatible(DataList{&graph}, nullptr));
	EXPECT_FALSE(EvaluateGraphAtImageAlgorithm::createCompatible(DataList{&graph, &other}, nullptr));
	EXPECT_FALSE(EvaluateGraphAtImageAlgorithm::createCompatible(DataList{&graph, image.get(), image.get()}, nullptr));
	Algorithm* created = nullptr;
	EXPECT_TRUE(EvaluateGraphAtImageAlgorithm::createCompatible(DataList{&graph, image.get()}, &created));
	// The created algorithm belongs to the caller and is released here.
	std::unique_ptr<Algorithm> owner(created);
	EXPECT_NE(dynamic_cast<EvaluateGraphAtImageAlgorithm*>(created), nullptr);
}
