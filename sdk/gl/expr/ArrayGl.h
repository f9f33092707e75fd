// ArrayGl.h - the GPU face of an image leaf node of type A, reached through A's own accessors.
#pragma once

#include "sdk/gl/expr/ExpressionRuntime.h"
#include "sdk/gl/expr/ImageLeafGl.h"

namespace Tervanix::ImageMath::internal
{
	/// A provides sharedImageForGl(), ignoreShiftAndScale(), fixedPixelTypeOfLeaf(), magFilter(),
	/// wrap(), setMagFilterField() and setWrapField(), and derives from ExprInterface.
	template <typename A>
	class ArrayGl : public ImageLeafGl
	{
	public:
		SharedImage* glImageSource() const override { return self().sharedImageForGl(); }
		bool ignoresShiftAndScale() const override { return self().ignoreShiftAndScale(); }
		int fixedPixelType() const override { return self().fixedPixelTypeOfLeaf(); }
		unsigned magFilterValue() const override { return self().magFilter(); }
		unsigned wrapValue() const override { return self().wrap(); }
		const ExprInterface& exprInterface() const override { return self(); }

		/// Evaluates expr into this leaf's image on the GPU; false when the runtime declines.
		bool assignGl(const GlExprInterface& expr) const
		{
			SharedImage* target = glImageSource();
			return target && assignExpressionGl(*target, fixedPixelType(), ignoresShiftAndScale(), self().deviceStrategy(), expr);
		}

		/// False, changing nothing, when f is the stored filter; otherwise stores it.
		bool setMagFilter(unsigned f) override
		{
			if (f == self().magFilter())
				return false;
			static_cast<A&>(*this).setMagFilterField(static_cast<MagFilter>(f));
			return true;
		}
		bool setWrap(unsigned w) override
		{
			if (w == self().wrap())
				return false;
			static_cast<A&>(*this).setWrapField(static_cast<Wrap>(w));
			return true;
		}

	private:
		const A& self() const { return static_cast<const A&>(*this); }
	};
}
