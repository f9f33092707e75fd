// GlGradient.cpp - finite differences in a compute shader.
#include "sdk/gl/expr/GlGradient.h"

#include "sdk/gl/wrap/Error.h"
#include "sdk/gl/wrap/GlImage.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/Program.h"

#include <EGL/egl.h>
#include <fmt/format.h>

#include <map>
#include <mutex>

namespace Tervanix
{
	namespace
	{
		// SAMPLER, LAYOUT and NORM are placeholders that compute() replaces. There is one
		// invocation per voxel in 8 x 8 x 1 groups. An axis of extent below 2 gives derivative 0,
		// and the fourth channel is written as 0.
		const char* kSource = R"(#version 450
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
uniform SAMPLER u_input;
layout(LAYOUT) uniform writeonly image3D u_output;
uniform ivec3 u_dims;
double at(ivec3 p) { return double(texelFetch(u_input, p, 0).x) * NORM; }
double derivative(ivec3 p, ivec3 axis, int extent, int coordinate)
{
	if (extent < 2)
		return 0.0LF;
	if (coordinate == 0)
		return at(p + axis) - at(p);
	if (coordinate == extent - 1)
		return at(p) - at(p - axis);
	return 0.5LF * (at(p + axis) - at(p - axis));
}
void main()
{
	ivec3 p = ivec3(gl_GlobalInvocationID);
	if (any(greaterThanEqual(p, u_dims)))
		return;
	dvec3 g = dvec3(derivative(p, ivec3(1, 0, 0), u_dims.x, p.x), derivative(p, ivec3(0, 1, 0), u_dims.y, p.y), derivative(p, ivec3(0, 0, 1), u_dims.z, p.z));
	imageStore(u_output, p, vec4(vec3(g), 0.0));
}
)";

		// The search resumes after the inserted text, so a replacement that contains `from` is not
		// scanned again and cannot loop.
		std::string replaced(std::string text, const std::string& from, const std::string& to)
		{
			for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
				text.replace(at, from.size(), to);
			return text;
		}
	}

	// Each check throws GL::Error before any GL work: dimensions, then a float output with at
	// least 3 channels and an image layout, then a matching target.
	void GlGradient::compute(const GlImage& input, GlImage& output)
	{
		const GL::Texture& in = input.texture();
		GL::Texture& out = output.texture();
		if (in.dimensions() != out.dimensions())
			throw GL::Error(fmt::format("gradient of a {} x {} x {} image into one of {} x {} x {}", in.width(), in.height(), in.depth(), out.width(), out.height(), out.depth()));
		if (out.format().isInteger || out.format().isNormalized || out.format().channels < 3 || !*out.format().imageLayout)
			throw GL::Error(fmt::format("the gradient needs a float texture of 3 or 4 channels, not format 0x{:04X}", out.internalFormat()));
		if (in.target() != out.target())
			throw GL::Error("gradient input and output differ in dimensionality");

		// Integer textures need isampler or usampler, because their texelFetch returns ivec4 or
		// uvec4. at() converts the result to double.
		std::string sampler = in.format().isInteger ? (in.format().isSigned ? "isampler" : "usampler") : "sampler";
		const bool flat = in.target() == GL_TEXTURE_2D;
		sampler += flat ? "2D" : "3D";
		// Normalised formats hand the shader stored / max. Example: GL_UNSIGNED_BYTE 128 arrives
		// as 128/255, and multiplying by 255 gives 128 again. Any other normalised type falls to
		// 32767.
		double norm = 1.0;
		if (in.format().isNormalized)
			norm = in.format().pixelType == GL_UNSIGNED_BYTE ? 255.0 : in.format().pixelType == GL_UNSIGNED_SHORT ? 65535.0 : in.format().pixelType == GL_BYTE ? 127.0 : 32767.0;
		std::string source = replaced(kSource, "SAMPLER", sampler);
		source = replaced(source, "LAYOUT", out.format().imageLayout);
		source = replaced(source, "NORM", fmt::format("{:.17e}LF", norm));
		// 2-D textures and images take ivec2 coordinates, so the image type and both accesses
		// switch to p.xy.
		if (flat)
		{
			source = replaced(source, "image3D", "image2D");
			source = replaced(source, "texelFetch(u_input, p, 0)", "texelFetch(u_input, p.xy, 0)");
			source = replaced(source, "imageStore(u_output, p,", "imageStore(u_output, p.xy,");
		}

		// One program per context and variant, kept for the process.
		static std::mutex mutex;
		// Programs belong to a GL context, so the key is the current EGL context plus the full
		// source. The mutex guards the shared map across threads.
		static std::map<std::pair<void*, std::string>, std::unique_ptr<GL::Program>> programs;
		GL::Program* program = nullptr;
		{
			std::lock_guard lock(mutex);
			auto& slot = programs[{eglGetCurrentContext(), source}];
			if (!slot)
				slot = GL::Program::createComputeFromSource(source, {}, "gradient");
			program = slot.get();
		}
		program->enable();
		program->bindTexture("u_input", in, 0);
		program->bindImage("u_output", out, GL_WRITE_ONLY);
		program->setArgument("u_dims", in.dimensions());
		// Rounds up: a width of 100 gives 13 groups, or 104 invocations, and the extra 4 return at
		// the bounds check in main. The z count is one group per slice because local_size_z is 1.
		program->dispatchCompute((in.width() + 7) / 8, (in.height() + 7) / 8, in.depth());
		// Later reads of the output must see the imageStore writes.
		GL::memoryBarrier(GL_ALL_BARRIER_BITS);
		program->disable();
	}
}
