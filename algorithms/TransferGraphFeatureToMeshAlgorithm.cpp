// TransferGraphFeatureToMeshAlgorithm.cpp - edge feature of a graph to vertex colours of a mesh.
//
// Computes: every node's value, the mean of the feature over the edges it holds (nodes without
//   any are left out); every vertex, taken from the mesh's coordinates through the mesh's matrix
//   and the graph's inverse matrix into graph coordinates, takes the value of the nearest node
//   within searchRange x the largest |value| that lies on the inner side of the vertex normal
//   ((node - vertex) . normal <= 0), else 0. The colour is red scaled by (value - min) / (max - min),
//   clamped to [0, 1]. When more than one vertex in twenty finds no node, a warning says why:
//   normals that point inward (faces wound the other way round), or nodes out of reach; a feature
//   that is 0 everywhere, or a graph without edges, is warned of as such.
// Inputs: one graph (only read) and one mesh (normals and colours changed in place).
// Result: the input mesh; takeOutput() is empty.
// Cost: a k-d tree over the nodes, then one radius query per vertex, O(M log V) typically.
// Statuses: 0 success; 2 no feature name, a feature other than "diameter", a graph without that
//   feature, a node position that is not finite, or a mesh without vertices (the mesh is left
//   unchanged in every failure).
#include "algorithms/TransferGraphFeatureToMeshAlgorithm.h"

#include "frame/PluginLog.h"
#include "graph/GraphUtils.h"
#include "sdk/lib/Mesh.h"
#include "sdk/lib/NearestNeighborSearch.h"
#include "sdk/lib/PositionHash.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace Tervanix
{
	namespace
	{
		constexpr const char* supportedFeature = "diameter";
	}

	TransferGraphFeatureToMeshAlgorithm::TransferGraphFeatureToMeshAlgorithm(Graph& graph, Mesh& mesh)
		: m_graph(&graph)
		, m_mesh(&mesh)
		, m_minimum(std::numeric_limits<double>::max())
		, m_maximum(-std::numeric_limits<double>::infinity())
	{
		registerParameter(&m_edgeFeatureName);
		registerParameter(&m_searchRange);
		std::string names;
		for (const Graph::FeatureDescriptor& d : graph.edgeFeatureDescriptors())
			names += (names.empty() ? "" : ",") + d.name;
		m_edgeFeatureName.setParamType(ParamTypeHint::FeatureName);
		m_edgeFeatureName.setAttribute("values", names);
		// The one supported feature is preselected when the graph has it; the recorded default
		// stays empty.
		if (graph.getEdgeFeatureIdx(supportedFeature))
			m_edgeFeatureName.setValue(std::string(supportedFeature));
	}

	TransferGraphFeatureToMeshAlgorithm::~TransferGraphFeatureToMeshAlgorithm() = default;

	bool TransferGraphFeatureToMeshAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		if (data.size() != 2)
			return false;
		const std::vector<Graph*> graphs = data.getAll<Graph>();
		const std::vector<Mesh*> meshes = data.getAll<Mesh>();
		if (graphs.size() != 1 || meshes.size() != 1)
			return false;
		if (out)
			*out = new TransferGraphFeatureToMeshAlgorithm(*graphs.front(), *meshes.front());
		return true;
	}

	void TransferGraphFeatureToMeshAlgorithm::compute()
	{
		const std::string name = m_edgeFeatureName;
		if (name.empty())
		{
			logLazy(Log::Error, "", [] { return "No edge feature name specified"; });
			m_status = InvalidInput;
			return;
		}
		if (name != supportedFeature)
		{
			logLazy(Log::Error, "", [] { return "Currently only diameter feature is supported"; });
			m_status = InvalidInput;
			return;
		}
		if (!m_graph->getEdgeFeatureIdx(name))
		{
			logFormat(Log::Error, "", "The graph has no edge feature \"{}\"; compute it with Compute Features first", name);
			m_status = InvalidInput;
			return;
		}
		if (const auto bad = GraphUtils::nonFinitePosition(*m_graph))
		{
			logFormat(Log::Error, "", "Transferring a graph feature to a mesh needs finite node positions, but {}; the graph is unchanged.", *bad);
			m_status = InvalidInput;
			return;
		}
		if (m_mesh->numberOfVertices() == 0)
		{
			logLazy(Log::Error, "", [] { return "The mesh has no vertices to colour"; });
			m_status = InvalidInput;
			return;
		}
		setPerVertexColor(getPerVertexFeatures());
		m_status = Success;
		// The run itself went right in each case below, but the colours say little or nothing.
		const int vertexCount = m_mesh->numberOfVertices();
		const int unmatched = m_verticesFacingAway + m_verticesOutOfReach;
		if (!(m_minimum <= m_maximum))
			logFormat(Log::Warning, "", "No node of the graph has an edge, so none has a \"{}\" value: all {} mesh vertices were set to 0.", name, vertexCount);
		else if (m_minimum == 0.0 && m_maximum == 0.0)
			logFormat(Log::Warning, "", "Every value of the edge feature \"{}\" is 0, so all {} mesh vertices were set to 0 and their colours tell nothing: "
				"measure the diameters first (Compute Features, mode Diameter or VesselDiameter, with the label image).", name, vertexCount);
		// One vertex in twenty left black shows in a picture of the surface.
		else if (20 * static_cast<long>(unmatched) > vertexCount)
			logFormat(Log::Warning, "", "{} of {} mesh vertices found no graph node behind the surface and were set to 0 ({} had nodes within the search radius {:.3g} only in front of the surface, {} had none within it). {}",
				unmatched, vertexCount, m_verticesFacingAway, m_searchRadius, m_verticesOutOfReach,
				m_verticesFacingAway < m_verticesOutOfReach ? "The mesh may not surround the graph (placed or scaled otherwise), it may hold vessels that the graph lacks, or searchRange is too small for it."
				// Reversing every face would only turn the others inward.
				: 2 * unmatched <= vertexCount
					? "Some of the mesh's faces may be wound the other way round, so that the normals point inward there: wind every face counter-clockwise as seen from outside."
					: "The mesh's normals may point inward (faces wound the other way round, as scikit-image's marching cubes gives them): reverse the order of each face's vertices.");
	}

	std::vector<double> TransferGraphFeatureToMeshAlgorithm::getPerVertexFeatures()
	{
		const int vertexCount = m_mesh->numberOfVertices();
		std::vector<double> result(static_cast<std::size_t>(vertexCount), 0.0);
		m_verticesFacingAway = 0;
		m_verticesOutOfReach = vertexCount;
		m_searchRadius = 0.0;
		const std::string name = m_edgeFeatureName;
		if (name != supportedFeature)
			return result;
		const std::optional<int> feature = m_graph->getEdgeFeatureIdx(name);
		if (!feature)
			return result;
		const std::size_t k = static_cast<std::size_t>(*feature);

		// Each run measures its own range: values of an earlier run must not widen it.
		m_minimum = std::numeric_limits<double>::infinity();
		m_maximum = -std::numeric_limits<double>::infinity();
		std::vector<Eigen::Vector3d> points;
		std::vector<double> values;
		points.reserve(static_cast<std::size_t>(m_graph->numNodes()));
		values.reserve(static_cast<std::size_t>(m_graph->numNodes()));
		std::unordered_map<Eigen::Vector3d, double, PositionHash> valueAt;
		m_graph->forEachNode([&](unsigned long, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
			double sum = 0.0;
			int count = 0;
			for (const auto& [neighbor, entry] : adjacency)
			{
				if (!entry)
					continue;
				const double v = entry->features[k];
				m_maximum = std::max(m_maximum, v);
				m_minimum = std::min(m_minimum, v);
				sum += v;
				++count;
			}
			// A node without an edge of its own has no value; it takes no part in the search.
			if (count == 0)
				return;
			// Of two nodes at one position the first one's value holds for both.
			const double value = valueAt.emplace(node.position, sum / count).first->second;
			points.push_back(node.position);
			values.push_back(value);
		});

		NearestNeighborSearch search;
		search.buildIndex<double, 3>(points, Eigen::Matrix4d::Identity());
		m_mesh->computeVertexNormals(Mesh::Angle);

		// The radius is a fraction of the largest magnitude, so that negative features search too.
		const double largest = std::max(std::abs(m_minimum), std::abs(m_maximum));
		const double radius = static_cast<double>(m_searchRange.value()) * largest;
		if (points.empty() || !(radius >= 0.0) || !std::isfinite(radius))
			return result;
		m_searchRadius = radius;

		// Mesh coordinates to world by the mesh's matrix, then into graph coordinates.
		const Eigen::Matrix4d toGraph = m_graph->matrixFromWorld() * m_mesh->matrixToWorld();
		const Eigen::Matrix3d linear = toGraph.topLeftCorner<3, 3>();
		const Eigen::Vector3d translation = toGraph.topRightCorner<3, 1>();
		const Eigen::Matrix3d normalMatrix = linear.inverse().transpose();
		std::vector<int> candidates;
		m_verticesOutOfReach = 0;
		for (int i = 0; i < vertexCount; ++i)
		{
			const Eigen::Vector3d p = linear * m_mesh->vertex(i) + translation;
			const Eigen::Vector3d n = normalMatrix * m_mesh->vertexNormal(i);
			search.findNearestNeighborsRadius(p, radius, candidates);
			bool found = false;
			for (int c : candidates)
			{
				// Written so that a NaN product rejects the candidate.
				if ((points[static_cast<std::size_t>(c)] - p).dot(n) <= 0.0)
				{
					result[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(c)];
					found = true;
					break;
				}
			}
			if (!found)
				++(candidates.empty() ? m_verticesOutOfReach : m_verticesFacingAway);
		}
		return result;
	}

	void TransferGraphFeatureToMeshAlgorithm::setPerVertexColor(std::vector<double> values)
	{
		if (m_edgeFeatureName.value() != supportedFeature)
			return;
		const int vertexCount = std::min(m_mesh->numberOfVertices(), static_cast<int>(values.size()));
		const double range = m_maximum - m_minimum;
		const Eigen::Vector3f red(1.0f, 0.0f, 0.0f);
		for (int i = 0; i < vertexCount; ++i)
		{
			const double v = values[static_cast<std::size_t>(i)];
			double scalar = 0.0;
			if (range > 0.0 && std::isfinite(range))
				scalar = (v - m_minimum) / range;
			else
				// One value throughout (or none): full colour where it was reached.
				scalar = v >= m_minimum ? 1.0 : 0.0;
			scalar = std::isnan(scalar) ? 0.0 : std::clamp(scalar, 0.0, 1.0);
			m_mesh->setVertexColor(i, red, scalar);
		}
	}
}
