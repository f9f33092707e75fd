// GraphVertexArrays.cpp - the vertices of node ranges, written in parallel and joined in order.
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
		// Neighbours other than the node itself, counted up to 3.
		int n = 0;
		for (const auto& entry : adjacency)
			if (entry.first != id && ++n >= 3)
				break;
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

		// The one walk over the node store; the ranges below work on these references.
		const std::size_t count = static_cast<std::size_t>(graph.numNodes());
		m_nodes.resize(count);
		m_adjacencies.resize(count);
		std::vector<unsigned long> ids(count);
		std::size_t at = 0;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
			ids[at] = id;
			m_nodes[at] = &node;
			m_adjacencies[at] = &adjacency;
			++at;
		});
		m_numbering = NodeNumbering(std::move(ids));

		m_ranges.clear();
		for (std::size_t first = 0; first < count; first += m_nodesPerRange)
			m_ranges.push_back({first, std::min(count, first + m_nodesPerRange)});

		const bool undirected = graph.type() == Graph::Type::Undirected;
		// Each range fills arrays of its own in one pass over its nodes' adjacencies (the costly
		// part: they are scattered in memory); the ranges are then joined in order.
		// Pieces of an earlier, larger graph are let go; the rest keep their storage.
		m_pieces.resize(m_ranges.size());
		const GraphDataController::FeatureColorMapper* mapper = nullptr;
		const bool byFeature = settings.edgeFeature >= 0 || settings.nodeFeature >= 0;
		if (byFeature && settings.lines)
		{
			// Looked up once, before the ranges start, and only when an edge is coloured by it.
			bool anyEdge = false;
			for (std::size_t i = 0; i < count && !anyEdge; ++i)
				for (const auto& [neighbour, entry] : *m_adjacencies[i])
					if (edgeStartsHere(undirected, m_numbering.id(i), neighbour, entry))
					{
						anyEdge = true;
						break;
					}
			if (anyEdge)
				mapper = &settings.mapper();
		}
		forEachRange(m_ranges.size(), [&](std::size_t r) {
			const Range& range = m_ranges[r];
			Arrays& points = m_pieces[r].points;
			Arrays& lines = m_pieces[r].lines;
			points.positions.clear();
			points.colors.clear();
			lines.positions.clear();
			lines.colors.clear();
			for (std::size_t i = range.first; i < range.end; ++i)
			{
				const Graph::NodeInfo& a = *m_nodes[i];
				const unsigned long id = m_numbering.id(i);
				if (settings.points && isDrawnNode(id, *m_adjacencies[i], settings.onlyNontrivialNodes))
				{
					Eigen::Vector4f c = settings.pointColor;
					colorProperty(a.properties, c);
					Eigen::Vector3d p = a.position;
					if (settings.flat)
						p.z() = 0.0;
					points.positions.push_back(p);
					points.colors.push_back(c);
				}
				if (!settings.lines)
					continue;
				for (const auto& [neighbour, entry] : *m_adjacencies[i])
				{
					if (!edgeStartsHere(undirected, id, neighbour, entry))
						continue;
					const Graph::NodeInfo& b = *m_nodes[m_numbering.index(neighbour)];
					Eigen::Vector4f ca;
					Eigen::Vector4f cb;
					if (settings.edgeFeature >= 0)
						ca = cb = (*mapper)(entry->features[static_cast<std::size_t>(settings.edgeFeature)]);
					else if (settings.nodeFeature < 0)
					{
						ca = settings.lineColor;
						colorProperty(entry->properties, ca);
						cb = ca;
					}
					else
					{
						ca = (*mapper)(a.features[static_cast<std::size_t>(settings.nodeFeature)]);
						cb = (*mapper)(b.features[static_cast<std::size_t>(settings.nodeFeature)]);
					}
					auto put = [&](Eigen::Vector3d p, const Eigen::Vector4f& c) {
						if (settings.flat)
							p.z() = 0.0;
						lines.positions.push_back(p);
						lines.colors.push_back(c);
					};
					put(a.position, ca);
					put(b.position, cb);
					if (settings.arrows)
					{
						const Eigen::Vector3d s = 0.2 * settings.viewDirection.cross(Eigen::Vector3d(a.position - b.position));
						const Eigen::Vector3d e = b.position - a.position;
						// Flat graphs get flat arrowheads, like their lines.
						put(b.position, cb);
						put(b.position + s - 0.3 * e, cb);
						put(b.position, cb);
						put(b.position - s - 0.3 * e, cb);
					}
				}
			}
		});

		std::vector<std::pair<std::size_t, std::size_t>> offsets(m_ranges.size());
		std::size_t points = 0;
		std::size_t lineVertices = 0;
		for (std::size_t r = 0; r < m_ranges.size(); ++r)
		{
			offsets[r] = {points, lineVertices};
			points += m_pieces[r].points.positions.size();
			lineVertices += m_pieces[r].lines.positions.size();
		}
		resize(m_points, points);
		resize(m_lines, lineVertices);
		forEachRange(m_ranges.size(), [&](std::size_t r) {
			Piece& piece = m_pieces[r];
			std::copy(piece.points.positions.begin(), piece.points.positions.end(), m_points.positions.begin() + static_cast<std::ptrdiff_t>(offsets[r].first));
			std::copy(piece.points.colors.begin(), piece.points.colors.end(), m_points.colors.begin() + static_cast<std::ptrdiff_t>(offsets[r].first));
			std::copy(piece.lines.positions.begin(), piece.lines.positions.end(), m_lines.positions.begin() + static_cast<std::ptrdiff_t>(offsets[r].second));
			std::copy(piece.lines.colors.begin(), piece.lines.colors.end(), m_lines.colors.begin() + static_cast<std::ptrdiff_t>(offsets[r].second));
			resize(piece.points, piece.points.positions.size());
			resize(piece.lines, piece.lines.positions.size());
		});
	}
}
