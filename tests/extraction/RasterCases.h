// RasterCases.h - the graphs and target grids the rasteriser tests run over, and a double-precision
// reference of the capsules they should label.
#pragma once

#include "extraction/GraphToLabelMapAlgorithm.h"
#include "graph/Graph.h"
#include "sdk/lib/ImageDescriptorWorld.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tervanix::RasterCases
{
	/// An edge in world coordinates with its diameter.
	struct WorldEdge
	{
		Eigen::Vector3d a;
		Eigen::Vector3d b;
		double diameter;
	};

	struct Shape
	{
		std::string name;
		std::vector<WorldEdge> edges;
		/// Extra nodes without edges.
		std::vector<Eigen::Vector3d> isolated = {};
		/// Self loops at these positions.
		std::vector<Eigen::Vector3d> loops = {};
	};

	struct Grid
	{
		std::string name;
		Eigen::Vector3d spacing;
		/// Grid placement (image to world).
		Eigen::Matrix4d toWorld;
	};

	/// A rigid placement that lines up with no axis.
	inline Eigen::Matrix4d rotated()
	{
		Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
		m.block<3, 3>(0, 0) = Eigen::AngleAxisd(0.61, Eigen::Vector3d(1.0, 2.0, 3.0).normalized()).toRotationMatrix();
		m.block<3, 1>(0, 3) = Eigen::Vector3d(0.3, -0.2, 0.45);
		return m;
	}

	/// Edge shapes over a world box of about ±9 around the origin.
	inline std::vector<Shape> shapes()
	{
		using V = Eigen::Vector3d;
		return {
			{"axisAligned", {{V(-6, 0.2, 0.1), V(6, 0.2, 0.1), 3.0}}},
			{"oblique", {{V(-5, -4, -3.3), V(4.7, 3.9, 2.1), 2.2}}},
			{"bend", {{V(-6, -3, 0), V(0, 2, 0.5), 2.0}, {V(0, 2, 0.5), V(5, -4, 1), 1.4}}},
			{"junction", {{V(0, 0, 0), V(6, 1, 0), 2.0}, {V(0, 0, 0), V(-3, 5, 2), 1.6}, {V(0, 0, 0), V(-2, -5, -4), 1.2}, {V(0, 0, 0), V(1, 0, 6), 0.9}}},
			{"thinnerThanVoxel", {{V(-6, 1.1, -0.4), V(6, -1.3, 0.8), 0.5}}},
			{"wideCaps", {{V(-1.5, 0.3, 0.2), V(1.5, -0.4, 0.1), 10.0}}},
			{"longWideCaps", {{V(-6, 0.3, 0.1), V(6, -0.2, 0.4), 6.0}}},
			{"zeroLength", {{V(1, 2, 3), V(1, 2, 3), 4.0}}},
			{"selfLoop", {}, {}, {V(0.5, -0.5, 1.0)}},
			{"isolatedNode", {}, {V(0, 0, 0)}},
			{"leavesGrid", {{V(-40, 3, 2), V(35, -2.5, -1.5), 3.0}, {V(2, -30, 0.5), V(3, 30, 0.5), 2.0}}},
		};
	}

	inline std::vector<Grid> grids()
	{
		const Eigen::Matrix4d id = Eigen::Matrix4d::Identity();
		return {
			{"spacing1", Eigen::Vector3d(1, 1, 1), id},
			{"spacing0.5", Eigen::Vector3d(0.5, 0.5, 0.5), id},
			{"spacing112", Eigen::Vector3d(1, 1, 2), id},
			{"rotated", Eigen::Vector3d(0.8, 0.8, 0.8), rotated()},
		};
	}

	/// The graph of a shape; diameters in the "diameter" feature, identity matrix.
	inline std::unique_ptr<Graph> graphOf(const Shape& shape)
	{
		auto g = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		const int slot = *g->getEdgeFeatureIdx("diameter");
		for (const WorldEdge& e : shape.edges)
		{
			// Ends that share a position share a node, so junctions and bends are joined.
			auto nodeAt = [&](const Eigen::Vector3d& p) {
				unsigned long found = 0;
				g->forEachNode([&](unsigned long id, const Graph::NodeInfo& info) {
					if (info.position == p)
						found = id;
				});
				return found ? found : g->addNode(Graph::NodeInfo(p, {}));
			};
			const unsigned long a = nodeAt(e.a);
			const unsigned long b = e.a == e.b ? g->addNode(Graph::NodeInfo(e.b, {})) : nodeAt(e.b);
			Graph::EdgeInfo info;
			info.features.assign(g->edgeFeatureDescriptors().size(), 0.0);
			info.features[static_cast<std::size_t>(slot)] = e.diameter;
			g->addEdge(a, b, info);
		}
		for (const Eigen::Vector3d& p : shape.isolated)
			g->addNode(Graph::NodeInfo(p, {}));
		for (const Eigen::Vector3d& p : shape.loops)
		{
			const unsigned long a = g->addNode(Graph::NodeInfo(p, {}));
			Graph::EdgeInfo info;
			info.features.assign(g->edgeFeatureDescriptors().size(), 3.0);
			g->addEdge(a, a, info);
		}
		return g;
	}

	/// A target grid of about 20 world units per side, centred at the placement's origin.
	inline ImageDescriptorWorld targetOf(const Grid& grid)
	{
		Vector3i64 dims;
		for (int a = 0; a < 3; ++a)
			dims[a] = static_cast<std::int64_t>(std::ceil(20.0 / grid.spacing[a]));
		ImageDescriptor d(ImageDescriptor::UnsignedByte, dims, 1);
		d.setSpacing(grid.spacing);
		return ImageDescriptorWorld(d, grid.toWorld);
	}

	/// Runs the algorithm on a graph and a target and returns its label image (null on failure).
	inline std::shared_ptr<SharedImage> rasterise(const Graph& graph, const std::optional<ImageDescriptorWorld>& target, GraphToLabelMapAlgorithm::Mode mode, bool forceCPU)
	{
		GraphToLabelMapAlgorithm algorithm(graph, target);
		algorithm.m_mode = mode;
		algorithm.m_forceCPU = forceCPU;
		algorithm.compute();
		EXPECT_EQ(algorithm.status(), Algorithm::Success);
		OwningDataList out = algorithm.takeOutput();
		auto set = out.extractFirst<SharedImageSet>();
		if (!set)
			return nullptr;
		EXPECT_EQ(set->modality(), Data::LABEL);
		return set->getShared(0);
	}

	inline double distanceToSegment(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& b)
	{
		const Eigen::Vector3d ab = b - a;
		const double len2 = ab.squaredNorm();
		const double t = len2 > 0.0 ? std::clamp((p - a).dot(ab) / len2, 0.0, 1.0) : 0.0;
		return (p - (a + t * ab)).norm();
	}
}
