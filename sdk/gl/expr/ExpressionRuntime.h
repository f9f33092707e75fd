// ExpressionRuntime.h - the GPU half of the image expression runtime: evaluates an expression
// into an image, or the per-channel maximum of an image, with a generated compute shader.
#pragma once

#include "sdk/gl/expr/GlExprInterface.h"

#include <Eigen/Core>

#include <string>
#include <vector>

namespace Tervanix
{
	class SharedImage;
}

namespace Tervanix::ImageMath::internal
{
	class ImageLeafGl;

	/// When the runtime evaluates on the GPU. Auto: expressions of strategy Gpu, and Auto ones
	/// whose data already lives on the GPU; Always: every GPU-capable expression; Never: none.
	/// Process-wide; a current context on the calling thread is needed in every mode.
	enum class GpuMode
	{
		Never,
		Auto,
		Always,
	};
	void setGpuMode(GpuMode mode);
	GpuMode gpuMode();

	/// Sets the mode for a scope and restores the previous one.
	class ScopedGpuMode
	{
	public:
		explicit ScopedGpuMode(GpuMode mode);
		~ScopedGpuMode();
		ScopedGpuMode(const ScopedGpuMode&) = delete;
		ScopedGpuMode& operator=(const ScopedGpuMode&) = delete;

	private:
		GpuMode m_previous;
	};

	/// The tag prefix of the runtime's k-th tagging pass ("e0_", "e1_", ...): safe in the sense of
	/// isSafeTagPrefix, so the uniform names it makes survive any prefix replacement.
	std::string runtimeTagPrefix(int k);

	/// Evaluates expr into the target image on the GPU. True when the target was written (its GPU
	/// copy then holds the result and is marked as the newer copy); false, changing nothing, when
	/// the runtime declines: no current context, mode or strategies say CPU, a leaf or the target
	/// has no texture format, a leaf's extent differs from the target's, or a GL error occurred.
	/// fixedPixelType: the element type the target leaf is fixed to, 0 when decided at run time.
	bool assignExpressionGl(SharedImage& target, int fixedPixelType, bool ignoreShiftAndScale, int targetStrategy, const GlExprInterface& expr);

	/// The per-channel maximum of the leaf's image on the GPU, and on request the first voxel
	/// (x, y, z, 0) in memory order holding it; (-1, -1, -1, 0) for a channel without a value
	/// above the lowest finite double. Same rules for declining as assignExpressionGl.
	bool reduceMaxGl(const ImageLeafGl& leaf, int leafStrategy, Eigen::VectorXd& result, std::vector<Eigen::Vector4i>* argmax);

	/// The shader text the runtime generates for expr into a target of that texture format and
	/// dimensionality (for tests and diagnostics); tags expr with the prefix.
	std::string assignmentShaderSource(const GlExprInterface& expr, unsigned targetInternalFormat, bool flatTarget, bool ignoreShiftAndScale, double shift, double scale, const std::string& prefix);
}
