// Result.h - a value, or the message that says why there is none: what readers and utilities
// hand to their caller, so that the plug-in's boundary (an algorithm's compute, a storage entry
// point) logs the message once, where it also decides the status.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace Tervanix
{
	template <typename T>
	class [[nodiscard]] Result
	{
	public:
		Result(T value)
			: m_value(std::move(value))
		{
		}

		/// No value; the message says what was expected and what was found.
		static Result failure(std::string message)
		{
			Result result;
			result.m_message = std::move(message);
			return result;
		}

		bool hasValue() const { return m_value.has_value(); }
		explicit operator bool() const { return hasValue(); }

		/// The value; asking a failure for one is a programming error, reported with its message.
		const T& value() const&
		{
			require();
			return *m_value;
		}
		T& value() &
		{
			require();
			return *m_value;
		}
		T&& value() &&
		{
			require();
			return std::move(*m_value);
		}
		T valueOr(T otherwise) const& { return m_value ? *m_value : std::move(otherwise); }

		/// Empty for a value.
		const std::string& message() const { return m_message; }

	private:
		Result() = default;

		void require() const
		{
			if (!m_value)
				throw std::logic_error("no value: " + m_message);
		}

		std::optional<T> m_value;
		std::string m_message;
	};
}
