// SystemMemory.h - how much memory the machine has and the process may map, for refusing work that
// cannot fit before any of it is allocated.
#pragma once

#include <string>

namespace Tervanix::SystemMemory
{
	/// The machine's physical memory in bytes; 0 when the system does not say. An allocation the
	/// system promises beyond it is not kept: the process ends when the pages are first written.
	double physicalBytes();

	/// The process's address-space limit (RLIMIT_AS) and what it maps now, in bytes. Under a limit
	/// every allocation past the room left fails, however much memory the machine has.
	struct AddressSpace
	{
		double limit = 0.0; ///< 0: no limit is set
		double used = 0.0;	///< 0 when the system does not say

		bool isLimited() const { return limit > 0.0; }
		double room() const { return limit > used ? limit - used : 0.0; }
	};
	AddressSpace addressSpace();

	/// The process's data limit (RLIMIT_DATA, ulimit -d) in bytes; 0 when none is set. Since Linux
	/// 4.7 it bounds every private writable mapping, a library's and a driver's too.
	double dataLimit();

	/// Bytes as a user reads them: "614 MB".
	std::string megabytes(double bytes);

	/// The limits set on this process's memory as a user sets them: "the address-space limit of
	/// 614 MB (ulimit -v 600000)", the data limit (RLIMIT_DATA, ulimit -d) likewise; empty when
	/// neither is set.
	std::string describeLimits();

	/// What a failed allocation tells a user: "memory ran out `during`: " and the limit it met, or
	/// the machine's memory without one, then what to do; `remedy` is offered besides raising a limit.
	std::string ranOut(const std::string& during, const std::string& remedy = {});
}
