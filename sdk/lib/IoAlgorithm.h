// IoAlgorithm.h - an algorithm that loads data from or saves data to a location.
#pragma once

#include "sdk/lib/Algorithm.h"

#include <string>
#include <vector>

namespace Tervanix
{
	class IoAlgorithm : public Algorithm
	{
	public:
		enum Mode : int
		{
			Load = 0,
			Save = 1,
		};

		Mode mode() const { return m_mode; }
		void setMode(Mode mode) { m_mode = mode; }
		const std::string& location() const { return m_location; }
		void setLocation(const std::string& location) { m_location = location; }

		/// Applies the host's global I/O settings; the stand-in counts the calls for tests.
		virtual void configureFromGlobalSettings() { ++m_globalSettingsApplied; }
		int globalSettingsApplied() const { return m_globalSettingsApplied; }

		/// File extensions (without the dot) this algorithm reads and writes.
		virtual std::vector<std::string> supportedFileExtensions() const { return {}; }

	protected:
		Mode m_mode = Load;
		std::string m_location;

	private:
		int m_globalSettingsApplied = 0;
	};
}
