// GraphVertexArrays.cpp - the vertices of node ranges, counted and then written in parallel
// straight to their place in the joined arrays.
#include "gui/GraphVertexArrays.h"

#include "sdk/core/ThreadPool.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <stdexcept>
#include <utility>

namespace Tervanix::detail
{
	namespace
	{
		// Resizes a per-node array, letting go of storage far beyond the need (a much larger graph
		// drawn before).
		template <typename T>
		void fit(std::vector<T>& values, std::size_t size)
		{
			if (values.capacity() > 4 * size + 65536)
				std::vector<T>().swap(values);
			values.resize(size);
		}

		// The "color" property, when it holds four numbers.
		bool colorProperty(const Properties& properties, Eigen::Vector4f& color)
		{
			if (!properties.hasParam("color"))
				return false;
			Eigen::Vector4d c;
			if (!properties.param("color", c))
				return false;
			color = c.cast<float>();
			return true;
		}

		// Graph::forEachEdge's choice: directed edges from their source, undirected ones once, from
		// the lower id.
		bool edgeStartsHere(bool undirected, unsigned long id, unsigned long neighbour, const std::optional<Graph::EdgeInfo>& entry)
		{
			return entry && !(undirected && id > neighbour);
		}

		// Visits `entries` entries from `entry` on, in ascending neighbour id. Stepping only
		// between entries never reads the map's own header, which lives in the node.
		template <typename Fn>
		[[gnu::always_inline]] inline void forEachEntry(Graph::Adjacency::const_iterator entry, std::size_t entries, Fn&& fn)
		{
			for (std::size_t k = 0; k < entries; ++k)
			{
				if (k != 0)
					++entry;
				fn(entry->first, entry->second);
			}
		}

		// One pool for every build: its workers start with the first graph that needs them.
		Threading::ThreadPool& rangePool()
		{
			static Threading::ThreadPool pool(std::max(1, Threading::hardwareThreads() - 1));
			return pool;
		}

		// Runs body(range index) for every range: the calling thread and, for more than one range,
		// workers of a pool kept for this take the ranges one by one. The workers sleep between
		// builds instead of spinning, which would take the cores the rasteriser's threads need
		// right after. The first exception is passed on once every range is done.
		template <typename Body>
		void forEachRange(std::size_t ranges, const Body& body)
		{
			if (ranges <= 1)
			{
				if (ranges == 1)
					body(0);
				return;
			}
			Threading::ThreadPool& pool = rangePool();
			std::atomic<std::size_t> next = 0;
			auto work = [&] {
				for (std::size_t r = next++; r < ranges; r = next++)
					body(r);
			};
			std::vector<std::future<void>> helpers;
			const std::size_t workers = std::min(static_cast<std::size_t>(pool.numThreads()), ranges - 1);
			for (std::size_t i = 0; i < workers; ++i)
				helpers.push_back(pool.enqueue(work));
			std::exception_ptr failure;
			try
			{
				work();
			}
			catch (...)
			{
				failure = std::current_exception();
			}
			for (std::future<void>& helper : helpers)
			{
				try
				{
					helper.get();
				}
				catch (...)
				{
					if (!failure)
						failure = std::current_exception();
				}
			}
			if (failure)
				std::rethrow_exception(failure);
		}
	}

	void GraphVertexArrays::resize(Arrays& arrays, std::size_t size)
	{
		// Storage far beyond the need is let go: it was made for a much larger graph drawn before.
		if (arrays.positions.capacity() > 4 * size + 65536)
			arrays = Arrays();
		arrays.positions.resize(size);
		arrays.colors.resize(size);
	}

	bool GraphVertexArrays::isDrawnNode(unsigned long id, const Graph::Adjacency& adjacency, bool onlyNontrivialNodes)
	{
		if (!onlyNontrivialNodes)
			return true;
		return isDrawnNode(id, adjacency.begin(), adjacency.size(), onlyNontrivialNodes);
	}

	bool GraphVertexArrays::isDrawnNode(unsigned long id, Graph::Adjacency::const_iterator entry, std::size_t entries, bool onlyNontrivialNodes)
	{
		if (!onlyNontrivialNodes)
			return true;
		// Neighbours other than the node itself, counted up to 3.
		int n = 0;
		forEachEntry(entry, entries, [&](unsigned long neighbour, const std::optional<Graph::EdgeInfo>&) {
			if (neighbour != id && n < 3)
				++n;
		});
		return n != 2;
	}

	GraphVertexArrays::GraphVertexArrays(std::size_t nodesPerRange)
		: m_nodesPerRange(std::max<std::size_t>(1, nodesPerRange))
	{
	}

	void GraphVertexArrays::build(const Graph& graph, const Settings& settings)
	{
		m_points.positions.clear();
		m_points.colors.clear();
		m_lines.positions.clear();
		m_lines.colors.clear();
		if (!settings.points && !settings.lines)
			return;

		// The one walk over the node store, in id order, is the only read of the nodes: what the
		// ranges below need of a node is copied into arrays by index (the graph's numbering),
		// among them the positions, where the far ends of the edges are read, and where the
		// node's entries start and how many there are, so that the ranges read the entries alone.
		const std::size_t count = static_cast<std::size_t>(graph.numNodes());
		const bool byNodeFeature = settings.lines && settings.edgeFeature < 0 && settings.nodeFeature >= 0;
		const std::size_t nodeFeature = static_cast<std::size_t>(std::max(0, settings.nodeFeature));
		fit(m_ids, count);
		fit(m_firstEntries, count);
		fit(m_entryCounts, count);
		fit(m_positions, count);
		fit(m_pointColors, settings.points ? count : 0);
		fit(m_nodeValues, byNodeFeature ? count : 0);
		std::size_t at = 0;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
			m_ids[at] = id;
			m_firstEntries[at] = adjacency.begin();
			m_entryCounts[at] = adjacency.size();
			m_positions[at] = node.position;
			if (settings.points)
			{
				m_pointColors[at] = settings.pointColor;
				colorProperty(node.properties, m_pointColors[at]);
			}
			if (byNodeFeature)
				m_nodeValues[at] = node.features[nodeFeature];
			++at;
		});
		// Redrawing the same nodes keeps the numbering (and its table) of the last build.
		if (m_ids != m_numbering.ids())
			m_numbering = NodeNumbering(m_ids);

		m_ranges.clear();
		for (std::size_t first = 0; first < count; first += m_nodesPerRange)
			m_ranges.push_back({first, std::min(count, first + m_nodesPerRange)});

		const bool undirected = graph.type() == Graph::Type::Undirected;
		const GraphDataController::FeatureColorMapper* mapper = nullptr;
		const bool byFeature = settings.edgeFeature >= 0 || settings.nodeFeature >= 0;
		if (byFeature && settings.lines)
		{
			// Looked up once, before the ranges start, and only when an edge is coloured by it.
			bool anyEdge = false;
			for (std::size_t i = 0; i < count && !anyEdge; ++i)
				forEachEntry(m_firstEntries[i], m_entryCounts[i], [&](unsigned long neighbour, const std::optional<Graph::EdgeInfo>& entry) {
					anyEdge = anyEdge || edgeStartsHere(undirected, m_ids[i], neighbour, entry);
				});
			if (anyEdge)
				mapper = &settings.mapper();
		}
		const bool byEdgeFeature = settings.edgeFeature >= 0;
		const std::size_t edgeFeature = static_cast<std::size_t>(std::max(0, settings.edgeFeature));
		const std::size_t perEdge = settings.arrows ? 6 : 2;
		constexpr std::size_t entriesAhead = 8, featuresAhead = 4;

		// First each range counts its points and line vertices, so that it can then write them
		// straight to their place in the joined arrays; the count also brings the range's entries
		// into its core's cache for the writing pass.
		forEachRange(m_ranges.size(), [&](std::size_t r) {
			Range& range = m_ranges[r];
			range.points = 0;
			range.lineVertices = 0;
			for (std::size_t i = range.first; i < range.end; ++i)
			{
				if (i + entriesAhead < range.end && m_entryCounts[i + entriesAhead] != 0)
					__builtin_prefetch(&*m_firstEntries[i + entriesAhead]);
				const unsigned long id = m_ids[i];
				if (settings.points && isDrawnNode(id, m_firstEntries[i], m_entryCounts[i], settings.onlyNontrivialNodes))
					++range.points;
				if (settings.lines)
					forEachEntry(m_firstEntries[i], m_entryCounts[i], [&](unsigned long neighbour, const std::optional<Graph::EdgeInfo>& entry) {
						if (edgeStartsHere(undirected, id, neighbour, entry))
							range.lineVertices += perEdge;
					});
			}
		});
		std::size_t points = 0;
		std::size_t lineVertices = 0;
		for (Range& range : m_ranges)
		{
			range.pointsAt = points;
			range.linesAt = lineVertices;
			points += range.points;
			lineVertices += range.lineVertices;
		}
		resize(m_points, points);
		resize(m_lines, lineVertices);

		forEachRange(m_ranges.size(), [&](std::size_t r) {
			const Range& range = m_ranges[r];
			Eigen::Vector3d* pointAt = m_points.positions.data() + range.pointsAt;
			Eigen::Vector4f* pointColorAt = m_points.colors.data() + range.pointsAt;
			Eigen::Vector3d* lineAt = m_lines.positions.data() + range.linesAt;
			Eigen::Vector4f* lineColorAt = m_lines.colors.data() + range.linesAt;
			auto put = [&](Eigen::Vector3d p, const Eigen::Vector4f& c) {
				if (settings.flat)
					p.z() = 0.0;
				*lineAt++ = p;
				*lineColorAt++ = c;
			};
			for (std::size_t i = range.first; i < range.end; ++i)
			{
				const unsigned long id = m_ids[i];
				if (byEdgeFeature && i + featuresAhead < range.end)
				{
					const std::size_t k = i + featuresAhead;
					forEachEntry(m_firstEntries[k], m_entryCounts[k], [&](unsigned long neighbour, const std::optional<Graph::EdgeInfo>& entry) {
						if (edgeStartsHere(undirected, m_ids[k], neighbour, entry) && !entry->features.empty())
							__builtin_prefetch(entry->features.data());
					});
				}
				if (settings.points && isDrawnNode(id, m_firstEntries[i], m_entryCounts[i], settings.onlyNontrivialNodes))
				{
					Eigen::Vector3d p = m_positions[i];
					if (settings.flat)
						p.z() = 0.0;
					*pointAt++ = p;
					*pointColorAt++ = m_pointColors[i];
				}
				if (!settings.lines)
					continue;
				forEachEntry(m_firstEntries[i], m_entryCounts[i], [&](unsigned long neighbour, const std::optional<Graph::EdgeInfo>& entry) {
					if (!edgeStartsHere(undirected, id, neighbour, entry))
						return;
					const std::size_t j = neighbour == id ? i : m_numbering.index(neighbour);
					const Eigen::Vector3d& pa = m_positions[i];
					const Eigen::Vector3d& pb = m_positions[j];
					Eigen::Vector4f ca;
					Eigen::Vector4f cb;
					if (byEdgeFeature)
						ca = cb = (*mapper)(entry->features[edgeFeature]);
					else if (!byNodeFeature)
					{
						ca = settings.lineColor;
						colorProperty(entry->properties, ca);
						cb = ca;
					}
					else
					{
						ca = (*mapper)(m_nodeValues[i]);
						cb = (*mapper)(m_nodeValues[j]);
					}
					put(pa, ca);
					put(pb, cb);
					if (settings.arrows)
					{
						const Eigen::Vector3d s = 0.2 * settings.viewDirection.cross(Eigen::Vector3d(pa - pb));
						const Eigen::Vector3d e = pb - pa;
						// Flat graphs get flat arrowheads, like their lines.
						put(pb, cb);
						put(pb + s - 0.3 * e, cb);
						put(pb, cb);
						put(pb - s - 0.3 * e, cb);
					}
				});
			}
		});
	}
}
