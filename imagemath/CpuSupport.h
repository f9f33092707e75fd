// CpuSupport.h - what the CPU evaluation of expressions shares: the element type of a pixel type,
// reading and writing values through shift and scale, and the reasons an evaluation refuses.
#pragma once

#include "sdk/lib/ImageDescriptor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace Tervanix::ImageMath::internal
{
	/// Calls f with a value of the element type of a pixel type (half float as float) and returns
	/// true; false for a pixel type the CPU evaluation does not serve.
	template <typename F>
	bool withElementType(int pixelType, F&& f)
	{
		switch (pixelType)
		{
		case ImageDescriptor::Byte: f(char{}); return true;
		case ImageDescriptor::UnsignedByte: f((unsigned char){}); return true;
		case ImageDescriptor::Short: f(short{}); return true;
		case ImageDescriptor::UnsignedShort: f((unsigned short){}); return true;
		case ImageDescriptor::Int: f(int{}); return true;
		case ImageDescriptor::UnsignedInt: f((unsigned int){}); return true;
		case ImageDescriptor::Float:
		case ImageDescriptor::HalfFloat: f(float{}); return true;
		case ImageDescriptor::Double: f(double{}); return true;
		default: return false;
		}
	}

	/// How a leaf turns stored elements into values: stored / scale - shift, or as they are.
	struct ValueMapping
	{
		bool identity = true;
		double shift = 0.0;
		double scale = 1.0;

		ValueMapping() = default;
		ValueMapping(const ImageDescriptor& d, bool ignoreShiftAndScale)
			: identity(ignoreShiftAndScale || (d.shift == 0.0 && d.scale == 1.0))
			, shift(d.shift)
			, scale(d.scale)
		{
		}
		double toValue(double stored) const { return identity ? stored : stored / scale - shift; }
		double toStored(double value) const { return identity ? value : (value + shift) * scale; }
	};

	/// The element a stored value becomes: integers round halves away from zero and clamp to the
	/// type's range, NaN gives 0; floats round to nearest, with overflow to infinity.
	template <typename T>
	T toElement(double v)
	{
		if constexpr (std::is_integral_v<T>)
		{
			constexpr double lo = static_cast<double>(std::numeric_limits<T>::lowest());
			constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
			// NaN writes 0; then clamp, so that the truncation below is defined. Selects, not
			// branches: the compiler turns them into conditional moves.
			v = v == v ? v : 0.0;
			v = v < lo ? lo : v;
			v = v > hi ? hi : v;
			// Halves go away from zero; v - i is exact, and i + 1 stays within the range.
			std::int64_t i = static_cast<std::int64_t>(v);
			const double fraction = v - static_cast<double>(i);
			i += fraction >= 0.5 ? 1 : 0;
			i -= fraction <= -0.5 ? 1 : 0;
			return static_cast<T>(i);
		}
		else if constexpr (std::is_same_v<T, float>)
		{
			// Doubles beyond the float range have no float value; the conversion would be undefined.
			if (std::abs(v) > static_cast<double>(std::numeric_limits<float>::max()) && std::isfinite(v))
				return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
			return static_cast<float>(v);
		}
		else
			return static_cast<T>(v);
	}

	/// The text of a pixel type code for messages ("0x1407").
	std::string pixelTypeText(int pixelType);
}
