// DisjointSets.cpp - every index starts as a set of its own.
#include "graph/DisjointSets.h"

#include <fmt/format.h>

#include <limits>
#include <numeric>
#include <stdexcept>

namespace Tervanix
{
	DisjointSets::DisjointSets(std::size_t count)
	{
		if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()))
			throw std::length_error(fmt::format("{} elements do not fit int indices", count));
		m_parent.resize(count);
		std::iota(m_parent.begin(), m_parent.end(), 0);
		m_rank.assign(count, 0);
	}
}
