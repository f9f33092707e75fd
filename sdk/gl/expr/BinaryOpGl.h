// BinaryOpGl.h - the GPU face of a two-operand node: the operator's text over both operands,
// each widened to dvec4 (a scalar spreads over every channel).
#pragma once

#include "sdk/gl/expr/GlExprInterface.h"

namespace Tervanix::ImageMath::internal
{
	/// B provides lhs(), rhs() (GlExprInterface&, const and not) and op() (BinaryImgOpGl const&).
	template <typename B>
	class BinaryOpGl : public GlExprInterface
	{
	public:
		std::string evalString(bool tagFirst) const override
		{
			// Only the outermost call tags; operands are asked with false so names are assigned
			// once over the whole tree.
			if (tagFirst)
				tagAndAssignNamesHelper(*this, "");
			// Wrapping each operand in tv4 hands the operator two dvec4 whatever GLSL type the
			// operand yields, e.g. a float becomes dvec4(x) and a vec3 gains a zero fourth
			// channel.
			return self().op().evalString("tv4(" + self().lhs().evalString(false) + ")", "tv4(" + self().rhs().evalString(false) + ")");
		}
		void tagAndAssignNames(Tags& tags, Counters& counters, const std::string& prefix) const override
		{
			// Left before right, the same order the definition and argument passes below follow.
			self().lhs().tagAndAssignNames(tags, counters, prefix);
			self().rhs().tagAndAssignNames(tags, counters, prefix);
		}
		void getUniformDefinitionList(std::string& out, const std::vector<int>& ints, const std::string& text) const override
		{
			self().lhs().getUniformDefinitionList(out, ints, text);
			self().rhs().getUniformDefinitionList(out, ints, text);
		}
		void getVariableDefinitionList(std::string& out, const std::vector<int>& ints, const std::string& text) const override
		{
			self().lhs().getVariableDefinitionList(out, ints, text);
			self().rhs().getVariableDefinitionList(out, ints, text);
		}
		bool setArguments(GL::Program& program, const std::vector<int>& ints, const std::string& prefix) const override
		{
			// Both sides run before combining so the right operand is never skipped by
			// short-circuiting; the result is true when either side set anything.
			const bool l = self().lhs().setArguments(program, ints, prefix);
			const bool r = self().rhs().setArguments(program, ints, prefix);
			return l || r;
		}
		std::vector<GlExprInterface*> children() override { return {&mutableSelf().lhs(), &mutableSelf().rhs()}; }
		std::vector<const GlExprInterface*> children() const override { return {&self().lhs(), &self().rhs()}; }
		bool setMagFilter(unsigned f) override
		{
			// Computed apart for the same reason: the filter must reach both subtrees even when
			// the left one already changed.
			const bool l = mutableSelf().lhs().setMagFilter(f);
			const bool r = mutableSelf().rhs().setMagFilter(f);
			return l || r;
		}
		bool setWrap(unsigned w) override
		{
			const bool l = mutableSelf().lhs().setWrap(w);
			const bool r = mutableSelf().rhs().setWrap(w);
			return l || r;
		}
		const ExprInterface& exprInterface() const override { return self(); }

	private:
		const B& self() const { return static_cast<const B&>(*this); }
		B& mutableSelf() { return static_cast<B&>(*this); }
	};
}
