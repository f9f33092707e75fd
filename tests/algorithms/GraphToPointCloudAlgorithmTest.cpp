// GraphToPointCloudAlgorithmTest.cpp - point clouds of several graphs in input order, names and
// matrices, repeated runs and hand-outs.
#include "algorithms/GraphToPointCloudAlgorithm.h"

#include "sdk/core/Log.h"
#include "sdk/lib/SharedImageSet.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	/// A graph named name whose nodes have ids 3, 7, 9 (and more) at x = id + offset.
	std::unique_ptr<Graph> graphWithIds(const std::string& name, const std::vector<unsigned long>& ids, double offset)
	{
		auto graph = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		graph->setName(name);
		for (unsigned long id : ids)
			graph->addOrReplaceNode(id, Graph::NodeInfo(Eigen::Vector3d(double(id) + offset, 1.0, -2.0), {}));
		Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
		m(1, 3) = offset;
		graph->setMatrixToWorld(m);
		return graph;
	}
}

TEST(GraphToPointCloudAlgorithmTest, CloudsComeOutInInputOrderOnAnyThreadCount)
{
	std::vector<std::unique_ptr<Graph>> owned;
	std::vector<Graph*> graphs;
	for (int i = 0; i < 7; ++i)
	{
		// Graph 4 has no nodes; sizes differ so that threads finish in mixed order.
		std::vector<unsigned long> ids;
		if (i != 4)
			for (unsigned long id = 3; id < 3 + 50ul * (7 - i); id += 2)
				ids.push_back(id);
		owned.push_back(graphWithIds("g" + std::to_string(i), ids, 100.0 * i));
		graphs.push_back(owned.back().get());
	}
	const int threads = omp_get_max_threads();
	for (int t : {1, 2, 3})
	{
		SCOPED_TRACE(t);
		omp_set_num_threads(t);
		GraphToPointCloudAlgorithm algorithm(graphs);
		algorithm.compute();
		ASSERT_EQ(algorithm.status(), 0);
		OwningDataList out = algorithm.takeOutput();
		ASSERT_EQ(out.size(), graphs.size());
		for (std::size_t i = 0; i < graphs.size(); ++i)
		{
			const auto* cloud = dynamic_cast<const PointCloud*>(out.get(i));
			ASSERT_NE(cloud, nullptr);
			EXPECT_EQ(cloud->name(), "g" + std::to_string(i) + " Point Cloud");
			EXPECT_EQ(cloud->matrixToWorld(), graphs[i]->matrixToWorld());
			ASSERT_EQ(cloud->numberOfPoints(), graphs[i]->numNodes());
			int k = 0;
			graphs[i]->forEachNode([&](unsigned long, const Graph::NodeInfo& node) { EXPECT_EQ(cloud->point(k++), node.position); });
		}
		// The slots were handed out: a second call hands out nothing.
		EXPECT_TRUE(algorithm.takeOutput().empty());
	}
	omp_set_num_threads(threads);
}

TEST(GraphToPointCloudAlgorithmTest, RerunReplacesAndDefaultNameIsKept)
{
	auto graph = graphWithIds("Graph", {3, 7, 9}, 0.0);
	GraphToPointCloudAlgorithm algorithm({graph.get()});
	algorithm.compute();
	algorithm.compute();	// the first run's clouds are dropped, not doubled
	OwningDataList out = algorithm.takeOutput();
	ASSERT_EQ(out.size(), 1u);
	const auto& cloud = dynamic_cast<const PointCloud&>(*out.get(0));
	EXPECT_EQ(cloud.name(), "Graph Point Cloud");
	EXPECT_EQ(cloud.point(0), Eigen::Vector3d(3, 1, -2));
	EXPECT_EQ(cloud.point(2), Eigen::Vector3d(9, 1, -2));

	GraphToPointCloudAlgorithm none({});
	none.compute();
	EXPECT_EQ(none.status(), 2);
	EXPECT_TRUE(none.takeOutput().empty());
}

TEST(GraphToPointCloudAlgorithmTest, RefusesNodesAtNonFinitePositions)
{
	// Such a cloud could not be read back: the run fails, names the graph and the node, and hands
	// out nothing, not even the clouds of the good graphs or of an earlier run.
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	struct Case
	{
		Eigen::Vector3d position;
		std::string message;
	};
	for (const auto& [position, message] : std::vector<Case>{
			 {{nan, 1, -2}, "Extracting a point cloud needs finite node positions, but in graph \"b\" (input 2 of 3) node 7 lies at (nan, 1, -2); no point cloud is made."},
			 {{1, 1, -inf}, "Extracting a point cloud needs finite node positions, but in graph \"b\" (input 2 of 3) node 7 lies at (1, 1, -inf); no point cloud is made."}})
	{
		SCOPED_TRACE(message);
		auto a = graphWithIds("a", {1, 2}, 0.0);
		auto b = graphWithIds("b", {3, 7, 9}, 0.0);
		auto c = graphWithIds("c", {4}, 0.0);
		GraphToPointCloudAlgorithm algorithm({a.get(), b.get(), c.get()});
		algorithm.compute();
		ASSERT_EQ(algorithm.status(), 0);

		b->editEachNode([&, bad = position](unsigned long id, Graph::NodeInfo& node) {
			if (id == 7)
				node.position = bad;
		});
		Log::Capture capture;
		algorithm.compute();
		EXPECT_EQ(algorithm.status(), 2);
		EXPECT_TRUE(capture.contains(Log::Error, message));
		EXPECT_TRUE(algorithm.takeOutput().empty());
	}
}

TEST(GraphToPointCloudAlgorithmTest, AcceptsGraphsAmongOtherData)
{
	auto a = graphWithIds("a", {1}, 0.0);
	auto b = graphWithIds("b", {1}, 0.0);
	SharedImageSet image;
	EXPECT_TRUE(GraphToPointCloudAlgorithm::createCompatible(DataList{a.get(), &image, nullptr, b.get()}, nullptr));
	EXPECT_FALSE(GraphToPointCloudAlgorithm::createCompatible(DataList{&image}, nullptr));
	Algorithm* created = nullptr;
	ASSERT_TRUE(GraphToPointCloudAlgorithm::createCompatible(DataList{b.get(), &image, a.get()}, &created));
	std::unique_ptr<Algorithm> owner(created);
	created->compute();
	OwningDataList out = created->takeOutput();
	ASSERT_EQ(out.size(), 2u);
	EXPECT_EQ(out.get(0)->name(), "b Point Cloud");
}
