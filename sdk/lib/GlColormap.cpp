// GlColormap.cpp - colour ramps: listed tables for the perceptual presets, piecewise-linear
// ramps for the classic ones.
#include "sdk/lib/GlColormap.h"

#include "sdk/lib/GlColormapTables.h"
#include "sdk/lib/TypedImage.h"

#include <algorithm>
#include <cmath>

namespace Tervanix
{
	namespace
	{
		struct Knot
		{
			double t;
			double value;
		};

		// Linear interpolation between knots sorted by t; before the first knot it gives the first
		// value, after the last knot the last value. Example: Jet's red at t = 0.5 lies between
		// (0.35, 0) and (0.66, 1), giving 0.15 / 0.31, about 0.48.
		double piecewise(std::initializer_list<Knot> knots, double t)
		{
			const Knot* prev = knots.begin();
			for (const Knot* k = knots.begin(); k != knots.end(); ++k)
			{
				if (t <= k->t)
				{
					// At or before the first knot the first value is returned; the equal-t test
					// keeps the division below from dividing by zero.
					if (k == prev || k->t == prev->t)
						return k->value;
					return prev->value + (k->value - prev->value) * (t - prev->t) / (k->t - prev->t);
				}
				prev = k;
			}
			return prev->value;
		}

		double clamp01(double x)
		{
			return std::clamp(x, 0.0, 1.0);
		}

		Eigen::Vector4f rgb(double r, double g, double b)
		{
			return Eigen::Vector4f(float(r), float(g), float(b), 1.0f);
		}
	}

	GlColormap::GlColormap(Preset preset, int entries, int options)
		: m_preset(preset)
	{
		const int n = std::max(entries, 0);
		m_colors.reserve(n);
		for (int i = 0; i < n; ++i)
		{
			// Evenly spaced from 0 to 1 inclusive: 5 entries give t = 0, 0.25, 0.5, 0.75, 1. One
			// entry takes t = 0, and entries of 0 or less leave the map empty.
			double t = n > 1 ? double(i) / (n - 1) : 0.0;
			if (options & Reversed)
				t = 1.0 - t;
			m_colors.push_back(color(preset, t));
		}
	}

	std::unique_ptr<TypedImage<float>> GlColormap::image() const
	{
		auto result = std::make_unique<TypedImage<float>>(ImageDescriptor(ImageDescriptor::Float, size(), 1, 1, 4));
		download(*result);
		return result;
	}

	bool GlColormap::download(TypedImage<float>& image) const
	{
		const auto& d = image.descriptor();
		// Only this shape has exactly 4 * size() floats, the number the loop below writes.
		if (d.width != size() || d.height != 1 || d.slices != 1 || d.channels != 4)
			return false;
		float* out = image.pointer();
		for (const Eigen::Vector4f& c : m_colors)
			for (int k = 0; k < 4; ++k)
				*out++ = c[k];
		return true;
	}

	Eigen::Vector4f GlColormap::color(Preset preset, double t)
	{
		// NaN is mapped to 0 before clamping because std::clamp would pass NaN through.
		t = clamp01(std::isnan(t) ? 0.0 : t);
		const float(*table)[3] = detail::colormapTable(preset);
		if (table)
		{
			const double x = t * 255.0;
			// Capping the index at 254 keeps i + 1 inside the table: t = 1 gives x = 255, i = 254,
			// f = 1, which is exactly the last entry.
			const int i = std::min(static_cast<int>(x), 254);
			const double f = x - i;
			return rgb(table[i][0] + f * (table[i + 1][0] - table[i][0]), table[i][1] + f * (table[i + 1][1] - table[i][1]), table[i][2] + f * (table[i + 1][2] - table[i][2]));
		}
		switch (preset)
		{
		case Preset::Jet:
			return rgb(piecewise({{0, 0}, {0.35, 0}, {0.66, 1}, {0.89, 1}, {1, 0.5}}, t), piecewise({{0, 0}, {0.125, 0}, {0.375, 1}, {0.64, 1}, {0.91, 0}, {1, 0}}, t), piecewise({{0, 0.5}, {0.11, 1}, {0.34, 1}, {0.65, 0}, {1, 0}}, t));
		case Preset::HotIron:
			// Red rises over [0, 0.375], green over [0.375, 0.75] and blue over [0.75, 1], and
			// each reaches 1 at the end of its band.
			return rgb(clamp01(t * 8.0 / 3.0), clamp01(t * 8.0 / 3.0 - 1.0), clamp01(4.0 * t - 3.0));
		case Preset::Rainbow:
		{
			// Hue from blue (240 degrees) down to red, full saturation and value.
			const double h = (1.0 - t) * 4.0;
			const double x = 1.0 - std::abs(std::fmod(h, 2.0) - 1.0);
			// t = 0.5 gives h = 2 and x = 0, so it falls to the third branch: pure green.
			if (h < 1.0)
				return rgb(1, x, 0);
			if (h < 2.0)
				return rgb(x, 1, 0);
			if (h < 3.0)
				return rgb(0, 1, x);
			return rgb(0, x, 1);
		}
		case Preset::Red:
			return rgb(t, 0, 0);
		case Preset::Green:
			return rgb(0, t, 0);
		case Preset::Blue:
			return rgb(0, 0, t);
		case Preset::Grayscale:
		default:
			return rgb(t, t, t);
		}
	}
}
