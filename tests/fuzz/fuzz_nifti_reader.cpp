// fuzz_nifti_reader.cpp - feeds arbitrary bytes to the NIfTI reader through a file: bit 0 of the
// first byte names it .nii.gz instead of .nii, bit 1 gzips the rest first. Every image it accepts
// must hold the pixels its descriptor promises.
#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/SharedImageSet.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace
{
	/// The image a header declares, in bytes, read in either byte order (the larger): inputs that
	/// declare more than the fuzzer's memory limit are skipped, as the reader allocates what fits
	/// in the machine.
	double declaredBytes(const std::string& path)
	{
		gzFile in = gzopen(path.c_str(), "rb");
		if (!in)
			return 0.0;
		unsigned char header[348] = {};
		const int n = gzread(in, header, sizeof header);
		gzclose(in);
		if (n < static_cast<int>(sizeof header))
			return 0.0;
		double largest = 0.0;
		for (const bool swapped : {false, true})
		{
			const auto s16 = [&](int at) {
				const unsigned a = header[at], b = header[at + 1];
				return static_cast<std::int16_t>(swapped ? (a << 8) | b : (b << 8) | a);
			};
			const int dims = s16(40);
			double bytes = std::max(1.0, s16(72) / 8.0);
			for (int d = 1; d <= 7 && d <= dims; ++d)
				bytes *= std::max<int>(1, s16(40 + 2 * d));
			largest = std::max(largest, bytes);
		}
		return largest;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size == 0)
		return 0;
	const std::string path = "/tmp/fuzz-nifti-" + std::to_string(::getpid()) + (data[0] & 1 ? ".nii.gz" : ".nii");
	std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
	if (data[0] & 2)
	{
		uLongf length = compressBound(static_cast<uLong>(bytes.size())) + 32;
		std::string packed(length, '\0');
		z_stream z{};
		deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
		z.next_in = reinterpret_cast<Bytef*>(bytes.data());
		z.avail_in = static_cast<uInt>(bytes.size());
		z.next_out = reinterpret_cast<Bytef*>(packed.data());
		z.avail_out = static_cast<uInt>(packed.size());
		deflate(&z, Z_FINISH);
		packed.resize(z.total_out);
		deflateEnd(&z);
		bytes = packed;
	}
	if (FILE* out = std::fopen(path.c_str(), "wb"))
	{
		std::fwrite(bytes.data(), 1, bytes.size(), out);
		std::fclose(out);
	}
	if (declaredBytes(path) > 64.0 * 1024 * 1024)
	{
		std::remove(path.c_str());
		return 0;
	}
	std::string error;
	const auto set = Tervanix::NiftiIo::load(path, &error);
	std::remove(path.c_str());
	if (!set)
	{
		if (error.empty())
			std::abort();
		return 0;
	}
	for (int i = 0; i < set->size(); ++i)
	{
		const Tervanix::SharedImage* image = set->get(i);
		if (!image || !image->mem() || image->mem()->descriptor().byteSize() != set->get(0)->descriptor().byteSize())
			std::abort();
		// Every byte is read: the sanitizer sees a pixel buffer shorter than promised.
		const auto* pixels = static_cast<const unsigned char*>(image->mem()->data());
		unsigned sum = 0;
		for (std::int64_t b = 0; b < image->mem()->descriptor().byteSize(); ++b)
			sum += pixels[b];
		if (sum == 0xFFFFFFFFu)
			std::fputc(0, stderr);
	}
	return 0;
}
