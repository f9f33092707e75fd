// ImageMathBench.cpp - per-channel maximum and an affine expression (a * A + b) on 512^3 volumes
// of 8-bit and float values: CPU with 1 and all threads, GPU (the current context's renderer),
// beside a plain std::max_element over the same bytes. One CSV line per case:
//   case,type,threads,seconds,GB/s
// GB/s counts the bytes read (and written, for the affine map). bench/imagemath_compare.py runs it
// beside numpy. Options: --size N (default 512), --huge (the maximum of a 1024 x 1024 x 2048
// 8-bit volume, 2 GiB, whose pixel count needs 64 bits).
#include "imagemath/ImageMath.h"
#include "sdk/gl/wrap/Context.h"
#include "sdk/gl/expr/ExpressionRuntime.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/VersionInfo.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

using namespace Tervanix;
using namespace Tervanix::ImageMath;
using internal::GpuMode;
using internal::ScopedGpuMode;

namespace
{
	double bestOf(int runs, const std::function<void()>& f)
	{
		double best = 1e30;
		for (int i = 0; i < runs; ++i)
		{
			const auto start = std::chrono::steady_clock::now();
			f();
			best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
		}
		return best;
	}

	void report(const char* name, const char* type, int threads, double seconds, double bytes)
	{
		std::printf("%s,%s,%d,%.6f,%.3f\n", name, type, threads, seconds, bytes / seconds / 1e9);
		std::fflush(stdout);
	}

	Array<SharedImage, void, false> leafOf(SharedImage& image)
	{
		return Array<SharedImage, void, false>(image, false, Nearest, ClampToEdge, Eigen::Vector4f::Zero());
	}

	template <typename T>
	void run(const char* type, std::int64_t n, bool gpu)
	{
		auto in = std::make_shared<TypedImage<T>>(Vector3i64(n, n, n), 1);
		auto out = std::make_shared<TypedImage<T>>(Vector3i64(n, n, n), 1);
		std::mt19937 rng(1);
		std::uniform_int_distribution<int> dist(0, 250);
		for (std::int64_t i = 0; i < in->numElements(); ++i)
			in->pointer()[i] = static_cast<T>(dist(rng));
		SharedImage source(in), target(out);
		const double bytes = static_cast<double>(in->numElements()) * sizeof(T);
		const int all = omp_get_num_procs();

		report("max_element", type, 1, bestOf(3, [&] { volatile T m = *std::max_element(in->pointer(), in->pointer() + in->numElements()); (void)m; }), bytes);

		ScopedGpuMode cpu(GpuMode::Never);
		for (int threads : {1, all})
		{
			omp_set_num_threads(threads);
			report("max", type, threads, bestOf(3, [&] { internal::ReductionWrapperTpl<ImgOps::max, Array<SharedImage, void, false>>(Selection(), leafOf(source)).eval(nullptr); }), bytes);
			report("affine", type, threads, bestOf(3, [&] {
				auto t = leafOf(target);
				t = Scalar<double>(1.5) * leafOf(source) + Scalar<double>(-20.0);
			}), 2 * bytes);
		}
		omp_set_num_threads(all);

		if (!gpu)
			return;
		// Data resident on the GPU; times include the dispatch and its completion, not transfers.
		ScopedGpuMode always(GpuMode::Always);
		source.syncGl();
		target.syncGl(false);
		report("max", (std::string(type) + "-gpu").c_str(), 0, bestOf(3, [&] { internal::ReductionWrapperTpl<ImgOps::max, Array<SharedImage, void, false>>(Selection(), leafOf(source)).eval(nullptr); }), bytes);
		report("affine", (std::string(type) + "-gpu").c_str(), 0, bestOf(3, [&] {
			auto t = leafOf(target);
			t = Scalar<double>(1.5) * leafOf(source) + Scalar<double>(-20.0);
			glFinish();
		}), 2 * bytes);
	}

	void huge()
	{
		// 2^31 voxels: more than a 32-bit count holds.
		auto volume = std::make_shared<TypedImage<unsigned char>>(Vector3i64(1024, 1024, 2048), 1);
		volume->pointer()[volume->numElements() - 1] = 200;
		volume->pointer()[12345] = 100;
		SharedImage image(volume);
		ScopedGpuMode cpu(GpuMode::Never);
		std::vector<Eigen::Vector4i> at;
		Eigen::VectorXd m;
		const double seconds = bestOf(1, [&] { m = internal::ReductionWrapperTpl<ImgOps::max, Array<SharedImage, void, false>>(Selection(), leafOf(image)).eval(nullptr); });
		report("max-1024x1024x2048", "u8", omp_get_max_threads(), seconds, static_cast<double>(volume->numElements()));
		internal::ReductionWrapperTpl<ImgOps::max, Array<SharedImage, void, false>>(Selection(), leafOf(image)).eval(&at);
		std::printf("# huge volume: maximum %g at (%d, %d, %d) (expected 200 at (1023, 1023, 2047))\n", m[0], at[0].x(), at[0].y(), at[0].z());
	}
}

int main(int argc, char** argv)
{
	std::int64_t n = 512;
	bool wantsHuge = false;
	for (int i = 1; i < argc; ++i)
	{
		if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
			n = std::atoll(argv[++i]);
		else if (!std::strcmp(argv[i], "--huge"))
			wantsHuge = true;
	}
	std::string reason;
	const bool gpu = GL::Context::makeSharedCurrent(&reason);
	const GL::VersionInfo info = GL::versionInfo();
	std::printf("# size %lld^3, %d processors; GPU: %s\n", static_cast<long long>(n), omp_get_num_procs(), gpu ? info.renderer.c_str() : reason.c_str());
	std::printf("case,type,threads,seconds,GBps\n");
	run<unsigned char>("u8", n, gpu);
	run<float>("float", n, gpu);
	if (wantsHuge)
		huge();
	return 0;
}
