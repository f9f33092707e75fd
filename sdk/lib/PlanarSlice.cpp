// PlanarSlice.cpp - single slices across x or y as slices across z: the same bytes, permuted axes.
#include "sdk/lib/PlanarSlice.h"

#include "sdk/lib/MemImage.h"
#include "sdk/lib/SharedImage.h"

#include <cstring>

namespace Tervanix
{
	namespace
	{
		/// The descriptor of the slice across z: dimensions and spacing permuted.
		ImageDescriptor descriptorOf(const ImageDescriptor& descriptor, const Eigen::Matrix3d& axes)
		{
			ImageDescriptor d = descriptor;
			d.spacing = axes.transpose() * descriptor.spacing;
			d.setDimensions(axes.transpose().cast<std::int64_t>() * descriptor.dimensions(), 0);
			return d;
		}
	}

	std::optional<Eigen::Matrix3d> PlanarSlice::axesOf(const ImageDescriptor& d)
	{
		if (d.slices <= 1 || (d.width != 1 && d.height != 1))
			return std::nullopt;
		Eigen::Matrix3d p = Eigen::Matrix3d::Zero();
		// The new x and y are the two other axes in their order, x fastest in memory as before.
		if (d.width == 1)
		{
			p(1, 0) = 1.0;
			p(2, 1) = 1.0;
			p(0, 2) = 1.0;
		}
		else
		{
			p(0, 0) = 1.0;
			p(2, 1) = 1.0;
			p(1, 2) = 1.0;
		}
		return p;
	}

	std::shared_ptr<SharedImage> PlanarSlice::of(const SharedImage& image)
	{
		const std::optional<Eigen::Matrix3d> axes = axesOf(image.descriptor());
		const MemImage* mem = image.mem();
		if (!axes || !mem || mem->dimensions() != image.descriptor().dimensions())
			return nullptr;
		ImageDescriptor layout = mem->descriptor();
		layout.spacing = image.descriptor().spacing;
		std::shared_ptr<MemImage> copy = MemImage::create(descriptorOf(layout, *axes));
		std::memcpy(copy->data(), mem->data(), static_cast<std::size_t>(mem->descriptor().byteSize()));
		auto planar = std::make_shared<SharedImage>(std::move(copy));
		Eigen::Matrix4d permute = Eigen::Matrix4d::Identity();
		permute.topLeftCorner<3, 3>() = *axes;
		planar->setMatrixToWorld(image.matrixToWorld() * permute);
		planar->setModality(image.modality());
		return planar;
	}
}
