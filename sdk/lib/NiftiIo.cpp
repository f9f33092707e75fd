// NiftiIo.cpp - NIfTI-1 through the niftiio library; placement between the file's voxel-to-world
// affine and the host's centred image frame.
#include "sdk/lib/NiftiIo.h"

#include "sdk/lib/SharedImageSet.h"

#include <nifti1_io.h>

#include <Eigen/LU>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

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

		/// The voxel-to-world affine of the file, chosen as other readers choose it.
		Eigen::Matrix4d voxelToWorld(const nifti_image& nim, const Eigen::Vector3d& spacing, const Vector3i64& dims)
		{
			if (nim.sform_code > 0)
				return toEigen(nim.sto_xyz);
			if (nim.qform_code > 0)
				return toEigen(nim.qto_xyz);
			Eigen::Matrix4d a = Eigen::Matrix4d::Identity();
			const Eigen::Vector3d centre = (dims.cast<double>() - Eigen::Vector3d::Ones()) * 0.5;
			a(0, 0) = -spacing.x();
			a(1, 1) = spacing.y();
			a(2, 2) = spacing.z();
			a(0, 3) = spacing.x() * centre.x();
			a(1, 3) = -spacing.y() * centre.y();
			a(2, 3) = -spacing.z() * centre.z();
			return a;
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
		// The header first: sizes are checked before any memory is taken for the data.
		NiftiPointer nim(nifti_image_read(path.c_str(), 0));
		if (!nim)
		{
			fail(error, "'" + path + "' is not a NIfTI file");
			return nullptr;
		}
		if (nim->nifti_type == NIFTI_FTYPE_ASCII || nim->nifti_type > NIFTI_FTYPE_NIFTI1_2)
		{
			fail(error, "'" + path + "' is not a NIfTI-1 file");
			return nullptr;
		}
		const int pixelType = pixelTypeOf(nim->datatype);
		if (pixelType == ImageDescriptor::Unknown)
		{
			fail(error, "'" + path + "' holds pixels of NIfTI data type " + std::to_string(nim->datatype) + "; readable are 8, 16 and 32-bit integers and 32 and 64-bit floats");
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
		if (nim->nx < 1 || !descriptor.isValid() || frames > (std::int64_t(1) << 20) || descriptor.byteSize() > std::numeric_limits<std::int64_t>::max() / frames)
		{
			fail(error, "'" + path + "' declares an image of a size that does not fit in memory");
			return nullptr;
		}
		Eigen::Vector3d spacing;
		for (int a = 0; a < 3; ++a)
		{
			const double s = std::abs(static_cast<double>(nim->pixdim[a + 1]));
			spacing[a] = std::isfinite(s) && s > 0.0 ? s : 1.0;
		}
		descriptor.spacing = spacing;
		const double slope = nim->scl_slope;
		if (slope != 0.0 && std::isfinite(slope) && std::isfinite(static_cast<double>(nim->scl_inter)) && !(slope == 1.0 && nim->scl_inter == 0.0))
		{
			descriptor.scale = 1.0 / slope;
			descriptor.shift = -static_cast<double>(nim->scl_inter);
		}

		// voxel-to-world = matrixToWorld * pixelToImage, so matrixToWorld = affine * imageToPixel.
		const Eigen::Matrix4d affine = voxelToWorld(*nim, spacing, dims);
		if (!affine.allFinite() || std::abs(affine.topLeftCorner<3, 3>().determinant()) == 0.0)
		{
			fail(error, "'" + path + "' has a placement matrix that cannot be inverted");
			return nullptr;
		}
		const Eigen::Matrix4d toWorld = affine * ImageDescriptorWorld(descriptor).imageToPixelMatrix();

		auto set = std::make_unique<SharedImageSet>();
		set->setName(std::filesystem::path(path).filename().string());
		// The pixels are read straight into the images, each checked to be complete: the library's
		// own loader fills missing bytes of a cut file with zeros.
		znzFile file = znzopen(nim->iname, "rb", nifti_is_gzfile(nim->iname));
		if (znz_isnull(file))
		{
			fail(error, "cannot open '" + path + "'");
			return nullptr;
		}
		struct Closer
		{
			znzFile& f;
			~Closer() { znzclose(f); }
		} closer{file};
		if (znzseek(file, static_cast<znz_off_t>(nim->iname_offset), SEEK_SET) < 0)
		{
			fail(error, "cannot read the pixels of '" + path + "' (truncated or damaged file)");
			return nullptr;
		}
		const std::size_t frameBytes = static_cast<std::size_t>(descriptor.byteSize());
		const bool swap = nim->byteorder != nifti_short_order() && nim->nbyper > 1;
		if (!nifti_is_gzfile(nim->iname))
		{
			// An uncompressed file must hold every byte its header promises: checked before allocating.
			const auto size = std::filesystem::file_size(nim->iname, ec);
			if (ec || static_cast<double>(size) < static_cast<double>(nim->iname_offset) + static_cast<double>(frameBytes) * static_cast<double>(frames))
			{
				fail(error, "cannot read the pixels of '" + path + "' (truncated or damaged file)");
				return nullptr;
			}
		}
		for (std::int64_t t = 0; t < frames; ++t)
		{
			std::shared_ptr<MemImage> mem;
			try
			{
				mem = MemImage::create(descriptor);
			}
			catch (const std::exception&)
			{
				fail(error, "'" + path + "' declares an image of a size that does not fit in memory");
				return nullptr;
			}
			char* bytes = static_cast<char*>(mem->data());
			// In pieces: a single read of several gigabytes is not portable.
			for (std::size_t done = 0; done < frameBytes;)
			{
				const std::size_t piece = std::min<std::size_t>(frameBytes - done, std::size_t(1) << 28);
				if (znzread(bytes + done, 1, piece, file) != piece)
				{
					fail(error, "cannot read the pixels of '" + path + "' (truncated or damaged file)");
					return nullptr;
				}
				done += piece;
			}
			if (swap)
				nifti_swap_Nbytes(frameBytes / static_cast<std::size_t>(nim->nbyper), nim->nbyper, bytes);
			auto image = std::make_shared<SharedImage>(mem);
			image->setMatrixToWorld(toWorld);
			set->add(image);
		}
		set->setMatrixToWorld(toWorld);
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
		if (d.width > std::numeric_limits<int>::max() || d.height > std::numeric_limits<int>::max() || d.slices > std::numeric_limits<int>::max())
			return fail(error, "the image is too large for NIfTI-1");

		int dims[8] = {set.size() > 1 ? 4 : 3, static_cast<int>(d.width), static_cast<int>(d.height), static_cast<int>(d.slices), set.size(), 1, 1, 1};
		NiftiPointer nim(nifti_make_new_nim(dims, datatype, 0));
		if (!nim)
			return fail(error, "cannot make a NIfTI header");
		const std::size_t frameBytes = static_cast<std::size_t>(d.byteSize());
		nim->data = std::malloc(frameBytes * static_cast<std::size_t>(set.size()));
		if (!nim->data)
			return fail(error, "not enough memory to write '" + path + "'");
		for (int i = 0; i < set.size(); ++i)
			std::memcpy(static_cast<char*>(nim->data) + frameBytes * static_cast<std::size_t>(i), set.get(i)->mem()->data(), frameBytes);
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

		// Written beside the target under a temporary name of the same kind, checked, then renamed.
		const std::filesystem::path target(path);
		const std::string suffix = endsWith(path, ".gz") ? ".nii.gz" : ".nii";
		std::random_device random;
		const std::filesystem::path temporary = target.parent_path() / ("." + target.filename().string() + ".tmp" + std::to_string(random()) + suffix);
		if (nifti_set_filenames(nim.get(), temporary.string().c_str(), 0, 1) != 0)
			return fail(error, "cannot write '" + path + "'");
		nim->nifti_type = NIFTI_FTYPE_NIFTI1_1;
		nifti_image_write(nim.get());
		std::error_code ec;
		NiftiPointer check(nifti_image_read(temporary.string().c_str(), 1));
		const bool complete = check && check->nvox == nim->nvox && check->data;
		check.reset();
		if (!complete)
		{
			std::filesystem::remove(temporary, ec);
			return fail(error, "cannot write '" + path + "'");
		}
		std::filesystem::rename(temporary, target, ec);
		if (ec)
		{
			std::filesystem::remove(temporary, ec);
			return fail(error, "cannot replace '" + path + "': " + ec.message());
		}
		return true;
	}
}
