// ReductionWrapper.cpp - the per-channel maximum on the CPU.
#include "imagemath/ReductionWrapper.h"

#include "frame/PluginLog.h"

#include <omp.h>

#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

namespace Tervanix::ImageMath::internal
{
	// Per channel, a candidate replaces the best only when its component 3 is strictly larger: a
	// tie keeps the earlier position and a NaN value never wins. Channels beyond the shorter
	// vector are left alone.
	void vec4argmax(std::vector<Eigen::Vector4d>& best, const std::vector<Eigen::Vector4d>& candidates)
	{
		for (std::size_t c = 0; c < best.size() && c < candidates.size(); ++c)
			if (candidates[c][3] > best[c][3])
				best[c] = candidates[c];
	}

	// False with no leaf or when the GPU reduction declines, which sends the caller to the CPU
	// path.
	bool ReductionWrapperGl::reduceGl(Eigen::VectorXd& result, std::vector<Eigen::Vector4i>* argmax) const
	{
		return m_leaf && reduceMaxGl(*m_leaf, m_strategy, result, argmax);
	}

	namespace
	{
		// The largest of n contiguous elements, or top when larger. NaN never replaces the running
		// maximum, so no lane ever holds one and combining the lanes by max is exact. Cloned for
		// the vector units the processor has (chosen at load time).
#define TVX_MAX_RUN(T)                                                                              \
	__attribute__((target_clones("avx512f", "avx2", "default"))) T maxRun(const T* p, std::int64_t n, T top) \
	{                                                                                               \
		_Pragma("omp simd reduction(max : top)") for (std::int64_t j = 0; j < n; ++j) top = p[j] > top ? p[j] : top; \
		return top;                                                                                 \
	}
		// One instance per element type that withElementType can hand out.
		TVX_MAX_RUN(char)
		TVX_MAX_RUN(unsigned char)
		TVX_MAX_RUN(short)
		TVX_MAX_RUN(unsigned short)
		TVX_MAX_RUN(int)
		TVX_MAX_RUN(unsigned int)
		TVX_MAX_RUN(float)
		TVX_MAX_RUN(double)
#undef TVX_MAX_RUN

		/// Merges a thread's maximum into the shared one without a lock.
		void mergeMax(std::atomic<std::uint64_t>& shared, double local)
		{
			// Compare-and-swap on the bit pattern: a failed compare_exchange_weak reloads seen,
			// and the loop recomputes the maximum against the newer value.
			std::uint64_t seen = shared.load(std::memory_order_relaxed);
			for (;;)
			{
				const double current = std::bit_cast<double>(seen);
				const double merged = current > local ? current : local;
				// When the merged maximum already has the stored bits, nothing is written; a
				// thread with no elements passes minus infinity, which never beats the -DBL_MAX
				// seed.
				if (std::bit_cast<std::uint64_t>(merged) == seen || shared.compare_exchange_weak(seen, std::bit_cast<std::uint64_t>(merged)))
					return;
			}
		}
	}

	template <typename T>
	Eigen::VectorXd maxOnCpu(const Array<TypedImage<T>, T, false>& leaf, std::vector<Eigen::Vector4i>* argmax)
	{
		// An empty vector is returned when the leaf has no CPU image.
		const TypedImage<T>* image = leaf.image();
		if (!image)
		{
			logLazy(Log::Error, "", [] { return "Image maximum not computed: the image has no CPU memory of its pixel type"; });
			return Eigen::VectorXd();
		}
		const std::int64_t w = image->width(), h = image->height();
		const int channels = image->channels();
		// Channels are interleaved: channel c of pixel i is element i * channels + c.
		const std::int64_t n = image->descriptor().numPixels();
		const T* data = image->pointer();
		const ValueMapping mapping = leaf.mapping();
		// A channel holding only NaN keeps -DBL_MAX as its result.
		Eigen::VectorXd result = Eigen::VectorXd::Constant(channels, -DBL_MAX);

		if (!argmax)
		{
			for (int c = 0; c < channels; ++c)
			{
				// One parallel region per channel, each merging into its own atomic seeded with
				// -DBL_MAX.
				std::atomic<std::uint64_t> shared(std::bit_cast<std::uint64_t>(result[c]));
#pragma omp parallel
				{
					const std::int64_t threads = omp_get_num_threads();
					const std::int64_t t = omp_get_thread_num();
					// Static split, the first r threads taking one more pixel: n = 10 over 4
					// threads gives [0,3), [3,6), [6,8), [8,10).
					const std::int64_t q = n / threads, r = n % threads;
					const std::int64_t begin = t < r ? t * (q + 1) : t * q + r;
					const std::int64_t end = begin + (t < r ? q + 1 : q);
					double local = -std::numeric_limits<double>::infinity();
					const T* p = data + c;
					// Zero or negative scale does not keep the order, so those mappings convert
					// every element first.
					if (mapping.identity || mapping.scale > 0.0)
					{
						// The value map is increasing, so the largest stored element gives the
						// largest value; the element type's own comparison vectorises.
						std::int64_t i = begin;
						// The running maximum must start from a number; for integer types the test
						// is always true and nothing is skipped.
						while (i < end && !(p[i * channels] == p[i * channels]))
							++i;	// leading NaNs
						if (i < end)
						{
							T top = p[i * channels];
							// With one channel the elements are contiguous, which maxRun needs.
							if (channels == 1)
								top = maxRun(p + i, end - i, top);
							else
								for (; i < end; ++i)
									top = p[i * channels] > top ? p[i * channels] : top;
							// Only the thread's single winner goes through the value mapping.
							local = mapping.toValue(static_cast<double>(top));
						}
					}
					else
						for (std::int64_t i = begin; i < end; ++i)
						{
							// A NaN value fails v > local and is dropped.
							const double v = mapping.toValue(static_cast<double>(p[i * channels]));
							local = v > local ? v : local;
						}
					mergeMax(shared, local);
				}
				result[c] = std::bit_cast<double>(shared.load());
			}
			return result;
		}

		// The argmax path runs serially; seeding all four components with -DBL_MAX leaves x
		// negative until some value beats the seed.
		std::vector<Eigen::Vector4d> best(static_cast<std::size_t>(channels), Eigen::Vector4d::Constant(-DBL_MAX));
		std::vector<Eigen::Vector4d> candidates(static_cast<std::size_t>(channels));
		for (std::int64_t p = 0; p < n; ++p)
		{
			// Pixel index to coordinates: with w = 4 and h = 3, pixel 17 gives x = 1, y = 1, z =
			// 1.
			const double x = static_cast<double>(p % w), y = static_cast<double>((p / w) % h), z = static_cast<double>(p / (w * h));
			for (int c = 0; c < channels; ++c)
				candidates[static_cast<std::size_t>(c)] = Eigen::Vector4d(x, y, z, mapping.toValue(static_cast<double>(data[p * channels + c])));
			vec4argmax(best, candidates);
		}
		// One entry per channel is appended after whatever argmax already holds; the fourth
		// component is always 0.
		argmax->reserve(argmax->size() + static_cast<std::size_t>(channels));
		for (int c = 0; c < channels; ++c)
		{
			const Eigen::Vector4d& b = best[static_cast<std::size_t>(c)];
			result[c] = b[3];
			// A channel without a value above the lowest double has no voxel: (-1, -1, -1) instead of
			// converting -DBL_MAX to int.
			if (b[0] < 0.0)
				argmax->emplace_back(-1, -1, -1, 0);
			else
				argmax->emplace_back(static_cast<int>(b[0]), static_cast<int>(b[1]), static_cast<int>(b[2]), 0);
		}
		return result;
	}

	// GPU first; otherwise the element type comes from the first leaf getVoidArrays finds, else
	// from the shared image's descriptor, and the maximum is computed on a typed CPU copy.
	template <>
	Eigen::VectorXd ReductionWrapperTpl<ImgOps::max, Array<SharedImage, void, false>>::evalImplSharedImage(std::vector<Eigen::Vector4i>* argmax) const
	{
		Eigen::VectorXd result;
		if (reduceGl(result, argmax))
			return result;
		int pixelType = m_operand.image().descriptor().pixelType;
		if (const std::vector<const ImageLeafGl*> leaves = getVoidArrays(m_operand); !leaves.empty())
			pixelType = leaves.front()->exprInterface().imgDesc().pixelType;
		Eigen::VectorXd out;
		const bool served = withElementType(pixelType, [&](auto element) {
			using T = decltype(element);
			auto cpuLeaf = m_operand.template convertToMemImgExpr<T>();
			if (!cpuLeaf.image())
			{
				logFormat(Log::Error, "", "Image maximum not computed: the image has no CPU memory of pixel type {}", pixelTypeText(pixelType));
				return;
			}
			// The typed wrapper is built with a default Selection over the CPU leaf.
			ReductionWrapperTpl<ImgOps::max, Array<TypedImage<T>, T, false>> typed(Selection(), cpuLeaf, ImgOps::max());
			out = typed.evalImplTypedImage(argmax);
		});
		// A pixel type withElementType does not serve gives an empty vector without a message.
		if (!served)
			return Eigen::VectorXd();
		return out;
	}

	template class ReductionWrapperTpl<ImgOps::max, Array<SharedImage, void, false>>;

// maxOnCpu instances for the same eight element types as maxRun.
#define TVX_MAX_ON_CPU(T) template Eigen::VectorXd maxOnCpu<T>(const Array<TypedImage<T>, T, false>&, std::vector<Eigen::Vector4i>*);
	TVX_MAX_ON_CPU(char)
	TVX_MAX_ON_CPU(unsigned char)
	TVX_MAX_ON_CPU(short)
	TVX_MAX_ON_CPU(unsigned short)
	TVX_MAX_ON_CPU(int)
	TVX_MAX_ON_CPU(unsigned int)
	TVX_MAX_ON_CPU(float)
	TVX_MAX_ON_CPU(double)
#undef TVX_MAX_ON_CPU
}
