// StateGuard.h - saves parts of the fixed GL state for a scope and restores them at its end.
#pragma once

namespace Tervanix::GL
{
	class StateGuard
	{
	public:
		/// Which parts are saved; combine the bits.
		enum SaveFlags : unsigned
		{
			Enables = 1,		   ///< enable flags (blending, smoothing, depth test...) and the blend function
			Viewport = 2,		   ///< viewport and depth range
			DepthBuffer = 4,	   ///< depth function and mask
			LinesAndPoints = 8,	   ///< line width, point size, current colour
			Textures = 16,		   ///< texture bindings and environment
			ProgramAndBuffers = 32,	 ///< the bound program, array buffer and client arrays
			All = 63,
		};

		explicit StateGuard(unsigned flags);
		StateGuard(const StateGuard&) = delete;
		StateGuard& operator=(const StateGuard&) = delete;
		~StateGuard();

	private:
		unsigned m_flags;
		int m_program = 0;
		int m_arrayBuffer = 0;
	};
}
