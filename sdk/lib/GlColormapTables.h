// GlColormapTables.h - the 256-entry RGB tables of the listed colour-map presets.
#pragma once

#include "sdk/lib/GlColormap.h"

namespace Tervanix::detail
{
	/// The table of a listed preset (Viridis, Inferno, CoolWarm), or null for the computed ones.
	const float (*colormapTable(GlColormap::Preset preset))[3];
}
