// ImageDescriptorWorld.h - an image descriptor placed in world space, and the one pixel-coordinate
// convention that every image made or sampled in this system follows.
#pragma once

#include "sdk/lib/ImageDescriptor.h"

#include <Eigen/Core>

#include <cmath>

namespace Tervanix
{
	/// Coordinate frames of an image, from voxel indices to the world:
	///
	/// - Pixel coordinates are continuous. The voxel with indices (i, j, k) has its centre at the
	///   pixel coordinates (i, j, k) and covers [i - 1/2, i + 1/2) on each axis, so the whole image
	///   spans [-1/2, dims - 1/2). A continuous position reads the voxel whose centre is nearest:
	///   index = floor(pixel + 1/2) per axis (nearestVoxel).
	/// - Image coordinates are in the units of the spacing (millimetres), centred on the volume:
	///   image = spacing * (pixel - (dims - 1) / 2) per axis. The centre of the volume lies at the
	///   image origin, so an image is moved by the translation of its matrix alone, and resampling
	///   onto a grid with a new spacing keeps it in place.
	/// - World coordinates: world = matrixToWorld * image (4 x 4, affine).
	///
	/// So pixelToWorldMatrix() = matrixToWorld * pixelToImageMatrix(), and worldToPixelMatrix() is
	/// its inverse.
	class ImageDescriptorWorld
	{
	public:
		ImageDescriptorWorld() = default;
		explicit ImageDescriptorWorld(const ImageDescriptor& descriptor, const Eigen::Matrix4d& matrixToWorld = Eigen::Matrix4d::Identity());

		const ImageDescriptor& descriptor() const { return m_descriptor; }
		ImageDescriptor& descriptor() { return m_descriptor; }
		void setDescriptor(const ImageDescriptor& d) { m_descriptor = d; }

		/// Image coordinates to world coordinates.
		const Eigen::Matrix4d& matrixToWorld() const { return m_matrixToWorld; }
		Eigen::Matrix4d matrixFromWorld() const;
		void setMatrixToWorld(const Eigen::Matrix4d& m) { m_matrixToWorld = m; }

		// Shorthands of the descriptor.
		std::int64_t width() const { return m_descriptor.width; }
		std::int64_t height() const { return m_descriptor.height; }
		std::int64_t slices() const { return m_descriptor.slices; }
		int channels() const { return m_descriptor.channels; }
		Vector3i64 dimensions() const { return m_descriptor.dimensions(); }
		const Eigen::Vector3d& spacing() const { return m_descriptor.spacing; }
		int dimension() const { return m_descriptor.dimension(); }

		Eigen::Matrix4d pixelToImageMatrix() const;
		Eigen::Matrix4d imageToPixelMatrix() const;
		Eigen::Matrix4d pixelToWorldMatrix() const;
		Eigen::Matrix4d worldToPixelMatrix() const;

		Eigen::Vector3d pixelToImage(const Eigen::Vector3d& p) const;
		Eigen::Vector3d imageToPixel(const Eigen::Vector3d& p) const;
		Eigen::Vector3d pixelToWorld(const Eigen::Vector3d& p) const;
		Eigen::Vector3d worldToPixel(const Eigen::Vector3d& p) const;

		/// The voxel whose centre is nearest to a continuous pixel position. False, leaving index
		/// unchanged, when a coordinate is NaN or infinite or lies outside [-1/2, dim - 1/2): no
		/// float-to-integer conversion is ever made of a value that does not fit.
		static bool nearestVoxel(const Eigen::Vector3d& pixel, const Vector3i64& dims, Vector3i64& index)
		{
			Vector3i64 result;
			for (int a = 0; a < 3; ++a)
			{
				const double f = std::floor(pixel[a] + 0.5);
				// Written so that NaN fails the test.
				if (!(f >= 0.0 && f < static_cast<double>(dims[a])))
					return false;
				result[a] = static_cast<std::int64_t>(f);
			}
			index = result;
			return true;
		}
		bool nearestVoxel(const Eigen::Vector3d& pixel, Vector3i64& index) const { return nearestVoxel(pixel, dimensions(), index); }

		/// The world-space box of the image's outer voxel corners.
		void cornerBounds(Eigen::Vector3d& min, Eigen::Vector3d& max) const;

		bool operator==(const ImageDescriptorWorld& other) const { return m_descriptor == other.m_descriptor && m_matrixToWorld == other.m_matrixToWorld; }
		bool operator!=(const ImageDescriptorWorld& other) const { return !(*this == other); }

	private:
		ImageDescriptor m_descriptor;
		Eigen::Matrix4d m_matrixToWorld = Eigen::Matrix4d::Identity();
	};
}
