// GraphToPointCloudAlgorithm.cpp - graphs to point clouds, in parallel over the graphs.
//
// Computes: per input graph a PointCloud of its node positions in ascending id, with the graph's
//   matrix and the name "<graph name> Point Cloud".
// Inputs: one or more graphs, only read.
// Result: the point clouds in input order from takeOutput().
// Cost: O(V) per graph; the graphs are split statically over the OpenMP threads.
// Statuses: 0 success; 2 no input graph, or a node position that is not finite in any input graph
//   (logged, naming the graph and the node; no point cloud is made).
#include "algorithms/GraphToPointCloudAlgorithm.h"

#include "frame/PluginLog.h"
#include "graph/GraphUtils.h"

#include <omp.h>

#include <exception>
#include <utility>

namespace Tervanix
{
	GraphToPointCloudAlgorithm::GraphToPointCloudAlgorithm(const std::vector<Graph*>& graphs)
		: m_graphs(graphs)
	{
	}

	GraphToPointCloudAlgorithm::~GraphToPointCloudAlgorithm() = default;

	bool GraphToPointCloudAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		const std::vector<Graph*> graphs = data.getAll<Graph>();
		if (graphs.empty())
			return false;
		if (out)
			*out = new GraphToPointCloudAlgorithm(graphs);
		return true;
	}

	void GraphToPointCloudAlgorithm::compute()
	{
		if (m_graphs.empty())
		{
			m_status = InvalidInput;
			return;
		}
		m_output.clear();
		// A cloud with NaN points cannot be read back, nor placed: refused like every other use of
		// positions.
		for (std::size_t i = 0; i < m_graphs.size(); ++i)
			if (const auto bad = GraphUtils::nonFinitePosition(*m_graphs[i]))
			{
				logFormat(Log::Error, "", "Extracting a point cloud needs finite node positions, but in graph \"{}\" (input {} of {}) {}; no point cloud is made.", m_graphs[i]->name(), i + 1, m_graphs.size(), *bad);
				m_status = InvalidInput;
				return;
			}

		const int n = static_cast<int>(m_graphs.size());
		// One list per thread, so that the region needs no lock; merged in input order afterwards.
		std::vector<std::vector<std::pair<int, std::unique_ptr<PointCloud>>>> perThread(static_cast<std::size_t>(omp_get_max_threads()));
		// An exception must not leave the parallel region (that would end the process): the first
		// one is kept and thrown again once the region is done.
		std::exception_ptr failure;
#pragma omp parallel
		{
			auto& mine = perThread[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(static)
			for (int i = 0; i < n; ++i)
			{
				try
				{
					const Graph& graph = *m_graphs[static_cast<std::size_t>(i)];
					std::vector<Eigen::Vector3d> points;
					points.reserve(static_cast<std::size_t>(graph.numNodes()));
					graph.forEachNode([&](unsigned long, const Graph::NodeInfo& node) { points.push_back(node.position); });
					auto cloud = std::make_unique<PointCloud>(std::move(points), 0, 0, graph.name() + " Point Cloud");
					cloud->setMatrix(graph.matrix());
					mine.emplace_back(i, std::move(cloud));
				}
				catch (...)
				{
#pragma omp critical(GraphToPointCloudFailure)
					if (!failure)
						failure = std::current_exception();
				}
			}
		}
		if (failure)
			std::rethrow_exception(failure);

		m_output.resize(static_cast<std::size_t>(n));
		for (auto& list : perThread)
			for (auto& [i, cloud] : list)
				m_output[static_cast<std::size_t>(i)] = std::move(cloud);
		m_status = Success;
	}

	OwningDataList GraphToPointCloudAlgorithm::takeOutput()
	{
		OwningDataList list;
		// Slots emptied by an earlier call are skipped.
		for (auto& cloud : m_output)
			if (cloud)
				list.add(std::move(cloud));
		return list;
	}
}
