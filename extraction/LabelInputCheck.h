// LabelInputCheck.h - judges the image handed to the centerline extraction: its values (label,
// graded map, intensity image), a lumen, a slab, a blob, and says what is wrong and what to do.
#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Tervanix
{
	class Graph;
	class MemImage;
	class SharedImage;
	class SharedImageSet;
	template <typename T>
	class TypedImage;
}

namespace Tervanix::LabelInputCheck
{
	/// Different values of channel 0 (kept up to one more than a label holds), their range, the
	/// share of voxels the threshold took as vessel, the share of non-zero voxels on a slope, and
	/// the voxels taken as background whatever they hold: NaN, +inf and negative (-inf among them).
	struct ValueCensus
	{
		std::size_t distinct = 0;
		double lowest = 0.0;
		double highest = 0.0;
		double labelledShare = 0.0;
		double slopeShare = 0.0;
		std::set<double> values;
		std::int64_t notANumber = 0;
		std::int64_t negative = 0;
		std::int64_t infinite = 0;	///< +inf, which no label holds
	};

	/// A graded map (a probability map, an intensity image) has at least this many different
	/// values, and rises from one level to another over a few voxels: this share of its non-zero
	/// voxels or more lie between a lower and a higher neighbour along some axis (25 to 99 % of a
	/// probability map's, the least for wide vessels with sharp edges), where labels step from one
	/// value to the next (under 6 % of a tree labelled by segments two voxels long).
	constexpr std::size_t kLeastGradedValues = 8;
	constexpr double kLeastSlopeShare = 0.15;

	/// A closing of small holes adds at least this share of a label's voxels to a pattern or
	/// to noise (0.67 to a 16^3 checkerboard, 0.8 to 3.7 to noise of 50 to 10 %), where it adds
	/// at most 0.01 to a solid label, an aneurysm's sac or a thick vessel in a short crop among
	/// them, and about 0.1 to rough or close thin vessels.
	constexpr double kLeastPatternGain = 0.3;

	/// Whether what the closing added to a label, per voxel of it, shows a pattern or noise.
	bool isPattern(double closingGain);

	/// The voxels of a mask whose channel 0 is not 0, in some 64 slices spread over it (every slice
	/// of a mask of fewer than 128): the same slices for masks of the same size.
	std::int64_t countLabelledSample(const TypedImage<unsigned char>& mask);

	/// Why a pattern or noise that closed to one round mass gives no centerline: the reach of its
	/// centerline from its middle, the mass's thickness (millimetres), and what the closing added.
	std::string describePattern(double reach, double thickness, double closingGain);

	/// The vessel voxels of source as the extraction takes them: non-zero bytes, other values above
	/// 0.5 and below +inf, in any channel.
	std::unique_ptr<TypedImage<unsigned char>> vesselMask(const MemImage& source);

	/// What a closing of one voxel adds to the label of source (its vesselMask), per voxel of the
	/// label, counted as countLabelledSample counts; none for an empty label.
	std::optional<double> closingGainOfOneVoxel(const MemImage& source);

	/// Why vessels about a voxel apart (a capillary bed, a bundle, a lattice of tubes) that the
	/// closing of closeHolesSize voxels joined into one round mass give no centerline, as
	/// describePattern says it, naming the closing, and what a closing of one voxel adds instead.
	std::string describeJoinedByClosing(double reach, double thickness, double closingGain, int closeHolesSize, double gainOfOneVoxel);

	/// Names the voxels that no label holds and that are taken as background, NaN and +inf; none
	/// when there are none.
	std::optional<std::string> describeValuesNoLabelHolds(const ValueCensus& census);

	/// Whether the labelled voxels spread about as far along every axis of their inertia as
	/// along the longest: a blob, a cube of noise, a ball. A vessel, even a short thick one,
	/// is longer than wide; so is a tree's label, unless the tree fills a ball.
	bool isRound(const TypedImage<unsigned char>& mask);

	/// The reach of the graph from the middle of its nodes' box and the largest distance value
	/// at a node, when every node lies within twice that value plus a voxel (a cube's corners
	/// lie sqrt(3) times it from its centre; a rough mass's skeleton reaches a little further):
	/// what is left of a blob. A vessel runs on for more than two of its diameters; noise and
	/// patterns close to a mass whose skeleton does not.
	std::optional<Eigen::Vector2d> oneBlob(const Graph& graph, const SharedImageSet& distance, double voxel);

	/// Every voxel is read, not a sample: a sample in any regular pattern misses a vessel that
	/// lies between its points, and the threshold or the label bounds pass over every voxel anyway.
	/// Typed reads by element index, as each voxel costs up to six more.
	ValueCensus takeCensus(const MemImage& source);

	/// More values than a label holds, running far outside the 0 to 1 of a probability map and
	/// outside the scales that one may be stored on. An 8-bit image is taken as a label whatever
	/// it holds.
	bool isIntensityImage(const MemImage& source, const ValueCensus& census);

	/// Why an intensity image is no input, whether it was refused or gave no centerline.
	std::string describeIntensityImage(const ValueCensus& census);

	std::string axisName(int axis);

	/// Warns of a label that looks like a vessel wall around an open lumen (a hollow tube open at
	/// its ends), tested on the label at the image's own resolution: the diameters are measured
	/// there, where a coarser working grid's closing may have shut the lumen and left a skeleton
	/// that shows nothing of it.
	std::optional<std::string> describeOpenLumen(const SharedImage& image);

	/// A graded map beyond the 0 to 1 of a probability map (0 to 255, percent): the 0.5 of the
	/// threshold, or any value not 0 of an 8-bit label, lies on its faintest edge.
	bool isGradedAtAnotherScale(const ValueCensus& census);

	/// "3", or "at least 3" when the census stopped keeping values.
	std::string countText(std::size_t count, const ValueCensus& census);

	/// Why a graded map at another scale is no input, and which threshold makes it one.
	std::string describeGradedImage(const ValueCensus& census, bool bytes);

	/// Warns of a label with several values taken as vessel, which all become one mask; none for
	/// one value, for a graded map and for a map of 0 to 1, where every value above 0.5 is vessel.
	std::optional<std::string> describeSeveralValues(const std::vector<double>& vesselValues, const std::string& count, const ValueCensus& census, bool bytes);

	/// Warns when the labels reach through the image along an axis from face to face and are
	/// wider across it than the image is thick there: vessels cut flat by the faces, as in a 2-D
	/// picture whose colour channels were stored as slices. Reads one layer per such axis.
	std::optional<std::string> describeThinImage(const TypedImage<unsigned char>& label, const Eigen::Vector3d& boxMin, const Eigen::Vector3d& boxMax, const Eigen::Vector3d& spacing);

}
