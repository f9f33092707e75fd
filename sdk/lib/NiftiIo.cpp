// NiftiIo.cpp - NIfTI-1 files read and written through zlib with the niftiio library's header
// conversions; placement between the file's voxel-to-world affine and the host's centred image frame.
#include "sdk/lib/NiftiIo.h"

#include "sdk/core/AtomicFile.h"
#include "sdk/core/Log.h"
#include "sdk/core/SystemMemory.h"
#include "sdk/lib/SharedImageSet.h"

#include <nifti1_io.h>
#include <zlib.h>

#include <Eigen/LU>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>


namespace Tervanix::NiftiIo
{
	namespace
	{
		struct NiftiDeleter
		{
			void operator()(nifti_image* image) const { nifti_image_free(image); }
		};
		using NiftiPointer = std::unique_ptr<nifti_image, NiftiDeleter>;

		bool fail(std::string* error, const std::string& text)
		{
			if (error)
				*error = text;
			return false;
		}

		int pixelTypeOf(int datatype)
		{
			switch (datatype)
			{
			case DT_INT8: return ImageDescriptor::Byte;
			case DT_UINT8: return ImageDescriptor::UnsignedByte;
			case DT_INT16: return ImageDescriptor::Short;
			case DT_UINT16: return ImageDescriptor::UnsignedShort;
			case DT_INT32: return ImageDescriptor::Int;
			case DT_UINT32: return ImageDescriptor::UnsignedInt;
			case DT_FLOAT32: return ImageDescriptor::Float;
			case DT_FLOAT64: return ImageDescriptor::Double;
			default: return ImageDescriptor::Unknown;
			}
		}

		int datatypeOf(int pixelType)
		{
			switch (pixelType)
			{
			case ImageDescriptor::Byte: return DT_INT8;
			case ImageDescriptor::UnsignedByte: return DT_UINT8;
			case ImageDescriptor::Short: return DT_INT16;
			case ImageDescriptor::UnsignedShort: return DT_UINT16;
			case ImageDescriptor::Int: return DT_INT32;
			case ImageDescriptor::UnsignedInt: return DT_UINT32;
			case ImageDescriptor::Float: return DT_FLOAT32;
			case ImageDescriptor::Double: return DT_FLOAT64;
			default: return DT_UNKNOWN;
			}
		}

		Eigen::Matrix4d toEigen(const mat44& m)
		{
			Eigen::Matrix4d e;
			for (int r = 0; r < 4; ++r)
				for (int c = 0; c < 4; ++c)
					e(r, c) = m.m[r][c];
			return e;
		}

		mat44 toMat44(const Eigen::Matrix4d& e)
		{
			mat44 m;
			for (int r = 0; r < 4; ++r)
				for (int c = 0; c < 4; ++c)
					m.m[r][c] = static_cast<float>(e(r, c));
			return m;
		}

		/// Where the file puts its voxels and how far apart they lie.
		struct Placement
		{
			Eigen::Matrix4d affine;	 ///< voxel indices to world millimetres
			Eigen::Vector3d spacing; ///< the lengths of the affine's columns
			const char* source;		 ///< "sform", "qform", or null for the pixdim alone
		};

		/// The voxel-to-world affine of the file, chosen as other readers choose it (sform, else
		/// qform, else pixdim centred with x reversed), and the spacing that affine implies: the
		/// image is measured where it is placed, whatever pixdim says.
		Placement placementOf(const nifti_image& nim, const Vector3i64& dims)
		{
			Eigen::Vector3d pixdim;
			for (int a = 0; a < 3; ++a)
			{
				const double s = std::abs(static_cast<double>(nim.pixdim[a + 1]));
				pixdim[a] = std::isfinite(s) && s > 0.0 ? s : 1.0;
			}
			Placement p{Eigen::Matrix4d::Identity(), pixdim, nullptr};
			if (nim.sform_code > 0)
			{
				p.affine = toEigen(nim.sto_xyz);
				p.source = "sform";
			}
			else if (nim.qform_code > 0)
			{
				// The library takes a negative pixdim as 1 here; its magnitude is what the writer
				// meant, as other readers take it.
				p.affine = toEigen(nifti_quatern_to_mat44(nim.quatern_b, nim.quatern_c, nim.quatern_d, nim.qoffset_x, nim.qoffset_y, nim.qoffset_z, static_cast<float>(pixdim.x()),
														  static_cast<float>(pixdim.y()), static_cast<float>(pixdim.z()), nim.qfac));
				p.source = "qform";
			}
			else
			{
				const Eigen::Vector3d centre = (dims.cast<double>() - Eigen::Vector3d::Ones()) * 0.5;
				p.affine(0, 0) = -pixdim.x();
				p.affine(1, 1) = pixdim.y();
				p.affine(2, 2) = pixdim.z();
				p.affine(0, 3) = pixdim.x() * centre.x();
				p.affine(1, 3) = -pixdim.y() * centre.y();
				p.affine(2, 3) = -pixdim.z() * centre.z();
				return p;
			}
			// With rotation or shear the step along an axis is its column's length.
			for (int a = 0; a < 3; ++a)
				p.spacing[a] = p.affine.col(a).head<3>().norm();
			return p;
		}

		std::string millimetres(const Eigen::Vector3d& v)
		{
			char text[96];
			std::snprintf(text, sizeof text, "%g x %g x %g mm", v.x(), v.y(), v.z());
			return text;
		}

		bool endsWith(std::string text, const std::string& suffix)
		{
			std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
			return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
		}

		/// The library reports on standard error unless told otherwise; errors reach the caller here.
		void quiet()
		{
			static const bool once = [] {
				nifti_set_debug_level(0);
				return true;
			}();
			(void)once;
		}

		struct GzCloser
		{
			void operator()(gzFile_s* file) const { gzclose(file); }
		};
		using GzPointer = std::unique_ptr<gzFile_s, GzCloser>;

		/// What went wrong in a gzip stream, in words a user can act on.
		std::string gzipFault(gzFile file)
		{
			int code = Z_OK;
			const std::string text = gzerror(file, &code);
			if (code == Z_ERRNO)
				return std::strerror(errno);
			if (text.find("incorrect data check") != std::string::npos)
				return "its gzip checksum (CRC) does not match the data";
			if (text.find("incorrect length check") != std::string::npos)
				return "its gzip length check does not match the data";
			if (code == Z_BUF_ERROR)
				return "the gzip stream is cut short (truncated file)";
			return "the gzip stream is damaged (" + text + ")";
		}

		/// The largest first buffer for a compressed image; larger than the allocator's largest
		/// threshold for giving a block its own mapping, so that realloc can grow it by remapping.
		constexpr std::size_t firstPieceBytes = std::size_t(64) << 20;
		/// The smallest, so that a stream that holds more than it seems to is not grown in crumbs.
		constexpr std::size_t smallestPieceBytes = std::size_t(64) << 10;

		struct FreeDeleter
		{
			void operator()(char* p) const noexcept { std::free(p); }
		};

		std::int32_t byteSwapped(std::int32_t value)
		{
			const auto u = static_cast<std::uint32_t>(value);
			return static_cast<std::int32_t>((u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24));
		}

		std::string gigabytes(double bytes)
		{
			char text[32];
			std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
			return text;
		}

		/// Compresses into a sink as gzip; the stream is complete only once finish() returned true.
		class GzipStream
		{
		public:
			explicit GzipStream(const AtomicFile::Sink& sink)
				: m_sink(sink)
				, m_buffer(std::size_t(1) << 18)
			{
				// 15 + 16: the gzip wrapper (header, CRC and length) around the deflate data.
				if (deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
					m_fault = "cannot start the gzip compression";
				else
					m_started = true;
			}
			~GzipStream()
			{
				if (m_started)
					deflateEnd(&m_stream);
			}
			GzipStream(const GzipStream&) = delete;
			GzipStream& operator=(const GzipStream&) = delete;

			bool write(std::string_view data)
			{
				while (!data.empty())
				{
					const std::size_t piece = std::min<std::size_t>(data.size(), std::size_t(1) << 30);
					if (!pump(data.substr(0, piece), Z_NO_FLUSH))
						return false;
					data.remove_prefix(piece);
				}
				return true;
			}

			bool finish() { return pump({}, Z_FINISH); }

			std::uint64_t bytesIn() const { return m_stream.total_in; }
			const std::string& fault() const { return m_fault; }

		private:
			bool pump(std::string_view data, int flush)
			{
				if (!m_started || !m_fault.empty())
					return false;
				m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
				m_stream.avail_in = static_cast<uInt>(data.size());
				for (;;)
				{
					m_stream.next_out = reinterpret_cast<Bytef*>(m_buffer.data());
					m_stream.avail_out = static_cast<uInt>(m_buffer.size());
					const int result = deflate(&m_stream, flush);
					if (result == Z_STREAM_ERROR)
					{
						m_fault = "the gzip compression failed";
						return false;
					}
					const std::size_t produced = m_buffer.size() - m_stream.avail_out;
					if (produced > 0 && !m_sink(std::string_view(m_buffer.data(), produced)))
						return false;
					if (flush == Z_FINISH ? result == Z_STREAM_END : m_stream.avail_in == 0 && m_stream.avail_out != 0)
						return true;
				}
			}

			const AtomicFile::Sink& m_sink;
			std::vector<char> m_buffer;
			z_stream m_stream{};
			bool m_started = false;
			std::string m_fault;
		};
	}

	bool isNiftiPath(const std::string& path)
	{
		return endsWith(path, ".nii") || endsWith(path, ".nii.gz");
	}

	std::unique_ptr<SharedImageSet> load(const std::string& path, std::string* error)
	{
		quiet();
		if (!isNiftiPath(path))
		{
			fail(error, "'" + path + "' is not named .nii or .nii.gz");
			return nullptr;
		}
		std::error_code ec;
		if (!std::filesystem::is_regular_file(path, ec))
		{
			fail(error, "'" + path + "' is not a readable file");
			return nullptr;
		}
		// zlib reads an uncompressed file as it is, so one reader serves both kinds; the library's
		// own reader is not used, as it writes its complaints to standard error.
		GzPointer file(gzopen(path.c_str(), "rb"));
		if (!file)
		{
			fail(error, "cannot open '" + path + "': " + std::strerror(errno));
			return nullptr;
		}
		nifti_1_header raw{};
		const int headerBytes = gzread(file.get(), &raw, sizeof raw);
		if (headerBytes < 0)
		{
			fail(error, "'" + path + "' is damaged: " + gzipFault(file.get()));
			return nullptr;
		}
		std::int32_t headerSize = 0;
		if (headerBytes >= 4)
			std::memcpy(&headerSize, &raw, 4);
		const bool swapped = headerSize != 348 && byteSwapped(headerSize) == 348;
		if (headerSize == 540 || byteSwapped(headerSize) == 540)
		{
			fail(error, "'" + path + "' is a NIfTI-2 file; only NIfTI-1 files are read (save it as NIfTI-1)");
			return nullptr;
		}
		if (headerBytes < 4 || (headerSize != 348 && !swapped))
		{
			fail(error, "'" + path + "' is not a NIfTI file: it does not start with the NIfTI-1 header size 348" + (gzdirect(file.get()) ? std::string() : std::string(" (after decompression)")));
			return nullptr;
		}
		if (headerBytes < static_cast<int>(sizeof raw))
		{
			fail(error, "'" + path + "' ends inside its NIfTI header (" + std::to_string(headerBytes) + " of 348 bytes; truncated or damaged file)");
			return nullptr;
		}
		nifti_1_header header = raw;
		if (swapped)
			swap_nifti_header(&header, 1);
		// Checked here, before the library converts the header: it reports these on standard error.
		const bool pair = std::memcmp(header.magic, "ni1", 4) == 0;
		if (pair)
		{
			fail(error, "'" + path + "' is the header of a NIfTI-1 .hdr/.img pair; only single-file NIfTI-1 (magic \"n+1\") is read");
			return nullptr;
		}
		if (header.dim[0] < 1 || header.dim[0] > 7)
		{
			fail(error, "'" + path + "' has a damaged NIfTI header: dim[0] is " + std::to_string(header.dim[0]) + ", expected 1 to 7");
			return nullptr;
		}
		for (int d = 1; d <= header.dim[0]; ++d)
			if (header.dim[d] < 1)
			{
				fail(error, "'" + path + "' has a damaged NIfTI header: dim[" + std::to_string(d) + "] is " + std::to_string(header.dim[d]) + ", expected at least 1");
				return nullptr;
			}
		const int pixelType = pixelTypeOf(header.datatype);
		if (pixelType == ImageDescriptor::Unknown)
		{
			const char* name = nifti_datatype_string(header.datatype);
			if (nifti_datatype_is_valid(header.datatype, 1))
				fail(error, "'" + path + "' holds pixels of NIfTI data type " + std::to_string(header.datatype) + " (" + name + "); readable are 8, 16 and 32-bit integers and 32 and 64-bit floats");
			else
				fail(error, "'" + path + "' declares NIfTI data type " + std::to_string(header.datatype) + ", which NIfTI-1 does not define (damaged header?); readable are 8, 16 and 32-bit integers and 32 and 64-bit floats");
			return nullptr;
		}
		if (!std::isfinite(header.vox_offset) || header.vox_offset < 0.0f || header.vox_offset > 1e9f)
		{
			char offset[32];
			std::snprintf(offset, sizeof offset, "%g", static_cast<double>(header.vox_offset));
			fail(error, "'" + path + "' has a damaged NIfTI header: the pixels are said to start at byte " + offset);
			return nullptr;
		}
		NiftiPointer nim(nifti_convert_nhdr2nim(raw, path.c_str()));
		if (!nim)
		{
			fail(error, "'" + path + "' has a damaged NIfTI header");
			return nullptr;
		}
		if (nim->ndim < 1 || nim->ndim > 4 || nim->nu > 1 || nim->nv > 1 || nim->nw > 1)
		{
			fail(error, "'" + path + "' has " + std::to_string(nim->ndim) + " dimensions; readable are 1 to 4");
			return nullptr;
		}
		const Vector3i64 dims(std::max<std::int64_t>(nim->nx, 1), std::max<std::int64_t>(nim->ny, 1), std::max<std::int64_t>(nim->nz, 1));
		const std::int64_t frames = std::max<std::int64_t>(nim->nt, 1);
		ImageDescriptor descriptor(pixelType, dims, 1);
		const std::string tooLarge = "'" + path + "' declares an image of a size that does not fit in memory";
		if (nim->nx < 1 || !descriptor.isValid() || frames > (std::int64_t(1) << 20) || descriptor.byteSize() > std::numeric_limits<std::int64_t>::max() / frames)
		{
			fail(error, tooLarge);
			return nullptr;
		}
		const std::size_t frameBytes = static_cast<std::size_t>(descriptor.byteSize());
		// Refused before anything is decompressed: a small file may declare an enormous image, and a
		// stream that does deliver it would fill gigabytes before an allocation past the limit fails.
		const double declared = static_cast<double>(frameBytes) * static_cast<double>(frames);
		const double memory = SystemMemory::physicalBytes();
		const SystemMemory::AddressSpace space = SystemMemory::addressSpace();
		const bool underLimit = space.isLimited() && (memory <= 0.0 || space.room() < memory);
		if (underLimit ? declared > space.room() : memory > 0.0 && declared > memory)
		{
			fail(error, "'" + path + "' declares an image of " + gigabytes(declared) + " (" + std::to_string(dims.x()) + " x " + std::to_string(dims.y()) + " x " + std::to_string(dims.z()) + " voxels of " +
							std::to_string(nim->nbyper) + " bytes, " + std::to_string(frames) + (frames == 1 ? " volume" : " volumes") + "), more than " +
							(underLimit ? "this process may use (" + gigabytes(space.room()) + " left under its address-space limit of " + gigabytes(space.limit) + "); raise the limit (ulimit -v)"
										: "this machine's memory (" + gigabytes(memory) + ")"));
			return nullptr;
		}
		const Placement placement = placementOf(*nim, dims);
		if (!placement.affine.allFinite() || std::abs(placement.affine.topLeftCorner<3, 3>().determinant()) == 0.0)
		{
			fail(error, "'" + path + "' has a placement matrix that cannot be inverted");
			return nullptr;
		}
		descriptor.spacing = placement.spacing;
		// A pixdim that disagrees with the placement would have the image measured at one scale and
		// placed at another; an unset one (0) says nothing. Told once the file is read.
		std::string spacingWarning;
		if (placement.source)
		{
			const Eigen::Vector3d pixdim(header.pixdim[1], header.pixdim[2], header.pixdim[3]);
			bool disagrees = false;
			for (int a = 0; a < std::min(3, nim->ndim); ++a)
				if (std::isfinite(pixdim[a]) && pixdim[a] != 0.0 && std::abs(std::abs(pixdim[a]) - placement.spacing[a]) > 1e-3 * placement.spacing[a])
					disagrees = true;
			if (disagrees)
				spacingWarning = "'" + path + "': its pixdim gives voxels of " + millimetres(pixdim) + ", but its " + placement.source + ", which places the image, spaces them " +
								 millimetres(placement.spacing) + " apart; the image is measured with the " + placement.source + "'s spacing";
		}
		const double slope = nim->scl_slope;
		if (slope != 0.0 && std::isfinite(slope) && std::isfinite(static_cast<double>(nim->scl_inter)) && !(slope == 1.0 && nim->scl_inter == 0.0))
		{
			descriptor.scale = 1.0 / slope;
			descriptor.shift = -static_cast<double>(nim->scl_inter);
		}

		// voxel-to-world = matrixToWorld * pixelToImage, so matrixToWorld = affine * imageToPixel.
		const Eigen::Matrix4d toWorld = placement.affine * ImageDescriptorWorld(descriptor).imageToPixelMatrix();

		// As the library reads single files: the pixels start no earlier than after the header.
		const auto offset = std::max<std::int64_t>(static_cast<std::int64_t>(header.vox_offset), static_cast<std::int64_t>(sizeof raw));
		const bool compressed = !gzdirect(file.get());
		const std::string cut = "cannot read the pixels of '" + path + "' (truncated or damaged file)";
		const auto fileBytes = static_cast<double>(std::filesystem::file_size(path, ec));
		// An uncompressed file must hold every byte its header promises: checked before allocating.
		if (!compressed && (ec || fileBytes < static_cast<double>(offset) + declared))
		{
			fail(error, cut);
			return nullptr;
		}
		// The first buffer of a frame holds what the stream can deliver, so that a small file pays
		// little for what its header declares: deflate gives at most 1032 bytes per byte it holds
		// (a 258-byte match in two one-bit codes).
		std::size_t firstPiece = frameBytes;
		if (compressed)
		{
			const double streamCanHold = ec ? static_cast<double>(firstPieceBytes) : 1032.0 * fileBytes;
			firstPiece = std::min(frameBytes, static_cast<std::size_t>(std::clamp(streamCanHold, static_cast<double>(smallestPieceBytes), static_cast<double>(firstPieceBytes))));
		}
		if (gzseek(file.get(), static_cast<z_off_t>(offset), SEEK_SET) != static_cast<z_off_t>(offset))
		{
			fail(error, cut);
			return nullptr;
		}

		auto set = std::make_unique<SharedImageSet>();
		set->setName(std::filesystem::path(path).filename().string());
		const bool swap = swapped && nim->nbyper > 1;
		const auto readFailure = [&] {
			int code = Z_OK;
			gzerror(file.get(), &code);
			return code == Z_OK || code == Z_BUF_ERROR ? cut : "'" + path + "' is damaged: " + gzipFault(file.get());
		};
		for (std::int64_t t = 0; t < frames; ++t)
		{
			// A gzip stream's length is known only once it is read, and a small file may declare an
			// image thousands of times its size: the buffer grows as the pixels arrive, so that
			// memory follows the data, not the header. realloc moves a large block's pages instead
			// of copying them, so growing costs no pass over the data.
			std::unique_ptr<char, FreeDeleter> buffer;
			std::size_t capacity = 0;
			for (std::size_t done = 0; done < frameBytes;)
			{
				if (done == capacity)
				{
					const std::size_t grown = capacity == 0 ? firstPiece : std::min(frameBytes, 2 * capacity);
					char* larger = static_cast<char*>(std::realloc(buffer.get(), grown));
					if (!larger)
					{
						fail(error, tooLarge);
						return nullptr;
					}
					(void)buffer.release();
					buffer.reset(larger);
					capacity = grown;
				}
				// In pieces: zlib counts in int.
				const std::size_t piece = std::min<std::size_t>(capacity - done, std::size_t(1) << 28);
				if (gzread(file.get(), buffer.get() + done, static_cast<unsigned>(piece)) != static_cast<int>(piece))
				{
					fail(error, readFailure());
					return nullptr;
				}
				done += piece;
			}
			std::unique_ptr<MemImage> adopted;
			try
			{
				adopted = MemImage::adopt(descriptor, buffer.get());
			}
			catch (const std::exception&)
			{
				fail(error, tooLarge);
				return nullptr;
			}
			if (!adopted)
			{
				fail(error, "'" + path + "' holds pixels of a type that has no image here");
				return nullptr;
			}
			(void)buffer.release();
			const std::shared_ptr<MemImage> mem = std::move(adopted);
			char* bytes = static_cast<char*>(mem->data());
			if (swap)
				nifti_swap_Nbytes(frameBytes / static_cast<std::size_t>(nim->nbyper), nim->nbyper, bytes);
			auto image = std::make_shared<SharedImage>(mem);
			image->setMatrixToWorld(toWorld);
			set->add(image);
		}
		if (compressed)
		{
			// The gzip checksum is checked only at the stream's end: read on to it (a little way,
			// as nothing should follow the pixels).
			std::vector<char> rest(1 << 16);
			for (int i = 0; i < 16; ++i)
				if (gzread(file.get(), rest.data(), static_cast<unsigned>(rest.size())) <= 0)
					break;
			int code = Z_OK;
			gzerror(file.get(), &code);
			if (code != Z_OK)
			{
				fail(error, "'" + path + "' is damaged: " + gzipFault(file.get()));
				return nullptr;
			}
		}
		set->setMatrixToWorld(toWorld);
		if (!spacingWarning.empty() && Log::isAccepted(Log::Warning, ""))
			Log::log(Log::Warning, "", spacingWarning, "", -1);
		return set;
	}

	bool save(const SharedImageSet& set, const std::string& path, std::string* error)
	{
		quiet();
		if (!isNiftiPath(path))
			return fail(error, "'" + path + "' is not named .nii or .nii.gz");
		if (set.empty())
			return fail(error, "there is no image to write");
		const SharedImage& first = *set.get(0);
		const ImageDescriptor& d = first.descriptor();
		const int datatype = datatypeOf(d.pixelType);
		if (datatype == DT_UNKNOWN || d.channels != 1)
			return fail(error, "NIfTI files here hold single-channel images of 8, 16 or 32-bit integers or 32 or 64-bit floats");
		for (int i = 0; i < set.size(); ++i)
		{
			const SharedImage* image = set.get(i);
			if (!image->mem() || !image->descriptor().hasSameLayout(d))
				return fail(error, "the images of the set differ in size or pixel type, or have no pixels in memory");
		}
		if (d.width > std::numeric_limits<short>::max() || d.height > std::numeric_limits<short>::max() || d.slices > std::numeric_limits<short>::max())
			return fail(error, "the image is too large for NIfTI-1 (at most 32767 voxels along each axis)");

		int dims[8] = {set.size() > 1 ? 4 : 3, static_cast<int>(d.width), static_cast<int>(d.height), static_cast<int>(d.slices), set.size(), 1, 1, 1};
		NiftiPointer nim(nifti_make_new_nim(dims, datatype, 0));
		if (!nim)
			return fail(error, "cannot make a NIfTI header");
		for (int a = 0; a < 3; ++a)
			nim->pixdim[a + 1] = static_cast<float>(d.spacing[a]);
		nim->dx = nim->pixdim[1];
		nim->dy = nim->pixdim[2];
		nim->dz = nim->pixdim[3];
		if (d.scale != 1.0 || d.shift != 0.0)
		{
			nim->scl_slope = static_cast<float>(1.0 / d.scale);
			nim->scl_inter = static_cast<float>(-d.shift);
		}
		nim->xyz_units = NIFTI_UNITS_MM;

		const Eigen::Matrix4d affine = first.matrixToWorld() * first.descriptorWorld().pixelToImageMatrix();
		nim->sform_code = NIFTI_XFORM_SCANNER_ANAT;
		nim->sto_xyz = toMat44(affine);
		nim->sto_ijk = nifti_mat44_inverse(nim->sto_xyz);
		// The quaternion form holds only rotations with scaling; with shear only the sform is exact.
		const Eigen::Matrix3d linear = affine.topLeftCorner<3, 3>();
		Eigen::Matrix3d columns = linear;
		for (int c = 0; c < 3; ++c)
			columns.col(c) /= d.spacing[c];
		const bool rigid = (columns.transpose() * columns - Eigen::Matrix3d::Identity()).norm() < 1e-5;
		if (rigid)
		{
			float qb, qc, qd, qx, qy, qz, dx, dy, dz, qfac;
			nifti_mat44_to_quatern(nim->sto_xyz, &qb, &qc, &qd, &qx, &qy, &qz, &dx, &dy, &dz, &qfac);
			nim->qform_code = NIFTI_XFORM_SCANNER_ANAT;
			nim->quatern_b = qb;
			nim->quatern_c = qc;
			nim->quatern_d = qd;
			nim->qoffset_x = qx;
			nim->qoffset_y = qy;
			nim->qoffset_z = qz;
			nim->qfac = qfac;
			nim->qto_xyz = nifti_quatern_to_mat44(qb, qc, qd, qx, qy, qz, nim->dx, nim->dy, nim->dz, qfac);
			nim->qto_ijk = nifti_mat44_inverse(nim->qto_xyz);
		}
		nim->nifti_type = NIFTI_FTYPE_NIFTI1_1;
		nim->iname_offset = 352;
		const nifti_1_header header = nifti_convert_nim2nhdr(nim.get());
		// The header, the empty extension flag, then the pixels straight from the images: no copy.
		std::string head(reinterpret_cast<const char*>(&header), sizeof header);
		head.append(4, '\0');
		const std::size_t frameBytes = static_cast<std::size_t>(d.byteSize());
		const std::uint64_t promised = head.size() + static_cast<std::uint64_t>(frameBytes) * static_cast<std::uint64_t>(set.size());

		std::string fault;
		const auto produce = [&](const AtomicFile::Sink& sink) {
			std::uint64_t handed = 0;
			const auto pieces = [&](const auto& take) {
				if (!take(std::string_view(head)))
					return false;
				for (int i = 0; i < set.size(); ++i)
					if (!take(std::string_view(static_cast<const char*>(set.get(i)->mem()->data()), frameBytes)))
						return false;
				return true;
			};
			if (!endsWith(path, ".gz"))
			{
				const bool ok = pieces([&](std::string_view piece) {
					handed += piece.size();
					return sink(piece);
				});
				if (ok && handed != promised)
					fault = "wrote " + std::to_string(handed) + " bytes, but the header promises " + std::to_string(promised);
				return ok && handed == promised;
			}
			GzipStream gzip(sink);
			const bool ok = pieces([&](std::string_view piece) { return gzip.write(piece); }) && gzip.finish();
			if (!gzip.fault().empty())
				fault = gzip.fault();
			else if (ok && gzip.bytesIn() != promised)
				fault = "compressed " + std::to_string(gzip.bytesIn()) + " bytes, but the header promises " + std::to_string(promised);
			return ok && fault.empty();
		};
		std::string written;
		if (AtomicFile::write(path, produce, &written) != AtomicFile::Result::Ok)
			return fail(error, "cannot write '" + path + "': " + (fault.empty() ? written : fault));
		return true;
	}
}
