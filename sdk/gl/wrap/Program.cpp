// Program.cpp - shader compilation and linking, uniform look-up and conversion.
#include "sdk/gl/wrap/Program.h"

#include "sdk/gl/wrap/Error.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/Texture.h"
#include "sdk/lib/Resource.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

namespace Tervanix::GL
{
	namespace
	{
		// Stage names for error messages; the fallback covers values outside the enum.
		const char* stageName(Program::Stage stage)
		{
			switch (stage)
			{
			case Program::Stage::Vertex: return "vertex";
			case Program::Stage::Geometry: return "geometry";
			case Program::Stage::Fragment: return "fragment";
			case Program::Stage::Compute: return "compute";
			}
			return "unknown";
		}

		// Maps a stage to its GL shader type; 0 makes glCreateShader return 0, which fromSources
		// reports as an error.
		GLenum stageType(Program::Stage stage)
		{
			switch (stage)
			{
			case Program::Stage::Vertex: return GL_VERTEX_SHADER;
			case Program::Stage::Geometry: return GL_GEOMETRY_SHADER;
			case Program::Stage::Fragment: return GL_FRAGMENT_SHADER;
			case Program::Stage::Compute: return GL_COMPUTE_SHADER;
			}
			return 0;
		}

		/// The text with the defines after its #version line, and a #line directive so that the
		/// driver's log still counts the lines of the original text.
		std::string insertDefines(const std::string& text, const std::string& defines, Program::Stage stage)
		{
			std::size_t at = text.find("#version");
			if (at != std::string::npos && (at == 0 || text[at - 1] == '\n' || text[at - 1] == ' ' || text[at - 1] == '\t'))
			{
				if (defines.empty())
					return text;
				std::size_t end = text.find('\n', at);
				// A version line with nothing after it needs no #line, as no original line
				// follows.
				if (end == std::string::npos)
					return text + "\n" + defines + "\n";
				const long nextLine = std::count(text.begin(), text.begin() + static_cast<long>(end), '\n') + 2;
				return text.substr(0, end + 1) + defines + "\n#line " + std::to_string(nextLine) + "\n" + text.substr(end + 1);
			}
			const char* version = stage == Program::Stage::Compute ? "#version 450\n" : "#version 450 compatibility\n";
			return std::string(version) + defines + "\n#line 1\n" + text;
		}

		// The reported length counts the terminating NUL; a length of 0 still gets a one-byte
		// buffer, and the resize keeps only the text before the first NUL.
		std::string shaderLog(GLuint shader)
		{
			GLint length = 0;
			glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
			std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
			glGetShaderInfoLog(shader, length, nullptr, log.data());
			log.resize(std::strlen(log.c_str()));
			return log;
		}

		// As shaderLog, for the program's link log.
		std::string programLog(GLuint program)
		{
			GLint length = 0;
			glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
			std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
			glGetProgramInfoLog(program, length, nullptr, log.data());
			log.resize(std::strlen(log.c_str()));
			return log;
		}

		// A path Resource::load cannot serve becomes a GL::Error naming the path, before any GL
		// call is made.
		std::string loadResource(const std::string& path)
		{
			std::optional<std::string> text = Resource::load(path);
			if (!text)
				throw Error(fmt::format("no resource repository serves the shader '{}'", path));
			return *text;
		}

		/// The shape of a uniform type: base kind ('f' float, 'd' double, 'i' int, 'u' unsigned,
		/// 'b' bool), rows and columns. Samplers and images are ints.
		struct Shape
		{
			char base = 0;
			int rows = 0;
			int cols = 0;
		};

		// Vectors are rows with one column, matrices rows by columns; types not listed, samplers
		// and images among them, count as one int.
		Shape shapeOf(GLenum type)
		{
			switch (type)
			{
			case GL_FLOAT: return {'f', 1, 1};
			case GL_FLOAT_VEC2: return {'f', 2, 1};
			case GL_FLOAT_VEC3: return {'f', 3, 1};
			case GL_FLOAT_VEC4: return {'f', 4, 1};
			case GL_FLOAT_MAT3: return {'f', 3, 3};
			case GL_FLOAT_MAT4: return {'f', 4, 4};
			case GL_FLOAT_MAT2: return {'f', 2, 2};
			case GL_DOUBLE: return {'d', 1, 1};
			case GL_DOUBLE_VEC2: return {'d', 2, 1};
			case GL_DOUBLE_VEC3: return {'d', 3, 1};
			case GL_DOUBLE_VEC4: return {'d', 4, 1};
			case GL_DOUBLE_MAT3: return {'d', 3, 3};
			case GL_DOUBLE_MAT4: return {'d', 4, 4};
			case GL_DOUBLE_MAT2: return {'d', 2, 2};
			case GL_INT: return {'i', 1, 1};
			case GL_INT_VEC2: return {'i', 2, 1};
			case GL_INT_VEC3: return {'i', 3, 1};
			case GL_INT_VEC4: return {'i', 4, 1};
			case GL_UNSIGNED_INT: return {'u', 1, 1};
			case GL_UNSIGNED_INT_VEC2: return {'u', 2, 1};
			case GL_UNSIGNED_INT_VEC3: return {'u', 3, 1};
			case GL_UNSIGNED_INT_VEC4: return {'u', 4, 1};
			case GL_BOOL: return {'b', 1, 1};
			case GL_BOOL_VEC2: return {'b', 2, 1};
			case GL_BOOL_VEC3: return {'b', 3, 1};
			case GL_BOOL_VEC4: return {'b', 4, 1};
			default: return {'i', 1, 1};	// samplers and images take a unit number
			}
		}

		// The image uniform types whose units readUniforms records and bindImage uses.
		bool isImageType(GLenum type)
		{
			switch (type)
			{
			case GL_IMAGE_2D:
			case GL_IMAGE_3D:
			case GL_INT_IMAGE_2D:
			case GL_INT_IMAGE_3D:
			case GL_UNSIGNED_INT_IMAGE_2D:
			case GL_UNSIGNED_INT_IMAGE_3D:
			case GL_IMAGE_2D_ARRAY:
			case GL_INT_IMAGE_2D_ARRAY:
			case GL_UNSIGNED_INT_IMAGE_2D_ARRAY:
			case GL_IMAGE_1D:
			case GL_INT_IMAGE_1D:
			case GL_UNSIGNED_INT_IMAGE_1D:
			case GL_IMAGE_BUFFER:
			case GL_INT_IMAGE_BUFFER:
			case GL_UNSIGNED_INT_IMAGE_BUFFER:
				return true;
			default:
				return false;
			}
		}

		// Rows and columns of each host type setArgument accepts: scalars are 1 x 1, Eigen vectors
		// and matrices use their compile-time sizes.
		template <typename T>
		struct ValueShape;
		template <>
		struct ValueShape<int>
		{
			static constexpr int rows = 1, cols = 1;
		};
		template <>
		struct ValueShape<unsigned int>
		{
			static constexpr int rows = 1, cols = 1;
		};
		template <>
		struct ValueShape<bool>
		{
			static constexpr int rows = 1, cols = 1;
		};
		template <>
		struct ValueShape<float>
		{
			static constexpr int rows = 1, cols = 1;
		};
		template <>
		struct ValueShape<double>
		{
			static constexpr int rows = 1, cols = 1;
		};
		template <typename S, int R, int C>
		struct ValueShape<Eigen::Matrix<S, R, C>>
		{
			static constexpr int rows = R, cols = C;
		};

		// Flattens a value into doubles for setValue. Example: an Eigen::Matrix3f fills out[0..8]
		// column by column, so out[1] holds value(1, 0).
		template <typename T>
		void toDoubles(const T& value, double* out)
		{
			if constexpr (ValueShape<T>::rows == 1 && ValueShape<T>::cols == 1 && std::is_arithmetic_v<T>)
				out[0] = static_cast<double>(value);
			else
				// Column-major, as OpenGL takes matrices.
				for (int c = 0; c < T::ColsAtCompileTime; ++c)
					for (int r = 0; r < T::RowsAtCompileTime; ++r)
						out[c * T::RowsAtCompileTime + r] = static_cast<double>(value(r, c));
		}
	}

	// Checks the stage mix, stores sources and defines so withDefines can rebuild, compiles each
	// shader with the defines inserted, then links. On every failure path the shaders created so
	// far are deleted before the exception leaves; after a successful link they are deleted as
	// well, as the linked program keeps what it needs.
	std::unique_ptr<Program> Program::fromSources(std::vector<Source> sources, const std::string& defines)
	{
		if (sources.empty())
			throw Error("a program needs at least one shader");
		// A compute shader cannot share a program with other stages, so its presence allows
		// exactly one source.
		const bool compute = std::any_of(sources.begin(), sources.end(), [](const Source& s) { return s.stage == Stage::Compute; });
		if (compute && sources.size() != 1)
			throw Error("a compute program has exactly one shader");

		// The constructor is private, which make_unique cannot reach.
		std::unique_ptr<Program> program(new Program);
		program->m_sources = std::move(sources);
		program->m_defines = defines;

		std::vector<GLuint> shaders;
		// Captures shaders by reference, so each call deletes whatever has been created up to that
		// point.
		auto deleteShaders = [&] {
			for (GLuint s : shaders)
				glDeleteShader(s);
		};
		std::string what;
		for (const Source& source : program->m_sources)
		{
			const std::string text = insertDefines(source.text, defines, source.stage);
			GLuint shader = glCreateShader(stageType(source.stage));
			if (!shader)
			{
				deleteShaders();
				throw Error(fmt::format("cannot create a {} shader (is an OpenGL context current?)", stageName(source.stage)));
			}
			shaders.push_back(shader);
			const char* textPointer = text.c_str();
			glShaderSource(shader, 1, &textPointer, nullptr);
			glCompileShader(shader);
			GLint ok = GL_FALSE;
			glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
			if (!ok)
			{
				const std::string log = shaderLog(shader);
				deleteShaders();
				throw Error(fmt::format("cannot compile the {} shader '{}':\n{}", stageName(source.stage), source.name, log));
			}
			// Joins the shader names with commas for the link error message.
			what += what.empty() ? source.name : ", " + source.name;
		}
		// link cleans up its own program object on failure but not the shaders, which are deleted
		// here before rethrowing; the unique_ptr then destroys the Program, whose m_id link has
		// reset to 0.
		try
		{
			program->link(shaders, what);
		}
		catch (...)
		{
			deleteShaders();
			throw;
		}
		deleteShaders();
		return program;
	}

	// Shaders are detached right after linking, so deleting them afterwards frees them rather than
	// leaving them flagged while attached. A failed link deletes the program and zeroes m_id so
	// the destructor does not delete it again; uniforms are read only after a successful link.
	void Program::link(const std::vector<unsigned>& shaders, const std::string& what)
	{
		m_id = glCreateProgram();
		for (GLuint s : shaders)
			glAttachShader(m_id, s);
		glLinkProgram(m_id);
		for (GLuint s : shaders)
			glDetachShader(m_id, s);
		GLint ok = GL_FALSE;
		glGetProgramiv(m_id, GL_LINK_STATUS, &ok);
		if (!ok)
		{
			const std::string log = programLog(m_id);
			glDeleteProgram(m_id);
			m_id = 0;
			throw Error(fmt::format("cannot link the program of {}:\n{}", what, log));
		}
		readUniforms();
	}

	// Fills m_uniforms from the active uniforms and gives every image uniform a unit in
	// m_imageUnits.
	void Program::readUniforms()
	{
		GLint count = 0;
		glGetProgramiv(m_id, GL_ACTIVE_UNIFORMS, &count);
		GLint maxLength = 0;
		glGetProgramiv(m_id, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
		// One byte beyond the longest name, and never less than two, leaves room for the
		// terminator glGetActiveUniform writes.
		std::vector<char> buffer(static_cast<std::size_t>(std::max(maxLength, 1)) + 1);
		std::vector<std::string> images;
		for (GLint i = 0; i < count; ++i)
		{
			GLsizei length = 0;
			GLint size = 0;
			GLenum type = 0;
			glGetActiveUniform(m_id, static_cast<GLuint>(i), static_cast<GLsizei>(buffer.size()), &length, &size, &type, buffer.data());
			std::string name(buffer.data(), static_cast<std::size_t>(length));
			const GLint location = glGetUniformLocation(m_id, name.c_str());
			if (location < 0)
				continue;	// a member of a uniform block
			// Arrays are reported as "name[0]"; cutting the suffix lets lookups use the plain
			// name, so "weights[0]" is stored as "weights" with size holding the element count.
			if (name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0)
				name.resize(name.size() - 3);
			m_uniforms[name] = Uniform{location, type, size};
			if (isImageType(type))
				images.push_back(name);
		}
		// Image uniforms need units of their own; shaders that give no binding leave them all at 0.
		std::set<int> used;
		bool distinct = true;
		for (const std::string& name : images)
		{
			GLint unit = 0;
			// Reads the unit each image uniform holds after linking, from a binding qualifier or 0
			// without one.
			glGetUniformiv(m_id, m_uniforms[name].location, &unit);
			m_imageUnits[name] = unit;
			// insert comes before && so every unit is recorded, even after a duplicate has been
			// found.
			distinct = used.insert(unit).second && distinct;
		}
		// If any two image uniforms share a unit, all are renumbered from 0 in name order, so the
		// result does not depend on the driver's uniform order. Example: "b" and "a" both on 0
		// become a on 0 and b on 1.
		if (!distinct)
		{
			int unit = 0;
			std::sort(images.begin(), images.end());
			for (const std::string& name : images)
			{
				glProgramUniform1i(m_id, m_uniforms[name].location, unit);
				m_imageUnits[name] = unit++;
			}
		}
	}

	// The geometry shader goes between vertex and fragment in the source list; an empty geometry
	// text means none.
	std::unique_ptr<Program> Program::create(const std::string& vertexSource, const std::string& fragmentSource, const std::string& defines, const std::string& geometrySource)
	{
		std::vector<Source> sources{{Stage::Vertex, vertexSource, "vertex shader"}};
		if (!geometrySource.empty())
			sources.push_back({Stage::Geometry, geometrySource, "geometry shader"});
		sources.push_back({Stage::Fragment, fragmentSource, "fragment shader"});
		return fromSources(std::move(sources), defines);
	}

	// Every resource is loaded before any GL work, so an unserved path throws first; the paths
	// also name the shaders in messages.
	std::unique_ptr<Program> Program::createFromResources(const std::string& vertexPath, const std::string& fragmentPath, const std::string& defines, const std::string& geometryPath)
	{
		std::vector<Source> sources{{Stage::Vertex, loadResource(vertexPath), vertexPath}};
		if (!geometryPath.empty())
			sources.push_back({Stage::Geometry, loadResource(geometryPath), geometryPath});
		sources.push_back({Stage::Fragment, loadResource(fragmentPath), fragmentPath});
		return fromSources(std::move(sources), defines);
	}

	// The compilation argument is not used.
	std::unique_ptr<Program> Program::createCompute(const std::string& resourcePath, const std::string& defines, int /*compilation*/)
	{
		return fromSources({{Stage::Compute, loadResource(resourcePath), resourcePath}}, defines);
	}

	std::unique_ptr<Program> Program::createComputeFromSource(const std::string& source, const std::string& defines, const std::string& name)
	{
		return fromSources({{Stage::Compute, source, name}}, defines);
	}

	// m_id is 0 after a failed link, so nothing is deleted then.
	Program::~Program()
	{
		if (m_id)
			glDeleteProgram(m_id);
	}

	// fromSources accepts a compute shader only as the sole source, so checking that one source
	// suffices.
	bool Program::isCompute() const
	{
		return m_sources.size() == 1 && m_sources.front().stage == Stage::Compute;
	}

	// Rebuilds from the stored sources; extra text is joined to existing defines with a newline so
	// each stays on its own line.
	std::unique_ptr<Program> Program::withDefines(const std::string& extraDefines) const
	{
		if (extraDefines.empty())
			return fromSources(m_sources, m_defines);
		return fromSources(m_sources, m_defines.empty() ? extraDefines : m_defines + "\n" + extraDefines);
	}

	// glUseProgram matters for drawing and dispatchCompute; uniform setting goes through
	// glProgramUniform* and works without it.
	void Program::enable() const
	{
		glUseProgram(m_id);
	}

	void Program::disable() const
	{
		glUseProgram(0);
	}

	// A null name finds nothing rather than building a string from null.
	const Program::Uniform* Program::findUniform(const char* name) const
	{
		if (!name)
			return nullptr;
		const auto it = m_uniforms.find(name);
		return it == m_uniforms.end() ? nullptr : &it->second;
	}

	int Program::uniformLocation(const char* name) const
	{
		const Uniform* u = findUniform(name);
		return u ? u->location : -1;
	}

	// Requires the value's element and column counts to match the uniform's shape, converts to the
	// uniform's base type and calls the matching glProgramUniform* function, so the program need
	// not be in use. Example: a Vector3d (3 x 1) into a vec3 passes and is narrowed to floats;
	// into a mat3 (3 x 3) it throws.
	bool Program::setValue(const char* name, const double* v, int rows, int cols)
	{
		const Uniform* u = findUniform(name);
		if (!u)
			return false;
		const Shape shape = shapeOf(u->type);
		if (shape.rows * shape.cols != rows * cols || shape.cols != cols)
			throw Error(fmt::format("uniform '{}' takes {} x {} values, not {} x {}", name, shape.rows, shape.cols, rows, cols));
		const GLint loc = u->location;
		const int n = rows * cols;
		// Clears earlier GL errors so checkError below reports only this call's errors.
		clearErrors();
		switch (shape.base)
		{
		case 'f':
		{
			// 16 floats hold the largest shape, a 4 x 4 matrix; the values are already
			// column-major, hence GL_FALSE for transpose.
			float f[16];
			for (int i = 0; i < n; ++i)
				f[i] = static_cast<float>(v[i]);
			if (cols == 1)
			{
				if (n == 1)
					glProgramUniform1fv(m_id, loc, 1, f);
				else if (n == 2)
					glProgramUniform2fv(m_id, loc, 1, f);
				else if (n == 3)
					glProgramUniform3fv(m_id, loc, 1, f);
				else
					glProgramUniform4fv(m_id, loc, 1, f);
			}
			else if (cols == 2)
				glProgramUniformMatrix2fv(m_id, loc, 1, GL_FALSE, f);
			else if (cols == 3)
				glProgramUniformMatrix3fv(m_id, loc, 1, GL_FALSE, f);
			else
				glProgramUniformMatrix4fv(m_id, loc, 1, GL_FALSE, f);
			break;
		}
		// Double uniforms take the values without conversion.
		case 'd':
			if (cols == 1)
			{
				if (n == 1)
					glProgramUniform1dv(m_id, loc, 1, v);
				else if (n == 2)
					glProgramUniform2dv(m_id, loc, 1, v);
				else if (n == 3)
					glProgramUniform3dv(m_id, loc, 1, v);
				else
					glProgramUniform4dv(m_id, loc, 1, v);
			}
			else if (cols == 2)
				glProgramUniformMatrix2dv(m_id, loc, 1, GL_FALSE, v);
			else if (cols == 3)
				glProgramUniformMatrix3dv(m_id, loc, 1, GL_FALSE, v);
			else
				glProgramUniformMatrix4dv(m_id, loc, 1, GL_FALSE, v);
			break;
		case 'u':
		{
			GLuint x[4];
			for (int i = 0; i < n; ++i)
				x[i] = static_cast<GLuint>(std::llround(std::clamp(v[i], 0.0, 4294967295.0)));
			if (n == 1)
				glProgramUniform1uiv(m_id, loc, 1, x);
			else if (n == 2)
				glProgramUniform2uiv(m_id, loc, 1, x);
			else if (n == 3)
				glProgramUniform3uiv(m_id, loc, 1, x);
			else
				glProgramUniform4uiv(m_id, loc, 1, x);
			break;
		}
		default:	// int, bool, samplers, images
		{
			GLint x[4];
			for (int i = 0; i < n; ++i)
				x[i] = static_cast<GLint>(std::llround(std::clamp(v[i], -2147483648.0, 2147483647.0)));
			if (n == 1)
				glProgramUniform1iv(m_id, loc, 1, x);
			else if (n == 2)
				glProgramUniform2iv(m_id, loc, 1, x);
			else if (n == 3)
				glProgramUniform3iv(m_id, loc, 1, x);
			else
				glProgramUniform4iv(m_id, loc, 1, x);
			break;
		}
		}
		checkError(fmt::format("setting the uniform '{}'", name).c_str());
		return true;
	}

	// Flattens the value and passes its compile-time shape to setValue; other files can use only
	// the types instantiated at the end of this file.
	template <typename T>
	bool Program::setArgument(const char* name, const T& value)
	{
		double v[16];
		toDoubles(value, v);
		return setValue(name, v, ValueShape<T>::rows, ValueShape<T>::cols);
	}

	// A name the program does not use returns false with nothing bound; otherwise the sampler is
	// pointed at the unit and the texture bound there.
	bool Program::bindTexture(const char* name, const Texture& texture, int unit)
	{
		const Uniform* u = findUniform(name);
		if (!u)
			return false;
		glProgramUniform1i(m_id, u->location, unit);
		texture.bind(unit);
		return true;
	}

	// Only names readUniforms recorded as image uniforms qualify, and they use the unit recorded
	// there.
	bool Program::bindImage(const char* name, const Texture& texture, unsigned access)
	{
		const auto it = m_imageUnits.find(name ? name : "");
		if (it == m_imageUnits.end())
			return false;
		if (!*texture.format().imageLayout)
			throw Error(fmt::format("a texture of format 0x{:04X} cannot be bound as the image '{}'", texture.internalFormat(), name));
		clearErrors();
		// Binds level 0; a 3D texture is bound layered so the shader reaches every slice, other
		// targets bind layer 0, and the texture's internal format is the image format.
		glBindImageTexture(static_cast<GLuint>(it->second), texture.id(), 0, texture.target() == GL_TEXTURE_3D ? GL_TRUE : GL_FALSE, 0, access, texture.internalFormat());
		checkError(fmt::format("binding the image '{}'", name).c_str());
		return true;
	}

	// Stays zero for a program without a compute shader instead of querying GL.
	Eigen::Vector3i Program::workGroupSize() const
	{
		Eigen::Vector3i size = Eigen::Vector3i::Zero();
		if (isCompute())
			glGetProgramiv(m_id, GL_COMPUTE_WORK_GROUP_SIZE, size.data());
		return size;
	}

	// Negative counts throw, a zero count on any axis returns without a GL call, and each count is
	// checked against GL_MAX_COMPUTE_WORK_GROUP_COUNT for its axis first. Example: with a limit of
	// 65535 on x, 70000 groups throw.
	void Program::dispatchCompute(int groupsX, int groupsY, int groupsZ) const
	{
		if (groupsX < 0 || groupsY < 0 || groupsZ < 0)
			throw Error(fmt::format("cannot dispatch {} x {} x {} work groups", groupsX, groupsY, groupsZ));
		if (groupsX == 0 || groupsY == 0 || groupsZ == 0)
			return;
		const int counts[3] = {groupsX, groupsY, groupsZ};
		for (GLuint axis = 0; axis < 3; ++axis)
		{
			GLint limit = 0;
			glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, axis, &limit);
			if (counts[axis] > limit)
				throw Error(fmt::format("{} work groups along axis {} exceed the driver's limit of {}", counts[axis], axis, limit));
		}
		clearErrors();
		glDispatchCompute(static_cast<GLuint>(groupsX), static_cast<GLuint>(groupsY), static_cast<GLuint>(groupsZ));
		checkError("dispatching a compute program");
	}

	void memoryBarrier(unsigned barriers)
	{
		glMemoryBarrier(barriers);
	}

	// Instantiations matching the header's extern declarations, since setArgument is defined only
	// in this file.
	template bool Program::setArgument<int>(const char*, const int&);
	template bool Program::setArgument<unsigned int>(const char*, const unsigned int&);
	template bool Program::setArgument<bool>(const char*, const bool&);
	template bool Program::setArgument<float>(const char*, const float&);
	template bool Program::setArgument<double>(const char*, const double&);
	template bool Program::setArgument<Eigen::Vector2i>(const char*, const Eigen::Vector2i&);
	template bool Program::setArgument<Eigen::Vector3i>(const char*, const Eigen::Vector3i&);
	template bool Program::setArgument<Eigen::Vector4i>(const char*, const Eigen::Vector4i&);
	template bool Program::setArgument<Eigen::Vector2f>(const char*, const Eigen::Vector2f&);
	template bool Program::setArgument<Eigen::Vector3f>(const char*, const Eigen::Vector3f&);
	template bool Program::setArgument<Eigen::Vector4f>(const char*, const Eigen::Vector4f&);
	template bool Program::setArgument<Eigen::Vector2d>(const char*, const Eigen::Vector2d&);
	template bool Program::setArgument<Eigen::Vector3d>(const char*, const Eigen::Vector3d&);
	template bool Program::setArgument<Eigen::Vector4d>(const char*, const Eigen::Vector4d&);
	template bool Program::setArgument<Eigen::Matrix3f>(const char*, const Eigen::Matrix3f&);
	template bool Program::setArgument<Eigen::Matrix4f>(const char*, const Eigen::Matrix4f&);
	template bool Program::setArgument<Eigen::Matrix3d>(const char*, const Eigen::Matrix3d&);
	template bool Program::setArgument<Eigen::Matrix4d>(const char*, const Eigen::Matrix4d&);
}
