// ProgramCache.cpp - least-recently-used variants of one program.
#include "sdk/gl/wrap/ProgramCache.h"

#include <algorithm>

namespace Tervanix::GL
{
	ProgramCache::ProgramCache(std::unique_ptr<Program> program, int capacity)
		: m_program(std::move(program))
		, m_capacity(std::max(capacity, 1))
	{
	}

	Program* ProgramCache::getProgram(const std::string& defines)
	{
		if (!m_program)
			return nullptr;
		if (defines.empty())
			return m_program.get();
		// Exact match on the define text; a hit is spliced to the front without copying, so the
		// back always holds the variant used longest ago.
		const auto it = std::find_if(m_variants.begin(), m_variants.end(), [&](const auto& entry) { return entry.first == defines; });
		if (it != m_variants.end())
		{
			m_variants.splice(m_variants.begin(), m_variants, it);
			return m_variants.front().second.get();
		}
		std::unique_ptr<Program> variant = m_program->withDefines(defines);
		m_variants.emplace_front(defines, std::move(variant));
		// The new variant is already at the front, so pop_back never drops it; e.g. capacity 2
		// holding A,B: building C gives C,A,B and B is destroyed.
		if (static_cast<int>(m_variants.size()) > m_capacity)
			m_variants.pop_back();
		return m_variants.front().second.get();
	}
}
