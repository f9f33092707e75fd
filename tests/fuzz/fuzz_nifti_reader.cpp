// fuzz_nifti_reader.cpp - feeds arbitrary bytes to the NIfTI reader through a file: bit 0 of the
// first byte names it .nii.gz instead of .nii, bit 1 gzips the rest first. Every image it accepts
// must hold the pixels its descriptor promises. Headers declaring any size are fed in: the reader
// allocates no more than a file can hold (its size, or about what its stream decompresses to).
#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/SharedImageSet.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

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
