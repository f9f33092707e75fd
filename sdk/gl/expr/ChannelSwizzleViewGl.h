// ChannelSwizzleViewGl.h - the GPU face of a channel view: a swizzle of the operand's channels
// (a broadcast is the view that repeats channel 0).
#pragma once

#include "sdk/gl/expr/GlExprInterface.h"

#include <cstddef>

namespace Tervanix::ImageMath::internal
{
	/// V provides operand() (GlExprInterface&, const and not) and channels() (the channel list).
	template <typename V>
	class ChannelSwizzleViewGl : public GlExprInterface
	{
	public:
		std::string evalString(bool tagFirst) const override
		{
			if (tagFirst)
				tagAndAssignNamesHelper(*this, "");
			// Views of more than 4 channels or of channels past the fourth are CPU-only (their
			// device strategy says so); their text is never compiled.
			std::string swizzle;
			for (std::size_t c : self().channels())
				swizzle += "xyzw"[c < 4 ? c : 3];
			if (swizzle.empty() || swizzle.size() > 4)
				swizzle = "x";
			return "tv4(tv4(" + self().operand().evalString(false) + ")." + swizzle + ")";
		}
		void tagAndAssignNames(Tags& tags, Counters& counters, const std::string& prefix) const override { self().operand().tagAndAssignNames(tags, counters, prefix); }
		void getUniformDefinitionList(std::string& out, const std::vector<int>& ints, const std::string& text) const override { self().operand().getUniformDefinitionList(out, ints, text); }
		void getVariableDefinitionList(std::string& out, const std::vector<int>& ints, const std::string& text) const override { self().operand().getVariableDefinitionList(out, ints, text); }
		bool setArguments(GL::Program& program, const std::vector<int>& ints, const std::string& prefix) const override { return self().operand().setArguments(program, ints, prefix); }
		std::vector<GlExprInterface*> children() override { return {&static_cast<V&>(*this).operand()}; }
		std::vector<const GlExprInterface*> children() const override { return {&self().operand()}; }
		bool setMagFilter(unsigned f) override { return static_cast<V&>(*this).operand().setMagFilter(f); }
		bool setWrap(unsigned w) override { return static_cast<V&>(*this).operand().setWrap(w); }
		const ExprInterface& exprInterface() const override { return self(); }

	private:
		const V& self() const { return static_cast<const V&>(*this); }
	};
}
