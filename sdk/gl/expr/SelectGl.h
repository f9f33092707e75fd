// SelectGl.h - the GPU face of a select: the left value where channel 0 of the condition holds,
// the right value elsewhere.
#pragma once

#include "sdk/gl/expr/GlExprInterface.h"

namespace Tervanix::ImageMath::internal
{
	/// S provides condition(), lhs(), rhs() (GlExprInterface&, const and not).
	template <typename S>
	class SelectGl : public GlExprInterface
	{
	public:
		std::string evalString(bool tagFirst) const override
		{
			if (tagFirst)
				tagAndAssignNamesHelper(*this, "");
			// Channel 0 of the condition is compared with 0. Children get tagFirst false, so the
			// names of the one pass started here are used.
			return "(tv4(" + self().condition().evalString(false) + ").x != 0.0LF ? tv4(" + self().lhs().evalString(false) + ") : tv4(" + self().rhs().evalString(false) + "))";
		}
		// The select claims no name of its own. Children are tagged in the order condition, lhs,
		// rhs with shared tags and counters, so texture units follow that order.
		void tagAndAssignNames(Tags& tags, Counters& counters, const std::string& prefix) const override
		{
			for (const GlExprInterface* c : children())
				c->tagAndAssignNames(tags, counters, prefix);
		}
		void getUniformDefinitionList(std::string& out, const std::vector<int>& ints, const std::string& text) const override
		{
			for (const GlExprInterface* c : children())
				c->getUniformDefinitionList(out, ints, text);
		}
		void getVariableDefinitionList(std::string& out, const std::vector<int>& ints, const std::string& text) const override
		{
			for (const GlExprInterface* c : children())
				c->getVariableDefinitionList(out, ints, text);
		}
		bool setArguments(GL::Program& program, const std::vector<int>& ints, const std::string& prefix) const override
		{
			bool any = false;
			for (const GlExprInterface* c : children())
				any = c->setArguments(program, ints, prefix) || any;
			return any;
		}
		// self() and mutableSelf() static_cast to S, so S must derive from SelectGl<S>.
		std::vector<GlExprInterface*> children() override { return {&mutableSelf().condition(), &mutableSelf().lhs(), &mutableSelf().rhs()}; }
		std::vector<const GlExprInterface*> children() const override { return {&self().condition(), &self().lhs(), &self().rhs()}; }
		bool setMagFilter(unsigned f) override
		{
			bool any = false;
			for (GlExprInterface* c : children())
				any = c->setMagFilter(f) || any;
			return any;
		}
		bool setWrap(unsigned w) override
		{
			bool any = false;
			for (GlExprInterface* c : children())
				any = c->setWrap(w) || any;
			return any;
		}
		// Returns S itself, so S must also be an ExprInterface.
		const ExprInterface& exprInterface() const override { return self(); }

	private:
		const S& self() const { return static_cast<const S&>(*this); }
		S& mutableSelf() { return static_cast<S&>(*this); }
	};
}
