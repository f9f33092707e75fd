// GraphSmoothingAlgorithm.h - moves the node positions of a graph in place to smooth the curves its
// chains of nodes describe: explicit neighbourhood averaging or one implicit heat-kernel step.
#pragma once

#include "algorithms/NeighborhoodSmoothing.h"
#include "frame/Parameter.h"
#include "graph/Graph.h"
#include "sdk/lib/Algorithm.h"

#include <Eigen/SparseCore>

namespace Tervanix
{
	class SharedImageSet;

	class GraphSmoothingAlgorithm : public Algorithm
	{
	public:
		enum class Mode : int
		{
			NeighborhoodWeightedAverage = 0,
			LaplacianHeatKernel = 1,
			DistanceWeightedCurveShortening = 2,
		};

		/// The graph is smoothed in place and stays the caller's; labels may be null (then only the
		/// first two modes are offered and the mode starts at NeighborhoodWeightedAverage).
		GraphSmoothingAlgorithm(Graph& graph, SharedImageSet* labels);
		~GraphSmoothingAlgorithm() override;

		/// Exactly one graph, at most one image set, nothing else.
		static bool createCompatible(const DataList& data, Algorithm** out);

		void compute() override;
		/// Always empty: the result is the changed input graph.
		OwningDataList takeOutput() override;

		Parameter<Mode> m_mode{"mode", Mode::DistanceWeightedCurveShortening};
		Parameter<double> m_smoothingStrength{"smoothingStrength", 1.0};
		Parameter<bool> m_preserveTerminalEdges{"preserveTerminalEdges", true};

	private:
		/// False (with a message, the graph unchanged) when the solver gives no usable solution.
		bool computeHeatKernel();

		Graph& m_graph;
		SharedImageSet* m_labels;
		OwningDataList m_output;
	};

	/// The n x n graph Laplacian I - W of the heat kernel, n the node count in ascending id order:
	/// W holds a Gaussian weight exp(-d^2 / (2 strength^2)) per adjacency entry, rows normalised to
	/// sum 1; a preserved terminal node and a node without any entry get a unit self-weight instead,
	/// so that their row of L is empty and they keep their position.
	Eigen::SparseMatrix<double> graphLaplacian(Graph& graph, double strength, bool preserveTerminalEdges);
	/// The heat kernel's system I + (strength^2 / 2) L with L = graphLaplacian(...), row-major and
	/// compressed, with the same values as that sum of Eigen matrices, made row by row.
	Eigen::SparseMatrix<double, Eigen::RowMajor> heatKernelSystem(Graph& graph, double strength, bool preserveTerminalEdges);
}
