// NodeNumbering.h - the plug-in's one numbering of a graph's nodes: ids in ascending order to the
// positions 0 .. n-1 and back, for per-node state kept in flat arrays.
#pragma once

#include "graph/HugePageAllocator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tervanix
{
	class Graph;

	/// Index i is the i-th node in ascending id, the order every iteration of a graph runs in (and
	/// the sequential numbering of the matrix utilities). A snapshot: it does not follow later
	/// changes of the graph.
	///
	/// One density rule decides how an id is found: ids without gaps are their index plus the first
	/// id; ids spread over at most four slots per node (plus a little) index a 32-bit table; sparser
	/// ids are searched in the sorted id list.
	class NodeNumbering
	{
	public:
		/// find() of an id that is not numbered.
		static constexpr std::size_t npos = static_cast<std::size_t>(-1);

		/// The one density rule: ids spread over `span` slots for `count` nodes are found through a
		/// table (four or eight bytes a slot) rather than by search or tree descent.
		static bool isDense(unsigned long span, std::size_t count) { return span < 4 * static_cast<unsigned long>(count) + 1024; }

		NodeNumbering() = default;
		explicit NodeNumbering(const Graph& graph);
		/// For other stores keyed by id: the ids must ascend strictly.
		explicit NodeNumbering(std::vector<unsigned long> ascendingIds);

		std::size_t size() const { return m_ids.size(); }
		bool empty() const { return m_ids.empty(); }
		/// The id at an index below size().
		unsigned long id(std::size_t index) const { return m_ids[index]; }
		/// The ids in ascending order; position = index.
		const std::vector<unsigned long>& ids() const { return m_ids; }

		/// The index of an id, or npos.
		std::size_t find(unsigned long id) const
		{
			const unsigned long offset = id - m_first;
			switch (m_mode)
			{
			case Mode::Contiguous:
				return offset < m_ids.size() ? static_cast<std::size_t>(offset) : npos;
			case Mode::Table:
				if (offset < m_table.size() && m_table[offset] != s_none)
					return m_table[offset];
				return npos;
			case Mode::Search:
				return search(id);
			}
			return npos;
		}
		/// Starts fetching what find(id) will read (a table slot), for a caller that knows which
		/// ids come next. Always inlined: g++ takes a function that only prefetches for one
		/// without effect and drops the calls to it.
		[[gnu::always_inline]] void prefetch(unsigned long id) const
		{
			if (m_mode == Mode::Table)
				if (const unsigned long offset = id - m_first; offset < m_table.size())
					__builtin_prefetch(&m_table[offset]);
		}
		bool contains(unsigned long id) const { return find(id) != npos; }
		/// The index of an id; throws std::out_of_range("map::at"), as the node store does, for an
		/// id that is not numbered.
		std::size_t index(unsigned long id) const
		{
			const std::size_t i = find(id);
			if (i == npos)
				throwMissing();
			return i;
		}

	private:
		enum class Mode : std::uint8_t
		{
			Contiguous,
			Table,
			Search,
		};

		static constexpr std::uint32_t s_none = 0xFFFFFFFFu;

		void build();
		std::size_t search(unsigned long id) const;
		[[noreturn]] static void throwMissing();

		std::vector<unsigned long> m_ids;
		/// Index by id - m_first (Mode::Table).
		detail::HugePageVector<std::uint32_t> m_table;
		unsigned long m_first = 0;
		Mode m_mode = Mode::Contiguous;
	};
}
