// GlColormap.h - the host's colour-map presets: the numbers stored in options, the names users see,
// and their colour ramps sampled at a chosen number of entries.
#pragma once

#include <Eigen/Core>

#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Tervanix
{
	template <typename T>
	class TypedImage;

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

		/// Option bits of the sampling constructor.
		enum Options : int
		{
			None = 0,
			Reversed = 1,	///< the ramp runs from its last colour to its first
		};

		/// The preset's ramp sampled at `entries` evenly spaced positions, the first at the ramp's
		/// start and the last at its end (a single entry takes the start). Presets with a
		/// 256-entry table give exactly the table's colours for 256 entries. Alpha is 1.
		GlColormap(Preset preset, int entries, int options = None);

		Preset preset() const { return m_preset; }
		int size() const { return static_cast<int>(m_colors.size()); }
		const std::vector<Eigen::Vector4f>& colors() const { return m_colors; }

		/// Writes the entries into an image of size() x 1 x 1 pixels with 4 float channels; false
		/// (and nothing written) when the image has another shape.
		bool download(TypedImage<float>& image) const;
		/// A new image holding the entries.
		std::unique_ptr<TypedImage<float>> image() const;

		/// The preset's colour at t in [0, 1] (clamped), linearly interpolated.
		static Eigen::Vector4f color(Preset preset, double t);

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
		Preset m_preset;
		std::vector<Eigen::Vector4f> m_colors;

		static constexpr std::array<std::string_view, numPresets> names()
		{
			return {"Grayscale", "Jet", "Hot iron", "Rainbow", "Red", "Green", "Blue", "Viridis", "Inferno", "Cool-warm divergent"};
		}
	};
}
