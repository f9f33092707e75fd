// ZeroedAllocator.h - an allocator for arithmetic elements whose storage comes zero-filled from
// calloc, so that a container of zeros is made without writing them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace Tervanix
{
	/// Large blocks come straight from the OS as pages that are already zero: a volume of zeros costs
	/// nothing until a page is first written, and then it is faulted in by the thread that writes it.
	/// A default-inserted element is left as the zero bytes calloc gave, which is T{} for every
	/// arithmetic type. That holds only for fresh storage: a container must not default-insert into
	/// storage it has used before (no resize down and up again in place).
	template <typename T>
	class ZeroedAllocator
	{
		static_assert(std::is_arithmetic_v<T>, "all-zero bytes are the value zero only for arithmetic types");

	public:
		using value_type = T;

		ZeroedAllocator() noexcept = default;
		template <typename U>
		ZeroedAllocator(const ZeroedAllocator<U>&) noexcept
		{
		}

		T* allocate(std::size_t n)
		{
			if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
				throw std::bad_array_new_length();
			void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
			if (!p)
				throw std::bad_alloc();
			return static_cast<T*>(p);
		}
		void deallocate(T* p, std::size_t) noexcept { std::free(p); }

		/// Default insertion keeps the zeros already there.
		template <typename U>
		void construct(U*) noexcept
		{
		}
		template <typename U, typename... Args>
		void construct(U* p, Args&&... args)
		{
			::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
		}

		template <typename U>
		bool operator==(const ZeroedAllocator<U>&) const noexcept
		{
			return true;
		}
	};
}
