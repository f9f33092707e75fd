// GraphMatrixUtils.cpp - node numberings, feature vectors and sparse adjacency and degree matrices.
#include "graph/GraphMatrixUtils.h"

#include "graph/NodeNumbering.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Tervanix::GraphMatrixUtils
{
	namespace
	{
		using IdMap = std::map<unsigned long, unsigned long>;

		/// Node id to matrix index for one call, through the graph's numbering: a std::map look-up
		/// per edge would cost more than the whole fill on large graphs.
		class IndexLookup
		{
		public:
			IndexLookup(const Graph& graph, Representation representation, IdMap* idToIndex)
			{
				if (representation == Representation::NodeIds)
				{
					if (graph.maxNodeId() >= static_cast<unsigned long>(INT_MAX))
						throw std::length_error(fmt::format("node id {} does not fit a matrix index", graph.maxNodeId()));
					m_size = static_cast<int>(graph.maxNodeId()) + 1;
					m_byId = true;
					return;
				}

				m_size = graph.numNodes();
				m_numbering = NodeNumbering(graph);
				if (idToIndex && !idToIndex->empty())
				{
					// The caller's index of every node, by the node's position in ascending id.
					m_callerMap = idToIndex;
					m_callerIndex.assign(m_numbering.size(), s_missing);
					std::optional<unsigned long> previous;
					for (const auto& [id, index] : *idToIndex)
					{
						const std::size_t position = m_numbering.find(id);
						if (position == NodeNumbering::npos)
							continue;
						// Indices beyond every matrix size are marked; they fail when used.
						m_callerIndex[position] = index > static_cast<unsigned long>(INT_MAX) ? s_tooLarge : static_cast<std::int32_t>(index);
						m_ascending = m_ascending && (!previous || index > *previous);
						previous = index;
					}
					return;
				}

				// Our own numbering, by ascending id; the caller's empty map receives it.
				if (idToIndex)
				{
					idToIndex->clear();
					for (std::size_t i = 0; i < m_numbering.size(); ++i)
						idToIndex->emplace_hint(idToIndex->end(), m_numbering.id(i), i);
				}
			}

			int size() const { return m_size; }
			/// True when indices ascend strictly with ids, so nodes in id order are in index order.
			bool isAscending() const { return m_ascending; }

			int operator()(unsigned long id) const
			{
				if (m_byId)
				{
					// Only a graph that breaks its storage rules names an id outside the nodes.
					if (id >= static_cast<unsigned long>(m_size))
						throw std::out_of_range(fmt::format("the node numbering has no index for node {}", id));
					return static_cast<int>(id);
				}
				const std::size_t position = m_numbering.find(id);
				if (position == NodeNumbering::npos)
					throw std::out_of_range(fmt::format("the node numbering has no index for node {}", id));
				if (!m_callerMap)
					return static_cast<int>(position);
				const std::int32_t index = m_callerIndex[position];
				if (index == s_missing)
					throw std::out_of_range(fmt::format("the node numbering has no index for node {}", id));
				// A caller's index outside the matrix would write outside its storage.
				if (index == s_tooLarge || index >= m_size)
					throw std::out_of_range(fmt::format("the node numbering gives node {} the index {}, outside a matrix of size {}", id, m_callerMap->at(id), m_size));
				return index;
			}

		private:
			static constexpr std::int32_t s_missing = -1;
			static constexpr std::int32_t s_tooLarge = -2;

			int m_size = 0;
			/// Index = id (Representation::NodeIds).
			bool m_byId = false;
			bool m_ascending = true;
			NodeNumbering m_numbering;
			/// The caller's numbering, when one was given; it outlives the look-up.
			const IdMap* m_callerMap = nullptr;
			/// The caller's index per node position (32-bit: the table of a million nodes stays small).
			std::vector<std::int32_t> m_callerIndex;
		};

		double weightOf(const EdgeWeight& weight, unsigned long a, unsigned long b, const Graph::EdgeInfo& edge)
		{
			return weight ? weight(a, b, edge) : 1.0;
		}

		/// The adjacency matrix written straight into compressed storage, one inner vector per node
		/// from its adjacency, when indices ascend with ids: then the nodes come in the storage's
		/// order and each adjacency in the order of its inner indices, and the fill is one sequential
		/// pass with no search and no moving of entries. Row-major holds each node's edges leaving it
		/// (a directed graph's rows); the symmetric matrix of an undirected graph is the same in
		/// both orders, so column-major holds it directly.
		template <int Order>
		Eigen::SparseMatrix<double, Order> adjacencyByNodes(const Graph& graph, const IndexLookup& index, const EdgeWeight& weight)
		{
			const bool undirected = graph.type() == Graph::Type::Undirected;
			// One walk over the node store, appending to the matrix's own storage: no second walk to
			// count the entries first, no copy of them.
			Eigen::SparseMatrix<double, Order> matrix(index.size(), index.size());
			matrix.reserve(2 * static_cast<Eigen::Index>(graph.numNodes()));
			int opened = 0;	 // inner vectors before this one are started
			graph.forEachNode([&](unsigned long id, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
				const int own = index(id);
				while (opened <= own)
					matrix.startVec(opened++);
				for (const auto& [neighbour, entry] : adjacency)
				{
					if (!entry)
						continue;
					// The weight sees an undirected edge as its lower id first, like forEachEdge.
					const double w = undirected && neighbour < id ? weightOf(weight, neighbour, id, *entry) : weightOf(weight, id, neighbour, *entry);
					if constexpr (Order == Eigen::RowMajor)
						matrix.insertBack(own, index(neighbour)) = w;
					else
						matrix.insertBack(index(neighbour), own) = w;
				}
			});
			while (opened < index.size())
				matrix.startVec(opened++);
			matrix.finalize();
			return matrix;
		}
	}

	Numbering graphToSequentialIndex(const Graph& graph)
	{
		// The maps of the plug-in's one numbering.
		const NodeNumbering dense(graph);
		Numbering numbering;
		for (std::size_t i = 0; i < dense.size(); ++i)
		{
			numbering.first.emplace_hint(numbering.first.end(), i, dense.id(i));
			numbering.second.emplace_hint(numbering.second.end(), dense.id(i), i);
		}
		return numbering;
	}

	Eigen::VectorXd nodeFeaturesToVectorXd(const Graph& graph, int featureIndex)
	{
		if (featureIndex < 0 || featureIndex >= static_cast<int>(graph.nodeFeatureDescriptors().size()))
			throw std::out_of_range(fmt::format("node feature index {} is not below the {} node features", featureIndex, graph.nodeFeatureDescriptors().size()));
		Eigen::VectorXd values(graph.numNodes());
		Eigen::Index i = 0;
		graph.forEachNode([&](unsigned long, const Graph::NodeInfo& node) { values[i++] = node.features[featureIndex]; });
		return values;
	}

	int createOrAssignNodeFeatureFromVectorXd(Graph& graph, const std::string& name, const Eigen::VectorXd& values, double defaultValue)
	{
		if (values.size() < graph.numNodes())
			throw std::invalid_argument(fmt::format("node feature '{}' needs {} values, got {}", name, graph.numNodes(), values.size()));
		std::optional<int> found = graph.getNodeFeatureIdx(name);
		if (!found)
			graph.addNodeFeatureDescriptors({{name, defaultValue}});
		const int idx = found ? *found : static_cast<int>(graph.nodeFeatureDescriptors().size()) - 1;
		Eigen::Index i = 0;
		graph.editEachNode([&](unsigned long, Graph::NodeInfo& node) { node.features[idx] = values[i++]; });
		return idx;
	}

	Eigen::SparseMatrix<double> computeAdjacencyMatrix(const Graph& graph, Representation representation, IdMap* idToIndex, EdgeWeight weight)
	{
		const IndexLookup index(graph, representation, idToIndex);
		const bool undirected = graph.type() == Graph::Type::Undirected;
		if (index.isAscending())
			return undirected ? adjacencyByNodes<Eigen::ColMajor>(graph, index, weight) : Eigen::SparseMatrix<double>(adjacencyByNodes<Eigen::RowMajor>(graph, index, weight));

		// A caller's numbering in another order: one pass over the edges, then room reserved per
		// column before the entries go in (inserting into room reserved for the whole matrix moves
		// every later column whenever one outgrows its share).
		std::vector<Eigen::Triplet<double, int>> entries;
		entries.reserve(static_cast<std::size_t>(graph.numEdges()) * (undirected ? 2 : 1));
		graph.forEachEdge([&](const Graph::EdgeInfo& edge, unsigned long a, unsigned long b) {
			const int ia = index(a);
			const int ib = index(b);
			entries.emplace_back(ia, ib, weightOf(weight, a, b, edge));
			if (undirected)
				entries.emplace_back(ib, ia, weightOf(weight, a, b, edge));
		});

		Eigen::SparseMatrix<double> matrix(index.size(), index.size());
		Eigen::VectorXi perColumn = Eigen::VectorXi::Zero(index.size());
		for (const Eigen::Triplet<double, int>& entry : entries)
			++perColumn[entry.col()];
		matrix.reserve(perColumn);
		// Entries are set, not added: of two for the same place (only a numbering that gives two
		// nodes one index makes them) the later one stays.
		for (const Eigen::Triplet<double, int>& entry : entries)
			matrix.coeffRef(entry.row(), entry.col()) = entry.value();
		matrix.makeCompressed();
		return matrix;
	}

	Eigen::SparseMatrix<double> computeDegreeMatrix(const Graph& graph, Representation representation, Graph::DegreeType degreeType, IdMap* idToIndex, EdgeWeight weight)
	{
		const IndexLookup index(graph, representation, idToIndex);
		const bool undirected = graph.type() == Graph::Type::Undirected;
		const bool countSource = undirected || degreeType == Graph::DegreeType::Out || degreeType == Graph::DegreeType::Total;
		const bool countTarget = undirected || degreeType == Graph::DegreeType::In || degreeType == Graph::DegreeType::Total;

		if (undirected && index.isAscending())
		{
			// A node's own entries give its degree, in the order in which the edges would add to
			// it (lower neighbours, the self loop twice, higher neighbours): one walk over the node
			// store, the diagonal appended in order, no scattered sums.
			Eigen::SparseMatrix<double> matrix(index.size(), index.size());
			matrix.reserve(graph.numNodes());
			int opened = 0;
			graph.forEachNode([&](unsigned long id, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
				const int own = index(id);
				while (opened <= own)
					matrix.startVec(opened++);
				bool counted = false;
				double sum = 0.0;
				for (const auto& [neighbour, entry] : adjacency)
				{
					if (!entry)
						continue;
					counted = true;
					const unsigned long first = std::min(neighbour, id);
					const unsigned long second = std::max(neighbour, id);
					sum += weightOf(weight, first, second, *entry);
					if (neighbour == id)
						sum += weightOf(weight, first, second, *entry);
				}
				if (counted)
					matrix.insertBack(own, own) = sum;
			});
			while (opened < index.size())
				matrix.startVec(opened++);
			matrix.finalize();
			return matrix;
		}

		// Sums in edge order, as adding to the matrix entry by entry would; a node gets an entry
		// once an edge end counts for it, even when the weights sum to 0.
		std::vector<double> sums(index.size(), 0.0);
		std::vector<char> touched(index.size(), 0);
		graph.forEachEdge([&](const Graph::EdgeInfo& edge, unsigned long a, unsigned long b) {
			if (countSource)
			{
				const int ia = index(a);
				sums[ia] += weightOf(weight, a, b, edge);
				touched[ia] = 1;
			}
			if (countTarget)
			{
				const int ib = index(b);
				sums[ib] += weightOf(weight, a, b, edge);
				touched[ib] = 1;
			}
		});

		// The diagonal in column order: appended in one pass.
		Eigen::SparseMatrix<double> matrix(index.size(), index.size());
		matrix.reserve(std::count(touched.begin(), touched.end(), 1));
		for (int i = 0; i < index.size(); ++i)
		{
			matrix.startVec(i);
			if (touched[i])
				matrix.insertBack(i, i) = sums[i];
		}
		matrix.finalize();
		return matrix;
	}
}
