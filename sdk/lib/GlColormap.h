// GlColormap.h - the host's colour-map presets: the numbers stored in options and the names users see.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Tervanix
{
	class GlColormap
	{
	public:
		/// Stored as plain integers in options and files: the numbers never change.
		enum class Preset : std::uint32_t
		{
			Grayscale = 0,
			Jet = 1,
			HotIron = 2,
			Rainbow = 3,
			Red = 4,
			Green = 5,
			Blue = 6,
			Viridis = 7,
			Inferno = 8,
			CoolWarm = 9,
		};

		static constexpr std::size_t numPresets = 10;

		/// The name shown to users ("Cool-warm divergent" for CoolWarm); empty for a number that is
		/// no preset.
		static constexpr std::string_view presetName(Preset preset)
		{
			const auto index = static_cast<std::uint32_t>(preset);
			return index < numPresets ? names()[index] : std::string_view();
		}

		/// The preset of that name, if any.
		static constexpr std::optional<Preset> presetFromName(std::string_view name)
		{
			for (std::uint32_t i = 0; i < numPresets; ++i)
				if (names()[i] == name)
					return static_cast<Preset>(i);
			return std::nullopt;
		}

	private:
		static constexpr std::array<std::string_view, numPresets> names()
		{
			return {"Grayscale", "Jet", "Hot iron", "Rainbow", "Red", "Green", "Blue", "Viridis", "Inferno", "Cool-warm divergent"};
		}
	};
}
