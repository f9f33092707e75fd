// ComputeCommonGraphFeaturesAlgorithm.h - computes one feature of one graph in place: edge length,
// diameter measured in a label image, cross-section, node degree or vessel diameter.
#pragma once

#include "graph/Graph.h"
#include "graph/Result.h"
#include "frame/Parameter.h"
#include "sdk/lib/Algorithm.h"

#include <optional>
#include <string>

namespace Tervanix
{
	class SharedImage;
	class SharedImageSet;

	/// Input: one graph and at most one label image set (8, 16 or 32-bit integer, signed or not, or
	/// 32 or 64-bit float labels). Result: the graph, changed in place; takeOutput() hands out nothing.
	/// Cost: lengths, cross-sections and degrees O(V + E); diameters per edge about
	/// (radius / smallest spacing)^2 samples.
	/// Status: 0 success; 2 when the labels are missing or cannot be measured (no image, another
	/// pixel type, no CPU memory), for an unknown mode, or when anything fails while
	/// computing. compute() throws nothing.
	class ComputeCommonGraphFeaturesAlgorithm : public Algorithm
	{
	public:
		enum class Mode : int
		{
			EdgeLength = 0,
			Diameter = 1,
			CrossSection = 2,
			Degree = 3,
			VesselDiameter = 4,
		};

		/// Both stay the caller's and must outlive the algorithm; labels may be null.
		ComputeCommonGraphFeaturesAlgorithm(Graph& graph, SharedImageSet* labels);
		~ComputeCommonGraphFeaturesAlgorithm() override;

		/// Exactly one graph, at most one image set, nothing else (a null entry refuses).
		static bool createCompatible(const DataList& data, Algorithm** out);

		void compute() override;
		/// Always empty: the results stay in the input graph.
		OwningDataList takeOutput() override;

		/// Writes "length" (created with default 0) as the distance of the two node positions in graph
		/// coordinates on every edge; returns its index.
		static int computeEdgeLengths(Graph& graph);
		/// Measures "diameter" on every edge by the ring search (DiameterMeasurement.h), for labels of
		/// 8, 16 or 32-bit integer or 32 or 64-bit float pixels; -1, writing nothing, for any other pixel
		/// type or labels without CPU memory.
		static int computeDiameters(Graph& graph, const SharedImage& labels, bool averageZeroEdges, double threshold);
		/// Measures "diameter" as the vessel diameter (VesselDiameterMeasurement.h); -1 as above.
		static int computeVesselDiameters(Graph& graph, const SharedImage& labels, bool clampEdges, std::optional<int> slidingAverage, bool averageZeroEdges, double threshold);
		/// computeDiameters and computeVesselDiameters with the reason instead of -1, for callers
		/// that report it.
		static Result<int> measureDiameters(Graph& graph, const SharedImage& labels, bool averageZeroEdges, double threshold);
		static Result<int> measureVesselDiameters(Graph& graph, const SharedImage& labels, bool clampEdges, std::optional<int> slidingAverage, bool averageZeroEdges, double threshold);
		/// Writes "crossSection" = pi d^2 / 4 from "diameter" d on every edge; returns its index.
		/// "crossSection" is created first; without "diameter" a graph with edges then throws
		/// std::bad_optional_access.
		static int computeCrossSections(Graph& graph);

		Parameter<Mode> m_mode{"mode", Mode::EdgeLength, this};
		/// After measuring diameters, fill edges whose diameter is exactly 0 from their neighbourhood.
		Parameter<bool> m_averageZeroEdges{"averageZeroEdges", false, this};
		/// Label values at or below it count as outside the vessel.
		Parameter<double> m_threshold{"threshold", 0.5, this};
		/// Window of the sliding median over vessel diameters along each segment; empty: none.
		Parameter<std::optional<int>> m_slidingAverage{"slidingAverage", std::optional<int>(3), this};
		/// Clamp vessel diameters per segment before smoothing.
		Parameter<bool> m_clampEdges{"clampEdges", true, this};

	private:
		/// Runs the current mode; false after logging what failed.
		bool run();
		/// The image of the label set to measure in, or null after logging why there is none.
		const SharedImage* labelImage() const;
		/// Logs why a measurement gave -1.
		/// Why labels that the measurement turned down cannot be measured.
		static std::string unmeasurable(const SharedImage& labels);

		Graph& m_graph;
		SharedImageSet* m_labels;
	};
}
