// ImageProcessingTest.cpp - the host's image operations against brute force and known answers:
// distance transform, thresholding, label boxes, closing, resampling in world space.
#include "sdk/lib/DistanceTransform.h"
#include "sdk/lib/ImageProcessing.h"
#include "sdk/lib/ImageResamplingAlgorithm.h"
#include "sdk/lib/LabelStatistics.h"
#include "sdk/lib/MorphologicalOperationsAlgorithm.h"
#include "sdk/lib/Parallel.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

#include <omp.h>

using namespace Tervanix;

namespace
{
	std::unique_ptr<TypedImage<unsigned char>> randomMask(const Vector3i64& dims, double fill, unsigned seed)
	{
		auto image = TypedImage<unsigned char>::zeros(dims);
		std::mt19937 rng(seed);
		std::bernoulli_distribution on(fill);
		for (std::int64_t i = 0; i < image->numElements(); ++i)
			image->pointer()[i] = on(rng) ? 1 : 0;
		return image;
	}

	std::shared_ptr<SharedImage> shared(std::shared_ptr<MemImage> mem, const Eigen::Matrix4d& toWorld = Eigen::Matrix4d::Identity())
	{
		auto image = std::make_shared<SharedImage>(std::move(mem));
		image->setMatrixToWorld(toWorld);
		return image;
	}
}

// computeChamfer is checked against a brute force that, for every voxel, takes the Euclidean
// distance to the nearest voxel of the other class, scaled by the spacing. With insideOnly,
// background voxels must read 0; without it, they get their distance to the object. The last
// argument 0 lets any non-zero value count as object.
TEST(DistanceTransform, MatchesBruteForceWithAnisotropicSpacing)
{
	// Dense and sparse objects: runs of object voxels between background, at the line ends, and
	// whole lines of object (no background on them).
	for (const auto& [dims, fill] : {std::pair{Vector3i64(9, 7, 5), 0.7}, std::pair{Vector3i64(12, 9, 1), 0.7}, std::pair{Vector3i64(11, 8, 6), 0.15}})
	{
		auto image = randomMask(dims, fill, 3);
		// Forcing the row at y = 1, z = 0 to object gives each of the three images a whole x line
		// with no background on it, whatever the random fill produced.
		for (std::int64_t x = 0; x < dims.x(); ++x)
			image->at(x, 1, 0) = 1;
		// These spacings must stay equal to the factors 0.5, 0.8 and 1.7 in the brute-force
		// formula below, or every comparison fails.
		image->setSpacing({0.5, 0.8, 1.7});
		for (bool insideOnly : {true, false})
		{
			const auto result = DistanceTransform::computeChamfer(*image, true, insideOnly, 0);
			for (std::int64_t z = 0; z < dims.z(); ++z)
				for (std::int64_t y = 0; y < dims.y(); ++y)
					for (std::int64_t x = 0; x < dims.x(); ++x)
					{
						const bool object = image->value(x, y, z) != 0;
						// The search runs over the whole image, so it costs the voxel count
						// squared; this is why the dims are kept small.
						double best = std::numeric_limits<double>::infinity();
						for (std::int64_t k = 0; k < dims.z(); ++k)
							for (std::int64_t j = 0; j < dims.y(); ++j)
								for (std::int64_t i = 0; i < dims.x(); ++i)
									if ((image->value(i, j, k) != 0) != object)
										best = std::min(best, std::sqrt(std::pow((i - x) * 0.5, 2) + std::pow((j - y) * 0.8, 2) + std::pow((k - z) * 1.7, 2)));
						const double expected = !object && insideOnly ? 0.0 : best;
						ASSERT_NEAR(result->value(x, y, z), expected, 1e-5) << x << " " << y << " " << z;
					}
		}
	}
	// In voxels, and for one label only.
	auto image = TypedImage<unsigned char>::zeros({7, 1, 1});
	for (int x = 0; x < 7; ++x)
		image->at(x, 0, 0) = x == 0 ? 0 : 2;
	image->at(6, 0, 0) = 3;
	image->setSpacing({2.0, 1.0, 1.0});
	// Here the units are voxels (false), so the spacing of 2 is ignored, and only label 2 counts
	// as object, so x = 6 (label 3) is background. Worked through: x = 3 is three voxels from both
	// x = 0 and x = 6, giving 3; x = 5 is one voxel from x = 6, giving 1; x = 6 is background with
	// insideOnly, giving 0. In world units x = 3 would read 6.
	const auto labelTwo = DistanceTransform::computeChamfer(*image, false, true, 2);
	EXPECT_FLOAT_EQ(labelTwo->value(3, 0, 0), 3.0f);
	EXPECT_FLOAT_EQ(labelTwo->value(5, 0, 0), 1.0f);
	EXPECT_FLOAT_EQ(labelTwo->value(6, 0, 0), 0.0f);
}

TEST(ImageProcessing, ThresholdAndLabelBounds)
{
	auto image = TypedImage<float>::zeros({4, 3, 2});
	image->at(1, 1, 0) = 0.6f;
	image->at(3, 2, 1) = 0.5f;	// not above the threshold
	image->at(0, 0, 1) = std::numeric_limits<float>::quiet_NaN();
	image->at(2, 0, 1) = 7.0f;
	image->setShiftAndScale(0.0, 2.0);	// values are half the stored elements
	// With flags 0, the stored elements are compared, not the scaled values, and a voxel passes
	// only if it is strictly above 0.5. So 0.6 and 7 give 1, while 0.5 and the NaN give 0. The
	// result is an unsigned byte mask.
	const auto stored = ImageProcessing::createThresholded(*image, 0.5, 0);
	EXPECT_EQ(stored->pixelType(), ImageDescriptor::UnsignedByte);
	EXPECT_EQ(stored->value(1, 1, 0), 1);
	EXPECT_EQ(stored->value(3, 2, 1), 0);
	EXPECT_EQ(stored->value(0, 0, 1), 0);
	EXPECT_EQ(stored->value(2, 0, 1), 1);
	image->at(3, 0, 0) = std::numeric_limits<float>::infinity();
	// CompareValues first turns elements into values, which halves them here. 0.6 becomes 0.3 and
	// drops out, 7 becomes 3.5 and stays, and +inf stays infinite and passes.
	const auto values = ImageProcessing::createThresholded(*image, 0.5, ImageProcessing::CompareValues);
	EXPECT_EQ(values->value(1, 1, 0), 0);
	EXPECT_EQ(values->value(2, 0, 1), 1);
	EXPECT_EQ(values->value(3, 0, 0), 1);
	// +inf is background only when asked; finite values pass as before.
	const auto finite = ImageProcessing::createThresholded(*image, 0.5, ImageProcessing::CompareValues | ImageProcessing::FiniteOnly);
	EXPECT_EQ(finite->value(3, 0, 0), 0);
	EXPECT_EQ(finite->value(2, 0, 1), 1);
	EXPECT_EQ(finite->value(0, 0, 1), 0);

	// Unsigned short is needed so that label 1000, which a byte cannot hold, can appear.
	auto labels = TypedImage<unsigned short>::zeros({10, 8, 6});
	labels->at(2, 3, 1) = 5;
	labels->at(7, 1, 4) = 5;
	labels->at(4, 4, 4) = 1000;
	// computeBounds maps each non-zero label to its box and voxel count. For label 5, the voxels
	// (2,3,1) and (7,1,4) give min (2,1,1) and max (7,3,4), taken per component, so the box
	// corners need not be voxels of the label. Label 0 is never reported, so an all-zero image
	// gives an empty map.
	const auto bounds = LabelStatistics::computeBounds(*labels);
	ASSERT_EQ(bounds.size(), 2u);
	EXPECT_EQ(bounds.at(5).min, Vector3i64(2, 1, 1));
	EXPECT_EQ(bounds.at(5).max, Vector3i64(7, 3, 4));
	EXPECT_EQ(bounds.at(5).voxels, 2);
	EXPECT_EQ(bounds.at(1000).min, Vector3i64(4, 4, 4));
	EXPECT_TRUE(LabelStatistics::computeBounds(*TypedImage<unsigned char>::zeros({3, 3, 3})).empty());
}

namespace
{
	/// The boxes as a voxel-by-voxel walk finds them.
	template <typename T>
	std::map<std::int64_t, LabelStatistics::Bounds> boundsOneByOne(const TypedImage<T>& image)
	{
		// Labels are the value truncated to int64, so the floats 2.25 and 2.5 both name label 2.
		// try_emplace seeds a new box at the first voxel found with a count of 0, which the
		// increment below then raises.
		std::map<std::int64_t, LabelStatistics::Bounds> result;
		for (std::int64_t z = 0; z < image.slices(); ++z)
			for (std::int64_t y = 0; y < image.height(); ++y)
				for (std::int64_t x = 0; x < image.width(); ++x)
				{
					const T v = image.value(x, y, z);
					// The NaN check must come before the conversion to int64, since converting NaN
					// to an integer is undefined. Casting to double lets std::isnan also accept
					// integer element types.
					if (std::isnan(static_cast<double>(v)))
						continue;
					const auto label = static_cast<std::int64_t>(v);
					if (label == 0)
						continue;
					const Vector3i64 at(x, y, z);
					auto [it, added] = result.try_emplace(label, LabelStatistics::Bounds{at, at, 0});
					it->second.min = it->second.min.cwiseMin(at);
					it->second.max = it->second.max.cwiseMax(at);
					++it->second.voxels;
				}
		return result;
	}

	template <typename T>
	void expectSameBounds(const TypedImage<T>& image)
	{
		// The sizes are compared first, so labels that only computeBounds reports still fail the
		// test, not just missing or different ones.
		const auto expected = boundsOneByOne(image);
		const auto found = LabelStatistics::computeBounds(image);
		ASSERT_EQ(found.size(), expected.size());
		for (const auto& [label, b] : expected)
		{
			SCOPED_TRACE(label);
			ASSERT_TRUE(found.count(label));
			EXPECT_EQ(found.at(label).min, b.min);
			EXPECT_EQ(found.at(label).max, b.max);
			EXPECT_EQ(found.at(label).voxels, b.voxels);
		}
	}
}

TEST(LabelStatistics, RunsOfLabelsGiveTheBoxesOfAVoxelByVoxelWalk)
{
	// Rows of runs: labels side by side, runs across the eight-voxel words and up to the row's
	// end, rows not a multiple of eight long; float values that differ but name one label.
	std::mt19937 random(7);
	// The widths are 37 (not a multiple of eight), 64 (a whole number of eight-voxel words) and 9
	// (one word plus one voxel).
	for (const Vector3i64 dims : {Vector3i64(37, 5, 4), Vector3i64(64, 3, 2), Vector3i64(9, 9, 9)})
	{
		SCOPED_TRACE(dims.transpose());
		auto bytes = TypedImage<unsigned char>::zeros(dims);
		auto floats = TypedImage<float>::zeros(dims);
		for (std::int64_t z = 0; z < dims.z(); ++z)
			for (std::int64_t y = 0; y < dims.y(); ++y)
				for (std::int64_t x = 0; x < dims.x();)
				{
					// Run lengths are 1 to 12 and labels 0 to 3. The std::min below clips the last
					// run of a row at the row's end, and x then jumps past the width, which ends
					// the row.
					const auto run = static_cast<std::int64_t>(random() % 12) + 1;
					const int label = static_cast<int>(random() % 4);
					for (std::int64_t k = x; k < std::min(x + run, dims.x()); ++k)
					{
						bytes->at(k, y, z) = static_cast<unsigned char>(label);
						// The fraction, 0.25 or 0.5 depending on k, changes along a run, yet
						// truncation gives the same label. The float image must therefore give the
						// same boxes as the byte image.
						floats->at(k, y, z) = static_cast<float>(label) + (k % 3 == 0 ? 0.25f : 0.5f);
					}
					x += run;
				}
		expectSameBounds(*bytes);
		expectSameBounds(*floats);
		// Channel 1 holds 9 everywhere, and the expected map comes from the one-channel image. So
		// channel 1 must not add label 9, and the counts must be those of channel 0 alone.
		auto twoChannels = TypedImage<unsigned char>::zeros(dims, 2);
		for (std::int64_t z = 0; z < dims.z(); ++z)
			for (std::int64_t y = 0; y < dims.y(); ++y)
				for (std::int64_t x = 0; x < dims.x(); ++x)
				{
					twoChannels->at(x, y, z, 0) = bytes->at(x, y, z);
					twoChannels->at(x, y, z, 1) = 9;
				}
		const auto found = LabelStatistics::computeBounds(*twoChannels);
		const auto expected = boundsOneByOne(*bytes);
		ASSERT_EQ(found.size(), expected.size());
		for (const auto& [label, b] : expected)
			EXPECT_EQ(found.at(label).voxels, b.voxels);
	}
}

TEST(MorphologicalOperations, ClosingFillsSmallGapsAndKeepsTheObject)
{
	auto mem = TypedImage<unsigned char>::zeros({30, 12, 12});
	// A bar with a gap of two voxels and one voxel of another label, touching the image border.
	for (std::int64_t x = 0; x < 30; ++x)
		if (x < 14 || x > 15)
			for (std::int64_t y = 4; y <= 7; ++y)
				for (std::int64_t z = 4; z <= 7; ++z)
					mem->at(x, y, z) = 9;
	SharedImageSet set(shared(std::shared_ptr<MemImage>(mem->clone())));
	// The second argument true makes the operation work in place: takeOutput stays empty and the
	// result is written back into the set.
	MorphologicalOperationsAlgorithm closing(set, true);
	closing.setMode(MorphologicalOperationsAlgorithm::Closing);
	closing.setOperationSize(2);
	closing.compute();
	ASSERT_EQ(closing.status(), Algorithm::Success);
	EXPECT_TRUE(closing.takeOutput().empty());
	const auto* out = set.get()->typedMem<unsigned char>();
	// A filled voxel gets the value 1, not the bar's 9, while object voxels keep their own value.
	// With radius 2, the dilation from x = 13 and x = 16 reaches across the two-voxel gap, and the
	// erosion does not reopen it.
	EXPECT_EQ(out->value(14, 5, 5), 1);	 // filled
	EXPECT_EQ(out->value(15, 6, 6), 1);
	EXPECT_EQ(out->value(0, 4, 4), 9);	 // kept, also at the border and at corners
	EXPECT_EQ(out->value(29, 7, 7), 9);
	// y = 2 lies two voxels below the bar, so the dilation reaches it. The erosion must remove it
	// again.
	EXPECT_EQ(out->value(10, 2, 5), 0);	 // nothing grows outwards

	// Not in place: a new set, the input untouched; a dilation and an erosion of a single voxel.
	auto dot = TypedImage<unsigned char>::zeros({9, 9, 9});
	dot->at(4, 4, 4) = 1;
	SharedImageSet dotSet(shared(std::shared_ptr<MemImage>(dot->clone())));
	MorphologicalOperationsAlgorithm dilation(dotSet);
	dilation.setMode(MorphologicalOperationsAlgorithm::Dilation);
	dilation.setOperationSize(2);
	dilation.compute();
	OwningDataList result = dilation.takeOutput();
	ASSERT_EQ(result.size(), 1u);
	const auto* dilated = static_cast<SharedImageSet*>(result.get(0))->get()->typedMem<unsigned char>();
	int count = 0;
	for (std::int64_t i = 0; i < dilated->numElements(); ++i)
		count += dilated->pointer()[i];
	// Counting the offsets by squared length gives 33: 1 at 0, 6 at 1, 12 at 2, 8 at 3 and 6 at 4.
	// All set voxels hold 1, so the sum is the count.
	EXPECT_EQ(count, 33);  // the integer offsets with |o|^2 <= 4
	// (4,4,3) lies inside the dilation, so finding 0 there shows the input set was left as it was.
	EXPECT_EQ(dotSet.get()->typedMem<unsigned char>()->value(4, 4, 3), 0);

	MorphologicalOperationsAlgorithm bad(dotSet);
	// Mode 7 is not one of the operations, so compute must end with InvalidInput.
	bad.setMode(7);
	bad.compute();
	EXPECT_EQ(bad.status(), Algorithm::InvalidInput);
}

// Every ball operation against its definition on random masks: widths around the 64-voxel words of
// the packed rows, a single slice, radii 1 to 4, label values other than 1, float images.
TEST(MorphologicalOperations, BallOperationsMatchTheirDefinition)
{
	for (const Vector3i64& dims : {Vector3i64(70, 9, 7), Vector3i64(64, 5, 6), Vector3i64(13, 11, 1), Vector3i64(1, 6, 5)})
		for (int r = 1; r <= 4; ++r)
			for (int mode : {MorphologicalOperationsAlgorithm::Dilation, MorphologicalOperationsAlgorithm::Erosion, MorphologicalOperationsAlgorithm::Opening,
					 MorphologicalOperationsAlgorithm::Closing})
				for (bool asFloat : {false, true})
				{
					SCOPED_TRACE(testing::Message() << dims.transpose() << " radius " << r << " mode " << mode << (asFloat ? " float" : ""));
					auto bytes = randomMask(dims, 0.6, static_cast<unsigned>(r * 7 + mode));
					// Every fifth element becomes 9, so object voxels carry the labels 1 and 9.
					// This checks that kept voxels keep their own value.
					for (std::int64_t i = 0; i < bytes->numElements(); i += 5)
						bytes->pointer()[i] *= 9;
					// Voxels outside the image are background here. That is why the erosion
					// removes object voxels that lie within r of the border.
					const auto object = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
						return x >= 0 && y >= 0 && z >= 0 && x < dims.x() && y < dims.y() && z < dims.z() && bytes->value(x, y, z) != 0;
					};
					const auto inside = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return x >= 0 && y >= 0 && z >= 0 && x < dims.x() && y < dims.y() && z < dims.z(); };
					// A single slice has no neighbours in z, so the ball flattens to a disk of
					// radius r.
					const int rz = dims.z() == 1 ? 0 : r;
					// any: some ball voxel satisfies f; all: every ball voxel does.
					const auto ball = [&](auto f, bool any, std::int64_t x, std::int64_t y, std::int64_t z) {
						for (int dz = -rz; dz <= rz; ++dz)
							for (int dy = -r; dy <= r; ++dy)
								for (int dx = -r; dx <= r; ++dx)
									if (dx * dx + dy * dy + dz * dz <= r * r && f(x + dx, y + dy, z + dz) == any)
										return any;
						return !any;
					};
					const auto dilated = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return ball(object, true, x, y, z); };
					const auto eroded = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
						return ball([&](std::int64_t a, std::int64_t b, std::int64_t c) { return object(a, b, c); }, false, x, y, z);
					};
					const auto expected = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
						switch (mode)
						{
						case MorphologicalOperationsAlgorithm::Dilation: return dilated(x, y, z);
						case MorphologicalOperationsAlgorithm::Erosion: return eroded(x, y, z);
						case MorphologicalOperationsAlgorithm::Opening:
							// The opening is the union of balls around eroded voxels, limited to
							// the original object; only eroded voxels inside the image may seed a
							// ball.
							return object(x, y, z) && ball([&](std::int64_t a, std::int64_t b, std::int64_t c) { return inside(a, b, c) && eroded(a, b, c); }, true, x, y, z);
						default:
							// The erosion of the closing reads the outside as object.
							return ball([&](std::int64_t a, std::int64_t b, std::int64_t c) { return !inside(a, b, c) || dilated(a, b, c); }, false, x, y, z);
						}
					};
					// In float mode the labels become 0.5 and 4.5. The output must then keep these
					// values, with 1.0 for voxels the operation adds.
					std::shared_ptr<MemImage> mem(bytes->clone());
					if (asFloat)
					{
						auto floats = TypedImage<float>::zeros(dims);
						for (std::int64_t i = 0; i < floats->numElements(); ++i)
							floats->pointer()[i] = bytes->pointer()[i] * 0.5f;
						mem = std::move(floats);
					}
					SharedImageSet set(shared(mem));
					MorphologicalOperationsAlgorithm op(set, true);
					op.setMode(mode);
					op.setOperationSize(r);
					op.compute();
					ASSERT_EQ(op.status(), Algorithm::Success);
					const MemImage& out = *set.get()->mem();
					for (std::int64_t z = 0; z < dims.z(); ++z)
						for (std::int64_t y = 0; y < dims.y(); ++y)
							for (std::int64_t x = 0; x < dims.x(); ++x)
							{
								const double before = bytes->value(x, y, z) * (asFloat ? 0.5 : 1.0);
								// A voxel in the expected set keeps its input value, or gets 1 if
								// it was background. Every other voxel must read exactly 0.
								const double want = expected(x, y, z) ? (before != 0.0 ? before : 1.0) : 0.0;
								ASSERT_EQ(out.elementAsDouble(x, y, z, 0), want) << x << " " << y << " " << z;
							}
				}
}

TEST(ImageResampling, NearestKeepsLabelsAndWorldPositions)
{
	// A skew placement: the target grid is placed differently, and every target voxel must read the
	// source voxel at the same world position.
	auto mem = TypedImage<unsigned char>::zeros({12, 10, 8});
	for (std::int64_t i = 0; i < mem->numElements(); ++i)
		mem->pointer()[i] = static_cast<unsigned char>(1 + i % 200);
	mem->setSpacing({0.5, 0.7, 1.1});
	// A rotation about a skew axis makes the source and target grids share no axis direction.
	Eigen::Affine3d placement = Eigen::Translation3d(3.0, -2.0, 1.0) * Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, 2, 3).normalized());
	SharedImageSet set(shared(std::shared_ptr<MemImage>(mem->clone()), placement.matrix()));
	set.get()->setModality(Data::LABEL);

	ImageDescriptor targetDescriptor(ImageDescriptor::UnsignedByte, 9, 9, 9);
	targetDescriptor.spacing = {0.45, 0.45, 0.45};
	Eigen::Affine3d targetPlacement = Eigen::Translation3d(3.2, -1.9, 1.1) * Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ());
	const ImageDescriptorWorld target(targetDescriptor, targetPlacement.matrix());
	ImageResamplingAlgorithm resampler(set, {target});
	resampler.setInterpolation(ImageResamplingAlgorithm::Nearest);
	resampler.compute();
	ASSERT_EQ(resampler.status(), Algorithm::Success);
	OwningDataList output = resampler.takeOutput();
	auto resampled = output.extractFirstImage();
	ASSERT_TRUE(resampled);
	const SharedImage& image = *resampled->get();
	EXPECT_EQ(image.modality(), Data::LABEL);
	EXPECT_EQ(image.descriptor().pixelType, ImageDescriptor::UnsignedByte);
	EXPECT_EQ(image.descriptorWorld().matrixToWorld(), target.matrixToWorld());
	const ImageDescriptorWorld source = set.get()->descriptorWorld();
	int inside = 0;
	for (std::int64_t z = 0; z < 9; ++z)
		for (std::int64_t y = 0; y < 9; ++y)
			for (std::int64_t x = 0; x < 9; ++x)
			{
				const Eigen::Vector3d world = target.pixelToWorld(Eigen::Vector3d(x, y, z));
				Vector3i64 v;
				// nearestVoxel returns false when the world point lies outside the source. Such
				// target voxels must read 0.
				const int expected = source.nearestVoxel(source.worldToPixel(world), v) ? mem->value(v.x(), v.y(), v.z()) : 0;
				inside += expected != 0;
				ASSERT_EQ(image.typedMem<unsigned char>()->value(x, y, z), expected);
			}
	// Of the 729 target voxels, more than 100 must fall on the source. Otherwise the loop would
	// mostly compare zeros.
	EXPECT_GT(inside, 100);

	// Grids with parallel axes take a table of source indices; rows without a label are passed
	// over, and every channel is copied.
	for (const int channels : {1, 2})
	{
		SCOPED_TRACE(channels);
		auto rows = TypedImage<unsigned char>::zeros({20, 7, 5}, channels);
		// The rows where (y + z) % 3 is 0 stay empty. The other rows start at an offset that
		// varies with y and z and have gaps wherever (x * 7 + y) % 5 is 0. Channel c adds c to the
		// value, so a channel copied from the wrong place shows up.
		for (std::int64_t z = 0; z < 5; ++z)
			for (std::int64_t y = 0; y < 7; ++y)
				for (std::int64_t x = 0; x < 20; ++x)
					for (int c = 0; c < channels; ++c)
						if ((y + z) % 3 != 0 && x >= (y * 5 + z * 3) % 14 && (x * 7 + y) % 5 != 0)
							rows->at(x, y, z, c) = static_cast<unsigned char>(1 + c + (x + y + z) % 9);
		rows->setSpacing({0.5, 0.5, 0.5});
		SharedImageSet rowSet(shared(std::shared_ptr<MemImage>(rows->clone()), Eigen::Affine3d(Eigen::Translation3d(1.0, 2.0, 3.0)).matrix()));
		ImageDescriptor alignedDescriptor(ImageDescriptor::UnsignedByte, 25, 9, 7);
		alignedDescriptor.spacing = {0.45, 0.45, 0.45};
		// With translations only, the axes stay parallel; the spacing (0.45 against 0.5) and the
		// origin still differ.
		const ImageDescriptorWorld aligned(alignedDescriptor, Eigen::Affine3d(Eigen::Translation3d(0.8, 1.9, 2.7)).matrix());
		ImageResamplingAlgorithm alignedResampler(rowSet, {aligned});
		alignedResampler.setInterpolation(ImageResamplingAlgorithm::Nearest);
		alignedResampler.compute();
		auto alignedSet = alignedResampler.takeOutput().extractFirstImage();
		ASSERT_TRUE(alignedSet);
		const auto* values = alignedSet->get()->typedMem<unsigned char>();
		const ImageDescriptorWorld rowSource = rowSet.get()->descriptorWorld();
		for (std::int64_t z = 0; z < 7; ++z)
			for (std::int64_t y = 0; y < 9; ++y)
				for (std::int64_t x = 0; x < 25; ++x)
					for (int c = 0; c < channels; ++c)
					{
						Vector3i64 v;
						const bool in = rowSource.nearestVoxel(rowSource.worldToPixel(aligned.pixelToWorld(Eigen::Vector3d(x, y, z))), v);
						ASSERT_EQ(values->value(x, y, z, c), in ? rows->value(v.x(), v.y(), v.z(), c) : 0) << x << " " << y << " " << z;
					}
	}

	// A 2-D target of a 2-D source; an impossible target is refused, not allocated.
	auto flat = TypedImage<unsigned char>::zeros({6, 6, 1});
	flat->at(2, 3, 0) = 1;
	SharedImageSet flatSet(shared(std::shared_ptr<MemImage>(flat->clone())));
	ImageDescriptor up(ImageDescriptor::UnsignedByte, 12, 12, 1);
	up.spacing = {0.5, 0.5, 1.0};
	ImageResamplingAlgorithm upsample(flatSet, {ImageDescriptorWorld(up)});
	upsample.setInterpolation(ImageResamplingAlgorithm::Nearest);
	upsample.compute();
	auto upSet = upsample.takeOutput().extractFirstImage();
	ASSERT_TRUE(upSet);
	EXPECT_EQ(upSet->get()->typedMem<unsigned char>()->value(4, 6, 0), 1);
	EXPECT_EQ(upSet->get()->typedMem<unsigned char>()->value(5, 7, 0), 1);
	EXPECT_EQ(upSet->get()->typedMem<unsigned char>()->value(6, 6, 0), 0);

	// The three sizes are 2^40, 2^40 and 2^20 voxels, so the element count would be 2^100, far
	// beyond int64. The resampler must refuse with a status other than Success and leave no
	// output.
	ImageDescriptor huge(ImageDescriptor::UnsignedByte, std::int64_t(1) << 40, std::int64_t(1) << 40, 1 << 20);
	ImageResamplingAlgorithm tooLarge(flatSet, {ImageDescriptorWorld(huge)});
	tooLarge.compute();
	EXPECT_NE(tooLarge.status(), Algorithm::Success);
	EXPECT_TRUE(tooLarge.takeOutput().empty());
}

TEST(ImageProcessing, ParallelRunsGiveTheSameResultAsOneThread)
{
	// Large enough for every parallel loop to run on more than one thread (see threadsFor).
	auto mem = randomMask({140, 128, 120}, 0.0, 1);
	// 140 * 128 * 120 is 2,150,400 elements. The check applies only where at least two threads are
	// available.
	ASSERT_TRUE(omp_get_max_threads() < 2 || isWorthParallel(mem->numElements()));
	for (std::int64_t z = 0; z < 120; ++z)
		for (std::int64_t y = 0; y < 128; ++y)
			for (std::int64_t x = 0; x < 140; ++x)
				mem->at(x, y, z) = (std::hypot(y - 63.0, z - 58.0) < 18.0 + 6.0 * std::sin(x * 0.15)) || (std::hypot(x - 70.0, y - 40.0) < 10.0) ? 1 : 0;
	// Each run sets the OpenMP thread count and collects three results: the distance transform,
	// the closing and the skeleton. Byte results are widened to float so that all three fit one
	// vector type.
	auto runAll = [&](int threads) {
		omp_set_num_threads(threads);
		std::vector<std::vector<float>> results;
		const auto distance = DistanceTransform::computeChamfer(*mem, true, false, 0);
		results.emplace_back(distance->pointer(), distance->pointer() + distance->numElements());
		for (int mode : {MorphologicalOperationsAlgorithm::Closing, MorphologicalOperationsAlgorithm::Skeleton})
		{
			SharedImageSet set(shared(std::shared_ptr<MemImage>(mem->clone())));
			MorphologicalOperationsAlgorithm op(set, true);
			op.setMode(mode);
			op.setOperationSize(2);
			op.compute();
			const auto* out = set.get()->typedMem<unsigned char>();
			results.emplace_back(out->pointer(), out->pointer() + out->numElements());
		}
		return results;
	};
	const int maximum = omp_get_max_threads();
	const auto one = runAll(1);
	// At least three threads are used even on a two-core machine, so that work really is split.
	// The saved maximum is restored afterwards for later tests.
	const auto many = runAll(std::max(maximum, 3));
	omp_set_num_threads(maximum);
	ASSERT_EQ(one.size(), many.size());
	for (std::size_t i = 0; i < one.size(); ++i)
		EXPECT_TRUE(one[i] == many[i]) << "result " << i;
}
