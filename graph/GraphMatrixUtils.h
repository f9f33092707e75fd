// GraphMatrixUtils.h - graphs as linear algebra: node numberings, node feature vectors and sparse
// adjacency and degree matrices.
#pragma once

#include "graph/Graph.h"

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace Tervanix::GraphMatrixUtils
{
	/// How nodes become matrix rows and columns.
	enum class Representation : std::int32_t
	{
		/// Row and column are the node id; the matrix has maxNodeId() + 1 rows.
		NodeIds = 0,
		/// Row and column are the node's position in ascending id order; numNodes() rows.
		Sequential = 1,
	};

	/// First: index to node id; second: node id to index.
	using Numbering = std::pair<std::map<unsigned long, unsigned long>, std::map<unsigned long, unsigned long>>;

	/// Weight of an edge, called with its first id, its second id and its value. Empty means 1.0.
	using EdgeWeight = std::function<double(unsigned long, unsigned long, const Graph::EdgeInfo&)>;

	/// Numbers the nodes 0, 1, ... in ascending id.
	Numbering graphToSequentialIndex(const Graph& graph);

	/// Node feature featureIndex of every node, in ascending id.
	/// Throws std::out_of_range when featureIndex is not a node feature.
	Eigen::VectorXd nodeFeaturesToVectorXd(const Graph& graph, int featureIndex);

	/// Writes values[i] into node feature `name` of the i-th node (ascending id) and returns the
	/// feature's index. A missing feature is created with defaultValue; an existing one keeps its
	/// default. Throws std::invalid_argument, changing nothing, when values has fewer entries than
	/// the graph has nodes.
	int createOrAssignNodeFeatureFromVectorXd(Graph& graph, const std::string& name, const Eigen::VectorXd& values, double defaultValue);

	/// N x N adjacency matrix: an undirected edge sets (a, b) and (b, a), a directed edge a->b sets
	/// (a, b), to its weight. With Representation::Sequential a non-empty *idToIndex gives the
	/// indices; otherwise the numbering is written into *idToIndex (when given).
	/// Throws std::out_of_range when a given numbering lacks a node or names an index outside the
	/// matrix, and std::length_error when node ids do not fit int matrix indices.
	Eigen::SparseMatrix<double> computeAdjacencyMatrix(const Graph& graph, Representation representation,
		std::map<unsigned long, unsigned long>* idToIndex = nullptr, EdgeWeight weight = {});

	/// N x N diagonal matrix of weighted degrees. Undirected graphs count both ends of every edge
	/// whatever degreeType; directed graphs count targets (In), sources (Out) or both (Total).
	/// Index mapping and errors as computeAdjacencyMatrix.
	Eigen::SparseMatrix<double> computeDegreeMatrix(const Graph& graph, Representation representation, Graph::DegreeType degreeType,
		std::map<unsigned long, unsigned long>* idToIndex = nullptr, EdgeWeight weight = {});
}
