// Evaluate.h - assignment of an expression to an image: the GPU runtime first, else the tree
// rebuilt over CPU images and evaluated slice-parallel with OpenMP.
#pragma once

#include "imagemath/Array.h"
#include "frame/PluginLog.h"

#include <omp.h>

namespace Tervanix::ImageMath::internal
{
	/// Slices [begin, end) of thread t out of n for S slices, split statically: the first S mod n
	/// threads take one slice more.
	inline void sliceRange(std::int64_t slices, int n, int t, std::int64_t& begin, std::int64_t& end)
	{
		const std::int64_t q = slices / n;
		const std::int64_t r = slices % n;
		begin = t < r ? t * (q + 1) : t * q + r;
		end = begin + (t < r ? q + 1 : q);
	}

	template <typename T, typename E>
	void evaluateElementwise(Array<TypedImage<T>, T, false>& target, const E& expr);

	/// An expression that reads one 8-bit image pointwise has at most 256 results per channel:
	/// they are computed once, by the ordinary evaluation over a ramp of every byte value, and
	/// the image is mapped through that table. Same values as evaluating each element; a
	/// memory-bound pass instead of a compute-bound one.
	template <typename T, typename E>
	bool evaluateThroughTable(Array<TypedImage<T>, T, false>& target, const E& expr)
	{
		TypedImage<T>* image = target.image();
		auto tryType = [&](auto byte) -> bool {
			using S = decltype(byte);
			const TypedImage<S>* source = nullptr;
			if (!expr.singleSource(source) || !source || source == reinterpret_cast<const void*>(image) || source->channels() != image->channels())
				return false;
			const int channels = image->channels();
			TypedImage<S> ramp(ImageDescriptor(PixelTypeOf<S>::value, 256, 1, 1, channels));
			ramp.setShiftAndScale(source->descriptor().shift, source->descriptor().scale);
			for (int v = 0; v < 256; ++v)
				for (int c = 0; c < channels; ++c)
					ramp.at(v, 0, 0, c) = static_cast<S>(static_cast<std::uint8_t>(v));
			TypedImage<T> table(ImageDescriptor(PixelTypeOf<T>::value, 256, 1, 1, channels));
			table.setShiftAndScale(image->descriptor().shift, image->descriptor().scale);
			Array<TypedImage<T>, T, false> tableLeaf(&table, target.ignoreShiftAndScale(), target.magFilter(), target.wrap(), target.border());
			evaluateElementwise(tableLeaf, expr.rebound(source, &ramp));
			const T* lookup = table.pointer();
			const S* in = source->pointer();
			T* out = image->pointer();
			const std::int64_t n = image->numElements();
			if (channels == 1)
			{
#pragma omp parallel for schedule(static) if (n > (1 << 20))
				for (std::int64_t i = 0; i < n; ++i)
					out[i] = lookup[static_cast<std::uint8_t>(in[i])];
			}
			else
			{
#pragma omp parallel for schedule(static) if (n > (1 << 20))
				for (std::int64_t i = 0; i < n; ++i)
					out[i] = lookup[static_cast<std::int64_t>(static_cast<std::uint8_t>(in[i])) * channels + i % channels];
			}
			return true;
		};
		return tryType((unsigned char){}) || tryType(char{});
	}

	template <typename T, typename E>
	void evaluateOnCpu(Array<TypedImage<T>, T, false>& target, const E& expr)
	{
		TypedImage<T>* image = target.image();
		if constexpr (E::kPointwise)
		{
			std::string why;
			// Worth it once the image is much larger than the table.
			if (image && image->numElements() > 4096 && expr.cpuCheck(image->dimensions(), image->channels(), why) && evaluateThroughTable(target, expr))
				return;
		}
		evaluateElementwise(target, expr);
	}

	template <typename T, typename E>
	void evaluateElementwise(Array<TypedImage<T>, T, false>& target, const E& expr)
	{
		TypedImage<T>* image = target.image();
		if (!image)
		{
			logLazy(Log::Error, "", [] { return "Image expression not evaluated: the target has no CPU memory of the expected element type"; });
			return;
		}
		const std::int64_t w = image->width(), h = image->height(), s = image->slices();
		const int channels = image->channels();
		if (w < 1 || h < 1 || s < 1 || channels < 1)
			return;
		std::string why;
		if (!expr.cpuCheck(image->dimensions(), channels, why))
		{
			logFormat(Log::Error, "", "Image expression not evaluated: {}", why);
			return;
		}
		T* out = image->pointer();
		const ValueMapping mapping = target.mapping();
		// Only volumes of more than 8 slices are split, and never over more threads than the
		// expression's broadcast caches have entries.
		const int threads = s > 8 ? std::max(1, std::min(omp_get_max_threads(), expr.cpuMaxThreads())) : 1;
#pragma omp parallel num_threads(threads)
		{
			const int n = omp_get_num_threads();
			const int t = omp_get_thread_num();
			std::int64_t begin = 0, end = 0;
			sliceRange(s, n, t, begin, end);
			// A private copy: stores through a byte pointer may alias anything reachable, which
			// would make the compiler reload the expression's fields for every element.
			const E local = expr;
			for (std::int64_t z = begin; z < end; ++z)
				for (std::int64_t y = 0; y < h; ++y)
				{
					const std::int64_t row = (z * h + y) * w;
					for (std::int64_t x = 0; x < w; ++x)
					{
						const std::int64_t pixel = row + x;
						T* element = out + pixel * channels;
						if (mapping.identity)
							for (int c = 0; c < channels; ++c)
								element[c] = toElement<T>(local.cpuAt(pixel, c, t));
						else
							for (int c = 0; c < channels; ++c)
								element[c] = toElement<T>(mapping.toStored(local.cpuAt(pixel, c, t)));
					}
				}
		}
	}

	template <typename Leaf, typename E>
	void assignToSharedImage(Leaf& target, const E& expr)
	{
		if (target.assignGl(expr))
			return;
		SharedImage& image = target.image();
		const std::shared_ptr<MemImage> mem = image.sharedMem();
		if (!mem)
			return;	// no CPU memory: nothing written, nothing marked
		const int pixelType = mem->pixelType();
		const bool served = withElementType(pixelType, [&](auto element) {
			using T = decltype(element);
			auto cpuTarget = target.template toCpu<T>();
			auto cpuExpr = expr.template toCpu<T>();
			if (!cpuTarget.image())
			{
				logFormat(Log::Error, "", "Image expression not evaluated: the target's CPU memory does not hold pixel type {}", pixelTypeText(target.fixedPixelTypeOfLeaf()));
				return;
			}
			cpuTarget = cpuExpr;
		});
		if (!served)
			logFormat(Log::Error, "", "Image expression not evaluated: target pixel type {} is not served", pixelTypeText(pixelType));
		image.setDirtyMem();
	}
}
