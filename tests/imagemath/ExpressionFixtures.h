// ExpressionFixtures.h - images with known values for the expression tests.
#pragma once

#include "imagemath/ImageMath.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace Tervanix::Testing
{
	/// A SharedImage of element type T filled by f(x, y, z, c).
	template <typename T, typename F>
	std::shared_ptr<SharedImage> makeImage(std::int64_t w, std::int64_t h, std::int64_t s, int channels, F&& f)
	{
		auto mem = std::make_shared<TypedImage<T>>(Vector3i64(w, h, s), channels);
		for (std::int64_t z = 0; z < s; ++z)
			for (std::int64_t y = 0; y < h; ++y)
				for (std::int64_t x = 0; x < w; ++x)
					for (int c = 0; c < channels; ++c)
						mem->at(x, y, z, c) = static_cast<T>(f(x, y, z, c));
		return std::make_shared<SharedImage>(mem);
	}

	/// Random values of type T in [lo, hi].
	template <typename T>
	std::shared_ptr<SharedImage> randomImage(std::int64_t w, std::int64_t h, std::int64_t s, int channels, double lo, double hi, unsigned seed)
	{
		std::mt19937 rng(seed);
		std::uniform_real_distribution<double> dist(lo, hi);
		return makeImage<T>(w, h, s, channels, [&](auto, auto, auto, int) { return dist(rng); });
	}

	/// The CPU elements of an image (downloaded first when the GPU copy is newer).
	template <typename T>
	std::vector<T> elements(const SharedImage& image)
	{
		const auto* typed = image.typedMem<T>();
		if (!typed)
			return {};
		return std::vector<T>(typed->pointer(), typed->pointer() + typed->numElements());
	}

	inline constexpr bool kIgnore = false;
	inline const Eigen::Vector4f kBorder = Eigen::Vector4f::Zero();

	/// The leaf every caller builds: values through shift and scale, nearest, clamped, no border.
	template <typename T = void>
	ImageMath::Array<SharedImage, T, false> leaf(SharedImage& image)
	{
		return ImageMath::Array<SharedImage, T, false>(image, false, ImageMath::Nearest, ImageMath::ClampToEdge, kBorder);
	}
}
