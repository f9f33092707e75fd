// EndsToFaces.cpp - where a centerline's ends go: on to the image's faces where the vessel leaves the image, and into the middle of the vessel's section.
#include "extraction/EndsToFaces.h"

#include "algorithms/RadiusAt.h"
#include "algorithms/VesselSection.h"
#include "graph/Graph.h"
#include "sdk/lib/ImageDescriptorWorld.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace Tervanix::detail
{
	namespace
	{
		/// Graph positions against the label's distance image and the label image's voxels.
		struct Frame
		{
			Frame(const Graph& graph, const SharedImageSet& distanceSet, const TypedImage<float>& distance, const ImageDescriptorWorld& image)
				: toImage(image.worldToPixelMatrix() * graph.matrixToWorld()), radiusAt(graph, distanceSet, distance), distance(distance)
			{
			}

			/// Whether the distance voxel nearest p lies in the vessel (above 0).
			bool inVessel(const Eigen::Vector3d& p) const
			{
				Vector3i64 index;
				return ImageDescriptorWorld::nearestVoxel(radiusAt.toPixel(p), distance.dimensions(), index) && distance.value(index[0], index[1], index[2], 0) > 0.0f;
			}

			const Eigen::Matrix4d toImage;	// graph positions to the label image's pixels
			const RadiusAt radiusAt;
			const TypedImage<float>& distance;
		};

		/// The course of an end's path: the node about four radii back along it, or the junction or
		/// far end before that, and the largest distance value met on the way (the vessel's radius).
		std::pair<Eigen::Vector3d, double> courseOf(const Graph& graph, unsigned long start, const RadiusAt& radiusAt, double grain)
		{
			double length = 0.0, deepest = 0.0;
			Eigen::Vector3d back = graph.nodeInfo(start).position;
			graph.traverse(start,
				[&](unsigned long id, const Graph::NodeInfo& node, const std::vector<const Graph::NodeInfo*>& candidates, const std::vector<unsigned long>&) -> const Graph::NodeInfo* {
					back = node.position;
					deepest = std::max(deepest, radiusAt(node.position));
					if ((id != start && graph.entryCount(id) > 2) || candidates.empty() || length >= 4.0 * deepest + 2.0 * grain)
						return nullptr;
					length += (candidates.front()->position - node.position).norm();
					return candidates.front();
				});
			return {back, deepest};
		}

		/// Carries every end that reaches a face (see extendEndsToFaces); with shortBelow, only both
		/// ends of a piece without a junction that is shorter than shortBelow times the largest
		/// distance value at its edges' midpoints, and only when both reach a face.
		void carryEndsToFaces(Graph& graph, const SharedImageSet& distanceSet, const ImageDescriptorWorld& image, double grain, double allowance, std::optional<double> shortBelow)
		{
			const TypedImage<float>* distance = RadiusAt::floatImage(&distanceSet);
			if (!distance || !(grain > 0.0))
				return;
			const Frame frame(graph, distanceSet, *distance, image);
			const Eigen::Matrix4d& toImage = frame.toImage;
			const Vector3i64 dims = image.dimensions();
			const RadiusAt& radiusAt = frame.radiusAt;

			struct Extension
			{
				unsigned long end;
				Eigen::Vector3d face;
				unsigned long farEnd;	// the piece's other end point (crossing pieces only)
			};
			std::vector<Extension> extensions;
			graph.forEachNode([&](unsigned long start, const Graph::NodeInfo& endNode, const Graph::Adjacency& adjacency) {
				if (adjacency.size() != 1)
					return;
				// A short piece: walked on to its far end, which must be an end point, only for the few
				// ends that reach a face.
				struct Piece
				{
					unsigned long farEnd = 0;
					double length = 0.0, radius = 0.0;
				} piece;
				const auto walkPiece = [&] {
					graph.traverse(start,
						[&](unsigned long id, const Graph::NodeInfo& node, const std::vector<const Graph::NodeInfo*>& candidates,
							const std::vector<unsigned long>&) -> const Graph::NodeInfo* {
							const bool junction = id != start && graph.entryCount(id) > 2;
							if (junction || candidates.empty())
							{
								piece.farEnd = !junction && id != start ? id : 0;
								return nullptr;
							}
							piece.length += (candidates.front()->position - node.position).norm();
							piece.radius = std::max(piece.radius, radiusAt(0.5 * (candidates.front()->position + node.position)));
							return candidates.front();
						});
				};
				const Eigen::Vector3d end = endNode.position;
				// Plain names: a lambda below may not capture a structured binding (clang).
				const std::pair<Eigen::Vector3d, double> walked = courseOf(graph, start, radiusAt, grain);
				const Eigen::Vector3d back = walked.first;
				const double deepest = walked.second;
				const Eigen::Vector3d course = end - back;
				if (!(course.norm() >= 2.0 * grain))
					return;
				const Eigen::Vector3d direction = course.normalized();
				// The nearest face plane of voxel centres ahead, in the image's pixels.
				const Eigen::Vector3d pixel = toImage.topLeftCorner<3, 3>() * end + toImage.topRightCorner<3, 1>();
				const Eigen::Vector3d step = toImage.topLeftCorner<3, 3>() * direction;
				double ahead = std::numeric_limits<double>::infinity();
				for (int axis = 0; axis < 3; ++axis)
				{
					const double last = static_cast<double>(dims[axis] - 1);
					if (dims[axis] <= 1)
						continue;
					if (!(pixel[axis] >= -0.5 && pixel[axis] <= last + 0.5))
						return;
					if (step[axis] > 1e-9)
						ahead = std::min(ahead, (last - pixel[axis]) / step[axis]);
					else if (step[axis] < -1e-9)
						ahead = std::min(ahead, -pixel[axis] / step[axis]);
				}
				if (!(ahead > 0.5 * grain) || ahead > deepest + grain + allowance)
					return;
				// The label runs on to the face along the course: no round end, no turn along the face.
				const int samples = static_cast<int>(std::ceil(2.0 * ahead / grain));
				for (int i = 1; i <= samples; ++i)
					if (!frame.inVessel(end + direction * (ahead * i / samples)))
						return;
				if (shortBelow)
				{
					walkPiece();
					if (piece.farEnd == 0 || !(piece.length < *shortBelow * piece.radius))
						return;
				}
				// On the face, in the middle of the vessel's section: the course may point a voxel off.
				extensions.push_back({start, sectionCentre(*distance, radiusAt.graphToPixel(), end + direction * ahead, direction, deepest + grain + allowance, grain), piece.farEnd});
			});
			if (shortBelow)
			{
				// A piece crosses when both its ends reach faces; one end alone is left to the pruning.
				std::vector<unsigned long> reaching;
				for (const Extension& extension : extensions)
					reaching.push_back(extension.end);
				std::sort(reaching.begin(), reaching.end());
				std::erase_if(extensions, [&](const Extension& extension) { return !std::binary_search(reaching.begin(), reaching.end(), extension.farEnd); });
			}

			// New nodes about grain apart, as the skeleton's are, under the ids of nodes that the
			// cleaning removed: a new id above them all would grow the graph's id table.
			unsigned long freeId = 1;
			for (const Extension& extension : extensions)
			{
				Graph::NodeInfo node = graph.nodeInfo(extension.end);
				const unsigned long neighbour = graph.neighborhood(extension.end).begin()->first;
				const std::optional<Graph::EdgeInfo>& seen = graph.edge(extension.end, neighbour) ? graph.edge(extension.end, neighbour) : graph.edge(neighbour, extension.end);
				const Graph::EdgeInfo edge = seen ? *seen : Graph::EdgeInfo{};
				const Eigen::Vector3d from = node.position;
				const int pieces = std::max(1, static_cast<int>(std::lround((extension.face - from).norm() / grain)));
				unsigned long previous = extension.end;
				for (int i = 1; i <= pieces; ++i)
				{
					node.position = from + (extension.face - from) * (static_cast<double>(i) / pieces);
					while (freeId < graph.maxNodeId() && graph.hasNode(freeId))
						++freeId;
					unsigned long id = freeId;
					if (freeId < graph.maxNodeId())
						graph.addOrReplaceNode(freeId++, node);
					else
						id = graph.addNode(node);
					graph.addEdge(previous, id, edge);
					previous = id;
				}
			}
		}
	}

	void extendEndsToFaces(Graph& graph, const SharedImageSet& distance, const ImageDescriptorWorld& image, double grain, double allowance)
	{
		carryEndsToFaces(graph, distance, image, grain, allowance, std::nullopt);
	}

	void extendShortCrossingPiecesToFaces(Graph& graph, const SharedImageSet& distance, const ImageDescriptorWorld& image, double grain, double allowance, double sensitivity)
	{
		carryEndsToFaces(graph, distance, image, grain, allowance, sensitivity);
	}

	void centreEndsOnSections(Graph& graph, const SharedImageSet& distanceSet, const ImageDescriptorWorld& image, double grain, double allowance)
	{
		const TypedImage<float>* distance = RadiusAt::floatImage(&distanceSet);
		if (!distance || !(grain > 0.0))
			return;
		const Frame frame(graph, distanceSet, *distance, image);
		const RadiusAt& radiusAt = frame.radiusAt;
		const Vector3i64 dims = image.dimensions();
		const auto inImage = [&](const Eigen::Vector3d& p) {
			const Eigen::Vector3d pixel = frame.toImage.topLeftCorner<3, 3>() * p + frame.toImage.topRightCorner<3, 1>();
			for (int axis = 0; axis < 3; ++axis)
				if (dims[axis] > 1 && !(pixel[axis] >= -0.5 && pixel[axis] <= static_cast<double>(dims[axis]) - 0.5))
					return false;
			return true;
		};

		std::vector<std::pair<unsigned long, Eigen::Vector3d>> moved;
		graph.forEachNode([&](unsigned long start, const Graph::NodeInfo& endNode, const Graph::Adjacency& adjacency) {
			if (adjacency.size() != 1)
				return;
			const Eigen::Vector3d end = endNode.position;
			const std::pair<Eigen::Vector3d, double> walked = courseOf(graph, start, radiusAt, grain);
			const Eigen::Vector3d back = walked.first;
			const double deepest = walked.second;
			const Eigen::Vector3d course = end - back;
			if (!(course.norm() >= 2.0 * grain) || !(deepest > 0.0))
				return;
			const Eigen::Vector3d direction = course.normalized();
			// A section that a face of the image cuts has lost a side: its centroid is no middle.
			const Eigen::Vector3d u = direction.unitOrthogonal(), v = direction.cross(u);
			const double rim = deepest + grain + allowance;
			for (int k = 0; k < 16; ++k)
			{
				const double angle = k * (2.0 * 3.14159265358979323846 / 16.0);
				if (!inImage(end + rim * (std::cos(angle) * u + std::sin(angle) * v)))
					return;
			}
			const Eigen::Vector3d centre = connectedSectionCentre(*distance, radiusAt.graphToPixel(), end, direction, rim, 3.0 * grain);
			// Sideways only, by up to half the radius: further off, the end is no stray of the axis.
			const double shift = (centre - end).norm();
			if (shift < 0.25 * grain || shift > std::max(grain, 0.5 * deepest) || !frame.inVessel(centre))
				return;
			moved.emplace_back(start, centre);
		});
		for (const auto& entry : moved)
			graph.editNode(entry.first, [&](Graph::NodeInfo& node) { node.position = entry.second; });
	}
}
