// PotentialRefinement.cpp - gradient of the potential, its conversion to image units, and the
// downhill walk of each node.
//
// Computes: refined node positions on a float potential image.
// Inputs: the potential (CPU memory, or a GPU copy that can be read back).
// Result: positions moved by at most 100 accepted steps, never uphill, never outside the image.
// Cost: one gradient pass over the image (GPU or CPU), then O(steps) per node.
#include "extraction/PotentialRefinement.h"

#include "imagemath/ImageMath.h"
#include "frame/PluginLog.h"
#include "sdk/gl/wrap/Context.h"
#include "sdk/gl/expr/GlGradient.h"
#include "sdk/gl/wrap/GlImage.h"

#include <Eigen/Geometry>
#include <Eigen/LU>

#include <cmath>

namespace Tervanix::detail
{
	namespace
	{
		/// The same differences as GlGradient, per voxel step: central inside, one-sided at the border.
		void cpuGradient(const TypedImage<float>& potential, TypedImage<float>& gradient)
		{
			const std::int64_t dims[3] = {potential.width(), potential.height(), potential.slices()};
			for (std::int64_t z = 0; z < dims[2]; ++z)
				for (std::int64_t y = 0; y < dims[1]; ++y)
					for (std::int64_t x = 0; x < dims[0]; ++x)
					{
						const std::int64_t p[3] = {x, y, z};
						for (int axis = 0; axis < 3; ++axis)
						{
							double d = 0.0;
							if (dims[axis] >= 2)
							{
								std::int64_t lo[3] = {x, y, z}, hi[3] = {x, y, z};
								double half = 0.5;
								if (p[axis] == 0)
								{
									hi[axis] += 1;
									half = 1.0;
								}
								else if (p[axis] == dims[axis] - 1)
								{
									lo[axis] -= 1;
									half = 1.0;
								}
								else
								{
									lo[axis] -= 1;
									hi[axis] += 1;
								}
								d = (static_cast<double>(potential.value(hi[0], hi[1], hi[2])) - static_cast<double>(potential.value(lo[0], lo[1], lo[2]))) * half;
							}
							gradient.at(x, y, z, axis) = static_cast<float>(d);
						}
					}
		}
	}

	PotentialRefinement::PotentialRefinement(SharedImage& potential)
		: m_geometry(potential.descriptorWorld())
		, m_imageToPixel(m_geometry.imageToPixelMatrix())
		, m_step(potential.descriptor().spacing.minCoeff())
	{
		const ImageDescriptor& d = potential.descriptor();
		const auto* values = potential.typedMem<float>();
		if (d.pixelType != ImageDescriptor::Float || !values || d.channels != 1 || !(m_step > 0.0) || !std::isfinite(m_step))
		{
			logLazy(Log::Error, "Graph.CenterlineGraphExtractionAlgorithm", [] { return "The potential image needs one channel of float values in CPU memory and a positive spacing"; });
			return;
		}
		m_potential = values->pointer();

		ImageDescriptor gradientDescriptor(ImageDescriptor::Float, d.dimensions(), 3);
		gradientDescriptor.setSpacing(d.spacing);
		m_gradient = std::make_shared<SharedImage>(ImageDescriptorWorld(gradientDescriptor, potential.matrixToWorld()));

		bool onGpu = false;
		if (GL::Context::hasCurrent() && potential.syncGl() && m_gradient->syncGl(false))
		{
			try
			{
				GlGradient::compute(*potential.gl(), *m_gradient->gl());
				m_gradient->setDirtyGl();
				onGpu = true;
			}
			catch (const std::exception& e)
			{
				logFormat(Log::Warning, "Graph.CenterlineGraphExtractionAlgorithm", "GPU gradient of the potential failed, computing it on the CPU: {}", e.what());
			}
		}
		if (!onGpu)
		{
			auto* gradient = m_gradient->typedMem<float>();
			cpuGradient(*values, *gradient);
			m_gradient->setDirtyMem();
		}

		// Voxel units to image units: g_image = M^-T g_voxel, M the upper block of pixel-to-image,
		// as the sum over k of row k of M^-1 times the broadcast channel k.
		const Eigen::Matrix3d inverse = m_geometry.pixelToImageMatrix().topLeftCorner<3, 3>().inverse();
		using namespace ImageMath;
		using View = internal::ChannelSwizzleViewTpl<Array<SharedImage, void, false>>;
		using Broadcast = internal::BroadcastChannelsTpl<View>;
		const Array<SharedImage, void, false> g(*m_gradient, false, Nearest, ClampToEdge, Eigen::Vector4f::Zero());
		auto term = [&](std::size_t k) { return ChannelWiseScalar<double, 3>(inverse.row(static_cast<Eigen::Index>(k)).transpose()) * Broadcast(View(g, {k}), 3); };
		Array<SharedImage, void, false> target(*m_gradient, false, Nearest, ClampToEdge, Eigen::Vector4f::Zero());
		target = internal::DeviceStrategyWrapperTpl((term(0) + term(1)) + term(2), DeviceStrategy::Gpu);

		const auto* gradient = m_gradient->typedMem<float>();
		if (!gradient)
		{
			logLazy(Log::Error, "Graph.CenterlineGraphExtractionAlgorithm", [] { return "The gradient of the potential image could not be read"; });
			return;
		}
		m_gradientValues = gradient->pointer();
		m_ready = true;
	}

	PotentialRefinement::~PotentialRefinement() = default;

	bool PotentialRefinement::voxelOf(const Eigen::Vector3d& imagePosition, Vector3i64& voxel) const
	{
		const Eigen::Vector3d pixel = (m_imageToPixel * imagePosition.homogeneous()).head<3>();
		return m_geometry.nearestVoxel(pixel, voxel);
	}

	double PotentialRefinement::potentialAt(const Vector3i64& voxel) const
	{
		const std::int64_t index = (voxel.z() * m_geometry.height() + voxel.y()) * m_geometry.width() + voxel.x();
		return static_cast<double>(m_potential[index]);
	}

	Eigen::Vector3d PotentialRefinement::refine(const Eigen::Vector3d& imagePosition) const
	{
		if (!m_ready)
			return imagePosition;
		Eigen::Vector3d p = imagePosition;
		Vector3i64 voxel;
		if (!voxelOf(p, voxel))
			return p;
		double here = potentialAt(voxel);
		for (int step = 0; step < kMaxSteps; ++step)
		{
			const std::int64_t index = ((voxel.z() * m_geometry.height() + voxel.y()) * m_geometry.width() + voxel.x()) * 3;
			const Eigen::Vector3d g(m_gradientValues[index], m_gradientValues[index + 1], m_gradientValues[index + 2]);
			if (!g.allFinite() || g.isZero(0.0))
				break;
			const Eigen::Vector3d next = p - m_step * g;
			Vector3i64 nextVoxel;
			if (!voxelOf(next, nextVoxel))
				break;
			const double there = potentialAt(nextVoxel);
			// Written so that a NaN potential refuses the step.
			if (!(there <= here))
				break;
			p = next;
			voxel = nextVoxel;
			here = there;
		}
		return p;
	}
}
