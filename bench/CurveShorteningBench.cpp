// CurveShorteningBench.cpp - the distance-weighted curve shortening on a 256^3 vessel phantom: a
// curved trunk with branches and sub-branches painted as tubes, and the jagged centerline graph a
// skeleton of it gives (nodes one voxel apart, pushed off the axis by up to a voxel). Prints the
// time of the distance image and of the whole compute(), the integration steps, and how far the
// nodes lie from the true axes before and after.
//
//   CurveShorteningBench [VOXEL_SIZE]
#include "algorithms/CurveShortening.h"
#include "algorithms/GraphSmoothingAlgorithm.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

using namespace Tervanix;

namespace
{
	// Side of the cubic phantom in voxels; grow ends a branch before any point lies under 8 voxels
	// from a face, so the tubes painted around the axes stay inside the volume.
	constexpr std::int64_t kSize = 256;

	struct Branch
	{
		std::vector<Eigen::Vector3d> axis;	///< points one voxel apart
		double radius;
	};

	double seconds(std::chrono::steady_clock::time_point since)
	{
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
	}

	// Projects p onto the segment, clamped to its ends. The 1e-12 floor keeps a zero-length
	// segment from dividing by zero and yields the distance to a. Example: a=(0,0,0), b=(2,0,0),
	// p=(3,1,0) gives t=6/4=1.5, clamped to 1, so the distance to b is about 1.41.
	double segmentDistance(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& b)
	{
		const Eigen::Vector3d ab = b - a;
		const double t = std::clamp((p - a).dot(ab) / std::max(ab.squaredNorm(), 1e-12), 0.0, 1.0);
		return (p - (a + t * ab)).norm();
	}

	/// A branch from start towards target, bending gently, in unit steps.
	Branch grow(const Eigen::Vector3d& start, const Eigen::Vector3d& target, double radius, std::mt19937& random)
	{
		// Per-axis random turn added to each step's direction.
		std::normal_distribution<double> bend(0.0, 0.04);
		Branch branch{{start}, radius};
		Eigen::Vector3d direction = (target - start).normalized();
		// Stops within 1.5 voxels of the target or at 400 points, whichever comes first.
		while ((branch.axis.back() - target).norm() > 1.5 && branch.axis.size() < 400)
		{
			// Keeps 90% of the previous heading, pulls 10% toward the target and adds noise, then
			// renormalizes so every step stays one voxel long.
			direction = (0.9 * direction + 0.1 * (target - branch.axis.back()).normalized() + Eigen::Vector3d(bend(random), bend(random), bend(random))).normalized();
			const Eigen::Vector3d next = branch.axis.back() + direction;
			// A step that would leave the inner box ends the branch early, so a branch can stop
			// short of its target.
			if ((next.array() < 8.0).any() || (next.array() > kSize - 9.0).any())
				break;
			branch.axis.push_back(next);
		}
		return branch;
	}

	void paint(TypedImage<std::uint8_t>& image, const Branch& branch)
	{
		// Each pair of consecutive axis points is painted as a capsule; overlapping capsules just
		// set the same voxels to 1 again.
		for (std::size_t i = 1; i < branch.axis.size(); ++i)
		{
			const Eigen::Vector3d& a = branch.axis[i - 1];
			const Eigen::Vector3d& b = branch.axis[i];
			// Bounding box of the segment grown by radius plus one voxel, clamped to the volume in
			// the loops below.
			const Eigen::Vector3d lo = a.cwiseMin(b).array() - branch.radius - 1.0;
			const Eigen::Vector3d hi = a.cwiseMax(b).array() + branch.radius + 1.0;
			for (std::int64_t z = std::max<std::int64_t>(0, std::int64_t(lo.z())); z <= std::min<std::int64_t>(kSize - 1, std::int64_t(hi.z())); ++z)
				for (std::int64_t y = std::max<std::int64_t>(0, std::int64_t(lo.y())); y <= std::min<std::int64_t>(kSize - 1, std::int64_t(hi.y())); ++y)
					for (std::int64_t x = std::max<std::int64_t>(0, std::int64_t(lo.x())); x <= std::min<std::int64_t>(kSize - 1, std::int64_t(hi.x())); ++x)
						if (segmentDistance(Eigen::Vector3d(double(x), double(y), double(z)), a, b) <= branch.radius)
							image.at(x, y, z) = 1;
		}
	}

	// Mean distance, in pixels, from each node to the polyline of its own branch. branchOf is
	// indexed by visit count, so it needs one entry per node, in the order forEachNode visits
	// them.
	double meanAxisDistance(const Graph& graph, const std::vector<int>& branchOf, const std::vector<Branch>& branches, const Eigen::Matrix4d& pixelToWorld)
	{
		const Eigen::Matrix4d toPixel = pixelToWorld.inverse();
		double sum = 0.0;
		int i = 0;
		graph.forEachNode([&](unsigned long, const Graph::NodeInfo& node) {
			// Maps the world position back to pixel coordinates with the affine part of the
			// inverse matrix.
			const Eigen::Vector3d p = toPixel.topLeftCorner<3, 3>() * node.position + toPixel.topRightCorner<3, 1>();
			const Branch& b = branches[static_cast<std::size_t>(branchOf[static_cast<std::size_t>(i++)])];
			double best = 1e300;
			for (std::size_t k = 1; k < b.axis.size(); ++k)
				best = std::min(best, segmentDistance(p, b.axis[k - 1], b.axis[k]));
			sum += best;
		});
		return sum / graph.numNodes();
	}
}

int main(int argc, char** argv)
{
	// Used both as the voxel size of the distance image and as the smoothing strength given to
	// compute().
	const double voxelSize = argc > 1 ? std::atof(argv[1]) : 1.0;
	// A fixed seed makes the phantom and the jitter the same on every run.
	std::mt19937 random(21);
	std::uniform_real_distribution<double> coordinate(30.0, kSize - 30.0);

	// A trunk across the volume, branches from it and sub-branches from those.
	std::vector<Branch> branches;
	std::vector<std::pair<int, int>> origin;  // parent branch and point index, (-1, 0) for the trunk
	branches.push_back(grow({12, 128, 128}, {244, 140, 110}, 6.0, random));
	origin.emplace_back(-1, 0);
	// Level 0 gives the trunk 6 children of radius 3.5. Level 1 gives each of the 7 branches
	// present then 2 children of radius 2.2, so there are 21 branches in all.
	for (int level = 0; level < 2; ++level)
	{
		const std::size_t parents = branches.size();
		for (std::size_t p = 0; p < parents; ++p)
		{
			const int children = level == 0 ? 6 : 2;
			for (int c = 0; c < children; ++c)
			{
				// Re-taken on every pass, because push_back below may move the vector's storage.
				const Branch& parent = branches[p];
				// Spreads the children evenly along the parent. Example: a 232-point trunk with 6
				// children branches at 232*1/7 = 33 for c=0. The index is always below the size.
				const int at = static_cast<int>(parent.axis.size() * (c + 1) / (children + 1));
				branches.push_back(grow(parent.axis[static_cast<std::size_t>(at)], {coordinate(random), coordinate(random), coordinate(random)}, level == 0 ? 3.5 : 2.2, random));
				origin.emplace_back(static_cast<int>(p), at);
			}
		}
	}

	auto pixels = std::make_shared<TypedImage<std::uint8_t>>(ImageDescriptor(ImageDescriptor::UnsignedByte, Vector3i64(kSize, kSize, kSize), 1));
	// Anisotropic spacing, so pixel and world distances differ per axis.
	pixels->setSpacing(Eigen::Vector3d(0.6, 0.6, 0.8));
	for (const Branch& b : branches)
		paint(*pixels, b);
	auto image = std::make_shared<SharedImage>(std::shared_ptr<MemImage>(pixels));
	image->setSpacing(Eigen::Vector3d(0.6, 0.6, 0.8));
	SharedImageSet labels(image);
	labels.setModality(Data::LABEL);
	const Eigen::Matrix4d pixelToWorld = image->pixelToWorldMatrix();

	// The jagged centerline: one node per axis point, off the axis by up to a voxel; branches join
	// their parent's node at the branching point. Positions in world coordinates.
	std::uniform_real_distribution<double> jitter(-0.7, 0.7);
	Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	std::vector<std::vector<unsigned long>> ids(branches.size());
	std::vector<int> branchOf;
	for (std::size_t b = 0; b < branches.size(); ++b)
	{
		for (std::size_t k = 0; k < branches[b].axis.size(); ++k)
		{
			// A child's first point reuses the parent's node at the branching point. It adds no
			// node and no branchOf entry, which keeps branchOf one to one with the nodes.
			if (k == 0 && origin[b].first >= 0)
			{
				ids[b].push_back(ids[static_cast<std::size_t>(origin[b].first)][static_cast<std::size_t>(origin[b].second)]);
				continue;
			}
			// Each coordinate is shifted by up to 0.7 pixel before the position is mapped to world
			// coordinates.
			const Eigen::Vector3d p = branches[b].axis[k] + Eigen::Vector3d(jitter(random), jitter(random), jitter(random));
			ids[b].push_back(graph.addNode(Graph::NodeInfo(pixelToWorld.topLeftCorner<3, 3>() * p + pixelToWorld.topRightCorner<3, 1>(), {})));
			branchOf.push_back(static_cast<int>(b));
			if (k > 0)
				graph.addEdge(ids[b][k - 1], ids[b][k], Graph::EdgeInfo{});
		}
		if (ids[b].size() > 1 && origin[b].first >= 0)
			graph.addEdge(ids[b][0], ids[b][1], Graph::EdgeInfo{});
	}
	std::printf("phantom %lld^3, %zu branches; graph %d nodes, %d edges; voxel size of the distance image %.2f\n", static_cast<long long>(kSize), branches.size(), graph.numNodes(),
		graph.numEdges(), voxelSize);
	// Measured on the unsmoothed graph.
	const double before = meanAxisDistance(graph, branchOf, branches, pixelToWorld);

	auto start = std::chrono::steady_clock::now();
	const std::unique_ptr<SharedImage> distance = curveShorteningDistanceImage(labels, voxelSize);
	const double distanceTime = seconds(start);
	std::printf("distance image: %lld x %lld x %lld voxels in %.3f s\n", static_cast<long long>(distance->descriptor().width), static_cast<long long>(distance->descriptor().height),
		static_cast<long long>(distance->descriptor().slices), distanceTime);

	// The flow is timed on a copy, so graph is still unsmoothed when compute() runs on it.
	Graph flowOnly(graph);
	start = std::chrono::steady_clock::now();
	const CurveShorteningResult flow = distanceWeightedCurveShortening(flowOnly, *distance, true);
	const double flowTime = seconds(start);
	std::printf("flow: %d steps to pseudo-time %.2f (%s) in %.3f s\n", flow.steps, flow.time, flow.converged ? "at rest" : "time or step limit", flowTime);

	GraphSmoothingAlgorithm algorithm(graph, &labels);
	algorithm.m_mode.setValue(GraphSmoothingAlgorithm::Mode::DistanceWeightedCurveShortening);
	algorithm.m_smoothingStrength.setValue(voxelSize);
	start = std::chrono::steady_clock::now();
	algorithm.compute();
	const double total = seconds(start);
	// Reads graph again after compute(), relying on the same node count and order as before.
	const double after = meanAxisDistance(graph, branchOf, branches, pixelToWorld);
	std::printf("compute(): status %d in %.3f s; mean distance to the true axis %.3f -> %.3f pixels\n", algorithm.status(), total, before, after);
	return 0;
}
