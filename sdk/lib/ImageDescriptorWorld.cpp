// ImageDescriptorWorld.cpp - the pixel, image and world frames of an image.
#include "sdk/lib/ImageDescriptorWorld.h"

#include <Eigen/Geometry>
#include <Eigen/LU>

#include <algorithm>
#include <limits>

namespace Tervanix
{
	ImageDescriptorWorld::ImageDescriptorWorld(const ImageDescriptor& descriptor, const Eigen::Matrix4d& matrixToWorld)
		: m_descriptor(descriptor)
		, m_matrixToWorld(matrixToWorld)
	{
	}

	Eigen::Matrix4d ImageDescriptorWorld::matrixFromWorld() const
	{
		// A general 4 x 4 inverse, recomputed on each call.
		return m_matrixToWorld.inverse();
	}

	Eigen::Matrix4d ImageDescriptorWorld::pixelToImageMatrix() const
	{
		const Eigen::Vector3d& s = m_descriptor.spacing;
		const Eigen::Vector3d dims = m_descriptor.dimensions().cast<double>();
		Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
		for (int a = 0; a < 3; ++a)
		{
			m(a, a) = s[a];
			// Shifts by half the extent so the volume centre becomes the image origin. Example: 5
			// voxels of spacing 2 put pixel 0 at -4, pixel 2 at 0 and pixel 4 at 4.
			m(a, 3) = -s[a] * (dims[a] - 1.0) * 0.5;
		}
		return m;
	}

	Eigen::Matrix4d ImageDescriptorWorld::imageToPixelMatrix() const
	{
		// Written out rather than inverted, so that the round trip of a diagonal matrix is exact.
		const Eigen::Vector3d& s = m_descriptor.spacing;
		const Eigen::Vector3d dims = m_descriptor.dimensions().cast<double>();
		Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
		for (int a = 0; a < 3; ++a)
		{
			m(a, a) = 1.0 / s[a];
			// Inverts the row above: pixel = image / spacing + (dims - 1) / 2. Example: image -4
			// with spacing 2 and 5 voxels gives -2 + 2 = 0.
			m(a, 3) = (dims[a] - 1.0) * 0.5;
		}
		return m;
	}

	Eigen::Matrix4d ImageDescriptorWorld::pixelToWorldMatrix() const
	{
		// Pixel to image is applied first, then image to world.
		return m_matrixToWorld * pixelToImageMatrix();
	}

	Eigen::Matrix4d ImageDescriptorWorld::worldToPixelMatrix() const
	{
		// The reverse order of pixelToWorldMatrix: world to image, then image to pixel.
		return imageToPixelMatrix() * matrixFromWorld();
	}

	Eigen::Vector3d ImageDescriptorWorld::pixelToImage(const Eigen::Vector3d& p) const
	{
		return (pixelToImageMatrix() * p.homogeneous()).head<3>();
	}

	Eigen::Vector3d ImageDescriptorWorld::imageToPixel(const Eigen::Vector3d& p) const
	{
		return (imageToPixelMatrix() * p.homogeneous()).head<3>();
	}

	Eigen::Vector3d ImageDescriptorWorld::pixelToWorld(const Eigen::Vector3d& p) const
	{
		// Builds the whole matrix again on every call.
		return (pixelToWorldMatrix() * p.homogeneous()).head<3>();
	}

	Eigen::Vector3d ImageDescriptorWorld::worldToPixel(const Eigen::Vector3d& p) const
	{
		return (worldToPixelMatrix() * p.homogeneous()).head<3>();
	}

	void ImageDescriptorWorld::cornerBounds(Eigen::Vector3d& min, Eigen::Vector3d& max) const
	{
		const Eigen::Matrix4d m = pixelToWorldMatrix();
		// Uses the outer voxel corners, not the centres. Example: 4 voxels of spacing 1 under the
		// identity span image coordinates -2 to 2.
		const Eigen::Vector3d lo = Eigen::Vector3d::Constant(-0.5);
		const Eigen::Vector3d hi = m_descriptor.dimensions().cast<double>() - Eigen::Vector3d::Constant(0.5);
		// Starting at +inf and -inf lets the first corner set both bounds.
		min = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
		max = -min;
		// All 8 corners are transformed because under a rotation the extreme along any world axis
		// can lie at any corner. The three bits of corner choose lo or hi for each axis.
		for (int corner = 0; corner < 8; ++corner)
		{
			const Eigen::Vector3d p((corner & 1) ? hi.x() : lo.x(), (corner & 2) ? hi.y() : lo.y(), (corner & 4) ? hi.z() : lo.z());
			const Eigen::Vector3d w = (m * p.homogeneous()).head<3>();
			min = min.cwiseMin(w);
			max = max.cwiseMax(w);
		}
	}
}
