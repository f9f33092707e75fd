// CombineGraphsAlgorithm.h - merges two or more graphs into one, in world coordinates.
#pragma once

#include "graph/Graph.h"
#include "sdk/lib/Algorithm.h"

#include <memory>
#include <vector>

namespace Tervanix
{
	class CombineGraphsAlgorithm : public Algorithm
	{
	public:
		/// The graphs stay the caller's and are only read.
		explicit CombineGraphsAlgorithm(const std::vector<Graph*>& graphs);
		~CombineGraphsAlgorithm() override;

		/// Two or more graphs among the entries, in list order; other entries are ignored.
		static bool createCompatible(const DataList& data, Algorithm** out);

		void compute() override;
		OwningDataList takeOutput() override;

		/// The combined graph held until takeOutput(), or null; the algorithm keeps it.
		const Graph* combined() const { return m_combined.get(); }

	private:
		std::vector<Graph*> m_graphs;
		std::unique_ptr<Graph> m_combined;
	};
}
