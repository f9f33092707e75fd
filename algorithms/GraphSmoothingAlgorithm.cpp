// GraphSmoothingAlgorithm.cpp - smoothing of node positions in place.
//
// Computes: new node positions for the graph, in its own coordinates (the matrix is never applied).
//   Mode NeighborhoodWeightedAverage: ceil(s) explicit passes of averaging with the neighbours.
//   Mode LaplacianHeatKernel: one implicit diffusion step (I + s^2/2 L) Y = X with a Gaussian-
//   weighted, row-normalised graph Laplacian L, solved per coordinate with BiCGSTAB.
//   Mode DistanceWeightedCurveShortening: a flow towards the middle of the label image's shape
//   (CurveShortening.cpp); the strength is the size of its distance image's voxels.
// Inputs: one graph (changed in place); an optional label image set (only for the third mode).
// Result: the changed input graph; takeOutput() is always empty.
// Cost: mode 0 O(passes * (V + E)) with a copy of the positions per pass; mode 1 one sparse solve
//   per coordinate, one weight per adjacency entry, at most 2V iterations each.
// Statuses: 0 success (also for an unknown mode value); 1 curve shortening without a usable label
//   image or with an integration that broke down (graph unchanged); 2 a node position that is not
//   finite, a strength that is negative or not a finite number, more passes than kMaxSmoothingPasses in
//   mode 0, or a heat kernel whose linear system has no usable solution (the graph is then
//   unchanged).
#include "algorithms/GraphSmoothingAlgorithm.h"

#include "algorithms/BiCgStab.h"
#include "algorithms/CurveShortening.h"
#include "algorithms/NeighborhoodSmoothing.h"

#include "graph/GraphInputs.h"
#include "graph/GraphUtils.h"
#include "graph/NodeNumbering.h"
#include "frame/ParameterRange.h"
#include "frame/PluginLog.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/SparseCore>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// From this many nodes the heat kernel's system and residuals are made on all threads.
		constexpr int kParallelHeatKernelNodes = 8192;
		/// The heat kernel's solution must solve its system to this relative residual.
		constexpr double kHeatKernelResidual = 1e-6;

		/// The heat kernel's weights W, taken from the graph in one walk and then weighed row by row,
		/// on any thread. Rows and columns number the nodes in ascending id, as the sequential index
		/// of the matrix utilities does.
		class WeightRows
		{
		public:
			WeightRows(const Graph& graph, bool preserveTerminalEdges)
			{
				const NodeNumbering numbering(graph);
				// A preserved terminal takes no weights from its neighbour.
				auto takesWeights = [&](const Graph::Adjacency& adjacency) { return !(adjacency.size() == 1 && preserveTerminalEdges); };
				const auto n = static_cast<std::int64_t>(numbering.size());
				if (n < kParallelHeatKernelNodes || omp_get_max_threads() < 2)
				{
					m_positions.reserve(numbering.size());
					m_first.reserve(numbering.size() + 1);
					m_first.push_back(0);
					graph.forEachNode([&](unsigned long, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
						m_positions.push_back(node.position);
						if (takesWeights(adjacency))
							for (const auto& entry : adjacency)
								m_columns.push_back(static_cast<int>(numbering.index(entry.first)));
						m_first.push_back(static_cast<int>(m_columns.size()));
					});
					return;
				}
				// Node by node through the numbering, side by side: the rows' lengths and positions,
				// then, with the rows placed, their columns.
				m_positions.resize(numbering.size());
				m_first.assign(numbering.size() + 1, 0);
#pragma omp parallel for schedule(static)
				for (std::int64_t r = 0; r < n; ++r)
				{
					const unsigned long id = numbering.id(static_cast<std::size_t>(r));
					const Graph::Adjacency& adjacency = graph.neighborhood(id);
					m_positions[static_cast<std::size_t>(r)] = graph.nodeInfo(id).position;
					m_first[static_cast<std::size_t>(r) + 1] = takesWeights(adjacency) ? static_cast<int>(adjacency.size()) : 0;
				}
				for (std::size_t r = 0; r < numbering.size(); ++r)
					m_first[r + 1] += m_first[r];
				m_columns.resize(static_cast<std::size_t>(m_first.back()));
#pragma omp parallel for schedule(static)
				for (std::int64_t r = 0; r < n; ++r)
				{
					int e = m_first[static_cast<std::size_t>(r)];
					if (e == m_first[static_cast<std::size_t>(r) + 1])
						continue;
					for (const auto& entry : graph.neighborhood(numbering.id(static_cast<std::size_t>(r))))
						m_columns[static_cast<std::size_t>(e++)] = static_cast<int>(numbering.index(entry.first));
				}
			}

			int size() const { return static_cast<int>(m_positions.size()); }
			/// The node positions by row.
			const std::vector<Eigen::Vector3d>& positions() const { return m_positions; }
			/// Row r's neighbours, in ascending column, are columns()[first(r) .. first(r + 1)).
			const std::vector<int>& columns() const { return m_columns; }
			int first(int r) const { return m_first[static_cast<std::size_t>(r)]; }

			/// Puts row r's weights, normalised, in weights[first(r) .. first(r + 1)); false when the
			/// row takes a unit self-weight instead.
			bool weigh(int r, double strength, double* weights) const
			{
				const double factor = 0.5 / (strength * strength);
				const Eigen::Vector3d& position = m_positions[static_cast<std::size_t>(r)];
				double sum = 0.0;
				for (int e = first(r); e < first(r + 1); ++e)
				{
					const Eigen::Vector3d& other = m_positions[static_cast<std::size_t>(m_columns[static_cast<std::size_t>(e)])];
					weights[e] = std::exp(-(position - other).squaredNorm() * factor);
					sum += std::abs(weights[e]);
				}
				// A preserved terminal, a node without neighbours and a node whose neighbours all lie
				// so far off that their weights vanish keep their place: a unit self-weight leaves
				// their row of the Laplacian empty, where a 0/0 normalisation would make it NaN.
				if (!(sum > 0.0))
					return false;
				for (int e = first(r); e < first(r + 1); ++e)
					weights[e] /= sum;
				return true;
			}

		private:
			std::vector<Eigen::Vector3d> m_positions;
			std::vector<int> m_first;
			std::vector<int> m_columns;
		};

		/// Row r of I + c (I - W) as emit(column, value) in ascending column, entry by entry what
		/// Eigen's sparse sums evaluate it to, where an entry missing on one side counts as 0: off
		/// the diagonal 0 + c (0 - w), on it 1 + c (1 - w), with w = 0 where W has no diagonal
		/// entry. W's row is count weights at the given columns. Gives the number of entries.
		template <typename Emit>
		int systemRow(int r, const int* columns, const double* weights, int count, double c, Emit&& emit)
		{
			int entries = 0;
			bool diagonal = false;
			for (int e = 0; e < count; ++e)
			{
				const int column = columns[e];
				const double w = weights[e];
				if (!diagonal && column >= r)
				{
					diagonal = true;
					emit(r, column == r ? 1.0 + c * (1.0 - w) : 1.0 + c * (1.0 - 0.0));
					++entries;
					if (column == r)
						continue;
				}
				emit(column, 0.0 + c * (0.0 - w));
				++entries;
			}
			if (!diagonal)
			{
				emit(r, 1.0 + c * (1.0 - 0.0));
				++entries;
			}
			return entries;
		}

		Eigen::SparseMatrix<double, Eigen::RowMajor> heatKernelSystem(const WeightRows& rows, double strength)
		{
			const int n = rows.size();
			const double c = strength * strength / 2.0;
			const double unit = 1.0;
			const int* columns = rows.columns().data();
			std::vector<double> weights(rows.columns().size());
			// Per row whether it has its weights, or a unit self-weight instead.
			std::vector<std::uint8_t> isWeighed(static_cast<std::size_t>(n));
			Eigen::SparseMatrix<double, Eigen::RowMajor> system(n, n);
			int* outer = system.outerIndexPtr();
			// Two passes over the rows: count the entries, then write them where the counts put them.
#pragma omp parallel for schedule(static) if (n >= kParallelHeatKernelNodes)
			for (int r = 0; r < n; ++r)
			{
				const int first = rows.first(r);
				const bool weighed = rows.weigh(r, strength, weights.data());
				isWeighed[static_cast<std::size_t>(r)] = weighed;
				const auto count = [](int, double) {};
				outer[r + 1] = weighed ? systemRow(r, columns + first, weights.data() + first, rows.first(r + 1) - first, c, count) : systemRow(r, &r, &unit, 1, c, count);
			}
			outer[0] = 0;
			for (int r = 0; r < n; ++r)
				outer[r + 1] += outer[r];
			system.resizeNonZeros(outer[n]);
			int* inner = system.innerIndexPtr();
			double* values = system.valuePtr();
#pragma omp parallel for schedule(static) if (n >= kParallelHeatKernelNodes)
			for (int r = 0; r < n; ++r)
			{
				int k = outer[r];
				const auto write = [&](int column, double value) {
					inner[k] = column;
					values[k] = value;
					++k;
				};
				const int first = rows.first(r);
				if (isWeighed[static_cast<std::size_t>(r)])
					systemRow(r, columns + first, weights.data() + first, rows.first(r + 1) - first, c, write);
				else
					systemRow(r, &r, &unit, 1, c, write);
			}
			return system;
		}
	}

	Eigen::SparseMatrix<double, Eigen::RowMajor> heatKernelSystem(Graph& graph, double strength, bool preserveTerminalEdges)
	{
		return heatKernelSystem(WeightRows(graph, preserveTerminalEdges), strength);
	}

	GraphSmoothingAlgorithm::GraphSmoothingAlgorithm(Graph& graph, SharedImageSet* labels)
		: m_graph(graph)
		, m_labels(labels)
	{
		m_mode.setParamType(ParamTypeHint::Enumeration);
		m_mode.setAttribute("values", "NeighborhoodWeightedAverage,LaplacianHeatKernel,DistanceWeightedCurveShortening");
		registerParameter(&m_mode);
		registerParameter(&m_smoothingStrength);
		registerParameter(&m_preserveTerminalEdges);
		if (!m_labels)
		{
			// Curve shortening needs the label image, so it is not offered; the default stays 2.
			m_mode.setAttribute("values", "NeighborhoodWeightedAverage,LaplacianHeatKernel");
			m_mode.setValue(Mode::NeighborhoodWeightedAverage);
		}
	}

	GraphSmoothingAlgorithm::~GraphSmoothingAlgorithm() = default;

	bool GraphSmoothingAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		const auto inputs = oneGraphAndOptionalImageSet(data);
		if (!inputs)
			return false;
		if (out)
			*out = new GraphSmoothingAlgorithm(*inputs->graph, inputs->imageSet);
		return true;
	}

	void GraphSmoothingAlgorithm::compute()
	{
		const double s = m_smoothingStrength;
		if (!valueInDeclaredRange(m_smoothingStrength, s, 0.0))
		{
			m_status = InvalidInput;
			return;
		}
		if (!std::isfinite(s))
		{
			logFormat(Log::Error, "", "Graph smoothing needs a finite smoothingStrength, got {}", s);
			m_status = InvalidInput;
			return;
		}

		// A NaN spreads to every neighbour, and the heat kernel's residual test cannot see it.
		if (const auto bad = GraphUtils::nonFinitePosition(m_graph))
		{
			logFormat(Log::Error, "", "Graph smoothing needs finite node positions, but {}; the graph is unchanged.", *bad);
			m_status = InvalidInput;
			return;
		}

		// After a run that moved nodes, features measured from the old positions are noted.
		const auto noteMovedNodes = [&] {
			if (m_status == Success && s > 0.0 && m_graph.numNodes() > 0)
				GraphUtils::notePositionsChanged(m_graph);
		};
		switch (m_mode.value())
		{
		case Mode::NeighborhoodWeightedAverage:
			if (std::ceil(s) > kMaxSmoothingPasses)
			{
				logFormat(Log::Error, "", "smoothingStrength {} asks for more than {} smoothing passes", s, kMaxSmoothingPasses);
				m_status = InvalidInput;
				return;
			}
			neighborhoodSmoothing(m_graph, s, m_preserveTerminalEdges);
			m_status = Success;
			noteMovedNodes();
			return;
		case Mode::LaplacianHeatKernel:
			m_status = computeHeatKernel() ? Success : InvalidInput;
			noteMovedNodes();
			return;
		case Mode::DistanceWeightedCurveShortening:
			if (!m_labels)
			{
				logLazy(Log::Error, "GraphSmoothingAlgorithm.compute", [] { return "DistanceWeightedCurveShortening requires a label image"; });
				m_status = Error;
				return;
			}
			m_status = s > 0.0 ? distanceWeightedCurveShortening(m_graph, *m_labels, s, m_preserveTerminalEdges).status : Success;
			noteMovedNodes();
			return;
		}
		// A mode value that names no method leaves the graph as it is.
		m_status = Success;
	}

	OwningDataList GraphSmoothingAlgorithm::takeOutput()
	{
		return std::move(m_output);
	}

	bool GraphSmoothingAlgorithm::computeHeatKernel()
	{
		const double s = m_smoothingStrength;
		const int n = m_graph.numNodes();
		if (s == 0.0 || n == 0)
			return true;
		auto refuse = [&](const std::string& why) {
			logFormat(Log::Error, "", "Heat-kernel smoothing with smoothingStrength {} failed: {}; the graph is unchanged.", s, why);
			return false;
		};
		if (!std::isfinite(s * s / 2.0))
			return refuse("the strength squared is beyond the range of numbers");

		// Row-major, as the fused solver reads it: its products sum each row in the order of a
		// column-major product.
		const WeightRows rows(m_graph, m_preserveTerminalEdges);
		const Eigen::SparseMatrix<double, Eigen::RowMajor> system = heatKernelSystem(rows, s);

		Eigen::MatrixX3d positions(n, 3);
		for (int r = 0; r < n; ++r)
			positions.row(r) = rows.positions()[static_cast<std::size_t>(r)].transpose();

		// The three coordinates are independent solves of the same system, made side by side. Each
		// from a zero start; the tolerance is beyond reach, so the solver rarely converges to it:
		// what counts is that the result is finite and solves the system closely.
		const Eigen::MatrixX3d smoothed = solveBiCgStab(system, positions, std::numeric_limits<double>::epsilon(), 2 * static_cast<Eigen::Index>(n));
		// Row by row: Eigen's own threaded product of a sparse and a dense matrix takes ten times as
		// long on eight threads as on one.
		Eigen::MatrixX3d residuals(n, 3);
#pragma omp parallel for schedule(static) if (n >= kParallelHeatKernelNodes)
		for (int r = 0; r < n; ++r)
		{
			Eigen::RowVector3d product = Eigen::RowVector3d::Zero();
			for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator entry(system, r); entry; ++entry)
				product += entry.value() * smoothed.row(entry.index());
			residuals.row(r) = product - positions.row(r);
		}
		std::string failures[3];
		for (int c = 0; c < 3; ++c)
		{
			if (!smoothed.col(c).allFinite())
			{
				failures[c] = "the solver gave positions that are not finite numbers";
				continue;
			}
			const double residual = residuals.col(c).norm();
			const double scale = positions.col(c).norm();
			if (residual > kHeatKernelResidual * std::max(scale, 1.0))
				failures[c] = fmt::format("the solution is off by {:.3g} (relative to positions of size {:.3g})", residual, scale);
		}
		for (const std::string& failure : failures)
			if (!failure.empty())
				return refuse(failure);

		int row = 0;
		m_graph.editEachNode([&](unsigned long, Graph::NodeInfo& node) { node.position = smoothed.row(row++).transpose(); });
		return true;
	}

	Eigen::SparseMatrix<double> graphLaplacian(Graph& graph, double strength, bool preserveTerminalEdges)
	{
		const WeightRows rows(graph, preserveTerminalEdges);
		const int n = rows.size();
		std::vector<double> weights(rows.columns().size());
		std::vector<Eigen::Triplet<double>> entries;
		entries.reserve(static_cast<std::size_t>(n) * 3);
		for (int r = 0; r < n; ++r)
		{
			if (!rows.weigh(r, strength, weights.data()))
			{
				entries.emplace_back(r, r, 1.0);
				continue;
			}
			for (int e = rows.first(r); e < rows.first(r + 1); ++e)
				entries.emplace_back(r, rows.columns()[static_cast<std::size_t>(e)], weights[static_cast<std::size_t>(e)]);
		}
		Eigen::SparseMatrix<double> w(n, n);
		w.setFromTriplets(entries.begin(), entries.end());
		Eigen::SparseMatrix<double> identity(n, n);
		identity.setIdentity();
		return identity - w;
	}
}
