// TransferGraphFeatureToMeshAlgorithmTest.cpp - a cylinder mesh around a centerline with known
// diameters takes the right colours, also with placed mesh and graph; range, isolated nodes and
// refusals.
#include "algorithms/TransferGraphFeatureToMeshAlgorithm.h"

#include "sdk/core/Log.h"
#include "sdk/lib/Mesh.h"
#include "support/LabelImages.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace Tervanix;

namespace
{
	constexpr int kSegments = 12;

	/// Nodes at x = 0..20 on the x axis; edges i-(i+1) of "diameter" 4 below x = 10 and 8 above.
	Graph centerline()
	{
		Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		for (int i = 0; i <= 20; ++i)
			graph.addNode(Graph::NodeInfo(Eigen::Vector3d(i, 0, 0), {}));
		for (unsigned long i = 1; i <= 20; ++i)
		{
			Graph::EdgeInfo edge;
			edge.features = {i <= 10 ? 4.0 : 8.0};
			graph.addEdge(i, i + 1, edge);
		}
		return graph;
	}

	/// Rings at x = 1..19 of radius 2 (x < 10) or 4, triangles counter-clockwise from outside; each
	/// vertex is placed by `place` (graph frame to mesh coordinates).
	Mesh cylinder(const Eigen::Matrix4d& place = Eigen::Matrix4d::Identity(), bool inward = false)
	{
		Mesh mesh;
		for (int ring = 1; ring <= 19; ++ring)
			for (int s = 0; s < kSegments; ++s)
			{
				const double angle = 2.0 * std::numbers::pi * s / kSegments;
				const double r = ring < 10 ? 2.0 : 4.0;
				const Eigen::Vector3d p(ring, r * std::cos(angle), r * std::sin(angle));
				mesh.addVertex(place.topLeftCorner<3, 3>() * p + place.topRightCorner<3, 1>());
			}
		for (int ring = 0; ring + 1 < 19; ++ring)
			for (int s = 0; s < kSegments; ++s)
			{
				const int a = ring * kSegments + s, b = ring * kSegments + (s + 1) % kSegments;
				const int c = a + kSegments, d = b + kSegments;
				if (inward)
				{
					mesh.addFace({a, c, b});
					mesh.addFace({b, c, d});
				}
				else
				{
					mesh.addFace({a, b, c});
					mesh.addFace({b, d, c});
				}
			}
		return mesh;
	}

	/// The value a vertex of ring (x = ring) should take: the mean diameter of node ring.
	double expectedValue(int ring)
	{
		return ring < 10 ? 4.0 : (ring == 10 ? 6.0 : 8.0);
	}

	int run(TransferGraphFeatureToMeshAlgorithm& algorithm, const std::string& name)
	{
		algorithm.m_edgeFeatureName.setValue(name);
		algorithm.compute();
		return algorithm.status();
	}
}

TEST(TransferGraphFeatureToMeshAlgorithmTest, CylinderTakesTheDiameterOfItsCenterline)
{
	struct Case
	{
		const char* name;
		Eigen::Matrix4d graphMatrix;
		Eigen::Matrix4d meshMatrix;
	};
	Eigen::Matrix4d other = Eigen::Matrix4d::Identity();
	other.topLeftCorner<3, 3>() = Eigen::AngleAxisd(-0.7, Eigen::Vector3d(1, 1, 0).normalized()).toRotationMatrix();
	other.topRightCorner<3, 1>() = Eigen::Vector3d(4, -9, 2);
	const Case cases[] = {
		{"identity", Eigen::Matrix4d::Identity(), Eigen::Matrix4d::Identity()},
		{"graph placed, mesh in world", skewPlacement(), Eigen::Matrix4d::Identity()},
		{"both placed", skewPlacement(), other},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph graph = centerline();
		graph.setMatrixToWorld(c.graphMatrix);
		// Vertices in mesh coordinates such that the mesh's matrix puts them around the graph.
		Mesh mesh = cylinder(c.meshMatrix.inverse() * c.graphMatrix);
		mesh.setMatrixToWorld(c.meshMatrix);
		TransferGraphFeatureToMeshAlgorithm algorithm(graph, mesh);
		ASSERT_EQ(run(algorithm, "diameter"), 0);
		EXPECT_EQ(algorithm.minimum(), 4.0);
		EXPECT_EQ(algorithm.maximum(), 8.0);
		const std::vector<double> values = algorithm.getPerVertexFeatures();
		for (int v = 0; v < mesh.numberOfVertices(); ++v)
		{
			const int ring = 1 + v / kSegments;
			ASSERT_EQ(values[static_cast<std::size_t>(v)], expectedValue(ring)) << "vertex " << v;
			const float scalar = static_cast<float>((expectedValue(ring) - 4.0) / 4.0);
			EXPECT_EQ(mesh.vertexColor(v), Eigen::Vector4f(scalar, 0, 0, 1)) << "vertex " << v;
		}
	}
}

TEST(TransferGraphFeatureToMeshAlgorithmTest, RangeIsMeasuredPerRunAndAlwaysDefined)
{
	Graph graph = centerline();
	Mesh mesh = cylinder();
	TransferGraphFeatureToMeshAlgorithm algorithm(graph, mesh);
	ASSERT_EQ(run(algorithm, "diameter"), 0);

	// Thinner edges afterwards: the range follows them instead of keeping the first run's.
	graph.editEachEdge([](Graph::EdgeInfo& e, unsigned long, unsigned long) { e.features[0] *= 0.75; });
	ASSERT_EQ(run(algorithm, "diameter"), 0);
	EXPECT_EQ(algorithm.minimum(), 3.0);
	EXPECT_EQ(algorithm.maximum(), 6.0);
	EXPECT_EQ(mesh.vertexColor(0), Eigen::Vector4f(0, 0, 0, 1));
	EXPECT_EQ(mesh.vertexColor(mesh.numberOfVertices() - 1), Eigen::Vector4f(1, 0, 0, 1));

	// One diameter throughout: full colour where reached, never NaN.
	graph.editEachEdge([](Graph::EdgeInfo& e, unsigned long, unsigned long) { e.features[0] = 5.0; });
	ASSERT_EQ(run(algorithm, "diameter"), 0);
	for (int v = 0; v < mesh.numberOfVertices(); ++v)
		ASSERT_EQ(mesh.vertexColor(v), Eigen::Vector4f(1, 0, 0, 1)) << v;

	// Surfaces facing inwards find no node behind them where the tube is straight: value 0,
	// clamped to the bottom colour. (The conical step at x = 9..10 does see nodes behind it.)
	Mesh inward = cylinder(Eigen::Matrix4d::Identity(), true);
	graph.editEachEdge([](Graph::EdgeInfo& e, unsigned long a, unsigned long) { e.features[0] = a <= 10 ? 4.0 : 8.0; });
	TransferGraphFeatureToMeshAlgorithm inside(graph, inward);
	ASSERT_EQ(run(inside, "diameter"), 0);
	const std::vector<double> values = inside.getPerVertexFeatures();
	for (int v = 0; v < inward.numberOfVertices(); ++v)
	{
		if (const int ring = 1 + v / kSegments; ring != 9 && ring != 10)
		{
			ASSERT_EQ(values[static_cast<std::size_t>(v)], 0.0) << v;
		}
	}
	EXPECT_EQ(inward.vertexColor(5), Eigen::Vector4f(0, 0, 0, 1));
}

// The run succeeds either way; a mesh where more than one vertex in twenty finds no node is warned
// of, with the likely cause: faces wound the other way round, or a mesh beside the graph; a feature
// that is 0 throughout, or a graph without edges, is named as the cause instead.
TEST(TransferGraphFeatureToMeshAlgorithmTest, VerticesLeftWithoutAValueAreWarnedOf)
{
	Eigen::Matrix4d aside = Eigen::Matrix4d::Identity();
	aside(1, 3) = 50.0;
	// Every other face of the rings up to x = 4 wound the other way round, as a mesh that was
	// stitched together from pieces may be.
	Mesh halfInward = cylinder();
	{
		std::vector<Eigen::Vector3i> faces = halfInward.faces();
		for (std::size_t f = 0; f < faces.size() && f < 4 * 2 * kSegments; f += 2)
			std::swap(faces[f][1], faces[f][2]);
		halfInward.assign(halfInward.vertices(), faces);
	}
	Graph zeros = centerline();
	zeros.editEachEdge([](Graph::EdgeInfo& e, unsigned long, unsigned long) { e.features[0] = 0.0; });
	Graph noEdges(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	for (int i = 0; i <= 20; ++i)
		noEdges.addNode(Graph::NodeInfo(Eigen::Vector3d(i, 0, 0), {}));
	const struct
	{
		const char* name;
		Graph graph;
		Mesh mesh;
		const char* warning;
	} cases[] = {
		{"outward", centerline(), cylinder(), nullptr},
		// Only the rings at the step between the radii see nodes behind them.
		{"inward", centerline(), cylinder(Eigen::Matrix4d::Identity(), true),
			"216 of 228 mesh vertices found no graph node behind the surface and were set to 0 (216 had nodes within the search radius 7.2 only in "
			"front of the surface, 0 had none within it). The mesh's normals may point inward (faces wound the other way round, as "
			"scikit-image's marching cubes gives them): reverse the order of each face's vertices."},
		// Far from most: a share that shows as black patches in a picture.
		{"partly inward", centerline(), halfInward,
			"36 of 228 mesh vertices found no graph node behind the surface and were set to 0 (36 had nodes within the search radius 7.2 only in "
			"front of the surface, 0 had none within it). Some of the mesh's faces may be wound the other way round, so that the normals point "
			"inward there: wind every face counter-clockwise as seen from outside."},
		{"beside the graph", centerline(), cylinder(aside),
			"228 of 228 mesh vertices found no graph node behind the surface and were set to 0 (0 had nodes within the search radius 7.2 only in "
			"front of the surface, 228 had none within it). The mesh may not surround the graph (placed or scaled otherwise), it may hold vessels "
			"that the graph lacks, or searchRange is too small for it."},
		// Not the mesh's placement: a search radius of 0 reaches no node, and there is no value to give anyway.
		{"diameters all 0", zeros, cylinder(),
			"Every value of the edge feature \"diameter\" is 0, so all 228 mesh vertices were set to 0 and their colours tell nothing: measure the "
			"diameters first (Compute Features, mode Diameter or VesselDiameter, with the label image)."},
		{"no edges", noEdges, cylinder(), "No node of the graph has an edge, so none has a \"diameter\" value: all 228 mesh vertices were set to 0."},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph graph = c.graph;
		Mesh mesh = c.mesh;
		TransferGraphFeatureToMeshAlgorithm algorithm(graph, mesh);
		Log::Capture capture;
		ASSERT_EQ(run(algorithm, "diameter"), 0);
		if (!c.warning)
		{
			EXPECT_TRUE(capture.messages().empty());
			continue;
		}
		ASSERT_EQ(capture.messages().size(), 1u);
		EXPECT_EQ(capture.messages().front().level, Log::Warning);
		EXPECT_EQ(capture.messages().front().text, c.warning);
	}
}

TEST(TransferGraphFeatureToMeshAlgorithmTest, NodesWithoutEdgesAreNoCandidates)
{
	Graph graph = centerline();
	Mesh mesh = cylinder();
	// An isolated node just inside vertex 0, nearer than the axis: without a value it is skipped.
	const Eigen::Vector3d inner = 0.9 * mesh.vertex(0) + 0.1 * Eigen::Vector3d(1, 0, 0);
	graph.addNode(Graph::NodeInfo(inner, {}));
	TransferGraphFeatureToMeshAlgorithm algorithm(graph, mesh);
	ASSERT_EQ(run(algorithm, "diameter"), 0);
	EXPECT_EQ(algorithm.getPerVertexFeatures()[0], 4.0);
}

TEST(TransferGraphFeatureToMeshAlgorithmTest, RefusalsSetAFailureAndLeaveTheMesh)
{
	Graph graph = centerline();
	graph.addEdgeFeatureDescriptors({{"length", 1.0}});
	Graph bare = centerline();
	bare.clearFeatureDescriptors();
	Graph graphForEmpty = centerline();
	Graph displaced = centerline();
	displaced.editEachNode([](unsigned long id, Graph::NodeInfo& node) {
		if (id == 2)
			node.position.y() = std::numeric_limits<double>::quiet_NaN();
	});
	Mesh mesh = cylinder();
	Mesh empty;
	struct Case
	{
		const char* name;
		Graph* graph;
		Mesh* mesh;
		const char* feature;
		const char* message;
	};
	const Case cases[] = {
		{"no name", &graph, &mesh, "", "No edge feature name specified"},
		{"other feature", &graph, &mesh, "length", "Currently only diameter feature is supported"},
		{"no diameter", &bare, &mesh, "diameter", nullptr},
		{"empty mesh", &graphForEmpty, &empty, "diameter", nullptr},
		{"NaN position", &displaced, &mesh, "diameter", nullptr},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TransferGraphFeatureToMeshAlgorithm algorithm(*c.graph, *c.mesh);
		Log::Capture capture;
		EXPECT_EQ(run(algorithm, c.feature), 2);
		EXPECT_EQ(capture.messages().size(), 1u);
		if (c.message)
		{
			EXPECT_TRUE(capture.contains(Log::Error, c.message));
		}
		EXPECT_FALSE(c.mesh->hasVertexColors());
		EXPECT_FALSE(c.mesh->hasVertexNormals());
	}
}

TEST(TransferGraphFeatureToMeshAlgorithmTest, ParametersAndCompatibility)
{
	Graph graph = centerline();
	graph.addEdgeFeatureDescriptors({{"length", 0.0}});
	Mesh mesh = cylinder();
	TransferGraphFeatureToMeshAlgorithm algorithm(graph, mesh);
	EXPECT_EQ(algorithm.m_edgeFeatureName.attribute("values"), "diameter,length");
	EXPECT_EQ(algorithm.m_searchRange.value(), 0.9f);
	// "diameter" is preselected when the graph has it; the recorded default stays empty.
	EXPECT_EQ(algorithm.m_edgeFeatureName.value(), "diameter");
	Graph bare = centerline();
	bare.clearFeatureDescriptors();
	EXPECT_EQ(TransferGraphFeatureToMeshAlgorithm(bare, mesh).m_edgeFeatureName.value(), "");
	EXPECT_TRUE(TransferGraphFeatureToMeshAlgorithm::createCompatible(DataList{&mesh, &graph}, nullptr));
	EXPECT_FALSE(TransferGraphFeatureToMeshAlgorithm::createCompatible(DataList{&graph}, nullptr));
	EXPECT_FALSE(TransferGraphFeatureToMeshAlgorithm::createCompatible(DataList{&graph, &mesh, &mesh}, nullptr));
	Graph other = centerline();
	EXPECT_FALSE(TransferGraphFeatureToMeshAlgorithm::createCompatible(DataList{&graph, &other}, nullptr));
}
