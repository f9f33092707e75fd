// LabelInputCheck.cpp - the census of an image's values and the tests of its shape that tell a
// vessel label from what is none, with their messages.
//
// Computes: the census of every voxel (values, range, share labelled, share on slopes, NaN and
//   negative voxels); whether the image is an intensity image or a graded map; warnings of several
//   values, an open lumen, a slab thinner than its labels; whether the label and its skeleton are
//   what is left of a blob.
// Inputs: the focused image as it is, its 8-bit label, the skeleton graph and distance image.
// Result: findings and the texts that say them; nothing is changed.
// Cost: the census reads every voxel once with up to six neighbours, on all threads; the lumen
//   test reads 4 slices per axis, each with its two neighbours, and, only when they show a lumen,
//   fills a copy of the label and reads every slice across one axis; the thin-image test reads one
//   layer per axis; the blob tests read every labelled voxel and every node once.
#include "extraction/LabelInputCheck.h"

#include "graph/Graph.h"
#include "sdk/lib/Algorithm.h"
#include "sdk/lib/ImageProcessing.h"
#include "sdk/lib/MorphologicalOperationsAlgorithm.h"
#include "sdk/lib/Parallel.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"

#include <Eigen/Eigenvalues>
#include <fmt/format.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <iterator>
#include <limits>

namespace Tervanix::LabelInputCheck
{
	namespace
	{
		/// More different values than a label holds: the image is one of intensities.
		constexpr std::size_t kMostLabelValues = 256;

		/// A probability map lies in 0 to 1 (a little beyond after interpolation); values farther
		/// out than the range is wide belong to an intensity image, where the threshold at 0.5 means nothing.
		constexpr double kLowestProbability = -1.0;
		constexpr double kHighestProbability = 2.0;

		/// Values taken as vessel named one by one in a warning; more are given by count and range.
		constexpr std::size_t kMostNamedValues = 8;

		/// The census of every voxel: different values of channel 0, kept up to one more than a label
		/// holds, their range, the share that the label image took as vessel (8-bit labels as they
		/// are, others thresholded at 0.5 in any channel), and the share of non-zero voxels between a
		/// lower and a higher neighbour along some axis. NaN voxels are counted and take no other
		/// part: a NaN in the value set orders nothing, so that every later value seemed equal to it.
		template <typename Read>
		ValueCensus censusWith(const MemImage& source, Read read)
		{
			const bool bytes = source.pixelType() == ImageDescriptor::UnsignedByte;
			const Vector3i64 size(source.width(), source.height(), source.slices());
			const int channels = source.channels();
			// Element steps to the next voxel along x, y and z.
			const Vector3i64 stride(channels, size.x() * channels, size.x() * size.y() * channels);
			// Each thread counts its slices; the parts are summed after.
			struct Part
			{
				ValueCensus census;
				std::int64_t labelled = 0, inner = 0, onSlopes = 0;
			};
			const int threads = threadsFor(size.prod());
			Part empty;
			// NaN left out of the range: infinite where no other value was met.
			empty.census.lowest = std::numeric_limits<double>::infinity();
			empty.census.highest = -empty.census.lowest;
			std::vector<Part> parts(static_cast<std::size_t>(threads), empty);
			const auto merge = [](Part& into, const Part& from) {
				into.census.lowest = std::min(into.census.lowest, from.census.lowest);
				into.census.highest = std::max(into.census.highest, from.census.highest);
				into.census.notANumber += from.census.notANumber;
				into.census.negative += from.census.negative;
				into.census.infinite += from.census.infinite;
				into.census.values.insert(from.census.values.begin(), from.census.values.end());
				// One more than a label holds is enough to tell that there are more.
				while (into.census.values.size() > kMostLabelValues + 1)
					into.census.values.erase(std::prev(into.census.values.end()));
				into.labelled += from.labelled;
				into.inner += from.inner;
				into.onSlopes += from.onSlopes;
			};
#pragma omp parallel for schedule(static) num_threads(threads)
			for (std::int64_t z = 0; z < size.z(); ++z)
			{
				// Counted apart from the thread's part, which shares a cache line with its neighbour's.
				Part part = empty;
				ValueCensus& census = part.census;
				// Runs of one value are the rule in a label: the set is asked once per run.
				double previous = std::numeric_limits<double>::quiet_NaN();
				for (std::int64_t y = 0; y < size.y(); ++y)
				{
					const std::int64_t row = (z * size.y() + y) * size.x() * channels;
					for (std::int64_t x = 0; x < size.x(); ++x)
					{
						const std::int64_t i = row + x * channels;
						const double v = read(i);
						if (std::isnan(v))
							++census.notANumber;
						else if (v == std::numeric_limits<double>::infinity())
							++census.infinite;
						else
						{
							census.lowest = std::min(census.lowest, v);
							census.highest = std::max(census.highest, v);
							census.negative += v < 0.0;
							if (v != previous && census.values.size() <= kMostLabelValues)
								census.values.insert(v);
							previous = v;
							if (v != 0.0)
							{
								// Along any axis: a vessel along x is flat along x.
								const Vector3i64 at(x, y, z);
								bool examined = false, slope = false;
								for (int a = 0; a < 3 && !slope; ++a)
									if (at[a] > 0 && at[a] + 1 < size[a])
									{
										const double low = read(i - stride[a]);
										const double high = read(i + stride[a]);
										examined = true;
										slope = (low < v && v < high) || (low > v && v > high);
									}
								part.inner += examined;
								part.onSlopes += slope;
							}
						}
						bool vessel = false;
						for (int c = 0; c < channels && !vessel; ++c)
						{
							const double value = c == 0 ? v : read(i + c);
							vessel = bytes ? value != 0.0 : value > 0.5 && value != std::numeric_limits<double>::infinity();
						}
						part.labelled += vessel;
					}
				}
				merge(parts[static_cast<std::size_t>(omp_get_thread_num())], part);
			}
			Part all = empty;
			for (const Part& part : parts)
				merge(all, part);
			ValueCensus census = std::move(all.census);
			const std::int64_t labelled = all.labelled, inner = all.inner, onSlopes = all.onSlopes;
			const std::int64_t n = size.prod();
			census.distinct = census.values.size();
			census.labelledShare = n > 0 ? static_cast<double>(labelled) / static_cast<double>(n) : 0.0;
			census.slopeShare = inner > 0 ? static_cast<double>(onSlopes) / static_cast<double>(inner) : 0.0;
			return census;
		}

		/// Many values that rise over a few voxels from one level to another: a probability map or
		/// an intensity image, not a label, whose values step from one to the next.
		bool isGraded(const ValueCensus& census)
		{
			const std::size_t nonZero = census.values.size() - census.values.count(0.0);
			return nonZero >= kLeastGradedValues && census.slopeShare >= kLeastSlopeShare;
		}

		/// A graded map on a probability scale other than 0 to 1 (0 to 100, 0 to 255) may be
		/// stored as floats and so hold many values: it reaches above the middle of its scale and
		/// stays within it, by a margin that interpolation leaves.
		constexpr double kScaleMargin = 0.05;

		/// The scale of a graded map: 0 to 100 or 0 to 255 (an 8-bit map is taken as 0 to 255), or
		/// its highest value beyond those.
		double probabilityScale(const ValueCensus& census, bool bytes)
		{
			if (!bytes && census.highest <= (1.0 + kScaleMargin) * 100.0)
				return 100.0;
			return census.highest <= (1.0 + kScaleMargin) * 255.0 ? 255.0 : census.highest;
		}

		bool isOnProbabilityScale(const ValueCensus& census)
		{
			const double scale = probabilityScale(census, false);
			return isGraded(census) && scale <= 255.0 && census.highest > scale / 2.0 && census.lowest >= -kScaleMargin * scale;
		}

		/// A lumen that the label holds far less open than a loop or a fork holds the background
		/// beside it: at most this share of its faces lie towards the open background (the ends of
		/// a hollow tube 40 mm long and 4 mm across are 4 % of its lumen's faces, the disc inside
		/// a loop is open above and below), in at least this much background for each voxel of
		/// the label (a wall 1 mm thick around 4 mm holds 0.5 to 0.8 of its volume).
		constexpr double kMostOpenLumenShare = 0.2;
		constexpr double kLeastLumenPerLabel = 0.1;
		/// Slices read across each axis by the lumen test: a share tells it as well as all of them.
		constexpr std::int64_t kLumenSlices = 4;

		/// Slice k across axis a of the label (channel 0, as bytes) and, in enclosed, the background
		/// that the label encloses in it (4-connected within the slice); both empty outside the image.
		void readSlice(const TypedImage<unsigned char>& label, int a, std::int64_t k, std::vector<unsigned char>& object, TypedImage<unsigned char>& enclosed)
		{
			const Vector3i64 dims(label.width(), label.height(), label.slices());
			const Vector3i64 stride(label.channels(), label.channels() * dims.x(), label.channels() * dims.x() * dims.y());
			const int u = a == 0 ? 1 : 0, w = a == 2 ? 1 : 2;
			const std::int64_t nu = dims[u], nw = dims[w];
			unsigned char* e = enclosed.pointer();
			object.assign(static_cast<std::size_t>(nu * nw), 0);
			if (k < 0 || k >= dims[a])
			{
				std::fill(e, e + nu * nw, 0);
				return;
			}
			const unsigned char* v = label.pointer() + k * stride[a];
			for (std::int64_t j = 0; j < nw; ++j)
				for (std::int64_t i = 0; i < nu; ++i)
					object[static_cast<std::size_t>(i + nu * j)] = v[i * stride[u] + j * stride[w]] != 0;
			std::copy(object.begin(), object.end(), e);
			ImageProcessing::fillEnclosedBackground(enclosed);
			for (std::int64_t p = 0; p < nu * nw; ++p)
				e[p] &= static_cast<unsigned char>(object[static_cast<std::size_t>(p)] ^ 1);
		}

		/// The axis across which the label looks like a vessel wall around a lumen, and the lumen's
		/// volume per voxel of the label in its slices: the label's cross-sections enclose much
		/// background, which is open to the outside only through a small share of its faces (the
		/// lumen lies in the slices across the tube's nearest axis, whose cut of the wall is a
		/// closed ring). Read on some slices per axis, each with its two neighbours.
		std::optional<std::pair<int, double>> findLumen(const TypedImage<unsigned char>& label)
		{
			const Vector3i64 dims(label.width(), label.height(), label.slices());
			for (int a = 0; a < 3; ++a)
			{
				const int u = a == 0 ? 1 : 0, w = a == 2 ? 1 : 2;
				const std::int64_t nu = dims[u], nw = dims[w];
				const std::int64_t samples = std::min(kLumenSlices, dims[a]);
				const auto sliceAt = [&](std::int64_t i) { return (2 * i + 1) * dims[a] / (2 * samples); };
				// The lumen's volume needs the slices alone: their neighbours are read only where it
				// is large enough, which a vessel tree's slices seldom are.
				std::int64_t object = 0, lumen = 0;
#pragma omp parallel for reduction(+ : object, lumen) schedule(dynamic) num_threads(threadsFor(samples * nu * nw))
				for (std::int64_t i = 0; i < samples; ++i)
				{
					std::vector<unsigned char> here;
					TypedImage<unsigned char> enclosed(ImageDescriptor(ImageDescriptor::UnsignedByte, nu, nw, 1));
					readSlice(label, a, sliceAt(i), here, enclosed);
					object += std::count(here.begin(), here.end(), 1);
					lumen += std::count(enclosed.pointer(), enclosed.pointer() + nu * nw, 1);
				}
				const double perLabel = object > 0 ? static_cast<double>(lumen) / static_cast<double>(object) : 0.0;
				if (perLabel < kLeastLumenPerLabel)
					continue;
				std::int64_t open = 0, wall = 0;
#pragma omp parallel for reduction(+ : open, wall) schedule(dynamic) num_threads(threadsFor(3 * samples * nu * nw))
				for (std::int64_t i = 0; i < samples; ++i)
				{
					const std::int64_t k = sliceAt(i);
					std::vector<unsigned char> objects[3];
					std::vector<TypedImage<unsigned char>> enclosed;
					for (int n = 0; n < 3; ++n)
					{
						enclosed.emplace_back(ImageDescriptor(ImageDescriptor::UnsignedByte, nu, nw, 1));
						readSlice(label, a, k - 1 + n, objects[n], enclosed.back());
					}
					const unsigned char* here = enclosed[1].pointer();
					for (std::int64_t j = 0; j < nw; ++j)
						for (std::int64_t p = j * nu; p < (j + 1) * nu; ++p)
						{
							if (!here[p])
								continue;
							// Within the slice an enclosed voxel borders the label or more of its own kind.
							const std::int64_t x = p - j * nu;
							wall += (x > 0 && objects[1][static_cast<std::size_t>(p - 1)]) + (x + 1 < nu && objects[1][static_cast<std::size_t>(p + 1)]) +
								(j > 0 && objects[1][static_cast<std::size_t>(p - nu)]) + (j + 1 < nw && objects[1][static_cast<std::size_t>(p + nu)]);
							for (const int n : {0, 2})
							{
								if (objects[n][static_cast<std::size_t>(p)])
									++wall;
								else if (!enclosed[static_cast<std::size_t>(n)].pointer()[p])
									++open;
							}
						}
				}
				const double openShare = open + wall > 0 ? static_cast<double>(open) / static_cast<double>(open + wall) : 1.0;
				if (openShare <= kMostOpenLumenShare)
					return std::pair(a, perLabel);
			}
			return std::nullopt;
		}

		/// Whether the background that the label encloses in its slices across axis a is longer along a
		/// than it is wide, as a tube's lumen is: the disc inside a loop is wider than the vessel is
		/// thick, and the pockets of a rough surface are a voxel or two deep. Length: the mean run of
		/// enclosed voxels along a; width: the side of a square as large as the runs' cross-section.
		/// Reads every slice across a.
		bool isLongLumen(const TypedImage<unsigned char>& label, int a, const Eigen::Vector3d& spacing)
		{
			const Vector3i64 dims(label.width(), label.height(), label.slices());
			const int u = a == 0 ? 1 : 0, w = a == 2 ? 1 : 2;
			const std::int64_t area = dims[u] * dims[w];
			std::vector<unsigned char> object;
			TypedImage<unsigned char> enclosed[2] = {TypedImage<unsigned char>(ImageDescriptor(ImageDescriptor::UnsignedByte, dims[u], dims[w], 1)),
				TypedImage<unsigned char>(ImageDescriptor(ImageDescriptor::UnsignedByte, dims[u], dims[w], 1))};
			std::int64_t voxels = 0, runs = 0;
			for (std::int64_t k = 0; k < dims[a]; ++k)
			{
				readSlice(label, a, k, object, enclosed[k % 2]);
				const unsigned char* here = enclosed[k % 2].pointer();
				const unsigned char* before = enclosed[(k + 1) % 2].pointer();
				for (std::int64_t p = 0; p < area; ++p)
					if (here[p])
					{
						++voxels;
						runs += k == 0 || !before[p];
					}
			}
			if (runs == 0)
				return false;
			const double length = spacing[a] * static_cast<double>(voxels) / static_cast<double>(runs);
			const double width = std::sqrt(static_cast<double>(runs) * spacing[u] * spacing[w]);
			return length >= width;
		}

		/// The median width of the labels in one layer across `axis`: for each labelled voxel the
		/// shorter of its runs along the layer's two axes, in millimetres; 0 for an empty layer.
		double medianWidthAcross(const TypedImage<unsigned char>& label, int axis, std::int64_t layer, const Eigen::Vector3d& spacing)
		{
			const Vector3i64 dims(label.width(), label.height(), label.slices());
			const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
			const std::int64_t nu = dims[u], nv = dims[v];
			std::vector<bool> labelled(static_cast<std::size_t>(nu * nv));
			for (std::int64_t j = 0; j < nv; ++j)
				for (std::int64_t i = 0; i < nu; ++i)
				{
					Vector3i64 p;
					p[axis] = layer;
					p[u] = i;
					p[v] = j;
					labelled[static_cast<std::size_t>(i + nu * j)] = label.value(p.x(), p.y(), p.z()) != 0;
				}
			std::vector<double> widths(labelled.size(), std::numeric_limits<double>::infinity());
			// Each run of labelled voxels along u, then along v, gives its length to every voxel of it.
			for (const bool alongU : {true, false})
			{
				const std::int64_t along = alongU ? nu : nv, across = alongU ? nv : nu;
				const double step = spacing[alongU ? u : v];
				auto cell = [&](std::int64_t k, std::int64_t j) { return static_cast<std::size_t>(alongU ? k + nu * j : j + nu * k); };
				for (std::int64_t j = 0; j < across; ++j)
					for (std::int64_t k = 0; k < along;)
					{
						std::int64_t end = k;
						while (end < along && labelled[cell(end, j)])
							++end;
						for (std::int64_t r = k; r < end; ++r)
							widths[cell(r, j)] = std::min(widths[cell(r, j)], static_cast<double>(end - k) * step);
						k = std::max(end, k + 1);
					}
			}
			std::vector<double> found;
			std::copy_if(widths.begin(), widths.end(), std::back_inserter(found), [](double w) { return std::isfinite(w); });
			if (found.empty())
				return 0.0;
			const auto middle = found.begin() + static_cast<std::ptrdiff_t>(found.size() / 2);
			std::nth_element(found.begin(), middle, found.end());
			return *middle;
		}
	}

	bool isPattern(double closingGain)
	{
		return closingGain >= kLeastPatternGain;
	}

	std::int64_t countLabelledSample(const TypedImage<unsigned char>& mask)
	{
		const unsigned char* v = mask.pointer();
		const std::int64_t channels = mask.channels(), slice = mask.width() * mask.height() * channels, slices = mask.slices();
		// A share: some 64 slices spread over the volume tell what the closing adds as well as all.
		const std::int64_t stride = std::max<std::int64_t>(1, slices / 64);
		std::int64_t count = 0;
#pragma omp parallel for reduction(+ : count) schedule(static) num_threads(threadsFor(slice * (slices / stride)))
		for (std::int64_t z = 0; z < slices; z += stride)
		{
			const unsigned char* p = v + z * slice;
			std::int64_t i = 0;
			if (channels == 1)
				// Most of the working box is background: skip it a word at a time.
				for (; i + 8 <= slice; i += 8)
				{
					std::uint64_t word;
					std::memcpy(&word, p + i, 8);
					if (word != 0)
						count += std::count_if(p + i, p + i + 8, [](unsigned char b) { return b != 0; });
				}
			for (; i < slice; i += channels)
				count += p[i] != 0;
		}
		return count;
	}

	std::string describePattern(double reach, double thickness, double closingGain)
	{
		return fmt::format("the labelled voxels are scattered, as noise or a pattern (a checkerboard) are: closing the small holes between them added {:.2g} "
						   "times as many voxels as the label holds, and closed them to one round mass whose whole centerline lies within {:.3g} mm of its middle, "
						   "where it is up to {:.3g} mm thick. A vessel's label is solid: closing adds almost nothing to it.",
			closingGain, reach, thickness);
	}

	std::unique_ptr<TypedImage<unsigned char>> vesselMask(const MemImage& source)
	{
		const bool bytes = source.pixelType() == ImageDescriptor::UnsignedByte;
		return ImageProcessing::createThresholded(
			source, bytes ? 0.0 : 0.5, ImageProcessing::AnyChannel | (bytes ? 0 : ImageProcessing::CompareValues | ImageProcessing::FiniteOnly));
	}

	std::optional<double> closingGainOfOneVoxel(const MemImage& source)
	{
		auto mask = std::shared_ptr<TypedImage<unsigned char>>(vesselMask(source));
		const std::int64_t before = countLabelledSample(*mask);
		if (before == 0)
			return std::nullopt;
		SharedImageSet set(std::make_shared<SharedImage>(std::shared_ptr<MemImage>(mask)));
		MorphologicalOperationsAlgorithm closing(set, true);
		closing.setMode(MorphologicalOperationsAlgorithm::Closing);
		closing.setOperationSize(1);
		closing.compute();
		if (closing.status() != Algorithm::Success)
			return std::nullopt;
		return static_cast<double>(countLabelledSample(*set.get(-1)->typedMem<unsigned char>()) - before) / static_cast<double>(before);
	}

	std::string describeJoinedByClosing(double reach, double thickness, double closingGain, int closeHolesSize, double gainOfOneVoxel)
	{
		return fmt::format("the labelled vessels lie about a voxel apart, as in a capillary bed or a bundle of tubes, and the closing of small holes "
						   "(closeHolesSize={}) joined them: it added {:.2g} times as many voxels as the label holds, and closed them to one round mass whose whole "
						   "centerline lies within {:.3g} mm of its middle, where it is up to {:.3g} mm thick. closeHolesSize=1 adds {:.2g} times the label and keeps "
						   "them apart.",
			closeHolesSize, closingGain, reach, thickness, gainOfOneVoxel);
	}

	std::optional<std::string> describeValuesNoLabelHolds(const ValueCensus& census)
	{
		const auto voxels = [](std::int64_t n) { return fmt::format("{} voxel{}", n, n == 1 ? "" : "s"); };
		const std::string nan = fmt::format("{} of NaN (not a number), as a resampled or registered image holds outside its field of view", voxels(census.notANumber));
		const std::string inf = fmt::format("{} of +inf (infinity), which no label holds", voxels(census.infinite));
		if (census.notANumber > 0 && census.infinite > 0)
			return fmt::format("The image holds {}, and {}: both taken as background.", nan, inf);
		if (census.notANumber > 0 || census.infinite > 0)
			return fmt::format("The image holds {}: taken as background.", census.notANumber > 0 ? nan : inf);
		return std::nullopt;
	}

	bool isRound(const TypedImage<unsigned char>& mask)
	{
		Eigen::Vector3d sum = Eigen::Vector3d::Zero();
		Eigen::Matrix3d outer = Eigen::Matrix3d::Zero();
		double count = 0.0;
		const unsigned char* voxel = mask.pointer();
		for (std::int64_t z = 0; z < mask.slices(); ++z)
			for (std::int64_t y = 0; y < mask.height(); ++y)
				for (std::int64_t x = 0; x < mask.width(); ++x, voxel += mask.channels())
					if (*voxel)
					{
						const Eigen::Vector3d p(static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
						sum += p;
						outer += p * p.transpose();
						count += 1.0;
					}
		if (count < 2.0)
			return true;
		const Eigen::Vector3d mean = sum / count;
		const Eigen::Matrix3d covariance = outer / count - mean * mean.transpose();
		const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
		const Eigen::Vector3d spread = solver.eigenvalues().cwiseMax(0.0);
		// The smallest spread of a single slice is 0: its two in-plane axes are compared.
		const double least = mask.slices() == 1 ? spread[1] : spread[0];
		// Standard deviations within a factor 1.5 (a tube of 1.7 diameters or less).
		return spread[2] <= 2.25 * least;
	}

	std::optional<Eigen::Vector2d> oneBlob(const Graph& graph, const SharedImageSet& distance, double voxel)
	{
		const SharedImage& image = *distance.get(-1);
		const TypedImage<float>& mem = *image.typedMem<float>();
		const Eigen::Matrix4d toPixel = image.worldToPixelMatrix() * graph.matrixToWorld();
		double deepest = 0.0;
		Eigen::Vector3d lo = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity()), hi = -lo;
		graph.forEachNode([&](unsigned long, const Graph::NodeInfo& node) {
			const Eigen::Vector3d p = toPixel.topLeftCorner<3, 3>() * node.position + toPixel.topRightCorner<3, 1>();
			deepest = std::max(deepest, static_cast<double>(mem.sample(p.x(), p.y(), p.z(), 0, MemImage::Linear, MemImage::ClampToEdge)));
			lo = lo.cwiseMin(node.position);
			hi = hi.cwiseMax(node.position);
		});
		const Eigen::Vector3d centre = 0.5 * (lo + hi);
		double reach = 0.0;
		graph.forEachNode([&](unsigned long, const Graph::NodeInfo& node) { reach = std::max(reach, (node.position - centre).norm()); });
		// A vessel one or two voxels across on a coarse grid keeps only a short piece: no blob.
		if (!(deepest >= 2.0 * voxel && reach <= 2.0 * deepest + voxel))
			return std::nullopt;
		return Eigen::Vector2d(reach, deepest);
	}

	ValueCensus takeCensus(const MemImage& source)
	{
		const auto typed = [&source]<typename T>(T) {
			const T* data = static_cast<const TypedImage<T>&>(source).pointer();
			return censusWith(source, [data](std::int64_t i) { return static_cast<double>(data[i]); });
		};
		switch (source.pixelType())
		{
		case ImageDescriptor::Byte: return typed(char());
		case ImageDescriptor::UnsignedByte: return typed(static_cast<unsigned char>(0));
		case ImageDescriptor::Short: return typed(short());
		case ImageDescriptor::UnsignedShort: return typed(static_cast<unsigned short>(0));
		case ImageDescriptor::Int: return typed(int());
		case ImageDescriptor::UnsignedInt: return typed(0u);
		case ImageDescriptor::Float: return typed(float());
		case ImageDescriptor::Double: return typed(double());
		default:
		{
			const std::int64_t channels = source.channels(), w = source.width(), h = source.height();
			return censusWith(source, [&](std::int64_t i) {
				const std::int64_t voxel = i / channels;
				return source.elementAsDouble(voxel % w, voxel / w % h, voxel / (w * h), static_cast<int>(i % channels));
			});
		}
		}
	}

	bool isIntensityImage(const MemImage& source, const ValueCensus& census)
	{
		// A map of segment ids holds as many values, but steps from one to the next, as a label.
		return source.pixelType() != ImageDescriptor::UnsignedByte && census.distinct > kMostLabelValues && isGraded(census) &&
			(census.lowest < kLowestProbability || census.highest > kHighestProbability) && !isOnProbabilityScale(census);
	}

	std::string describeIntensityImage(const ValueCensus& census)
	{
		return fmt::format("the input is an intensity image, not a label: it holds more than {} different values, from {:.4g} to {:.4g} where a label or a "
						   "probability map lies in 0 to 1, and the voxels above 0.5, taken as vessel, are {:.3g} % of it. Threshold it first, so that "
						   "vessel voxels are 1 and all others 0, and extract that label.",
			kMostLabelValues, census.lowest, census.highest, 100.0 * census.labelledShare);
	}

	std::string axisName(int axis)
	{
		return axis == 0 ? "x" : axis == 1 ? "y" : "z";
	}

	std::optional<std::string> describeOpenLumen(const SharedImage& image)
	{
		const auto* label = image.typedMem<unsigned char>();
		if (!label || image.descriptor().dimension() == 2 || !findLumen(*label))
			return std::nullopt;
		// A lumen closed at its ends is filled before thinning and measuring alike: only one
		// that stays open once the label's cavities are filled is a fault. The copy is made
		// only for a label that looks hollow.
		const std::unique_ptr<TypedImage<unsigned char>> filled = label->clone();
		ImageProcessing::fillEnclosedBackground(*filled);
		const auto found = findLumen(*filled);
		if (!found || !isLongLumen(*filled, found->first, image.descriptor().spacing))
			return std::nullopt;
		return fmt::format("The label looks like a vessel wall around an open lumen: its cross-sections across {0} enclose background, {1:.2g} times as "
						   "much as they hold label, that is closed all around in them and open only along {0}, as the lumen of a hollow tube open at "
						   "its ends. A wall thins to a net over its surface, not to the vessel's centerline, and the diameters, measured on the label "
						   "as it is, are the wall's, not the vessel's. Make a mask of the whole vessel and extract that: fill the lumen (fill the wall's "
						   "inside slice by slice across the vessel, or close the label with a ball wider than the lumen), or segment the lumen itself. "
						   "A hollow tube closed at both ends needs neither: what a label encloses is filled before thinning.",
			axisName(found->first), found->second);
	}

	bool isGradedAtAnotherScale(const ValueCensus& census)
	{
		return isGraded(census) && census.highest > kHighestProbability;
	}

	std::string countText(std::size_t count, const ValueCensus& census)
	{
		return census.distinct > kMostLabelValues ? fmt::format("at least {}", count) : std::to_string(count);
	}

	std::string describeGradedImage(const ValueCensus& census, bool bytes)
	{
		const double scale = probabilityScale(census, bytes);
		return fmt::format("the input is a graded map, not a label: it holds {} different values from {:.4g} to {:.4g}, and {:.3g} % of its non-zero voxels lie "
						   "on slopes from one value to the next, as in a probability map on a scale of 0 to {:g} or an intensity image, where a label holds a "
						   "few values that step from one to the next. Taken as a label, every voxel {} would be vessel, and every vessel as wide as its faintest "
						   "edge. If it is a probability map, threshold it at the middle of its scale first, so that vessel voxels (those above {:g}) are 1 and all "
						   "others 0, and extract that mask; an intensity image needs a threshold of its own, and a probability map of 0 to 1 none (the "
						   "extraction thresholds it at 0.5).",
			countText(census.values.size(), census), census.lowest, census.highest, 100.0 * census.slopeShare, scale, bytes ? "that is not 0" : "above 0.5", scale / 2.0);
	}

	std::optional<std::string> describeSeveralValues(const std::vector<double>& vesselValues, const std::string& count, const ValueCensus& census, bool bytes)
	{
		if (vesselValues.size() < 2 || isGraded(census) || (!bytes && census.highest <= 1.0))
			return std::nullopt;
		std::string named;
		if (vesselValues.size() <= kMostNamedValues)
			for (std::size_t i = 0; i < vesselValues.size(); ++i)
				named += fmt::format("{}{:g}", i == 0 ? "" : i + 1 == vesselValues.size() ? " and " : ", ", vesselValues[i]);
		else
			// The census keeps the lowest values alone; the highest is known all the same.
			named = fmt::format("from {:g} to {:g}", vesselValues.front(), census.distinct > kMostLabelValues ? census.highest : vesselValues.back());
		return fmt::format("The label holds {} different values taken as vessel ({}), where a mask of one vessel tree holds one: every voxel {} is vessel, so "
						   "they are all taken as one vessel mask, and vessels of different values that touch are joined into one tree. To extract the "
						   "vessels of one value alone, make a mask that is 1 where the image holds that value and 0 elsewhere, and extract that mask.",
			count, named, bytes ? "that is not 0" : "above 0.5");
	}

	std::optional<std::string> describeThinImage(const TypedImage<unsigned char>& label, const Eigen::Vector3d& boxMin, const Eigen::Vector3d& boxMax, const Eigen::Vector3d& spacing)
	{
		const Vector3i64 dims(label.width(), label.height(), label.slices());
		for (int a = 0; a < 3; ++a)
		{
			if (dims[a] < 2 || boxMin[a] > 0.0 || boxMax[a] < static_cast<double>(dims[a] - 1))
				continue;
			const double thickness = static_cast<double>(dims[a]) * spacing[a];
			const double width = medianWidthAcross(label, a, dims[a] / 2, spacing);
			if (!(width > thickness))
				continue;
			const int u = a == 0 ? 1 : 0, v = a == 2 ? 1 : 2;
			return fmt::format("The image is only {} voxels ({:.3g} mm) thick along {}, and its labels reach through it from face to face while they are about {:.3g} "
							   "mm wide across it: vessels wider than the image are cut flat by its faces, so that their centerlines run through a slab and their "
							   "diameters measure about {:.3g} mm at most. Is it a 2-D picture, its colour channels stored as slices? A 2-D image is one slice of "
							   "{} x {} x 1 voxels (in NIfTI, the dimensions {} {} 1) with one value per pixel: the mask itself or a single channel, not {} x {} x {}.",
				dims[a], thickness, axisName(a), width, thickness, dims[u], dims[v], dims[u], dims[v], dims.x(), dims.y(), dims.z());
		}
		return std::nullopt;
	}
}
