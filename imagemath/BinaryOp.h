// BinaryOp.h - the two-operand node: add, mult or equal of two expressions.
#pragma once

#include "imagemath/ExprBase.h"
#include "imagemath/ExprBases.h"
#include "imagemath/ImgOps.h"
#include "sdk/gl/expr/BinaryOpGl.h"

#include <algorithm>
#include <type_traits>

namespace Tervanix::ImageMath::internal
{
	// Holds both operands by value, so a tree of nodes carries copies of its leaves. The GL
	// evaluation reaches it through lhs(), rhs() and op(), and the CPU evaluation through cpuAt(),
	// cpuCheck() and the members after them.
	template <typename Op, typename L, typename R>
	class BinaryOpTpl : public ExprBaseTpl<BinaryOpTpl<Op, L, R>>, public BinaryOpBase, public BinaryOpGl<BinaryOpTpl<Op, L, R>>
	{
	public:
		/// add and mult report the left operand's pixel type, equal unsigned 8-bit.
		BinaryOpTpl(const L& lhs, const R& rhs, const Op& op = Op())
			: m_lhs(lhs)
			, m_rhs(rhs)
			, m_op(op)
		{
			// The left operand alone decides the type for add and mult: a float image plus a byte
			// image reports float, and the byte image plus the float one reports byte.
			m_pixelType = std::is_same_v<Op, ImgOps::equal> ? int(ImageDescriptor::UnsignedByte) : m_lhs.imgDesc().pixelType;
		}
		BinaryOpTpl(const BinaryOpTpl& other)
			: BinaryOpTpl(other.m_lhs, other.m_rhs, other.m_op)
		{
		}

		GlExprInterface& lhs() override { return m_lhs; }
		const GlExprInterface& lhs() const override { return m_lhs; }
		GlExprInterface& rhs() override { return m_rhs; }
		const GlExprInterface& rhs() const override { return m_rhs; }
		const ImgOps::BinaryImgOpGl& op() const override { return m_op; }
		const L& left() const { return m_lhs; }
		const R& right() const { return m_rhs; }

		int numImgs() const override { return 1; }
		int deviceStrategy() const override { return std::min(m_lhs.deviceStrategy(), m_rhs.deviceStrategy()); }

		/// The same node over the CPU forms of both operands.
		template <typename E>
		auto convertToMemImgExpr() const
		{
			// Each operand picks its own CPU form, so a run-time typed leaf becomes TypedImage<E>
			// while a fixed leaf keeps its type, and the new node's type may differ from this
			// one's.
			auto l = m_lhs.template toCpu<E>();
			auto r = m_rhs.template toCpu<E>();
			return BinaryOpTpl<Op, decltype(l), decltype(r)>(l, r, m_op);
		}
		template <typename E>
		auto toCpu() const
		{
			return convertToMemImgExpr<E>();
		}
		double cpuAt(std::int64_t pixel, int c, int thread) const { return Op::apply(m_lhs.cpuAt(pixel, c, thread), m_rhs.cpuAt(pixel, c, thread)); }
		// The && stops at the first failing operand, so `why` holds that operand's reason and the
		// right side is not checked.
		bool cpuCheck(const Vector3i64& dims, int channels, std::string& why) const { return m_lhs.cpuCheck(dims, channels, why) && m_rhs.cpuCheck(dims, channels, why); }
		// An image leaf allows 1 << 30 threads, so the tightest limit among the operands bounds
		// the whole node.
		int cpuMaxThreads() const { return std::min(m_lhs.cpuMaxThreads(), m_rhs.cpuMaxThreads()); }
		static constexpr bool kPointwise = L::kPointwise && R::kPointwise;
		template <typename S>
		bool singleSource(const TypedImage<S>*& source) const
		{
			// The left side may record the source, and the right side must then read that same
			// image: a + a passes, a + b does not.
			return m_lhs.singleSource(source) && m_rhs.singleSource(source);
		}
		template <typename S>
		BinaryOpTpl rebound(const TypedImage<S>* from, TypedImage<S>* to) const
		{
			return BinaryOpTpl(m_lhs.rebound(from, to), m_rhs.rebound(from, to), m_op);
		}

	private:
		L m_lhs;
		R m_rhs;
		Op m_op;
	};
}

namespace Tervanix::ImageMath
{
	/// Building expressions: a + b, a * b, equal(a, b) over nodes (and doubles as scalars).
	template <typename L, typename R, typename = std::enable_if_t<std::is_base_of_v<ExprInterface, L> && std::is_base_of_v<ExprInterface, R>>>
	internal::BinaryOpTpl<ImgOps::add, L, R> operator+(const L& lhs, const R& rhs)
	{
		// Both operands must derive from ExprInterface; equal() has no such check.
		return {lhs, rhs, ImgOps::add()};
	}
	template <typename L, typename R, typename = std::enable_if_t<std::is_base_of_v<ExprInterface, L> && std::is_base_of_v<ExprInterface, R>>>
	internal::BinaryOpTpl<ImgOps::mult, L, R> operator*(const L& lhs, const R& rhs)
	{
		return {lhs, rhs, ImgOps::mult()};
	}
	template <typename L, typename R>
	internal::BinaryOpTpl<ImgOps::equal, L, R> equal(const L& lhs, const R& rhs)
	{
		return {lhs, rhs, ImgOps::equal()};
	}
}
