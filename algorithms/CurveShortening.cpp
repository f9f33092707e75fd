// CurveShortening.cpp - distance-weighted curve shortening (mode DistanceWeightedCurveShortening of
// GraphSmoothingAlgorithm).
//
// Computes: new node positions. The label image becomes a distance image D (isotropic voxels of
//   the given size, Euclidean distance to the shape's border in world units). Every node then
//   follows a force: a chain node (two entries) moves to the D-weighted centre of a ring of radius
//   D/4 in its normal plane plus 0.1 of the way to its neighbours' mean; a terminal node continues
//   its chain (or stays with preserveTerminalEdges); a junction moves to the least-squares meeting
//   point of its neighbouring chains (the neighbours' mean when they are not all chains or run
//   parallel). The flow is integrated with the Bogacki-Shampine 5(4) pair until the force's RMS
//   falls below 0.01, the pseudo-time reaches 100 or kMaxSteps steps were taken; two passes of
//   neighbourhood smoothing close it.
// Inputs: one graph (changed in place) and a label image set (only read).
// Result: the input graph.
// Cost: the distance image O(voxels); each attempted step evaluates the force 7 times at 6 image
//   samples per chain node.
// Statuses: 0 success; 1 no usable label image ("Could not resample label image") or a force or
//   state that is not finite (graph unchanged in both).
#include "algorithms/CurveShortening.h"

#include "algorithms/NeighborhoodSmoothing.h"
#include "graph/NodeNumbering.h"
#include "frame/PluginLog.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"

#include <Eigen/LU>
#include <Eigen/Geometry>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// Error tolerance of one step and the RMS force below which the flow is at rest.
		constexpr double kTolerance = 0.01;
		constexpr double kEndTime = 100.0;
		/// Accepted steps after which the flow stops where it is: step sizes that collapse would
		/// otherwise never let the pseudo-time reach its end.
		constexpr int kMaxSteps = 5000;
		/// Grids beyond this many voxels are refused rather than filling the memory.
		constexpr std::int64_t kMaxVoxels = std::int64_t(1) << 28;
		constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

		// The Bogacki-Shampine 5(4) tableau: stage matrix, fifth-order weights (the eighth row of
		// the stage matrix, so the last stage is the force at the new state) and the embedded
		// fourth-order weights.
		constexpr double a[8][7] = {
			{},
			{1.0 / 6.0},
			{2.0 / 27.0, 4.0 / 27.0},
			{183.0 / 1372.0, -162.0 / 343.0, 1053.0 / 1372.0},
			{68.0 / 297.0, -4.0 / 11.0, 42.0 / 143.0, 1960.0 / 3861.0},
			{597.0 / 22528.0, 81.0 / 352.0, 63099.0 / 585728.0, 58653.0 / 366080.0, 4617.0 / 20480.0},
			{174197.0 / 959244.0, -30942.0 / 79937.0, 8152137.0 / 19744439.0, 666106.0 / 1039181.0, -29421.0 / 29068.0, 482048.0 / 414219.0},
			{587.0 / 8064.0, 0.0, 4440339.0 / 15491840.0, 24353.0 / 124800.0, 387.0 / 44800.0, 2152.0 / 5985.0, 7267.0 / 94080.0},
		};
		constexpr double b5[8] = {587.0 / 8064.0, 0.0, 4440339.0 / 15491840.0, 24353.0 / 124800.0, 387.0 / 44800.0, 2152.0 / 5985.0, 7267.0 / 94080.0, 0.0};
		constexpr double b4[8] = {2479.0 / 34992.0, 0.0, 123.0 / 416.0, 612941.0 / 3411720.0, 43.0 / 1440.0, 2272.0 / 6561.0, 79937.0 / 1113912.0, 3293.0 / 556956.0};

		Eigen::Vector3d affine(const Eigen::Matrix4d& m, const Eigen::Vector3d& p)
		{
			return m.topLeftCorner<3, 3>() * p + m.topRightCorner<3, 1>();
		}

		/// The mask of the selected image: 1 inside, 0 outside, with the image's world placement.
		/// 8-bit labels are inside where not 0, other pixel types where their value exceeds 0.5.
		std::unique_ptr<TypedImage<std::uint8_t>> makeMask(const SharedImage& image)
		{
			const MemImage* mem = image.mem();
			if (!mem || mem->channels() < 1)
				return nullptr;
			auto mask = std::make_unique<TypedImage<std::uint8_t>>(ImageDescriptor(ImageDescriptor::UnsignedByte, mem->dimensions(), 1));
			mask->setSpacing(mem->descriptor().spacing);
			const ImageDescriptor& d = mem->descriptor();
			if (const auto* bytes = dynamic_cast<const TypedImage<std::uint8_t>*>(mem); bytes && d.channels == 1)
			{
				// Labels: inside wherever not 0.
				const std::uint8_t* in = bytes->pointer();
				std::uint8_t* out = mask->pointer();
				const std::int64_t n = bytes->numElements();
#pragma omp parallel for schedule(static)
				for (std::int64_t i = 0; i < n; ++i)
					out[i] = in[i] != 0;
				return mask;
			}
			const bool labels = mem->pixelType() == ImageDescriptor::UnsignedByte;
#pragma omp parallel for schedule(static)
			for (std::int64_t z = 0; z < d.slices; ++z)
				for (std::int64_t y = 0; y < d.height; ++y)
					for (std::int64_t x = 0; x < d.width; ++x)
					{
						const double stored = mem->elementAsDouble(x, y, z, 0);
						const bool inside = labels ? stored != 0.0 : d.storageToValue(stored) > 0.5;
						mask->at(x, y, z) = inside ? 1 : 0;
					}
			return mask;
		}

		/// The pixel box of the mask's inside voxels; false when there are none.
		bool insideBounds(const TypedImage<std::uint8_t>& mask, Eigen::Vector3d& lower, Eigen::Vector3d& upper)
		{
			Vector3i64 lo(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max());
			Vector3i64 hi(-1, -1, -1);
			for (std::int64_t z = 0; z < mask.slices(); ++z)
				for (std::int64_t y = 0; y < mask.height(); ++y)
					for (std::int64_t x = 0; x < mask.width(); ++x)
						if (mask.value(x, y, z))
						{
							lo = lo.cwiseMin(Vector3i64(x, y, z));
							hi = hi.cwiseMax(Vector3i64(x, y, z));
						}
			if (hi.x() < 0)
				return false;
			lower = lo.cast<double>();
			upper = hi.cast<double>();
			return true;
		}

		/// Squared Euclidean distance transform along one line (lower envelope of parabolas); f holds
		/// the squared distances so far, 0 outside and a large value inside, and is overwritten.
		void distanceLine(std::vector<double>& f, std::vector<double>& d, std::vector<std::int64_t>& v, std::vector<double>& z)
		{
			const std::int64_t n = static_cast<std::int64_t>(f.size());
			const double inf = std::numeric_limits<double>::infinity();
			std::int64_t k = 0;
			v[0] = 0;
			z[0] = -inf;
			z[1] = inf;
			for (std::int64_t q = 1; q < n; ++q)
			{
				double s = 0.0;
				while (true)
				{
					const std::int64_t p = v[static_cast<std::size_t>(k)];
					s = ((f[static_cast<std::size_t>(q)] + double(q * q)) - (f[static_cast<std::size_t>(p)] + double(p * p))) / (2.0 * double(q - p));
					if (s <= z[static_cast<std::size_t>(k)] && k > 0)
						--k;
					else
						break;
				}
				++k;
				v[static_cast<std::size_t>(k)] = q;
				z[static_cast<std::size_t>(k)] = s;
				z[static_cast<std::size_t>(k + 1)] = inf;
			}
			k = 0;
			for (std::int64_t q = 0; q < n; ++q)
			{
				while (z[static_cast<std::size_t>(k + 1)] < double(q))
					++k;
				const std::int64_t p = v[static_cast<std::size_t>(k)];
				d[static_cast<std::size_t>(q)] = double((q - p) * (q - p)) + f[static_cast<std::size_t>(p)];
			}
			f.swap(d);
		}

		/// Euclidean distance (in voxels) of every inside voxel to the nearest outside voxel,
		/// separably along x, y and z. The grid has outside voxels on its border.
		void euclideanDistance(const TypedImage<std::uint8_t>& mask, TypedImage<float>& out, double voxelSize)
		{
			const std::int64_t w = mask.width(), h = mask.height(), s = mask.slices();
			// Larger than any squared distance in the grid, yet finite for the parabola arithmetic.
			const double big = 4.0 * double(w * w + h * h + s * s) + 1.0;
			std::vector<double> squared(static_cast<std::size_t>(w * h * s));
			for (std::int64_t i = 0; i < w * h * s; ++i)
				squared[static_cast<std::size_t>(i)] = mask.pointer()[i] ? big : 0.0;
			auto pass = [&](std::int64_t length, std::int64_t stride, std::int64_t lines, auto start) {
#pragma omp parallel
				{
					std::vector<double> f(static_cast<std::size_t>(length)), d(f.size()), z(f.size() + 1);
					std::vector<std::int64_t> v(f.size());
#pragma omp for schedule(static)
					for (std::int64_t line = 0; line < lines; ++line)
					{
						const std::int64_t first = start(line);
						for (std::int64_t i = 0; i < length; ++i)
							f[static_cast<std::size_t>(i)] = squared[static_cast<std::size_t>(first + i * stride)];
						distanceLine(f, d, v, z);
						for (std::int64_t i = 0; i < length; ++i)
							squared[static_cast<std::size_t>(first + i * stride)] = f[static_cast<std::size_t>(i)];
					}
				}
			};
			pass(w, 1, h * s, [w](std::int64_t line) { return line * w; });
			pass(h, w, w * s, [w, h](std::int64_t line) { return (line / w) * w * h + line % w; });
			pass(s, w * h, w * h, [](std::int64_t line) { return line; });
			for (std::int64_t i = 0; i < w * h * s; ++i)
				out.pointer()[i] = static_cast<float>(std::sqrt(squared[static_cast<std::size_t>(i)]) * voxelSize);
		}

		/// Per node, what the force needs of the topology, fixed for the whole flow.
		struct NodeRule
		{
			enum Kind : std::uint8_t
			{
				Still,
				Chain,
				Terminal,
				JunctionMean,
				JunctionLines,
			};
			Kind kind = Still;
			/// Chain: the first and last neighbour. Terminal: the neighbour m and m's other
			/// neighbour o. Junctions: every neighbour, and for JunctionLines each one's other
			/// neighbour right after it.
			std::vector<int> rows;
		};

		/// The force of the flow over the state's rows (ascending node id).
		class Force
		{
		public:
			Force(const Graph& graph, const MemImage& distance, const Eigen::Matrix4d& worldToPixel, bool preserve)
				: m_distance(distance)
				, m_worldToPixel(worldToPixel)
			{
				// Rows are the nodes in ascending id, as the state matrix holds them.
				const NodeNumbering numbering(graph);
				auto rowOf = [&](unsigned long id) { return static_cast<int>(numbering.index(id)); };
				// The neighbour of `of` other than `self`: the first key, or the last when the
				// first is `self`.
				auto other = [&](unsigned long of, unsigned long self) {
					const Graph::Adjacency& adjacency = graph.neighborhood(of);
					return adjacency.begin()->first == self ? adjacency.rbegin()->first : adjacency.begin()->first;
				};
				graph.forEachNode([&](unsigned long id, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
					NodeRule rule;
					if (adjacency.size() == 2)
					{
						rule.kind = NodeRule::Chain;
						rule.rows = {rowOf(adjacency.begin()->first), rowOf(adjacency.rbegin()->first)};
					}
					else if (adjacency.size() == 1)
					{
						const unsigned long m = adjacency.begin()->first;
						if (!preserve && graph.entryCount(m) == 2)
						{
							rule.kind = NodeRule::Terminal;
							rule.rows = {rowOf(m), rowOf(other(m, id))};
						}
					}
					else if (adjacency.size() >= 3)
					{
						bool allChains = true;
						for (const auto& entry : adjacency)
							allChains = allChains && graph.entryCount(entry.first) == 2;
						rule.kind = allChains ? NodeRule::JunctionLines : NodeRule::JunctionMean;
						for (const auto& entry : adjacency)
						{
							rule.rows.push_back(rowOf(entry.first));
							if (allChains)
								rule.rows.push_back(rowOf(other(entry.first, id)));
						}
					}
					m_rules.push_back(std::move(rule));
				});
			}

			Eigen::MatrixX3d operator()(const Eigen::MatrixX3d& y) const
			{
				const Eigen::Index n = y.rows();
				Eigen::MatrixX3d f(n, 3);
				// One evaluation of a few thousand nodes takes about a millisecond: threads pay off
				// only for large graphs (and cost dearly on a busy machine).
#pragma omp parallel for schedule(static) if (n > 32768)
				for (Eigen::Index r = 0; r < n; ++r)
					f.row(r) = nodeForce(y, r).transpose();
				return f;
			}

		private:
			double sample(const Eigen::Vector3d& world) const
			{
				const Eigen::Vector3d p = affine(m_worldToPixel, world);
				return m_distance.sample(p.x(), p.y(), p.z(), 0, MemImage::Linear, MemImage::ClampToEdge);
			}

			Eigen::Vector3d row(const Eigen::MatrixX3d& y, int r) const { return y.row(r).transpose(); }

			Eigen::Vector3d nodeForce(const Eigen::MatrixX3d& y, Eigen::Index r) const
			{
				const NodeRule& rule = m_rules[static_cast<std::size_t>(r)];
				const Eigen::Vector3d x = y.row(r).transpose();
				switch (rule.kind)
				{
				case NodeRule::Still:
					return Eigen::Vector3d::Zero();
				case NodeRule::Chain:
				{
					const Eigen::Vector3d pa = row(y, rule.rows[0]);
					const Eigen::Vector3d pb = row(y, rule.rows[1]);
					const Eigen::Vector3d t = unitOrZero(pb - pa);
					const double d0 = sample(x);
					const Eigen::Vector3d g = std::abs(t.x()) > 0.9 ? Eigen::Vector3d::UnitY() : Eigen::Vector3d::UnitX();
					const Eigen::Vector3d e1 = unitOrZero(t.cross(g));
					const Eigen::Vector3d e2 = unitOrZero(t.cross(e1));
					const double rho = 0.25 * d0;
					Eigen::Vector3d weighted = Eigen::Vector3d::Zero();
					double total = 0.0;
					for (int k = 0; k < 5; ++k)
					{
						const double angle = 2.0 * std::numbers::pi * k / 5.0;
						const Eigen::Vector3d q = x + rho * (std::cos(angle) * e1 + std::sin(angle) * e2);
						const double w = sample(q) + 0.01;
						weighted += w * q;
						total += w;
					}
					const Eigen::Vector3d toCentre = weighted / total - x;
					return 0.1 * (0.5 * (pa + pb) - x) + toCentre - toCentre.dot(t) * t;
				}
				case NodeRule::Terminal:
				{
					const Eigen::Vector3d pm = row(y, rule.rows[0]);
					const Eigen::Vector3d po = row(y, rule.rows[1]);
					return pm + unitOrZero(pm - po) * (x - pm).norm() - x;
				}
				case NodeRule::JunctionLines:
				{
					Eigen::Matrix3d A = Eigen::Matrix3d::Zero();
					Eigen::Vector3d b = Eigen::Vector3d::Zero();
					for (std::size_t j = 0; j + 1 < rule.rows.size(); j += 2)
					{
						const Eigen::Vector3d pj = row(y, rule.rows[j]);
						const Eigen::Vector3d u = unitOrZero(pj - row(y, rule.rows[j + 1]));
						const Eigen::Matrix3d projector = Eigen::Matrix3d::Identity() - u * u.transpose();
						A += projector;
						b += projector * pj;
					}
					// Chains that all run parallel meet nowhere, and nearly parallel ones meet far off:
					// a meeting point beyond twice the reach of the junction's neighbours is no
					// junction position, so the mean rule holds then.
					const Eigen::Vector3d mean = meanOfNeighbors(y, rule, 2);
					const Eigen::JacobiSVD<Eigen::Matrix3d> svd(A);
					const Eigen::Vector3d sv = svd.singularValues();
					if (sv(2) > 1e-9 * sv(0))
					{
						const Eigen::Vector3d meet = A.lu().solve(b);
						double reach = 0.0;
						for (std::size_t j = 0; j < rule.rows.size(); j += 2)
							reach = std::max(reach, (row(y, rule.rows[j]) - mean).norm());
						if ((meet - mean).norm() <= 2.0 * reach)
							return meet - x;
					}
					return mean - x;
				}
				case NodeRule::JunctionMean:
					return meanOfNeighbors(y, rule, 1) - x;
				}
				return Eigen::Vector3d::Zero();
			}

			Eigen::Vector3d meanOfNeighbors(const Eigen::MatrixX3d& y, const NodeRule& rule, std::size_t stride) const
			{
				Eigen::Vector3d sum = Eigen::Vector3d::Zero();
				std::size_t count = 0;
				for (std::size_t j = 0; j < rule.rows.size(); j += stride, ++count)
					sum += row(y, rule.rows[j]);
				return sum / static_cast<double>(count);
			}

			const MemImage& m_distance;
			Eigen::Matrix4d m_worldToPixel;
			std::vector<NodeRule> m_rules;
		};

		CurveShorteningResult failure()
		{
			CurveShorteningResult result;
			result.status = 1;
			return result;
		}
	}

	BS5Result bs5Step(const Eigen::MatrixX3d& y, const Eigen::MatrixX3d& f0, double h, const CurveForce& force)
	{
		Eigen::MatrixX3d k[8];
		k[0] = f0;
		while (true)
		{
			for (int i = 1; i < 8; ++i)
			{
				Eigen::MatrixX3d stage = y;
				for (int j = 0; j < i; ++j)
					if (a[i][j] != 0.0)
						stage += (h * a[i][j]) * k[j];
				k[i] = force(stage);
			}
			Eigen::MatrixX3d y5 = y;
			Eigen::MatrixX3d y4 = y;
			for (int j = 0; j < 8; ++j)
			{
				if (b5[j] != 0.0)
					y5 += (h * b5[j]) * k[j];
				y4 += (h * b4[j]) * k[j];
			}
			const double err = (y5 - y4).norm();
			BS5Result result;
			if (!std::isfinite(err) || !y5.allFinite() || !k[7].allFinite())
			{
				result.finite = false;
				result.usedStep = h;
				return result;
			}
			if (err <= kTolerance || h < kEpsilon)
			{
				const double factor = 0.9 * std::pow(kTolerance / (err + 1e-10), 0.2);
				result.state = std::move(y5);
				result.derivative = std::move(k[7]);
				result.nextStep = h * std::min(std::max(factor, 0.2), 5.0);
				result.usedStep = h;
				return result;
			}
			h *= std::max(0.2, 0.9 * std::pow(kTolerance / (1e-10 + err), 0.2));
		}
	}

	std::unique_ptr<SharedImage> curveShorteningDistanceImage(const SharedImageSet& labels, double voxelSize)
	{
		const SharedImage* image = labels.get(-1);
		if (!image || !(voxelSize > 0.0) || !std::isfinite(voxelSize))
			return nullptr;
		// The selected image is both tested and copied.
		const std::unique_ptr<TypedImage<std::uint8_t>> mask = makeMask(*image);
		if (!mask)
			return nullptr;
		Eigen::Vector3d lower, upper;
		if (!insideBounds(*mask, lower, upper))
			return nullptr;

		const ImageDescriptorWorld source = image->descriptorWorld();
		const Eigen::Vector3d extent = upper - lower;
		const Eigen::Vector3d& spacing = source.spacing();
		Vector3i64 dims;
		for (int i = 0; i < 3; ++i)
		{
			const double cells = std::ceil(extent[i] * spacing[i] / voxelSize) + 2.0;
			if (!(cells >= 1.0 && cells <= double(kMaxVoxels)))
				return nullptr;
			dims[i] = static_cast<std::int64_t>(cells);
		}
		// A single slice stays one: a margin above and below it would hold nothing but outside.
		if (mask->slices() == 1)
			dims.z() = 1;
		if (double(dims.x()) * double(dims.y()) * double(dims.z()) > double(kMaxVoxels))
		{
			logFormat(Log::Error, "", "The label image would need {} x {} x {} voxels of size {}; choose a larger smoothingStrength", dims.x(), dims.y(), dims.z(), voxelSize);
			return nullptr;
		}

		ImageDescriptor gridDescriptor(ImageDescriptor::UnsignedByte, dims, 1);
		gridDescriptor.spacing = Eigen::Vector3d::Constant(voxelSize);
		Eigen::Matrix4d gridMatrix = source.matrixToWorld();
		gridMatrix.topRightCorner<3, 1>() = source.pixelToWorld(0.5 * (lower + upper));
		const ImageDescriptorWorld grid(gridDescriptor, gridMatrix);

		// Resampled by linear interpolation of the 0/1 mask, inside from one half on.
		TypedImage<std::uint8_t> resampled(gridDescriptor);
		const Eigen::Matrix4d gridToSource = source.worldToPixelMatrix() * grid.pixelToWorldMatrix();
#pragma omp parallel for schedule(static)
		for (std::int64_t z = 0; z < dims.z(); ++z)
			for (std::int64_t y = 0; y < dims.y(); ++y)
				for (std::int64_t x = 0; x < dims.x(); ++x)
				{
					const Eigen::Vector3d p = affine(gridToSource, Eigen::Vector3d(double(x), double(y), double(z)));
					resampled.at(x, y, z) = mask->sample(p.x(), p.y(), p.z(), 0, MemImage::Linear, MemImage::ZeroOutside) >= 0.5 ? 1 : 0;
				}

		ImageDescriptor distanceDescriptor(ImageDescriptor::Float, dims, 1);
		distanceDescriptor.spacing = gridDescriptor.spacing;
		auto distance = std::make_shared<TypedImage<float>>(distanceDescriptor);
		euclideanDistance(resampled, *distance, voxelSize);
		auto result = std::make_unique<SharedImage>(std::shared_ptr<MemImage>(distance));
		result->setMatrixToWorld(gridMatrix);
		result->setModality(Data::DISTANCE);
		return result;
	}

	CurveShorteningResult distanceWeightedCurveShortening(Graph& graph, const SharedImageSet& labels, double voxelSize, bool preserveTerminalEdges)
	{
		const std::unique_ptr<SharedImage> distance = curveShorteningDistanceImage(labels, voxelSize);
		if (!distance)
		{
			logLazy(Log::Error, "", [] { return "Could not resample label image"; });
			return failure();
		}
		return distanceWeightedCurveShortening(graph, *distance, preserveTerminalEdges);
	}

	CurveShorteningResult distanceWeightedCurveShortening(Graph& graph, const SharedImage& distance, bool preserveTerminalEdges)
	{
		const MemImage* mem = distance.mem();
		if (!mem)
		{
			logLazy(Log::Error, "", [] { return "Could not resample label image"; });
			return failure();
		}

		const int n = graph.numNodes();
		const Eigen::Matrix4d toWorld = graph.matrixToWorld();
		Eigen::MatrixX3d y(n, 3);
		{
			int r = 0;
			graph.forEachNode([&](unsigned long, const Graph::NodeInfo& node) { y.row(r++) = affine(toWorld, node.position).transpose(); });
		}

		CurveShorteningResult result;
		if (n > 0)
		{
			const Force force(graph, *mem, distance.worldToPixelMatrix(), preserveTerminalEdges);
			const CurveForce evaluate = [&force](const Eigen::MatrixX3d& state) { return force(state); };
			double h = 0.01;
			Eigen::MatrixX3d f0 = force(y);
			if (!f0.allFinite() || !y.allFinite())
			{
				logLazy(Log::Error, "GraphSmoothingAlgorithm.compute", [] { return "Curve shortening stopped: the force is not a finite number (are all node positions finite?)"; });
				return failure();
			}
			while (result.time < kEndTime)
			{
				if (result.steps >= kMaxSteps)
				{
					logFormat(Log::Warning, "GraphSmoothingAlgorithm.compute", "Curve shortening stopped after {} steps at pseudo-time {:.3g} of {}", kMaxSteps, result.time, kEndTime);
					break;
				}
				BS5Result step = bs5Step(y, f0, h, evaluate);
				if (!step.finite)
				{
					logFormat(Log::Error, "GraphSmoothingAlgorithm.compute", "Curve shortening stopped at pseudo-time {:.3g}: the integration became unstable", result.time);
					return failure();
				}
				const double rms = std::sqrt(step.derivative.squaredNorm() / (3.0 * n));
				if (rms < kTolerance)
				{
					result.converged = true;
					break;
				}
				y = std::move(step.state);
				f0 = std::move(step.derivative);
				result.time += step.usedStep;
				h = step.nextStep;
				++result.steps;
			}
		}
		else
			result.converged = true;

		const Eigen::Matrix4d fromWorld = toWorld.inverse();
		const bool planar = graph.dimension() == Graph::Dimension::TwoD;
		int r = 0;
		graph.editEachNode([&](unsigned long, Graph::NodeInfo& node) {
			// A node that never moved keeps its exact position, not a round trip through the world.
			const Eigen::Vector3d world = y.row(r++).transpose();
			if (world == affine(toWorld, node.position))
				return;
			const double z = node.position.z();
			node.position = affine(fromWorld, world);
			// The ring of the force leaves the plane of a 2-D graph; its nodes stay in it.
			if (planar)
				node.position.z() = z;
		});
		neighborhoodSmoothing(graph, 2.0, true);
		return result;
	}
}
