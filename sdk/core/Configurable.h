// Configurable.h - an object whose registered parameters are read from and written to Properties.
#pragma once

#include "sdk/core/ParameterBase.h"
#include "sdk/core/Signal.h"

#include <string>
#include <vector>

namespace Tervanix
{
	class Properties;

	class Configurable : public SignalReceiver
	{
	public:
		Configurable() = default;
		/// A copy starts with no parameters of its own: the copied members register themselves
		/// with it through ParameterBase::setParentFromCopy while the derived copy is constructed.
		Configurable(const Configurable& other);
		Configurable(Configurable&& other) noexcept;
		/// Keeps this object's own parameter list; derived classes assign their parameters.
		Configurable& operator=(const Configurable& other);
		virtual ~Configurable();

		/// Reads every registered parameter; null does nothing.
		virtual void configure(const Properties* properties);
		/// Writes every registered parameter; null does nothing.
		virtual void configuration(Properties* properties) const;
		/// Sets every registered parameter back to its default.
		virtual void configureDefaults();

		void registerParameter(ParameterBase* parameter);
		void unregisterParameter(const ParameterBase* parameter);
		const std::vector<ParameterBase*>& parameters() const { return m_parameters; }
		/// The registered parameter of that name, or null.
		ParameterBase* parameter(const std::string& name) const;

		/// Emitted after any registered parameter changed.
		SignalImpl<false> signalParametersChanged;

	private:
		friend class ParameterBase;
		void recordCopy(const Configurable& source);
		std::vector<ParameterBase*> m_parameters;
	};
}
