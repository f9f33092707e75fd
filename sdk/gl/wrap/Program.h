// Program.h - an OpenGL shader program (vertex/fragment/geometry or compute), built from source
// texts or from resources with added defines, and its uniforms.
#pragma once

#include <Eigen/Core>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tervanix::GL
{
	class Texture;

	/// Needs a current context for every operation, the destructor included.
	class Program
	{
	public:
		enum class Stage
		{
			Vertex,
			Geometry,
			Fragment,
			Compute,
		};

		/// One shader of a program: its stage, its text, and a name for messages (a resource path).
		struct Source
		{
			Stage stage;
			std::string text;
			std::string name;
		};

		/// Builds a program from shader texts. The define text (lines such as "#define A 1") is
		/// inserted right after each text's #version line (a text without one gets "#version 450
		/// compatibility", or "#version 450" for compute). Throws GL::Error with the driver's log
		/// when a shader does not compile or the program does not link.
		static std::unique_ptr<Program> fromSources(std::vector<Source> sources, const std::string& defines = {});
		/// A vertex and fragment program (and a geometry shader when its text is not empty).
		static std::unique_ptr<Program> create(const std::string& vertexSource, const std::string& fragmentSource, const std::string& defines = {}, const std::string& geometrySource = {});
		/// The same from resource paths; a path no repository serves throws GL::Error.
		static std::unique_ptr<Program> createFromResources(const std::string& vertexPath, const std::string& fragmentPath, const std::string& defines = {}, const std::string& geometryPath = {});
		/// A compute program from a resource path. compilation is the host's compilation mode; 1
		/// (the only mode) compiles at once.
		static std::unique_ptr<Program> createCompute(const std::string& resourcePath, const std::string& defines = {}, int compilation = 1);
		/// A compute program from source text.
		static std::unique_ptr<Program> createComputeFromSource(const std::string& source, const std::string& defines = {}, const std::string& name = "compute shader");

		Program(const Program&) = delete;
		Program& operator=(const Program&) = delete;
		~Program();

		unsigned id() const { return m_id; }
		bool isCompute() const;
		const std::vector<Source>& sources() const { return m_sources; }
		const std::string& defines() const { return m_defines; }
		/// The same shaders built again with further define text after this program's own.
		std::unique_ptr<Program> withDefines(const std::string& extraDefines) const;

		/// Puts the program in use (glUseProgram) and takes it out again.
		void enable() const;
		void disable() const;

		/// The location of an active uniform, -1 for a name the program does not use.
		int uniformLocation(const char* name) const;
		bool hasUniform(const char* name) const { return uniformLocation(name) >= 0; }

		/// Sets a uniform by name, converting the value to the uniform's declared type (a double
		/// into a float uniform, a Vector3d into a vec3 or dvec3, a Matrix4d into a mat4 or dmat4,
		/// ...). A name the program does not use is ignored, as OpenGL ignores location -1; the
		/// result tells whether a uniform was set. A value whose shape does not fit the uniform
		/// (a vec3 into a mat4) throws GL::Error.
		template <typename T>
		bool setArgument(const char* name, const T& value);

		/// Binds a sampler uniform to a texture unit and the texture to that unit.
		bool bindTexture(const char* name, const Texture& texture, int unit);
		/// Binds an image uniform to the texture (level 0, all layers) on the unit the uniform
		/// names (its binding, else a unit of its own); access is GL_READ_ONLY, GL_WRITE_ONLY or
		/// GL_READ_WRITE. False for a name the program does not use.
		bool bindImage(const char* name, const Texture& texture, unsigned access);

		/// The local work group size of a compute program.
		Eigen::Vector3i workGroupSize() const;
		/// Runs the compute program (it must be enabled) over that many work groups; throws GL::Error
		/// when a count exceeds the driver's limit or the dispatch fails. No work groups, no work.
		void dispatchCompute(int groupsX, int groupsY = 1, int groupsZ = 1) const;

	private:
		Program() = default;
		void link(const std::vector<unsigned>& shaders, const std::string& what);
		void readUniforms();

		struct Uniform
		{
			int location = -1;
			unsigned type = 0;
			int size = 0;
		};
		const Uniform* findUniform(const char* name) const;
		bool setValue(const char* name, const double* values, int rows, int cols);

		unsigned m_id = 0;
		std::vector<Source> m_sources;
		std::string m_defines;
		std::unordered_map<std::string, Uniform> m_uniforms;
		std::unordered_map<std::string, int> m_imageUnits;
	};

	/// Orders shader writes before later reads (glMemoryBarrier with GL_*_BARRIER_BIT flags).
	void memoryBarrier(unsigned barriers);

	extern template bool Program::setArgument<int>(const char*, const int&);
	extern template bool Program::setArgument<unsigned int>(const char*, const unsigned int&);
	extern template bool Program::setArgument<bool>(const char*, const bool&);
	extern template bool Program::setArgument<float>(const char*, const float&);
	extern template bool Program::setArgument<double>(const char*, const double&);
	extern template bool Program::setArgument<Eigen::Vector2i>(const char*, const Eigen::Vector2i&);
	extern template bool Program::setArgument<Eigen::Vector3i>(const char*, const Eigen::Vector3i&);
	extern template bool Program::setArgument<Eigen::Vector4i>(const char*, const Eigen::Vector4i&);
	extern template bool Program::setArgument<Eigen::Vector2f>(const char*, const Eigen::Vector2f&);
	extern template bool Program::setArgument<Eigen::Vector3f>(const char*, const Eigen::Vector3f&);
	extern template bool Program::setArgument<Eigen::Vector4f>(const char*, const Eigen::Vector4f&);
	extern template bool Program::setArgument<Eigen::Vector2d>(const char*, const Eigen::Vector2d&);
	extern template bool Program::setArgument<Eigen::Vector3d>(const char*, const Eigen::Vector3d&);
	extern template bool Program::setArgument<Eigen::Vector4d>(const char*, const Eigen::Vector4d&);
	extern template bool Program::setArgument<Eigen::Matrix3f>(const char*, const Eigen::Matrix3f&);
	extern template bool Program::setArgument<Eigen::Matrix4f>(const char*, const Eigen::Matrix4f&);
	extern template bool Program::setArgument<Eigen::Matrix3d>(const char*, const Eigen::Matrix3d&);
	extern template bool Program::setArgument<Eigen::Matrix4d>(const char*, const Eigen::Matrix4d&);
}
