// ProgramCache.h - one program and its variants built with further define text, kept for reuse.
#pragma once

#include "sdk/gl/wrap/Program.h"

#include <list>
#include <memory>
#include <string>
#include <utility>

namespace Tervanix::GL
{
	class ProgramCache
	{
	public:
		/// Owns the program; keeps up to capacity variants besides it (at least 1), dropping the one
		/// used longest ago when a new one is built.
		ProgramCache(std::unique_ptr<Program> program, int capacity);

		/// The program itself for an empty define text; otherwise its variant with that text added
		/// to its own defines, built on first use. Throws GL::Error when a variant does not build;
		/// null only when the cache holds no program.
		Program* getProgram(const std::string& defines = {});

		/// Variants currently kept (the program itself not counted).
		int size() const { return static_cast<int>(m_variants.size()); }
		int capacity() const { return m_capacity; }

	private:
		std::unique_ptr<Program> m_program;
		int m_capacity;
		/// Most recently used first.
		std::list<std::pair<std::string, std::unique_ptr<Program>>> m_variants;
	};
}
