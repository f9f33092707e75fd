// Flags.h - a typed set of bit flags over an enumeration.
#pragma once

#include <cstdint>
#include <type_traits>

namespace Tervanix
{
	// Each enumerator is stored as its bit pattern in a 32-bit word, so every value of E must fit
	// in std::uint32_t.
	template <typename E>
	class Flags
	{
	public:
		using Underlying = std::uint32_t;

		constexpr Flags() = default;
		constexpr Flags(E flag)
			: m_bits(static_cast<Underlying>(flag))
		{
		}
		// This constructor is explicit so that a plain integer never turns into a set of flags by
		// accident.
		constexpr explicit Flags(Underlying bits)
			: m_bits(bits)
		{
		}

		// Every bit of the flag must be set, not just one of them. With bits 0b0110, flag 0b0010
		// is true and 0b1010 is false. A zero-valued flag tests true only when no bit is set at
		// all.
		constexpr bool testFlag(E flag) const { return (m_bits & static_cast<Underlying>(flag)) == static_cast<Underlying>(flag) && (static_cast<Underlying>(flag) != 0 || m_bits == 0); }
		constexpr Flags& setFlag(E flag, bool on = true)
		{
			if (on)
				m_bits |= static_cast<Underlying>(flag);
			else
				m_bits &= ~static_cast<Underlying>(flag);
			return *this;
		}
		constexpr Underlying bits() const { return m_bits; }
		constexpr explicit operator bool() const { return m_bits != 0; }

		constexpr Flags operator|(Flags other) const { return Flags(m_bits | other.m_bits); }
		constexpr Flags operator&(Flags other) const { return Flags(m_bits & other.m_bits); }
		constexpr Flags& operator|=(Flags other)
		{
			m_bits |= other.m_bits;
			return *this;
		}
		constexpr bool operator==(const Flags&) const = default;

	private:
		Underlying m_bits = 0;
	};
}
