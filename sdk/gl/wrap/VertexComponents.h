// VertexComponents.h - the component count and OpenGL component type of a vertex array's element
// type: scalars and fixed-size Eigen vectors.
#pragma once

#include <Eigen/Core>

#include <cstdint>

namespace Tervanix::GL
{
	template <typename T>
	struct ScalarTypeCode;
	template <>
	struct ScalarTypeCode<float>
	{
		static constexpr std::uint32_t value = 0x1406;	// GL_FLOAT
	};
	template <>
	struct ScalarTypeCode<double>
	{
		static constexpr std::uint32_t value = 0x140A;	// GL_DOUBLE
	};
	template <>
	struct ScalarTypeCode<int>
	{
		static constexpr std::uint32_t value = 0x1404;	// GL_INT
	};
	template <>
	struct ScalarTypeCode<unsigned int>
	{
		static constexpr std::uint32_t value = 0x1405;	// GL_UNSIGNED_INT
	};
	template <>
	struct ScalarTypeCode<unsigned char>
	{
		static constexpr std::uint32_t value = 0x1401;	// GL_UNSIGNED_BYTE
	};

	template <typename T>
	struct VertexComponents
	{
		static constexpr std::uint32_t count = 1;
		static constexpr std::uint32_t type = ScalarTypeCode<T>::value;
	};

	template <typename S, int N>
	struct VertexComponents<Eigen::Matrix<S, N, 1>>
	{
		static_assert(N >= 1 && N <= 4, "vertex elements have 1 to 4 components");
		static constexpr std::uint32_t count = N;
		static constexpr std::uint32_t type = ScalarTypeCode<S>::value;
	};
}
