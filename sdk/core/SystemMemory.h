// SystemMemory.h - how much memory the machine has, for refusing work that cannot fit before any of
// it is allocated.
#pragma once

namespace Tervanix::SystemMemory
{
	/// The machine's physical memory in bytes; 0 when the system does not say. An allocation the
	/// system promises beyond it is not kept: the process ends when the pages are first written.
	double physicalBytes();
}
