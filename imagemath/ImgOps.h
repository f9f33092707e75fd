// ImgOps.h - the operators of two-operand expression nodes and the reduction: their GLSL text
// and their CPU arithmetic.
#pragma once

#include "sdk/gl/expr/GlExprInterface.h"

namespace Tervanix::ImageMath::ImgOps
{
	struct add : BinaryImgOpGl
	{
		std::string evalString(const std::string& a, const std::string& b) const override { return "(" + a + ")+(" + b + ")"; }
		static double apply(double a, double b) { return a + b; }
	};

	struct mult : BinaryImgOpGl
	{
		std::string evalString(const std::string& a, const std::string& b) const override { return "(" + a + ")*(" + b + ")"; }
		static double apply(double a, double b) { return a * b; }
	};

	/// Serves the per-channel maximum only.
	struct max : BinaryImgOpGl
	{
		std::string evalString(const std::string& a, const std::string& b) const override { return "max((" + a + "), (" + b + "))"; }
		static double apply(double a, double b) { return a > b ? a : b; }
	};

	/// 1 where both values are equal (never for NaN), else 0; GLSL's equal() of the same name.
	struct equal : BinaryImgOpGl
	{
		std::string evalString(const std::string& a, const std::string& b) const override { return "equal((" + a + "), (" + b + "))"; }
		static double apply(double a, double b) { return a == b ? 1.0 : 0.0; }
	};
}
