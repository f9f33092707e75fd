// NodeNumbering.cpp - the ascending id list and the look-up table the density rule chooses.
#include "graph/NodeNumbering.h"

#include "graph/Graph.h"
#include "graph/GraphErrors.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace Tervanix
{
	NodeNumbering::NodeNumbering(const Graph& graph)
	{
		m_ids.reserve(static_cast<std::size_t>(graph.numNodes()));
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo&) { m_ids.push_back(id); });
		build();
	}

	NodeNumbering::NodeNumbering(std::vector<unsigned long> ascendingIds)
		: m_ids(std::move(ascendingIds))
	{
		for (std::size_t i = 1; i < m_ids.size(); ++i)
			if (m_ids[i - 1] >= m_ids[i])
				throw std::invalid_argument(fmt::format("node ids to number must ascend strictly; {} follows {}", m_ids[i], m_ids[i - 1]));
		build();
	}

	void NodeNumbering::build()
	{
		// Indices are 32-bit in the table; a graph counts its nodes in an int anyway.
		if (m_ids.size() >= s_none)
			throw std::length_error(fmt::format("{} nodes are too many to number", m_ids.size()));
		m_mode = Mode::Contiguous;
		if (m_ids.empty())
			return;
		m_first = m_ids.front();
		// Strictly ascending ids without gaps have span + 1 equal to their count: ids 5, 6, 7 give
		// span 2, so Contiguous mode answers find(6) with offset 1 and no table.
		const unsigned long span = m_ids.back() - m_first;
		if (span + 1 == m_ids.size())
			return;
		// Gapped ids get a table only when dense: 100 ids over a span of 1000 pass, since 1000 < 4
		// * 100 + 1024.
		if (isDense(span, m_ids.size()))
		{
			m_mode = Mode::Table;
			// Slots of ids that are not numbered keep s_none, which find() turns into npos.
			m_table.assign(span + 1, s_none);
			for (std::size_t i = 0; i < m_ids.size(); ++i)
				m_table[m_ids[i] - m_first] = static_cast<std::uint32_t>(i);
			return;
		}
		m_mode = Mode::Search;
	}

	std::size_t NodeNumbering::search(unsigned long id) const
	{
		const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), id);
		// For an absent id lower_bound stops at the next larger id, so equality is checked.
		if (it == m_ids.end() || *it != id)
			return npos;
		return static_cast<std::size_t>(it - m_ids.begin());
	}

	void NodeNumbering::throwMissing()
	{
		throwMissingEntry();
	}
}
