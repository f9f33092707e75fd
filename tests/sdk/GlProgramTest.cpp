// GlProgramTest.cpp - programs from source and resources, defines, build errors, uniforms, the
// program cache, compute dispatch.
#include "sdk/gl/wrap/Error.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/Program.h"
#include "sdk/gl/wrap/ProgramCache.h"
#include "sdk/gl/wrap/ShaderStorageBuffer.h"
#include "sdk/lib/Resource.h"
#include "sdk/lib/ResourceRepository.h"

#include "support/GlTestContext.h"

#include <map>

namespace Tervanix
{
	namespace
	{
		/// Writes uniforms and a define into a storage buffer, one float per slot.
		const char* kProbe = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Out { float values[]; };
uniform float u_float;
uniform double u_double;
uniform vec3 u_vec3;
uniform dvec3 u_dvec3;
uniform ivec3 u_ivec3;
uniform int u_int;
uniform uint u_uint;
uniform mat4 u_mat4;
uniform dmat4 u_dmat4;
void main()
{
	values[0] = u_float;
	values[1] = float(u_double);
	values[2] = u_vec3.y;
	values[3] = float(u_dvec3.z);
	values[4] = float(u_ivec3.x);
	values[5] = float(u_int);
	values[6] = float(u_uint);
	values[7] = u_mat4[1][0];	// column 1, row 0
	values[8] = float(u_dmat4[0][1]);	// column 0, row 1
#ifdef PROBE_VALUE
	values[9] = PROBE_VALUE;
#else
	values[9] = -1.0;
#endif
}
)";

		// Registers itself with Resource when constructed, so that createCompute can find shader
		// text by path. load answers only for paths present in texts and gives nullopt for any
		// other path; the missing-file check below expects a GL::Error in that case.
		class MapRepository : public Resource::Repository
		{
		public:
			MapRepository()
				: Repository("test shaders")
			{
				Resource::addRepository(this);
			}
			std::map<std::string, std::string> texts;

		protected:
			std::optional<std::string> load(const std::string& path) const override
			{
				const auto it = texts.find(path);
				if (it == texts.end())
					return std::nullopt;
				return it->second;
			}
		};

		// Zeroes a buffer of ten floats, one for each values slot the probe writes. It binds the
		// buffer to binding point 0 to match the shader's std430 block, then dispatches a single
		// work group and downloads the buffer.
		std::vector<float> run(GL::Program& program)
		{
			GL::ShaderStorageBuffer out(GL_DYNAMIC_READ);
			out.bind();
			std::vector<float> zeros(10, 0.0f);
			out.setData(zeros);
			out.bindBase(0);
			program.enable();
			program.dispatchCompute(1);
			// Makes the shader's writes visible to the buffer read that download performs.
			GL::memoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
			program.disable();
			return out.download<float>();
		}
	}

	class GlProgram : public Testing::GlTest
	{
	};

	TEST_F(GlProgram, UniformsAreConvertedToTheirDeclaredTypes)
	{
		auto program = GL::Program::createComputeFromSource(kProbe);
		EXPECT_TRUE(program->isCompute());
		EXPECT_EQ(program->workGroupSize(), Eigen::Vector3i(1, 1, 1));
		// Each value is passed in a type other than the declared one: a double for a float, a
		// float for a double, Vector3d for vec3, Vector3f for dvec3. The expected result shows
		// each one converted.
		EXPECT_TRUE(program->setArgument("u_float", 1.5));
		EXPECT_TRUE(program->setArgument("u_double", 2.25f));
		EXPECT_TRUE(program->setArgument("u_vec3", Eigen::Vector3d(0, 3.5, 0)));
		EXPECT_TRUE(program->setArgument("u_dvec3", Eigen::Vector3f(0, 0, 4.5f)));
		EXPECT_TRUE(program->setArgument("u_ivec3", Eigen::Vector3i(-7, 0, 0)));
		EXPECT_TRUE(program->setArgument("u_int", 11));
		EXPECT_TRUE(program->setArgument("u_uint", 12u));
		Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
		// The shader reads u_mat4[1][0], which is column 1 and row 0, so it gets 13. It reads
		// u_dmat4[0][1], column 0 and row 1, so it gets 14. Eigen's (row, column) therefore maps
		// onto GLSL's column-major indexing.
		m(0, 1) = 13;  // row 0, column 1
		m(1, 0) = 14;  // row 1, column 0
		EXPECT_TRUE(program->setArgument("u_mat4", m));
		EXPECT_TRUE(program->setArgument("u_dmat4", m));
		// Unknown names are ignored, as OpenGL ignores location -1.
		EXPECT_FALSE(program->setArgument("u_missing", 1.0));
		EXPECT_FALSE(program->hasUniform("u_missing"));
		// A value of the wrong shape is an error, not a silent half-set uniform.
		EXPECT_THROW(program->setArgument("u_mat4", Eigen::Vector3d(1, 2, 3)), GL::Error);

		const std::vector<float> v = run(*program);
		// The last slot is -1 because PROBE_VALUE is not defined for this program.
		const std::vector<float> expected = {1.5f, 2.25f, 3.5f, 4.5f, -7.0f, 11.0f, 12.0f, 13.0f, 14.0f, -1.0f};
		EXPECT_EQ(v, expected);
	}

	TEST_F(GlProgram, ResourcesWithDefinesAndTheCacheOfVariants)
	{
		MapRepository repository;
		repository.texts["Test/probe.comp"] = kProbe;
		// The define string is added to the source, so the #ifdef branch writes 5.0.
		auto program = GL::Program::createCompute("Test/probe.comp", "#define PROBE_VALUE 5.0", 1);
		EXPECT_EQ(run(*program)[9], 5.0f);

		GL::ProgramCache cache(GL::Program::createCompute("Test/probe.comp"), 2);
		GL::Program* base = cache.getProgram("");
		EXPECT_EQ(run(*base)[9], -1.0f);
		// Each define string yields its own program variant, built from the base.
		GL::Program* seven = cache.getProgram("#define PROBE_VALUE 7.0");
		EXPECT_EQ(run(*seven)[9], 7.0f);
		// Asking again with the same define string returns the same object rather than a new
		// build.
		EXPECT_EQ(cache.getProgram("#define PROBE_VALUE 7.0"), seven);
		cache.getProgram("#define PROBE_VALUE 8.0");
		cache.getProgram("#define PROBE_VALUE 9.0");
		// Four distinct variants have been requested, but the cache holds two, and the variant
		// with no defines still returns its first pointer.
		EXPECT_EQ(cache.size(), 2);
		EXPECT_EQ(cache.getProgram(""), base);

		EXPECT_THROW(GL::Program::createCompute("Test/missing.comp"), GL::Error);
	}

	TEST_F(GlProgram, BuildErrorsCarryTheDriversLogWithOriginalLineNumbers)
	{
		const std::string broken = "#version 450\nlayout(local_size_x = 1) in;\nvoid main()\n{\n\tundeclared = 1;\n}\n";
		try
		{
			// Two define lines are inserted and "broken.comp" is passed as the name that the error
			// message carries.
			GL::Program::createComputeFromSource(broken, "#define A 1\n#define B 2", "broken.comp");
			FAIL() << "a broken shader built";
		}
		catch (const GL::Error& e)
		{
			const std::string what = e.what();
			EXPECT_NE(what.find("broken.comp"), std::string::npos) << what;
			EXPECT_NE(what.find("undeclared"), std::string::npos) << what;
			// The defines do not shift the line numbers of the log: the error is on line 5.
			EXPECT_NE(what.find(":5("), std::string::npos) << what;
		}

		const char* vertex = "#version 450 compatibility\nout vec4 colour;\nvoid main() { colour = gl_Color; gl_Position = ftransform(); }\n";
		const char* fragment = "#version 450 compatibility\nin vec3 colour;\nvoid main() { gl_FragColor = vec4(colour, 1.0); }\n";
		// Each stage compiles on its own; the mismatch in the type of colour appears only when
		// linking.
		EXPECT_THROW(GL::Program::create(vertex, fragment), GL::Error);	 // vec4 out, vec3 in: no link
	}
}
