// HeldSignals.h - the program's end on a signal: temporary files go first, and a step that must not
// be cut in two (outputs replaced together) holds the end off until it is done.
#pragma once

#include <vector>

namespace Tervanix::Host
{
	/// While one lives, a signal sent to end the program (SIGINT, SIGTERM, SIGHUP, ...) is held;
	/// when it goes, a held signal ends the program as it would have. Faults (SIGSEGV and the
	/// like) are never held. One at a time, on the main thread.
	class HeldSignals
	{
	public:
		HeldSignals();
		~HeldSignals();
		HeldSignals(const HeldSignals&) = delete;
		HeldSignals& operator=(const HeldSignals&) = delete;

		/// The handler of every signal that ends the program: a save cut short leaves its target as
		/// it was; this takes its temporary file away too, with the private folders and their
		/// files, then ends the process as the signal would have (with a core dump where that is
		/// the signal's way), unless the signal is held.
		static void onSignal(int number);
		/// True for a fault (SIGSEGV and the like, SIGABRT too): it returns to the instruction that
		/// raised it, so it is never held.
		static bool isFault(int number);
		/// Every signal that can be caught and whose default action ends the program.
		static std::vector<int> endingSignals();
	};
}
