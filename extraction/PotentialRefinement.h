// PotentialRefinement.h - moves skeleton node positions downhill on a potential image (for
// example a distance-to-centre map), so that nodes settle in its valleys.
#pragma once

#include "sdk/lib/ImageDescriptorWorld.h"

#include <Eigen/Core>

#include <memory>

namespace Tervanix
{
	class SharedImage;

	namespace detail
	{
		/// The gradient of a float potential is computed once (on the GPU when a context is current,
		/// else on the CPU with the same differences: central inside, one-sided at the border) and
		/// turned from voxel into image units with an image expression. Each position then walks
		/// at most kMaxSteps steps of minus the smallest spacing times the gradient at its voxel.
		///
		/// Acceptance: a step is taken only when the new position lies inside the potential's
		/// extent and the potential at its voxel is not greater than at the current voxel; the first
		/// refused step ends the walk. The potential therefore never grows along a walk, and every
		/// refined position lies inside the image. A zero or non-finite gradient ends the walk too.
		/// Voxels are the nearest ones (centres at integer pixel coordinates).
		class PotentialRefinement
		{
		public:
			static constexpr int kMaxSteps = 100;

			/// potential: one channel of 32-bit float values. Check isReady() before use.
			explicit PotentialRefinement(SharedImage& potential);
			~PotentialRefinement();

			/// False when the potential has no readable float values; the reason is logged.
			bool isReady() const { return m_ready; }

			/// The refined position, in the potential's image coordinates like the input.
			Eigen::Vector3d refine(const Eigen::Vector3d& imagePosition) const;

		private:
			bool voxelOf(const Eigen::Vector3d& imagePosition, Vector3i64& voxel) const;
			double potentialAt(const Vector3i64& voxel) const;

			ImageDescriptorWorld m_geometry;
			Eigen::Matrix4d m_imageToPixel;
			double m_step = 0.0;
			const float* m_potential = nullptr;
			std::shared_ptr<SharedImage> m_gradient;
			const float* m_gradientValues = nullptr;
			bool m_ready = false;
		};
	}
}
