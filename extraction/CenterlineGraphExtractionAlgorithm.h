// CenterlineGraphExtractionAlgorithm.h - centerline graph of the tubular structures of a label image:
// binarise, resample, close, skeletonise, build the graph and clean it.
#pragma once

#include "graph/Graph.h"
#include "graph/GraphImpl.h"
#include "frame/Parameter.h"
#include "sdk/lib/Algorithm.h"
#include "sdk/lib/ImageDescriptorWorld.h"

#include <memory>
#include <optional>
#include <tuple>

namespace Tervanix
{
	class SharedImage;
	class SharedImageSet;

	/// One node per skeleton voxel that touches another, keyed by its voxel index x + y*W + z*W*H
	/// (64-bit), so ids sort in slice, row, column order. Every edge is stored in both endpoints'
	/// adjacency with the city-block length of the step (1 face, 2 edge, 3 corner neighbour).
	using RawSkeletonGraph = detail::GraphImpl<int, std::tuple<>, unsigned long>;

	class CenterlineGraphExtractionAlgorithm : public Algorithm
	{
	public:
		enum class Mode : int
		{
			Skeletonization = 0,
		};

		/// Registered and stored, without effect on the extraction.
		enum class LabelProcessing : int
		{
		};

		/// The set stays the caller's and must outlive the algorithm.
		explicit CenterlineGraphExtractionAlgorithm(SharedImageSet& input);
		~CenterlineGraphExtractionAlgorithm() override;

		/// Exactly one entry, an image set holding exactly one image.
		static bool createCompatible(const DataList& data, Algorithm** out);

		void compute() override;
		/// The graph of the last run (an empty list when it failed before making one); the
		/// algorithm holds none afterwards.
		OwningDataList takeOutput() override;

		/// Builds the raw graph of the skeleton's CPU image (8-bit unsigned, 16-bit signed or unsigned,
		/// or float pixels; channel 0 is read). Two voxels are joined when a forward offset leads from
		/// a non-zero voxel (a centre; NaN counts as non-zero) to one that passes the neighbour test:
		/// non-zero for unsigned types, > 0 for 16-bit signed, > 0.5 for float. With
		/// removeRedundantEdges, a diagonal edge goes when its voxels are also joined by another path of
		/// at most as many edges as its weight, none heavier than it; this never disconnects anything.
		/// Always engaged: other pixel types or an image without CPU memory give an empty graph.
		static std::optional<RawSkeletonGraph> skeletonAsRawGraph(const SharedImage& skeleton, bool removeRedundantEdges);

		/// An undirected Graph with one node per raw node, ids 1..n in ascending voxel index, at the
		/// voxel centre in the image coordinates of geometry (the skeleton's own), z = 0 for a
		/// single-slice geometry (then Dimension TwoD); its matrix is the geometry's image-to-world
		/// matrix, and every edge has the default features. With a float potential image every node
		/// position is refined downhill on it (detail::PotentialRefinement); a potential that is not
		/// float is refused with the message "Expected potential image to be of type float", one that
		/// cannot be read with a message of its own; both give null, and so does a geometry without
		/// voxels for a non-empty raw graph.
		/// Throws std::out_of_range("map::at") when an adjacency entry names no raw node.
		static std::unique_ptr<Graph> rawSkeletonGraphToGraph(const RawSkeletonGraph& raw, ImageDescriptorWorld geometry, SharedImage* potential = nullptr);

		/// The skeleton of the last run that got that far, or null; kept until the next run.
		const SharedImageSet* skeleton() const { return m_skeleton.get(); }

		Parameter<Mode> m_mode{"mode", Mode::Skeletonization};
		Parameter<LabelProcessing> m_labelProcessing{"labelProcessing", LabelProcessing{}};
		/// Millimetres; with "minPixelResolution" it bounds the working spacing from above.
		Parameter<double> m_minVesselDiameter{"minVesselDiameter", 1.0};
		Parameter<int> m_minPixelResolution{"minPixelResolution", 6};
		Parameter<int> m_minComponentSize{"minComponentSize", 3};
		Parameter<std::optional<int>> m_closeHolesSize{"closeHolesSize", std::optional<int>(2)};
		Parameter<double> m_graphSmoothing{"graphSmoothing", 2.0};
		Parameter<double> m_prunePathsSensitivity{"prunePathsSensitivity", 1.0};
		Parameter<bool> m_removeCycles{"removeCycles", false};
		Parameter<bool> m_addLabelID{"addLabelID", false};

	private:
		/// The stages after the checks; false when a stage failed (message logged, status set).
		bool run();

		SharedImageSet& m_input;
		std::unique_ptr<SharedImageSet> m_skeleton;
		std::unique_ptr<Graph> m_output;
	};
}
