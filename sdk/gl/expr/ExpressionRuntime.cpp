// ExpressionRuntime.cpp - compute shaders generated from expression trees, cached per context.
#include "sdk/gl/expr/ExpressionRuntime.h"

#include "sdk/core/Log.h"
#include "sdk/gl/wrap/Context.h"
#include "sdk/gl/wrap/Error.h"
#include "sdk/gl/wrap/GlImage.h"
#include "sdk/gl/expr/ImageLeafGl.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/Program.h"
#include "sdk/gl/wrap/ShaderStorageBuffer.h"
#include "sdk/lib/SharedImage.h"

#include <EGL/egl.h>
#include <fmt/format.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <map>
#include <mutex>

namespace Tervanix::ImageMath::internal
{
	namespace
	{
		// Process-wide, not per thread: a ScopedGpuMode on one thread changes the mode every
		// thread reads.
		std::atomic<GpuMode> s_mode{GpuMode::Auto};

		// Compute work groups are kGroup by kGroup by 1; dispatch counts round up and the shaders
		// skip invocations past the image edge.
		constexpr int kGroup = 8;

		/// Widening of every GLSL value an expression node produces to dvec4; a scalar spreads
		/// over every channel, missing channels are 0.
		const char* kPrelude = R"(dvec4 tv4(float x) { return dvec4(x); }
dvec4 tv4(double x) { return dvec4(x); }
dvec4 tv4(vec2 x) { return dvec4(x, 0.0LF, 0.0LF); }
dvec4 tv4(dvec2 x) { return dvec4(x, 0.0LF, 0.0LF); }
dvec4 tv4(vec3 x) { return dvec4(x, 0.0LF); }
dvec4 tv4(dvec3 x) { return dvec4(x, 0.0LF); }
dvec4 tv4(vec4 x) { return dvec4(x); }
dvec4 tv4(dvec4 x) { return x; }
dvec4 tv4(bool x) { return dvec4(x ? 1.0LF : 0.0LF); }
dvec4 tv4(bvec4 x) { return dvec4(x); }
// Round halves away from zero, clamp to the element range, NaN gives 0.
dvec4 roundClamp(dvec4 s, double lo, double hi)
{
	dvec4 r = clamp(sign(s) * floor(abs(s) + 0.5LF), dvec4(lo), dvec4(hi));
	return mix(r, dvec4(0.0LF), isnan(s));
}
)";

		std::string literal(double v)
		{
			// Exponent form with 17 digits after the point reproduces the double exactly; the LF
			// suffix makes GLSL read it as a double rather than a float.
			return fmt::format("{:.17e}LF", v);
		}

		/// Compiled programs by context and source text. Programs of other contexts are never
		/// deleted from here: their context may not be current (or alive).
		struct ProgramStore
		{
			std::mutex mutex;
			// Keyed by the EGL context and the full shader text, so equal expressions in one
			// context share a compiled program.
			std::map<std::pair<void*, std::string>, std::unique_ptr<GL::Program>> programs;
		};
		ProgramStore& store()
		{
			// Function-local static: built on the first call, which C++ makes thread-safe.
			static ProgramStore s;
			return s;
		}

		GL::Program& programFor(const std::string& source)
		{
			// Callers check for a current context first; here the context only separates the
			// cache's keys.
			void* context = eglGetCurrentContext();
			ProgramStore& s = store();
			std::lock_guard lock(s.mutex);
			const auto key = std::make_pair(context, source);
			if (auto it = s.programs.find(key); it != s.programs.end())
				return *it->second;
			// Once this context holds 64 programs, every one of them is erased before compiling
			// the new one, not just the oldest; counting and erasing look only at the current
			// context's keys.
			std::size_t mine = 0;
			for (const auto& entry : s.programs)
				mine += entry.first.first == context ? 1 : 0;
			if (mine >= 64)
				for (auto it = s.programs.begin(); it != s.programs.end();)
					it = it->first.first == context ? s.programs.erase(it) : std::next(it);
			// Any exception from compiling reaches the callers' catch blocks, which report it and
			// return false.
			auto program = GL::Program::createComputeFromSource(source, {}, "image expression");
			return *s.programs.emplace(key, std::move(program)).first->second;
		}

		void collectLeaves(const GlExprInterface& node, std::vector<const ImageLeafGl*>& out)
		{
			// A node that is an image leaf ends the descent; the list is depth-first, left to
			// right, and holds a leaf once per occurrence.
			if (const ImageLeafGl* leaf = node.imageLeaf())
			{
				out.push_back(leaf);
				return;
			}
			for (const GlExprInterface* child : node.children())
				collectLeaves(*child, out);
		}

		bool livesOnGpu(const SharedImage& image)
		{
			// True when the texture copy is up to date, or when there is no CPU copy at all.
			return (image.hasGl() && image.isGlCurrent()) || !image.hasMem();
		}

		int elementTypeOf(int pixelType)
		{
			// Half float counts as float, so a half image and a float image share an element type.
			return pixelType == ImageDescriptor::HalfFloat ? int(ImageDescriptor::Float) : pixelType;
		}

		bool finiteMapping(const ImageDescriptor& d)
		{
			// Stored values are (v + shift) * scale; images with a non-finite shift or scale, or a
			// zero scale, are declined.
			return std::isfinite(d.shift) && std::isfinite(d.scale) && d.scale != 0.0;
		}

		/// The GLSL image type and the conversion of stored values s (dvec4) for a target format.
		void storeCode(const GL::TextureFormat& f, bool flat, std::string& imageType, std::string& write)
		{
			const char* dim = flat ? "2D" : "3D";
			if (f.isInteger)
			{
				const unsigned t = f.pixelType;
				// Full range of the integer type; a type not listed gets the signed 32-bit range.
				// Example: GL_BYTE gives -128 to 127, GL_UNSIGNED_SHORT 0 to 65535.
				const double hi = t == GL_UNSIGNED_BYTE ? 255.0 : t == GL_BYTE ? 127.0 : t == GL_UNSIGNED_SHORT ? 65535.0 : t == GL_SHORT ? 32767.0 : t == GL_UNSIGNED_INT ? 4294967295.0 : 2147483647.0;
				const double lo = !f.isSigned ? 0.0 : -hi - 1.0;
				imageType = std::string(f.isSigned ? "iimage" : "uimage") + dim;
				write = fmt::format("{}(roundClamp(s, {}, {}))", f.isSigned ? "ivec4" : "uvec4", literal(lo), literal(hi));
			}
			else if (f.isNormalized)
			{
				const unsigned t = f.pixelType;
				// Normalized textures hold value / hi, so the rounded value is divided back;
				// signed ones stop at -hi, e.g. GL_BYTE clamps to -127..127 and stores -1..1.
				const double hi = t == GL_UNSIGNED_BYTE ? 255.0 : t == GL_BYTE ? 127.0 : t == GL_UNSIGNED_SHORT ? 65535.0 : 32767.0;
				const double lo = f.isSigned ? -hi : 0.0;
				imageType = std::string("image") + dim;
				write = fmt::format("vec4(roundClamp(s, {0}, {1}) / {1})", literal(lo), literal(hi));
			}
			else
			{
				imageType = std::string("image") + dim;
				// Float formats take the value as is, narrowed to single precision.
				write = "vec4(s)";
			}
		}

		GlImage* outputImage(SharedImage& target, const std::vector<const ImageLeafGl*>& leaves, std::shared_ptr<GlImage>& fresh)
		{
			bool aliased = false;
			for (const ImageLeafGl* leaf : leaves)
				aliased = aliased || leaf->glImageSource() == &target;
			if (!aliased)
				return GlImage::current(target, false);
			// Reading and writing one texture in one dispatch is a feedback loop; write a new one.
			fresh = GlImage::create(target.descriptor());
			return fresh.get();
		}
	}

	void setGpuMode(GpuMode mode)
	{
		s_mode = mode;
	}

	GpuMode gpuMode()
	{
		return s_mode;
	}

	ScopedGpuMode::ScopedGpuMode(GpuMode mode)
		: m_previous(gpuMode())
	{
		// Remembers the mode in force before; the destructor puts it back, so nested scopes unwind
		// in reverse order.
		setGpuMode(mode);
	}

	ScopedGpuMode::~ScopedGpuMode()
	{
		setGpuMode(m_previous);
	}

	std::string runtimeTagPrefix(int k)
	{
		// Example: k 0 gives "e0_".
		return "e" + std::to_string(k) + "_";
	}

	std::string assignmentShaderSource(const GlExprInterface& expr, unsigned targetInternalFormat, bool flatTarget, bool ignoreShiftAndScale, double shift, double scale, const std::string& prefix)
	{
		// Names are assigned before the definition lists are gathered and before evalString, which
		// is called with false so it does not tag again.
		tagAndAssignNamesHelper(expr, prefix);
		std::string uniforms, variables;
		expr.getUniformDefinitionList(uniforms, {}, {});
		expr.getVariableDefinitionList(variables, {}, {});
		const GL::TextureFormat format = GL::TextureFormat::of(targetInternalFormat);
		std::string imageType, write;
		storeCode(format, flatTarget, imageType, write);
		// Unless the target ignores them, the shader applies the target's mapping before storing.
		// Example: shift 0 and scale 255 turn 0.5 into 127.5, which roundClamp makes 128 for an
		// 8-bit unsigned target.
		const std::string stored = ignoreShiftAndScale ? "v" : fmt::format("(v + {}) * {}", literal(shift), literal(scale));
		return fmt::format(R"(#version 450
layout(local_size_x = {0}, local_size_y = {0}, local_size_z = 1) in;
{1}{2}layout({3}) uniform writeonly {4} out_target;
uniform ivec3 out_dims;
{5}void main()
{{
	ivec3 p = ivec3(gl_GlobalInvocationID);
	if (any(greaterThanEqual(p, out_dims)))
		return;
	dvec4 v = tv4({6});
	dvec4 s = {7};
	imageStore(out_target, {8}, {9});
}}
)",
			kGroup, kPrelude, uniforms, format.imageLayout, imageType, variables, expr.evalString(false), stored, flatTarget ? "p.xy" : "p", write);
	}

	bool assignExpressionGl(SharedImage& target, int fixedPixelType, bool ignoreShiftAndScale, int targetStrategy, const GlExprInterface& expr)
	{
		const GpuMode mode = gpuMode();
		// Declines before any work when GPU use is off or no GL context is current.
		if (mode == GpuMode::Never || !GL::Context::hasCurrent())
			return false;
		// The lower strategy wins, so a CPU-only expression or target makes the whole assignment
		// use the CPU strategy.
		const int strategy = std::min(expr.exprInterface().deviceStrategy(), targetStrategy);
		const ImageDescriptor& td = target.descriptor();
		// A leaf type fixed at compile time must match the target's stored pixel type; 0 means the
		// type is chosen at run time.
		if (fixedPixelType != 0 && fixedPixelType != td.pixelType)
			return false;
		if (!GlImage::canHold(td.pixelType, td.channels) || !finiteMapping(td))
			return false;

		std::vector<const ImageLeafGl*> leaves;
		collectLeaves(expr, leaves);
		// A CPU strategy declines, unless every image exists only as a texture: the CPU would first
		// have to read them all back, and the shader reads integer textures exactly (as doubles).
		if (strategy == DeviceStrategy::Cpu)
		{
			// Any CPU memory in the target or a leaf, or a leaf without an image, keeps the CPU
			// strategy off the GPU.
			if (target.hasMem())
				return false;
			for (const ImageLeafGl* leaf : leaves)
				if (!leaf->glImageSource() || leaf->glImageSource()->hasMem())
					return false;
		}
		// onGpu becomes true if the target or any leaf already lives on the GPU.
		bool onGpu = livesOnGpu(target);
		for (const ImageLeafGl* leaf : leaves)
		{
			SharedImage* image = leaf->glImageSource();
			if (!image)
				return false;
			const ImageDescriptor& d = image->descriptor();
			// Every leaf must match the target's dimensions, fit in a texture and have a usable
			// mapping; one failure declines the whole expression.
			if (d.dimensions() != td.dimensions() || !GlImage::canHold(d.pixelType, d.channels) || !finiteMapping(d))
				return false;
			if (leaf->fixedPixelType() != 0 && leaf->fixedPixelType() != d.pixelType)
				return false;
			// A run-time typed leaf reads the target's element type on the CPU; the GPU follows
			// the same rule, so both paths refuse a mismatch alike.
			if (leaf->fixedPixelType() == 0 && elementTypeOf(d.pixelType) != elementTypeOf(td.pixelType))
				return false;
			onGpu = onGpu || livesOnGpu(*image);
		}
		// With both strategy and mode Auto, the GPU is used only when some image is already there;
		// other combinations skip this check.
		if (strategy == DeviceStrategy::Auto && mode == GpuMode::Auto && !onGpu)
			return false;

		try
		{
			for (const ImageLeafGl* leaf : leaves)
				if (!GlImage::current(*leaf->glImageSource(), true))
					return false;
			std::shared_ptr<GlImage> fresh;
			GlImage* output = outputImage(target, leaves, fresh);
			// An empty imageLayout means the output format cannot be bound as a writable image.
			if (!output || !*output->texture().format().imageLayout)
				return false;
			const GL::Texture& texture = output->texture();
			// A 2D texture is written at p.xy, a 3D one at p, matching the shader's image type.
			const bool flat = texture.target() == GL_TEXTURE_2D;
			const std::string prefix = runtimeTagPrefix(0);
			// The source embeds the format, the mapping constants and the tree's text, so a change
			// to any of them compiles a new program.
			const std::string source = assignmentShaderSource(expr, texture.internalFormat(), flat, ignoreShiftAndScale, td.shift, td.scale, prefix);
			GL::Program& program = programFor(source);
			program.enable();
			// Uniforms are set after enable, with the same prefix the names were tagged with.
			expr.setArguments(program, {}, prefix);
			program.setArgument("out_dims", Eigen::Vector3i(texture.width(), texture.height(), texture.depth()));
			program.bindImage("out_target", texture, GL_WRITE_ONLY);
			// Example: 100 by 60 texels give 13 by 8 groups; z gets one group per slice since the
			// local z size is 1.
			program.dispatchCompute((texture.width() + kGroup - 1) / kGroup, (texture.height() + kGroup - 1) / kGroup, texture.depth());
			// Makes the image stores visible to whatever reads the texture next.
			GL::memoryBarrier(GL_ALL_BARRIER_BITS);
			program.disable();
			// The fresh texture written in place of the aliased one becomes the target's GL copy.
			if (fresh)
				target.setGl(fresh, {});
			target.setDirtyGl();
			return true;
		}
		catch (const std::exception& e)
		{
			// An exception may leave the program bound; unbinding it keeps later GL calls from
			// running with it.
			glUseProgram(0);
			if (Log::isAccepted(Log::Warning, ""))
				Log::log(Log::Warning, "", std::string("GPU evaluation of an image expression failed, evaluating on the CPU: ") + e.what(), "", -1);
			return false;
		}
	}

	bool reduceMaxGl(const ImageLeafGl& leaf, int leafStrategy, Eigen::VectorXd& result, std::vector<Eigen::Vector4i>* argmax)
	{
		const GpuMode mode = gpuMode();
		// Same gates as assignExpressionGl, except that a CPU strategy always declines here.
		if (mode == GpuMode::Never || !GL::Context::hasCurrent() || leafStrategy == DeviceStrategy::Cpu)
			return false;
		SharedImage* image = leaf.glImageSource();
		if (!image)
			return false;
		const ImageDescriptor d = image->descriptor();
		if (!GlImage::canHold(d.pixelType, d.channels) || !finiteMapping(d))
			return false;
		if (leafStrategy == DeviceStrategy::Auto && mode == GpuMode::Auto && !livesOnGpu(*image))
			return false;
		try
		{
			GlImage* gl = GlImage::current(*image, true);
			if (!gl)
				return false;
			const GL::Texture& texture = gl->texture();
			const std::string prefix = runtimeTagPrefix(0);
			tagAndAssignNamesHelper(leaf, prefix);
			std::string uniforms, variables;
			leaf.getUniformDefinitionList(uniforms, {}, {});
			leaf.getVariableDefinitionList(variables, {}, {});
			// Each invocation scans one (x, y) column through all slices, keeping per channel the
			// largest value and its slice; strict > keeps the first slice on ties, and a channel
			// whose values never exceed -DBL_MAX, or are NaN, keeps slice -1.
			const std::string source = fmt::format(R"(#version 450
layout(local_size_x = {0}, local_size_y = {0}, local_size_z = 1) in;
{1}uniform ivec3 u_dims;
layout(std430, binding = 0) writeonly buffer Best {{ dvec4 best[]; }};
layout(std430, binding = 1) writeonly buffer Where {{ ivec4 where[]; }};
{2}void main()
{{
	ivec2 q = ivec2(gl_GlobalInvocationID.xy);
	if (q.x >= u_dims.x || q.y >= u_dims.y)
		return;
	dvec4 b = dvec4({3});
	ivec4 w = ivec4(-1);
	for (int z = 0; z < u_dims.z; ++z)
	{{
		ivec3 p = ivec3(q, z);
		dvec4 v = {4};
		for (int c = 0; c < 4; ++c)
			if (v[c] > b[c])
			{{
				b[c] = v[c];
				w[c] = z;
			}}
	}}
	int i = q.y * u_dims.x + q.x;
	best[i] = b;
	where[i] = w;
}}
)",
				kGroup, uniforms, variables, literal(-DBL_MAX), leaf.evalString(false));
			GL::Program& program = programFor(source);
			// Per column the buffers hold one dvec4 (32 bytes) and one ivec4 (16 bytes). Example:
			// 512 by 512 texels need 8 MiB and 4 MiB.
			const std::int64_t columns = std::int64_t(texture.width()) * texture.height();
			GL::ShaderStorageBuffer best(GL_STREAM_READ);
			best.allocateBuffer(static_cast<long>(columns * 32));
			best.bindBase(0);
			GL::ShaderStorageBuffer where(GL_STREAM_READ);
			where.allocateBuffer(static_cast<long>(columns * 16));
			where.bindBase(1);
			program.enable();
			leaf.setArguments(program, {}, prefix);
			program.setArgument("u_dims", Eigen::Vector3i(texture.width(), texture.height(), texture.depth()));
			// A single group layer in z: the shader itself loops over the slices.
			program.dispatchCompute((texture.width() + kGroup - 1) / kGroup, (texture.height() + kGroup - 1) / kGroup, 1);
			// Barrier so the downloads see the shader's buffer writes.
			GL::memoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
			program.disable();
			const std::vector<double> values = best.download<double>();
			const std::vector<int> slices = where.download<int>();

			// Columns in memory order; among equal maxima the first voxel in memory order wins.
			const int channels = d.channels;
			std::vector<double> top(static_cast<std::size_t>(channels), -DBL_MAX);
			std::vector<std::int64_t> at(static_cast<std::size_t>(channels), -1);
			const std::int64_t w = texture.width(), h = texture.height();
			for (std::int64_t i = 0; i < columns; ++i)
				for (int c = 0; c < channels; ++c)
				{
					// Slice -1 means no value in this column beat the start value for this
					// channel.
					const int z = slices[static_cast<std::size_t>(i * 4 + c)];
					if (z < 0)
						continue;
					const double v = values[static_cast<std::size_t>(i * 4 + c)];
					// Column i is y * width + x, so this is the voxel's index in memory order.
					const std::int64_t voxel = z * w * h + i;
					const auto k = static_cast<std::size_t>(c);
					// Equal values keep the smaller index, whatever order the columns arrive in.
					if (v > top[k] || (v == top[k] && (at[k] < 0 || voxel < at[k])))
					{
						top[k] = v;
						at[k] = voxel;
					}
				}
			// result holds the image's channel count; a channel with no winner keeps -DBL_MAX.
			result.resize(channels);
			for (int c = 0; c < channels; ++c)
				result[c] = top[static_cast<std::size_t>(c)];
			if (argmax)
			{
				// argmax is appended to, not cleared; each channel adds (x, y, z, 0), or (-1, -1,
				// -1, 0) without a winner. Example: width 10, height 5 and index 123 give (3, 2,
				// 2).
				argmax->reserve(argmax->size() + static_cast<std::size_t>(channels));
				for (int c = 0; c < channels; ++c)
				{
					const std::int64_t voxel = at[static_cast<std::size_t>(c)];
					if (voxel < 0)
						argmax->emplace_back(-1, -1, -1, 0);
					else
						argmax->emplace_back(static_cast<int>(voxel % w), static_cast<int>((voxel / w) % h), static_cast<int>(voxel / (w * h)), 0);
				}
			}
			return true;
		}
		catch (const std::exception& e)
		{
			glUseProgram(0);
			if (Log::isAccepted(Log::Warning, ""))
				Log::log(Log::Warning, "", std::string("GPU maximum of an image failed, reducing on the CPU: ") + e.what(), "", -1);
			return false;
		}
	}
}
