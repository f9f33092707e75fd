// DeviceStrategyWrapper.h - caps the device strategy of its operand (both callers request Gpu);
// adds no GLSL and no CPU arithmetic of its own.
#pragma once

#include "imagemath/ExprBase.h"
#include "imagemath/ExprBases.h"

#include <algorithm>

namespace Tervanix::ImageMath::internal
{
	/// W provides operand() (GlExprInterface&, const and not).
	template <typename W>
	class DeviceStrategyWrapperGl : public GlExprInterface
	{
	public:
		// Tagging starts here only when asked, with an empty prefix; the operand is then asked for
		// its text with false so it does not tag a second time, and its text is returned
		// unchanged.
		std::string evalString(bool tagFirst) const override
		{
			if (tagFirst)
				tagAndAssignNamesHelper(*this, "");
			return self().operand().evalString(false);
		}
		// Tagging, uniform and variable lists and argument binding all go to the operand with the
		// same prefix, so the shader matches the one the operand alone would produce.
		void tagAndAssignNames(Tags& tags, Counters& counters, const std::string& prefix) const override { self().operand().tagAndAssignNames(tags, counters, prefix); }
		void getUniformDefinitionList(std::string& out, const std::vector<int>& ints, const std::string& text) const override { self().operand().getUniformDefinitionList(out, ints, text); }
		void getVariableDefinitionList(std::string& out, const std::vector<int>& ints, const std::string& text) const override { self().operand().getVariableDefinitionList(out, ints, text); }
		bool setArguments(GL::Program& program, const std::vector<int>& ints, const std::string& prefix) const override { return self().operand().setArguments(program, ints, prefix); }
		// The only child is the operand; the non-const overloads cast to W& themselves because
		// self() gives only a const reference.
		std::vector<GlExprInterface*> children() override { return {&static_cast<W&>(*this).operand()}; }
		std::vector<const GlExprInterface*> children() const override { return {&self().operand()}; }
		bool setMagFilter(unsigned f) override { return static_cast<W&>(*this).operand().setMagFilter(f); }
		bool setWrap(unsigned w) override { return static_cast<W&>(*this).operand().setWrap(w); }
		// Returns the wrapper, not the operand, so descriptor and device strategy queries through
		// this interface see the capped strategy.
		const ExprInterface& exprInterface() const override { return self(); }

	private:
		const W& self() const { return static_cast<const W&>(*this); }
	};

	// Every CPU call passes straight to the operand; deviceStrategy is the only result that
	// differs from the operand's.
	template <typename E>
	class DeviceStrategyWrapperTpl : public ExprBaseTpl<DeviceStrategyWrapperTpl<E>>, public UnaryWrapperBase, public DeviceStrategyWrapperGl<DeviceStrategyWrapperTpl<E>>
	{
	public:
		DeviceStrategyWrapperTpl(const E& operand, int requested)
			: m_operand(operand)
			, m_requested(requested)
		{
		}

		const GlExprInterface& operand() const override { return m_operand; }
		GlExprInterface& operand() override { return m_operand; }
		const E& expression() const { return m_operand; }
		int requested() const { return m_requested; }

		ImageDescriptor imgDesc() const override { return m_operand.imgDesc(); }
		int numImgs() const override { return 1; }
		// The smaller of the two codes, the same min rule the channel views use to combine
		// strategies.
		int deviceStrategy() const override { return std::min(m_operand.deviceStrategy(), m_requested); }

		// The operand is rebuilt for element type T and the requested code is kept, so the CPU
		// tree reports the same cap.
		template <typename T>
		auto toCpu() const
		{
			auto e = m_operand.template toCpu<T>();
			return DeviceStrategyWrapperTpl<decltype(e)>(e, m_requested);
		}
		double cpuAt(std::int64_t pixel, int c, int thread) const { return m_operand.cpuAt(pixel, c, thread); }
		bool cpuCheck(const Vector3i64& dims, int channels, std::string& why) const { return m_operand.cpuCheck(dims, channels, why); }
		int cpuMaxThreads() const { return m_operand.cpuMaxThreads(); }
		// Inherited from E, so the byte-table path of evaluateOnCpu still applies through the
		// wrapper.
		static constexpr bool kPointwise = E::kPointwise;
		// singleSource and rebound forward, so evaluateThroughTable can find the byte source below
		// the wrapper and swap in its ramp.
		template <typename S>
		bool singleSource(const TypedImage<S>*& source) const
		{
			return m_operand.singleSource(source);
		}
		template <typename S>
		DeviceStrategyWrapperTpl rebound(const TypedImage<S>* from, TypedImage<S>* to) const
		{
			return DeviceStrategyWrapperTpl(m_operand.rebound(from, to), m_requested);
		}

	private:
		E m_operand;
		int m_requested;
	};
}
