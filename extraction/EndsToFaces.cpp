// EndsToFaces.cpp - where a centerline's ends go: on to the image's faces where the vessel leaves the image, and into the middle of the vessel's section.
#include "extraction/EndsToFaces.h"

#include "algorithms/RadiusAt.h"
#include "algorithms/VesselSection.h"
#include "graph/Graph.h"
#include "sdk/lib/ImageDescriptorWorld.h"
#include "sdk/lib/Parallel.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace Tervanix::detail
{
	namespace
	{
		/// The box that the voxels of an image of dims take in another image's pixels, m mapping
		/// pixels of the one to pixels of the other: the box of its eight corners.
		std::pair<Eigen::Vector3d, Eigen::Vector3d> voxelBoxIn(const Eigen::Matrix4d& m, const Vector3i64& dims)
		{
			Eigen::Vector3d low = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity()), high = -low;
			for (int k = 0; k < 8; ++k)
			{
				const Eigen::Vector3d corner((k & 1) ? dims[0] - 0.5 : -0.5, (k & 2) ? dims[1] - 0.5 : -0.5, (k & 4) ? dims[2] - 0.5 : -0.5);
				const Eigen::Vector3d pixel = m.topLeftCorner<3, 3>() * corner + m.topRightCorner<3, 1>();
				low = low.cwiseMin(pixel);
				high = high.cwiseMax(pixel);
			}
			return {low, high};
		}

		/// Graph positions against the label's distance image and the label image's voxels.
		struct Frame
		{
			Frame(const Graph& graph, const SharedImageSet& distanceSet, const TypedImage<float>& distance, const ImageDescriptorWorld& image)
				: toImage(image.worldToPixelMatrix() * graph.matrixToWorld()), radiusAt(graph, distanceSet, distance), distance(distance), dims(image.dimensions())
			{
				// The distance voxels whose centres lie within the label image: its faces may fall on
				// a border between two of them (64 voxels of 0.5 mm on a grid of 1 mm), and the one
				// beyond is the working image's empty margin.
				const auto [a, b] = voxelBoxIn(radiusAt.graphToPixel() * toImage.inverse(), dims);
				const Eigen::Vector3d top = (distance.dimensions() - Vector3i64::Ones()).cast<double>();
				const Eigen::Vector3d low = a.array().ceil().matrix().cwiseMax(Eigen::Vector3d::Zero()).cwiseMin(top);
				lowest = low.cast<std::int64_t>();
				highest = b.array().floor().matrix().cwiseMax(low).cwiseMin(top).cast<std::int64_t>();
			}

			/// Where a section lies whole: its voxels' centres more than half a grain inside the
			/// plane of the image's outermost voxel centres. Axes of one voxel (a 2-d image's z)
			/// have no faces.
			SectionBox inside(const ImageDescriptorWorld& image, double grain) const
			{
				SectionBox box{toImage, Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
				const Vector3i64 dims = image.dimensions();
				const Eigen::Vector3d spacing = image.descriptor().spacing;
				for (int i = 0; i < 3; ++i)
				{
					const double margin = dims[i] > 1 ? 0.5 * grain / spacing[i] : -std::numeric_limits<double>::infinity();
					box.low[i] = margin;
					box.high[i] = static_cast<double>(dims[i] - 1) - margin;
				}
				return box;
			}

			/// p in the label image's pixels.
			Eigen::Vector3d pixel(const Eigen::Vector3d& p) const { return toImage.topLeftCorner<3, 3>() * p + toImage.topRightCorner<3, 1>(); }

			/// Whether the distance voxel nearest p lies in the vessel (above 0); for a point of the
			/// label image, the nearest whose centre lies within the label image too.
			bool inVessel(const Eigen::Vector3d& p) const
			{
				Vector3i64 index;
				if (!ImageDescriptorWorld::nearestVoxel(radiusAt.toPixel(p), distance.dimensions(), index))
					return false;
				const Eigen::Vector3d inLabel = pixel(p);
				bool within = true;
				for (int i = 0; i < 3; ++i)
					within = within && (dims[i] <= 1 || (inLabel[i] >= -0.5 && inLabel[i] <= static_cast<double>(dims[i]) - 0.5));
				if (within)
					index = index.cwiseMax(lowest).cwiseMin(highest);
				return distance.value(index[0], index[1], index[2], 0) > 0.0f;
			}

			const Eigen::Matrix4d toImage;	// graph positions to the label image's pixels
			const RadiusAt radiusAt;
			const TypedImage<float>& distance;
			const Vector3i64 dims;	// the label image's
			Vector3i64 lowest, highest;	// the distance voxels within the label image
		};

		/// The course of an end's path: the node about four radii back along it, or the junction or
		/// far end before that, and the largest distance value met on the way (the vessel's radius).
		/// walked, when given, receives the ids of the nodes on the way, the end first.
		std::pair<Eigen::Vector3d, double> courseOf(const Graph& graph, unsigned long start, const RadiusAt& radiusAt, double grain, std::vector<unsigned long>* walked = nullptr)
		{
			double length = 0.0, deepest = 0.0;
			Eigen::Vector3d back = graph.nodeInfo(start).position;
			graph.traverse(start,
				[&](unsigned long id, const Graph::NodeInfo& node, const std::vector<const Graph::NodeInfo*>& candidates, const std::vector<unsigned long>&) -> const Graph::NodeInfo* {
					back = node.position;
					if (walked)
						walked->push_back(id);
					deepest = std::max(deepest, radiusAt(node.position));
					if ((id != start && graph.entryCount(id) > 2) || candidates.empty() || length >= 4.0 * deepest + 2.0 * grain)
						return nullptr;
					length += (candidates.front()->position - node.position).norm();
					return candidates.front();
				});
			return {back, deepest};
		}

		/// Whether the straight line from a to b runs in the vessel, read every half grain.
		bool runsInVessel(const Frame& frame, const Eigen::Vector3d& a, const Eigen::Vector3d& b, double grain)
		{
			const int samples = std::max(1, static_cast<int>(std::ceil(2.0 * (b - a).norm() / grain)));
			for (int i = 0; i <= samples; ++i)
				if (!frame.inVessel(a + (b - a) * (static_cast<double>(i) / samples)))
					return false;
			return true;
		}

		/// Adds node under the first id from freeId on that the cleaning freed (a new id above them
		/// all would grow the graph's id table), or under a new one; returns it.
		unsigned long addNodeUnder(Graph& graph, const Graph::NodeInfo& node, unsigned long& freeId)
		{
			while (freeId < graph.maxNodeId() && graph.hasNode(freeId))
				++freeId;
			if (freeId < graph.maxNodeId())
			{
				graph.addOrReplaceNode(freeId, node);
				return freeId++;
			}
			return graph.addNode(node);
		}

		/// New nodes about grain apart from the node `from` straight to `to`, with its features and
		/// those of `edge`, under the ids of nodes that the cleaning removed (freeId: where to look
		/// for the next): a new id above them all would grow the graph's id table. Returns the last.
		unsigned long addChain(Graph& graph, unsigned long from, const Eigen::Vector3d& to, const Graph::EdgeInfo& edge, double grain, unsigned long& freeId)
		{
			Graph::NodeInfo node = graph.nodeInfo(from);
			const Eigen::Vector3d start = node.position;
			const int pieces = std::max(1, static_cast<int>(std::lround((to - start).norm() / grain)));
			unsigned long previous = from;
			for (int i = 1; i <= pieces; ++i)
			{
				node.position = start + (to - start) * (static_cast<double>(i) / pieces);
				const unsigned long id = addNodeUnder(graph, node, freeId);
				graph.addEdge(previous, id, edge);
				previous = id;
			}
			return previous;
		}

		/// The features of some edge at a node, or none.
		Graph::EdgeInfo edgeAt(const Graph& graph, unsigned long id)
		{
			if (graph.neighborhood(id).empty())
				return {};
			const unsigned long neighbour = graph.neighborhood(id).begin()->first;
			const std::optional<Graph::EdgeInfo>& seen = graph.edge(id, neighbour) ? graph.edge(id, neighbour) : graph.edge(neighbour, id);
			return seen ? *seen : Graph::EdgeInfo{};
		}

		/// The label's cells on a plane parallel to a face of the image: a section of a vessel
		/// that the face cuts, counted on a grid of grain.
		struct PlaneSection
		{
			std::size_t count = 0;
			Eigen::Vector2d middle = Eigen::Vector2d::Zero();	// cells
			double width = 0.0, length = 0.0;	// its ellipse's axes, graph units
			bool cut = false;	// reaches the plane's border: another face cuts it too

			/// An ellipse at least two grain across, no more than three times as long as wide (a
			/// vessel that runs along the face grazes it in a strip), and filled.
			bool isVessel(double grain) const
			{
				const double area = static_cast<double>(count) * grain * grain;
				return width >= 2.0 * grain && length <= 3.0 * width && area >= 0.15 * M_PI * width * length;
			}
		};

		/// The plane of a face's voxel centres (far: the last ones along axis), and the planes
		/// parallel to it inside the image, read on a grid of grain along the other two axes.
		struct FacePlane
		{
			FacePlane(const Frame& frame, const ImageDescriptorWorld& image, int axis, bool far, double grain)
				: frame(frame), fromImage(frame.toImage.inverse()), axis(axis), u((axis + 1) % 3), v((axis + 2) % 3), grain(grain)
			{
				const Vector3i64 dims = image.dimensions();
				spacing = image.descriptor().spacing;
				side = far ? static_cast<double>(dims[axis] - 1) : 0.0;
				stepU = grain / spacing[u];
				stepV = grain / spacing[v];
				nu = dims[u] > 1 ? static_cast<std::int64_t>(std::floor(static_cast<double>(dims[u] - 1) / stepU)) + 1 : 1;
				nv = dims[v] > 1 ? static_cast<std::int64_t>(std::floor(static_cast<double>(dims[v] - 1) / stepV)) + 1 : 1;
				inward = (far ? -1.0 : 1.0) * fromImage.topLeftCorner<3, 3>().col(axis).normalized();
			}

			/// The graph position of cell (i, j), fractional, depth inside the face.
			Eigen::Vector3d at(const Eigen::Vector2d& cell, double depth) const
			{
				Eigen::Vector3d pixel;
				pixel[axis] = side + (side == 0.0 ? 1.0 : -1.0) * depth / spacing[axis];
				pixel[u] = cell.x() * stepU;
				pixel[v] = cell.y() * stepV;
				return fromImage.topLeftCorner<3, 3>() * pixel + fromImage.topRightCorner<3, 1>();
			}
			bool inVessel(std::int64_t i, std::int64_t j, double depth) const
			{
				const Eigen::Vector3d p = at(Eigen::Vector2d(double(i), double(j)), depth);
				if (!mask || depth != 0.0)
					return frame.inVessel(p);
				Vector3i64 index;
				return ImageDescriptorWorld::nearestVoxel(frame.radiusAt.toPixel(p), mask->dimensions(), index) && mask->value(index[0], index[1], index[2], 0) != 0;
			}

			/// The cells in the vessel connected to (i, j) within the window [i0, i1] x [j0, j1],
			/// whose seen marks (one per window cell) it sets; stops after `limit` cells.
			PlaneSection section(std::int64_t i, std::int64_t j, double depth, std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1, std::vector<std::uint8_t>& seen,
				std::size_t limit) const
			{
				PlaneSection found;
				const std::int64_t w = i1 - i0 + 1;
				const auto mark = [&](std::int64_t a, std::int64_t b) -> std::uint8_t& { return seen[static_cast<std::size_t>(a - i0 + w * (b - j0))]; };
				std::vector<std::pair<std::int64_t, std::int64_t>> open{{i, j}}, cells;
				mark(i, j) = 1;
				while (!open.empty() && cells.size() < limit)
				{
					const auto [a, b] = open.back();
					open.pop_back();
					cells.emplace_back(a, b);
					found.cut = found.cut || (nu > 1 && (a == 0 || a == nu - 1)) || (nv > 1 && (b == 0 || b == nv - 1));
					for (const auto& [da, db] : {std::pair<int, int>{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
					{
						const std::int64_t na = a + da, nb = b + db;
						if (na < i0 || nb < j0 || na > i1 || nb > j1 || mark(na, nb))
							continue;
						mark(na, nb) = 1;
						if (inVessel(na, nb, depth))
							open.emplace_back(na, nb);
					}
				}
				found.count = cells.size();
				for (const auto& [a, b] : cells)
					found.middle += Eigen::Vector2d(double(a), double(b));
				found.middle /= static_cast<double>(cells.size());
				Eigen::Matrix2d spread = Eigen::Matrix2d::Zero();
				for (const auto& [a, b] : cells)
				{
					const Eigen::Vector2d d = grain * (Eigen::Vector2d(double(a), double(b)) - found.middle);
					spread += d * d.transpose();
				}
				spread /= static_cast<double>(cells.size());
				// A filled ellipse's second moments are a quarter of its half axes squared.
				const Eigen::Vector2d roots = Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d>(spread).eigenvalues().cwiseMax(0.0).cwiseSqrt();
				found.width = 4.0 * roots[0];
				found.length = 4.0 * roots[1];
				return found;
			}

			const Frame& frame;
			/// The label on the distance image's grid, read on the face itself: the distance image's
			/// pages of background were never written, and a face across its rows would touch them all.
			const TypedImage<unsigned char>* mask = nullptr;
			const Eigen::Matrix4d fromImage;
			const int axis, u, v;
			const double grain;
			Eigen::Vector3d spacing, inward;
			double side = 0.0, stepU = 1.0, stepV = 1.0;
			std::int64_t nu = 1, nv = 1;
		};

		/// The offset from the line through at along the unit direction axis of the path's nodes
		/// (ids), when at least three of them run straight beside it, within a tenth of grain of one
		/// offset, by the voxels' steps alone (a quarter to three quarters of grain: half a voxel off
		/// along a vessel of even width). Moved onto the axis alone, the end of such a path would
		/// hook: the path is brought onto it gradually (see Taper).
		std::optional<Eigen::Vector3d> besideTheAxis(const Graph& graph, const std::vector<unsigned long>& ids, const Eigen::Vector3d& at, const Eigen::Vector3d& axis, double grain)
		{
			if (ids.size() < 3)
				return std::nullopt;
			std::vector<Eigen::Vector3d> offsets;
			Eigen::Vector3d mean = Eigen::Vector3d::Zero();
			for (const unsigned long id : ids)
			{
				const Eigen::Vector3d p = graph.nodeInfo(id).position - at;
				offsets.push_back(p - p.dot(axis) * axis);
				mean += offsets.back() / static_cast<double>(ids.size());
			}
			const bool straight = std::all_of(offsets.begin(), offsets.end(), [&](const Eigen::Vector3d& o) { return (o - mean).norm() <= 0.1 * grain; });
			if (!straight || mean.norm() < 0.25 * grain || mean.norm() > 0.75 * grain)
				return std::nullopt;
			return mean;
		}

		/// A run of nodes beside the axis brought onto it gradually, so that its end meets the axis
		/// with no sideways step: each node moves by shift, weighted by its place along line from 0
		/// at far (the run's far node) to 1 at near (its end).
		struct Taper
		{
			std::vector<unsigned long> ids;
			Eigen::Vector3d shift, line, far, near;

			Eigen::Vector3d at(const Eigen::Vector3d& p) const
			{
				const double span = (near - far).dot(line);
				return (span > 0.0 ? std::clamp((p - far).dot(line) / span, 0.0, 1.0) : 0.0) * shift;
			}
		};

		/// Moves the nodes of every taper, each weighed where it lies now; where two runs share
		/// nodes (both ends of a short piece), their shifts add.
		void applyTapers(Graph& graph, const std::vector<Taper>& tapers)
		{
			std::vector<std::pair<unsigned long, Eigen::Vector3d>> moves;
			for (const Taper& taper : tapers)
			{
				std::vector<unsigned long> ids = taper.ids;
				std::sort(ids.begin(), ids.end());
				ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
				for (const unsigned long id : ids)
					moves.emplace_back(id, taper.at(graph.nodeInfo(id).position));
			}
			for (const auto& move : moves)
				graph.editNode(move.first, [&move](Graph::NodeInfo& node) { node.position += move.second; });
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
			const SectionBox inside = frame.inside(image, grain);
			const SectionBox anywhere{frame.toImage, Eigen::Vector3d::Constant(-std::numeric_limits<double>::infinity()), Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity())};
			const Eigen::Matrix4d& toImage = frame.toImage;
			const Vector3i64 dims = image.dimensions();
			const RadiusAt& radiusAt = frame.radiusAt;

			struct Extension
			{
				unsigned long end;
				Eigen::Vector3d face;
				unsigned long farEnd;	// the piece's other end point (crossing pieces only)
				/// Nodes of the path beyond the last whole section, outward, the end last, that bend
				/// off the axis: laid on the line from the node before them (from) to the face.
				std::vector<unsigned long> tail;
				Eigen::Vector3d from = Eigen::Vector3d::Zero();
				/// A path straight beside the axis: laid on in line with it, then brought onto the
				/// axis at the face gradually, the new nodes with it.
				std::optional<Taper> taper;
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
				std::vector<unsigned long> path;
				// Plain names: a lambda below may not capture a structured binding (clang).
				const std::pair<Eigen::Vector3d, double> walked = courseOf(graph, start, radiusAt, grain, &path);
				const Eigen::Vector3d back = walked.first;
				const double deepest = walked.second;
				const Eigen::Vector3d course = end - back;
				if (!(course.norm() >= 2.0 * grain))
					return;
				const Eigen::Vector3d direction = course.normalized();
				// The nearest face plane of voxel centres ahead, in the image's pixels.
				const Eigen::Vector3d pixel = frame.pixel(end);
				const Eigen::Vector3d step = toImage.topLeftCorner<3, 3>() * direction;
				double ahead = std::numeric_limits<double>::infinity();
				int faceAxis = 0;
				double facePlane = 0.0;	// the face's voxel centres along faceAxis
				for (int axis = 0; axis < 3; ++axis)
				{
					const double last = static_cast<double>(dims[axis] - 1);
					if (dims[axis] <= 1)
						continue;
					if (!(pixel[axis] >= -0.5 && pixel[axis] <= last + 0.5))
						return;
					const double plane = step[axis] > 1e-9 ? last : 0.0;
					if (std::abs(step[axis]) > 1e-9 && (plane - pixel[axis]) / step[axis] < ahead)
					{
						ahead = (plane - pixel[axis]) / step[axis];
						faceAxis = axis;
						facePlane = plane;
					}
				}
				// An end on the face already is carried no further, but its path may bend off the
				// axis over the sections that the face cuts.
				const bool onFace = !(ahead > 0.5 * grain);
				if (ahead > deepest + grain + allowance || (onFace && shortBelow))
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
				// On the face, on the vessel's axis: the course may point a voxel off, and where the
				// vessel leaves obliquely or by an edge the face cuts its last sections, whose middles
				// then lie inward. The axis is the line through the middles of two whole sections, at
				// the course's far node and as near the end as no face cuts one, carried on to the face.
				const double rim = deepest + grain + allowance;
				struct Axis
				{
					Eigen::Vector3d face, from, to, line;	// on the face, two whole sections' middles, the unit direction
				};
				const auto onAxis = [&]() -> std::optional<Axis> {
					// In a short crop the other face may cut the far node's section too: the first whole
					// one on the way to the end stands for it. A section that is no vessel's (a sac's, a
					// junction's) is no axis.
					std::optional<Eigen::Vector3d> from;
					Eigen::Vector3d far = back;
					for (; !from; far += grain * direction)
					{
						if ((end - far).dot(direction) < 2.0 * grain)
							return std::nullopt;
						from = connectedSectionCentre(*distance, radiusAt.graphToPixel(), far, direction, rim + 2.0 * grain, 3.0 * grain, inside);
						if (!from && !connectedSectionCentre(*distance, radiusAt.graphToPixel(), far, direction, rim + 2.0 * grain, 3.0 * grain, anywhere))
							return std::nullopt;
					}
					// The other as near the end as no face cuts it.
					std::optional<Eigen::Vector3d> to;
					for (Eigen::Vector3d near = end; !to && (near - far).dot(direction) >= 2.0 * grain; near -= grain * direction)
						to = connectedSectionCentre(*distance, radiusAt.graphToPixel(), near, direction, rim + 2.0 * grain, 3.0 * grain, inside);
					if (to && !((*to - *from).norm() >= 2.0 * grain))
						to.reset();
					// Where the path bends a radius off the axis (a vessel leaving at a slant), sections
					// across its course reach past the vessel's far wall: the axis is followed from the
					// far section toward the end instead, section by section, each across the axis found
					// so far and from the middle of the one before, up to the last that no face cuts.
					const int steps = static_cast<int>(std::ceil(((end - far).norm() + rim) / grain));
					const auto follow = [&](const Eigen::Vector3d& start, Eigen::Vector3d line, std::optional<Eigen::Vector3d> to) -> std::optional<Eigen::Vector3d> {
						for (int i = 0; i < steps; ++i)
						{
							const auto next = connectedSectionCentre(*distance, radiusAt.graphToPixel(), (to ? *to : start) + grain * line, line, rim + 2.0 * grain, 3.0 * grain, inside);
							if (!next)
								break;
							to = next;
							if ((*to - start).norm() >= 2.0 * grain)
								line = (*to - start).normalized();
						}
						if (!to || !((*to - start).norm() >= 2.0 * grain))
							return std::nullopt;
						return to;
					};
					if (!to)
						to = follow(*from, direction, std::nullopt);
					// Where even the second section across the course reaches past the far wall, the
					// middles of whole sections still lie on the axis however the sections tilt: one
					// two voxels further back, where there is one, gives the axis's direction.
					if (!to)
					{
						const auto behind = connectedSectionCentre(*distance, radiusAt.graphToPixel(), *from - 2.0 * grain * direction, direction, rim + 2.0 * grain, 3.0 * grain, inside);
						if (!behind || !((*from - *behind).norm() >= 1.5 * grain))
							return std::nullopt;
						const Eigen::Vector3d line = (*from - *behind).normalized();
						from = behind;
						const auto first = connectedSectionCentre(*distance, radiusAt.graphToPixel(), *from + 2.0 * grain * line, line, rim + 2.0 * grain, 3.0 * grain, inside);
						if (!first)
							return std::nullopt;
						to = follow(*from, line, first);
						if (!to)
							return std::nullopt;
					}
					const Eigen::Vector3d axis = (*to - *from).normalized();
					const double across = (toImage.topLeftCorner<3, 3>() * axis)[faceAxis];
					if (!(axis.dot(direction) > 0.9) || !(std::abs(across) > 1e-9))
						return std::nullopt;
					const double along = (facePlane - frame.pixel(*to)[faceAxis]) / across;
					const Eigen::Vector3d face = *to + along * axis;
					if (!(along > 0.0) || !frame.inVessel(face))
						return std::nullopt;
					return Axis{face, *from, *to, axis};
				}();
				// Beyond the last whole section the thinning bends toward the far side of the face's
				// cut, by up to a radius where the vessel leaves at a slant: the nodes there are laid
				// on the line to the face's point on the axis, unless they keep within the voxels'
				// steps of it.
				const auto layAlongTheAxis = [&](Extension& extension, const Axis& onAxis, const std::vector<unsigned long>& path) {
					const Eigen::Vector3d& to = onAxis.to;
					const Eigen::Vector3d& axis = onAxis.line;
					std::size_t k = 0;
					while (k < path.size() && (k == 0 || graph.entryCount(path[k]) == 2) && (graph.nodeInfo(path[k]).position - to).dot(axis) > 0.0)
						++k;
					if (k == path.size())
						return;
					const Eigen::Vector3d from = graph.nodeInfo(path[k]).position;
					// A path straight beside the axis between the two sections goes on in line with
					// it, and the whole run from the far section on bends onto the axis at the face.
					std::vector<unsigned long> between;
					for (std::size_t i = 0; i < path.size() && (graph.nodeInfo(path[i]).position - onAxis.from).dot(axis) >= 0.0; ++i)
						between.push_back(path[i]);
					if (const auto offset = besideTheAxis(graph, between, to, axis, grain))
					{
						const double across = (toImage.topLeftCorner<3, 3>() * axis)[faceAxis];
						const double along = (facePlane - frame.pixel(to + *offset)[faceAxis]) / across;
						const Eigen::Vector3d inLine = to + *offset + along * axis;
						if (along > 0.0 && frame.inVessel(inLine))
						{
							extension.taper = Taper{between, onAxis.face - inLine, axis, graph.nodeInfo(between.back()).position, inLine};
							extension.face = inLine;
						}
					}
					const Eigen::Vector3d line = extension.face - from;
					if (!(line.squaredNorm() > 0.0))
						return;
					bool bends = false;
					for (std::size_t i = 0; i < k; ++i)
					{
						const Eigen::Vector3d p = graph.nodeInfo(path[i]).position - from;
						const double t = std::clamp(p.dot(line) / line.squaredNorm(), 0.0, 1.0);
						bends = bends || (p - t * line).norm() > 0.75 * grain;
					}
					if (!bends)
						return;
					extension.from = from;
					extension.tail.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(k));
					std::reverse(extension.tail.begin(), extension.tail.end());
				};
				// An end on the face already is carried only along the axis.
				if (onFace && !onAxis)
					return;
				Extension extension{start, onAxis ? onAxis->face : sectionCentre(*distance, radiusAt.graphToPixel(), end + direction * ahead, direction, rim, grain), piece.farEnd, {}, Eigen::Vector3d::Zero(), std::nullopt};
				if (onAxis)
					layAlongTheAxis(extension, *onAxis, path);
				if (onFace && extension.tail.empty())
					return;
				// A section's middle that the label does not reach is no vessel's: no node goes to background.
				if (!runsInVessel(frame, extension.tail.empty() ? end : extension.from, extension.face, grain))
					return;
				extensions.push_back(std::move(extension));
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
			std::vector<Taper> tapers;
			for (const Extension& extension : extensions)
			{
				if (extension.taper)
					tapers.push_back(*extension.taper);
				Graph::NodeInfo node = graph.nodeInfo(extension.end);
				const Graph::EdgeInfo edge = edgeAt(graph, extension.end);
				const Eigen::Vector3d from = extension.tail.empty() ? node.position : extension.from;
				const int laid = static_cast<int>(extension.tail.size());
				const int pieces = std::max({1, laid, static_cast<int>(std::lround((extension.face - from).norm() / grain))});
				for (int i = 1; i <= laid; ++i)
				{
					const Eigen::Vector3d p = from + (extension.face - from) * (static_cast<double>(i) / pieces);
					graph.editNode(extension.tail[static_cast<std::size_t>(i - 1)], [&](Graph::NodeInfo& n) { n.position = p; });
				}
				unsigned long previous = extension.end;
				for (int i = laid + 1; i <= pieces; ++i)
				{
					node.position = from + (extension.face - from) * (static_cast<double>(i) / pieces);
					const unsigned long id = addNodeUnder(graph, node, freeId);
					graph.addEdge(previous, id, edge);
					previous = id;
					if (extension.taper)
						tapers.back().ids.push_back(id);
				}
			}
			applyTapers(graph, tapers);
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
		const SectionBox inside = frame.inside(image, grain);
		const RadiusAt& radiusAt = frame.radiusAt;
		std::vector<unsigned long> ends;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
			if (adjacency.size() == 1)
				ends.push_back(id);
		});
		// Each end reads the graph and the distance image only: the ends are centred side by side,
		// and move together after.
		std::vector<std::optional<Eigen::Vector3d>> centres(ends.size());
		std::vector<std::optional<Taper>> tapers(ends.size());
		const auto count = static_cast<std::int64_t>(ends.size());
#pragma omp parallel for schedule(dynamic, 16) num_threads(threadsFor(count * 4096))
		for (std::int64_t k = 0; k < count; ++k)
		{
			const unsigned long start = ends[static_cast<std::size_t>(k)];
			const Eigen::Vector3d end = graph.nodeInfo(start).position;
			std::vector<unsigned long> path;
			const std::pair<Eigen::Vector3d, double> walked = courseOf(graph, start, radiusAt, grain, &path);
			const Eigen::Vector3d back = walked.first;
			const double deepest = walked.second;
			const Eigen::Vector3d course = end - back;
			if (!(course.norm() >= 2.0 * grain) || !(deepest > 0.0))
				continue;
			const Eigen::Vector3d direction = course.normalized();
			// The slab lies behind the end, where the vessel fills both its halves: a slab half empty
			// beyond a flat face weighs one side of a section more than the other where the course
			// tilts against the voxel rows. Its disc reaches the vessel's far wall from an end up to
			// half the radius off the axis, and two voxels beyond, where a parent vessel that the slab
			// of a short branch cuts shows. A section that a face of the image cuts has lost a side,
			// one that reaches a parent is no section of the end's vessel: no middle for either.
			const double half = 1.5 * grain, most = std::max(grain, 0.5 * deepest);
			const double rim = deepest + grain + allowance + most + 2.0 * grain;
			const auto middle = connectedSectionCentre(*distance, radiusAt.graphToPixel(), end - half * direction, direction, rim, 2.0 * half, inside);
			if (!middle)
				continue;
			const Eigen::Vector3d centre = *middle + half * direction;
			// Sideways only, by up to half the radius: further off, the end is no stray of the axis.
			const double shift = (centre - end).norm();
			if (shift < 0.25 * grain || shift > most || !frame.inVessel(centre))
				continue;
			// A path straight beside the axis comes onto it over its whole course, not at the end alone.
			if (besideTheAxis(graph, path, centre, direction, grain))
				tapers[static_cast<std::size_t>(k)] = Taper{path, centre - end, direction, back, end};
			else
				centres[static_cast<std::size_t>(k)] = centre;
		}
		std::vector<Taper> gradual;
		for (std::optional<Taper>& taper : tapers)
			if (taper)
				gradual.push_back(std::move(*taper));
		applyTapers(graph, gradual);
		for (std::size_t k = 0; k < ends.size(); ++k)
			if (centres[k])
				graph.editNode(ends[k], [&](Graph::NodeInfo& node) { node.position = *centres[k]; });
	}

	void extendEndsToFlatSections(Graph& graph, const SharedImageSet& distanceSet, const ImageDescriptorWorld& image, double grain, double allowance)
	{
		const TypedImage<float>* distance = RadiusAt::floatImage(&distanceSet);
		if (!distance || !(grain > 0.0))
			return;
		const Frame frame(graph, distanceSet, *distance, image);
		const Vector3i64 dims = image.dimensions();
		const RadiusAt& radiusAt = frame.radiusAt;
		std::vector<std::pair<unsigned long, Eigen::Vector3d>> extensions;
		graph.forEachNode([&](unsigned long start, const Graph::NodeInfo& endNode, const Graph::Adjacency& adjacency) {
			if (adjacency.size() != 1)
				return;
			// A vessel of two grain radius, one at its end, shows a flat cut. Under four grain a
			// round cap's last layers are as full as a cut's at 0.6 of the radius (a cap 2.5 grain
			// in radius passed): there the section is whole at 0.8 of it.
			const Eigen::Vector3d end = endNode.position;
			if (!(radiusAt(end) >= grain))
				return;
			const std::pair<Eigen::Vector3d, double> walked = courseOf(graph, start, radiusAt, grain);
			const Eigen::Vector3d course = end - walked.first;
			const double radius = walked.second;
			if (!(course.norm() >= 2.0 * grain) || !(radius >= 2.0 * grain))
				return;
			const double whole = radius < 4.0 * grain ? 0.8 : 0.6;
			const Eigen::Vector3d direction = course.normalized();
			// The vessel's last section ahead, within the radius, a bump and two grain: the
			// thinning stops about a radius short of a flat end, and a vessel that runs on is no end
			// here. Its voxel centres lie half a grain before the course leaves their voxels, found
			// to a tenth of a grain.
			const double reach = radius + 2.0 * grain + allowance;
			double wall = 0.0;
			while (wall <= reach && frame.inVessel(end + (wall + 0.5 * grain) * direction))
				wall += 0.5 * grain;
			for (const double step = wall + 0.5 * grain; wall < step && frame.inVessel(end + (wall + 0.1 * grain) * direction);)
				wall += 0.1 * grain;
			const double section = wall + 0.05 * grain - 0.5 * grain;
			if (!(section >= 0.5 * grain && section <= reach))
				return;
			// Beyond it lies the label's own wall, not the image's face (the face extension's).
			const Eigen::Vector3d beyond = frame.pixel(end + (section + grain) * direction);
			for (int i = 0; i < 3; ++i)
				if (dims[i] > 1 && !(beyond[i] >= 0.0 && beyond[i] <= static_cast<double>(dims[i] - 1)))
					return;
			// Cut flat: the last section is whole out to 0.6 (0.8) of the radius all round, and its
			// layer as full as one behind the end, where a round cap's last voxels have narrowed to
			// its tip.
			const Eigen::Vector3d plane = end + section * direction;
			const Eigen::Vector3d side = direction.unitOrthogonal(), other = direction.cross(side);
			for (int k = 0; k < 8; ++k)
				if (const double angle = k * M_PI / 4.0; !frame.inVessel(plane + whole * radius * (std::cos(angle) * side + std::sin(angle) * other)))
					return;
			if (!std::isfinite(flatEndReach(*distance, radiusAt.graphToPixel(), end, direction, 0.0, reach, grain, grain)))
				return;
			// The middle of the last three layers, on the last: one rough layer's middle wobbles.
			const Eigen::Vector3d flat = sectionCentre(*distance, radiusAt.graphToPixel(), end + (section - grain) * direction, direction, radius + grain + allowance, 3.0 * grain) + grain * direction;
			// A flat cut's section is centred on the course; a course that leaves its vessel through
			// the side wall, off its axis, meets a section to one side.
			const Eigen::Vector3d offset = flat - end;
			if ((offset - offset.dot(direction) * direction).norm() <= 0.5 * radius && runsInVessel(frame, end, flat, grain))
				extensions.emplace_back(start, flat);
		});
		unsigned long freeId = 1;
		for (const auto& [end, flat] : extensions)
			addChain(graph, end, flat, edgeAt(graph, end), grain, freeId);
	}

	std::vector<FaceSection> findFaceSections(const Graph& graph, const SharedImageSet& distanceSet, const TypedImage<unsigned char>& mask, const ImageDescriptorWorld& image,
		double grain)
	{
		std::vector<FaceSection> found;
		const TypedImage<float>* distance = RadiusAt::floatImage(&distanceSet);
		if (!distance || !(grain > 0.0) || mask.dimensions() != distance->dimensions())
			return found;
		// On a single slice a face meets a vessel in a line, which has no width to judge.
		const Vector3i64 dims = image.dimensions();
		if ((dims.array() <= 1).any())
			return found;
		const Frame frame(graph, distanceSet, *distance, image);
		// The distance image's reach in the label image's pixels: its voxels' box.
		const std::pair<Eigen::Vector3d, Eigen::Vector3d> reach = voxelBoxIn(frame.toImage * frame.radiusAt.graphToPixel().inverse(), distance->dimensions());
		const Eigen::Vector3d& reachLow = reach.first;
		const Eigen::Vector3d& reachHigh = reach.second;
		for (int axis = 0; axis < 3; ++axis)
			for (const bool far : {false, true})
			{
				if (dims[axis] <= 1)
					continue;
				FacePlane plane(frame, image, axis, far, grain);
				plane.mask = &mask;
				// Only where the distance image reaches: the labels' box and a margin.
				if (!(plane.side >= reachLow[axis] && plane.side <= reachHigh[axis]))
					continue;
				const auto first = [&](int a, double step) { return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(reachLow[a] / step))); };
				const auto last = [&](int a, double step, std::int64_t n) { return std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(std::floor(reachHigh[a] / step))); };
				const std::int64_t iFrom = dims[plane.u] > 1 ? first(plane.u, plane.stepU) : 0, iTo = dims[plane.u] > 1 ? last(plane.u, plane.stepU, plane.nu) : 0;
				const std::int64_t jFrom = dims[plane.v] > 1 ? first(plane.v, plane.stepV) : 0, jTo = dims[plane.v] > 1 ? last(plane.v, plane.stepV, plane.nv) : 0;
				std::vector<std::uint8_t> seen(static_cast<std::size_t>(plane.nu * plane.nv), 0);
				for (std::int64_t j = jFrom; j <= jTo; ++j)
					for (std::int64_t i = iFrom; i <= iTo; ++i)
					{
						if (seen[static_cast<std::size_t>(i + plane.nu * j)] || !plane.inVessel(i, j, 0.0))
							continue;
						const PlaneSection face = plane.section(i, j, 0.0, 0, plane.nu - 1, 0, plane.nv - 1, seen, std::numeric_limits<std::size_t>::max());
						if (!face.cut && face.isVessel(grain))
							found.push_back({axis, far, face.middle, face.count, face.length});
					}
			}
		return found;
	}

	void endOnEveryFaceSection(Graph& graph, const SharedImageSet& distanceSet, const ImageDescriptorWorld& image, double grain, const std::vector<FaceSection>& sections)
	{
		const TypedImage<float>* distance = RadiusAt::floatImage(&distanceSet);
		if (!distance || !(grain > 0.0) || graph.numNodes() == 0 || sections.empty())
			return;
		const Frame frame(graph, distanceSet, *distance, image);
		std::vector<Eigen::Vector3d> nodes;
		nodes.reserve(graph.numNodes());
		graph.forEachNode([&](unsigned long, const Graph::NodeInfo& node, const Graph::Adjacency&) { nodes.push_back(node.position); });
		// Each lost section's course into the image: its middle on the face, then the middles of
		// the sections two grain apart inward, up to where the vessel opens into a wider one or
		// meets the graph.
		struct Course
		{
			std::vector<Eigen::Vector3d> points;
			Eigen::Vector3d inward;
			double reach;	// the section's half length and a grain
		};
		std::vector<Course> courses;
		for (const FaceSection& face : sections)
		{
			const FacePlane plane(frame, image, face.axis, face.far, grain);
			const Eigen::Vector3d middle = plane.at(face.middle, 0.0);
			const double reach = 0.5 * face.length + grain;
			// The nodes within reach of the line from the middle inward, the only ones a section
			// can hold; and whether one lies on the section, within depth of p's plane.
			// The course goes at most twice the section's length deep, and drifts sideways no more
			// than three times that (a section no longer than three times its width leaves the
			// face at 20 degrees or more).
			const double deepest = 2.0 * face.length + 2.0 * grain;
			std::vector<Eigen::Vector3d> beside;
			for (const Eigen::Vector3d& n : nodes)
				if (const Eigen::Vector3d d = n - middle; (d - d.dot(plane.inward) * plane.inward).norm() <= reach + 3.0 * deepest)
					beside.push_back(n);
			const auto nearSection = [&](const Eigen::Vector3d& p, double depth) {
				return std::any_of(beside.begin(), beside.end(), [&](const Eigen::Vector3d& n) {
					const Eigen::Vector3d d = n - p;
					const double along = d.dot(plane.inward);
					return std::abs(along) <= depth && (d - along * plane.inward).norm() <= reach;
				});
			};
			// A node on the face's plane keeps the section: an end carried to it, or a vessel
			// passing along the face. An end a grain short is joined to it.
			if (!frame.inVessel(middle) || nearSection(middle, 0.5 * grain))
				continue;
			// A cut vessel's sections a little inside the face are about as large as the one on
			// it; a sac's or a bend's wall that bulges through the face widens at once. The course
			// goes inward up to where the vessel widens or the graph is near.
			std::vector<Eigen::Vector3d> course{middle};
			Eigen::Vector2d at = face.middle;
			bool bulge = false;
			// Twice the section's reach: room for it to show that it widens.
			const auto span = static_cast<std::int64_t>(std::ceil(2.0 * reach / grain)) + 1;
			for (int k = 1; 2.0 * grain * k <= deepest; ++k)
			{
				const double depth = 2.0 * grain * k;
				const std::int64_t ci = std::llround(at.x()), cj = std::llround(at.y());
				const std::int64_t i0 = std::max<std::int64_t>(0, ci - span), i1 = std::min(plane.nu - 1, ci + span);
				const std::int64_t j0 = std::max<std::int64_t>(0, cj - span), j1 = std::min(plane.nv - 1, cj + span);
				if (!plane.inVessel(ci, cj, depth))
					break;
				std::vector<std::uint8_t> local(static_cast<std::size_t>((i1 - i0 + 1) * (j1 - j0 + 1)), 0);
				const PlaneSection inner = plane.section(ci, cj, depth, i0, i1, j0, j1, local, 2 * face.count);
				if (static_cast<double>(inner.count) > 1.5 * static_cast<double>(face.count))
				{
					bulge = k == 1;
					break;
				}
				const Eigen::Vector3d point = plane.at(inner.middle, depth);
				if (nearSection(point, grain))
					break;
				at = inner.middle;
				course.push_back(point);
			}
			if (!bulge)
				courses.push_back({std::move(course), plane.inward, reach});
		}
		// Each course is joined, from its innermost middle, straight to the nearest node ahead
		// (within 60 degrees of the course) or on its section that the line reaches through the
		// vessel; an end point on the section first, which the course then carries on.
		unsigned long freeId = 1;
		for (const Course& c : courses)
		{
			const std::vector<Eigen::Vector3d>& course = c.points;
			const Eigen::Vector3d from = course.back();
			const Eigen::Vector3d ahead = course.size() > 1 ? Eigen::Vector3d((course.back() - course.front()).normalized()) : c.inward;
			std::vector<std::pair<double, unsigned long>> nearest;
			graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
				const Eigen::Vector3d d = node.position - from;
				const bool onSection = d.norm() <= c.reach;
				if (onSection || d.dot(ahead) >= 0.5 * d.norm())
					nearest.emplace_back(d.norm() - (onSection && adjacency.size() == 1 ? c.reach : 0.0), id);
			});
			const std::size_t tried = std::min<std::size_t>(nearest.size(), 64);
			std::partial_sort(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(tried), nearest.end());
			for (std::size_t k = 0; k < tried; ++k)
			{
				const unsigned long id = nearest[k].second;
				if (!runsInVessel(frame, graph.nodeInfo(id).position, from, grain))
					continue;
				const Graph::EdgeInfo edge = edgeAt(graph, id);
				unsigned long last = id;
				for (auto point = course.rbegin(); point != course.rend(); ++point)
					last = addChain(graph, last, *point, edge, grain, freeId);
				break;
			}
		}
	}
}
