// EvaluateGraphAtImageAlgorithm.h - samples an image at the midpoint of every edge and stores twice
// the value in a named edge feature of the graph.
#pragma once

#include "graph/Graph.h"
#include "frame/Parameter.h"
#include "sdk/lib/Algorithm.h"

#include <string>

namespace Tervanix
{
	class SharedImageSet;

	class EvaluateGraphAtImageAlgorithm : public Algorithm
	{
	public:
		/// Both stay the caller's; the graph is changed in place, the image only read.
		EvaluateGraphAtImageAlgorithm(Graph& graph, const SharedImageSet& image);
		~EvaluateGraphAtImageAlgorithm() override;

		/// Exactly two entries: one graph and one image set.
		static bool createCompatible(const DataList& data, Algorithm** out);

		void compute() override;

		Parameter<std::string> m_edgeFeatureName{"edgeFeatureName", ""};

	private:
		Graph& m_graph;
		const SharedImageSet& m_image;
	};
}
