// ExprBase.h - the base of every expression node: no data, no virtual functions; it gives each
// node select().
#pragma once

namespace Tervanix::ImageMath
{
	template <typename T>
	class Scalar;

	namespace internal
	{
		template <typename C, typename L, typename R>
		class SelectTpl;
	}

	template <typename Self>
	class ExprBaseTpl
	{
	public:
		/// whenTrue where channel 0 of this node is not 0, whenFalse elsewhere.
		template <typename A, typename B>
		internal::SelectTpl<Self, Scalar<A>, Scalar<B>> select(A whenTrue, B whenFalse) const
		{
			return internal::SelectTpl<Self, Scalar<A>, Scalar<B>>(static_cast<const Self&>(*this), Scalar<A>(whenTrue), Scalar<B>(whenFalse));
		}
	};
}
