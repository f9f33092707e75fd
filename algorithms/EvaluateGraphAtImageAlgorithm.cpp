// EvaluateGraphAtImageAlgorithm.cpp - sampling an image at the edge midpoints.
//
// Computes: for every edge, v = the selected image's value (linear interpolation, nearest voxel
//   outside) at the edge's midpoint taken to world space by the graph's matrix; the edge feature
//   "edgeFeatureName" (created with default 0 when missing, exact name match) becomes 2 v.
// Inputs: one graph (changed in place) and one image set (only read).
// Result: the input graph; takeOutput() is empty.
// Cost: O(V + E) with one sample per edge.
// Statuses: 0 success; 2 empty feature name, the selected image has no CPU memory, or a node
//   position is not finite (nothing written in any case).
#include "algorithms/EvaluateGraphAtImageAlgorithm.h"

#include "frame/PluginLog.h"
#include "graph/GraphUtils.h"
#include "sdk/lib/SharedImageSet.h"

namespace Tervanix
{
	EvaluateGraphAtImageAlgorithm::EvaluateGraphAtImageAlgorithm(Graph& graph, const SharedImageSet& image)
		: m_graph(graph)
		, m_image(image)
	{
		registerParameter(&m_edgeFeatureName);
	}

	EvaluateGraphAtImageAlgorithm::~EvaluateGraphAtImageAlgorithm() = default;

	bool EvaluateGraphAtImageAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		if (data.size() != 2)
			return false;
		const std::vector<Graph*> graphs = data.getAll<Graph>();
		const std::vector<SharedImageSet*> images = data.getImages(Data::UNKNOWN, Data::NA);
		if (graphs.size() != 1 || images.size() != 1)
			return false;
		if (out)
			*out = new EvaluateGraphAtImageAlgorithm(*graphs.front(), *images.front());
		return true;
	}

	void EvaluateGraphAtImageAlgorithm::compute()
	{
		const std::string name = m_edgeFeatureName;
		if (name.empty())
		{
			logLazy(Log::Error, "", [] { return "No edge feature name specified"; });
			m_status = InvalidInput;
			return;
		}
		const SharedImage* image = m_image.get(-1);
		const MemImage* mem = image ? image->mem() : nullptr;
		if (!mem)
		{
			logLazy(Log::Error, "", [] { return "Evaluate Graph At Image needs the selected image in CPU memory; the image set has none"; });
			m_status = InvalidInput;
			return;
		}

		if (const auto bad = GraphUtils::nonFinitePosition(m_graph))
		{
			logFormat(Log::Error, "", "Evaluating a graph at an image needs finite node positions, but {}; the graph is unchanged.", *bad);
			m_status = InvalidInput;
			return;
		}

		int k = 0;
		if (const std::optional<int> present = m_graph.getEdgeFeatureIdx(name))
			k = *present;
		else
		{
			k = static_cast<int>(m_graph.edgeFeatureDescriptors().size());
			m_graph.addEdgeFeatureDescriptors({{name, 0.0}});
		}

		const Eigen::Matrix4d toPixel = image->descriptorWorld().worldToPixelMatrix() * m_graph.matrixToWorld();
		const Eigen::Matrix3d linear = toPixel.topLeftCorner<3, 3>();
		const Eigen::Vector3d translation = toPixel.topRightCorner<3, 1>();
		m_graph.editEachEdge([&](Graph::EdgeInfo& edge, const Graph::NodeInfo& a, const Graph::NodeInfo& b) {
			const Eigen::Vector3d middle = 0.5 * (a.position + b.position);
			const Eigen::Vector3d p = linear * middle + translation;
			const double v = mem->sample(p.x(), p.y(), p.z(), 0, MemImage::Linear, MemImage::ClampToEdge);
			edge.features[static_cast<std::size_t>(k)] = v + v;
		});
		m_status = Success;
	}
}
