// Select.h - the node that yields its left value where channel 0 of the condition is not 0 and
// its right value elsewhere.
#pragma once

#include "imagemath/ExprBase.h"
#include "imagemath/ExprBases.h"
#include "imagemath/Scalar.h"
#include "sdk/gl/expr/SelectGl.h"

#include <algorithm>

namespace Tervanix::ImageMath::internal
{
	// Holds its three operands by value, so each CPU conversion builds a new instantiation over
	// the converted operand types.
	template <typename C, typename L, typename R>
	class SelectTpl : public ExprBaseTpl<SelectTpl<C, L, R>>, public SelectBase, public SelectGl<SelectTpl<C, L, R>>
	{
	public:
		SelectTpl(const C& condition, const L& lhs, const R& rhs)
			: m_condition(condition)
			, m_lhs(lhs)
			, m_rhs(rhs)
			, m_conditionDescriptor(m_condition.imgDesc())
		{
			// The condition enters the combination with a single channel, since only its channel 0
			// is ever read; its own channel count stays in m_conditionDescriptor.
			ImageDescriptor single = m_conditionDescriptor;
			single.channels = 1;
			m_descriptor = combineImageDescriptors({m_lhs.imgDesc(), m_rhs.imgDesc(), single}, false, std::nullopt);
		}

		GlExprInterface& lhs() override { return m_lhs; }
		const GlExprInterface& lhs() const override { return m_lhs; }
		GlExprInterface& rhs() override { return m_rhs; }
		const GlExprInterface& rhs() const override { return m_rhs; }
		GlExprInterface& condition() override { return m_condition; }
		const GlExprInterface& condition() const override { return m_condition; }
		const ImageDescriptor& conditionDescriptor() const { return m_conditionDescriptor; }

		ImageDescriptor imgDesc() const override { return m_descriptor; }
		int numImgs() const override { return 1; }
		// The smallest of the three operands' strategy values decides for the whole node.
		int deviceStrategy() const override { return std::min({m_condition.deviceStrategy(), m_lhs.deviceStrategy(), m_rhs.deviceStrategy()}); }

		template <typename E>
		auto toCpu() const
		{
			// Each operand converts on its own; the result is a SelectTpl over the three CPU
			// types.
			auto c = m_condition.template toCpu<E>();
			auto l = m_lhs.template toCpu<E>();
			auto r = m_rhs.template toCpu<E>();
			return SelectTpl<decltype(c), decltype(l), decltype(r)>(c, l, r);
		}
		/// The condition is read at channel 0 of the pixel, for every channel of the result.
		double cpuAt(std::int64_t pixel, int c, int thread) const { return m_condition.cpuAt(pixel, 0, thread) != 0.0 ? m_lhs.cpuAt(pixel, c, thread) : m_rhs.cpuAt(pixel, c, thread); }
		bool cpuCheck(const Vector3i64& dims, int channels, std::string& why) const
		{
			// The condition is checked for one channel only; the && stops at the first failing
			// operand, so why holds that operand's message.
			return m_condition.cpuCheck(dims, 1, why) && m_lhs.cpuCheck(dims, channels, why) && m_rhs.cpuCheck(dims, channels, why);
		}
		// The node runs on no more threads than its most limited operand allows; a constant's 1 <<
		// 30 never decides while another operand is lower.
		int cpuMaxThreads() const { return std::min({m_condition.cpuMaxThreads(), m_lhs.cpuMaxThreads(), m_rhs.cpuMaxThreads()}); }
		static constexpr bool kPointwise = false;

	private:
		C m_condition;
		L m_lhs;
		R m_rhs;
		// The condition's full descriptor, channel count included, unlike the single-channel copy
		// merged into m_descriptor.
		ImageDescriptor m_conditionDescriptor;
		ImageDescriptor m_descriptor;
	};
}
