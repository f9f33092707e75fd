// GraphToPointCloudAlgorithm.h - turns every selected graph into a point cloud of its node
// positions, in the order of the graphs.
#pragma once

#include "graph/Graph.h"
#include "sdk/lib/Algorithm.h"
#include "sdk/lib/PointCloud.h"

#include <memory>
#include <vector>

namespace Tervanix
{
	class GraphToPointCloudAlgorithm : public Algorithm
	{
	public:
		/// The graphs stay the caller's and are only read.
		explicit GraphToPointCloudAlgorithm(const std::vector<Graph*>& graphs);
		~GraphToPointCloudAlgorithm() override;

		/// One or more graphs among the entries; other entries are ignored.
		static bool createCompatible(const DataList& data, Algorithm** out);

		void compute() override;
		/// The point clouds of the last compute(), in input order; a second call hands out nothing.
		OwningDataList takeOutput() override;

	private:
		std::vector<Graph*> m_graphs;
		std::vector<std::unique_ptr<PointCloud>> m_output;
	};
}
