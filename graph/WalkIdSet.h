// WalkIdSet.h - the set of node ids a walk has queued or visited, sized to the walk.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <unordered_set>
#include <vector>

namespace Tervanix::detail
{
	/// The set of node ids a walk has seen. Short walks (segments, as most callers walk them)
	/// keep their ids in a small inline array and allocate nothing; longer ones move to a hash
	/// set, and once that holds as many ids as one bit per possible id costs words, to that bit
	/// set, so that long walks need neither hashing nor some 40 bytes per id.
	class WalkIdSet
	{
	public:
		explicit WalkIdSet(unsigned long maxNodeId)
			: m_maxNodeId(maxNodeId)
		{
		}

		/// True when the id was not in the set before.
		bool insert(unsigned long id)
		{
			switch (m_mode)
			{
			case Mode::Inline:
				for (std::size_t i = 0; i < m_inlineCount; ++i)
					if (m_inline[i] == id)
						return false;
				if (m_inlineCount < m_inline.size())
				{
					m_inline[m_inlineCount++] = id;
					return true;
				}
				m_hashed.reserve(4 * m_inline.size());
				m_hashed.insert(m_inline.begin(), m_inline.end());
				m_mode = Mode::Hashed;
				[[fallthrough]];
			case Mode::Hashed:
				if (!m_hashed.insert(id).second)
					return false;
				if (m_maxNodeId < s_denseLimit && m_hashed.size() >= std::max<unsigned long>(s_minDense, m_maxNodeId / 64))
					switchToDense();
				return true;
			case Mode::Dense:
				if (id < m_dense.size())
				{
					if (m_dense[id])
						return false;
					m_dense[id] = true;
					return true;
				}
				// Only ids above maxNodeId get here, which no node of a graph has.
				return m_hashed.insert(id).second;
			}
			return false;
		}

		bool contains(unsigned long id) const
		{
			switch (m_mode)
			{
			case Mode::Inline:
				return std::find(m_inline.begin(), m_inline.begin() + static_cast<std::ptrdiff_t>(m_inlineCount), id) != m_inline.begin() + static_cast<std::ptrdiff_t>(m_inlineCount);
			case Mode::Hashed:
				return m_hashed.count(id) != 0;
			case Mode::Dense:
				return id < m_dense.size() ? m_dense[id] : m_hashed.count(id) != 0;
			}
			return false;
		}

	private:
		enum class Mode
		{
			Inline,
			Hashed,
			Dense,
		};

		void switchToDense()
		{
			m_dense.assign(m_maxNodeId + 1, false);
			std::unordered_set<unsigned long> above;
			for (unsigned long id : m_hashed)
			{
				if (id <= m_maxNodeId)
					m_dense[id] = true;
				else
					above.insert(id);
			}
			m_hashed.swap(above);
			m_mode = Mode::Dense;
		}

		// The bit set stays below 512 MB; graphs with higher ids keep hashing.
		static constexpr unsigned long s_denseLimit = 1ul << 32;
		static constexpr unsigned long s_minDense = 1024;
		unsigned long m_maxNodeId;
		Mode m_mode = Mode::Inline;
		std::array<unsigned long, 16> m_inline{};
		std::size_t m_inlineCount = 0;
		std::unordered_set<unsigned long> m_hashed;
		std::vector<bool> m_dense;
	};
}
