// Context.h - the headless OpenGL context: EGL on the surfaceless platform (no display, no window),
// a compatibility-profile 4.5 context, so compute shaders and the fixed-function pipeline both work.
#pragma once

#include <memory>
#include <string>

namespace Tervanix::GL
{
	class Context
	{
	public:
		/// Creates a context, sharing objects with `share` when given, without making it current.
		/// Asks for OpenGL 4.5 compatibility, then 4.3 compatibility, then whatever the driver
		/// gives. Throws GL::Error with the reason when EGL or the driver refuses.
		static std::unique_ptr<Context> createHeadless(const Context* share = nullptr);

		/// The process's shared headless context, created on first call; null (and the reason in
		/// *error) when no context can be made. Lives until the process ends.
		static Context* shared(std::string* error = nullptr);

		/// Makes the process's shared context current on the calling thread (a context is current on
		/// one thread at a time). False, with the reason in *error, when there is none.
		static bool makeSharedCurrent(std::string* error = nullptr);

		/// True when some OpenGL context is current on the calling thread.
		static bool hasCurrent();

		Context(const Context&) = delete;
		Context& operator=(const Context&) = delete;
		~Context();

		/// Throws GL::Error when EGL refuses (for example when the context is current elsewhere).
		void makeCurrent();
		/// Releases the context from the calling thread when it is current there.
		void doneCurrent();
		bool isCurrent() const;

		/// The EGL handles, for code that talks to EGL directly.
		void* eglDisplay() const { return m_display; }
		void* eglContext() const { return m_context; }

	private:
		Context() = default;

		void* m_display = nullptr;
		void* m_context = nullptr;
	};

	/// Makes a context current for a scope and restores whatever was current before.
	class ContextGuard
	{
	public:
		explicit ContextGuard(Context& context);
		~ContextGuard();
		ContextGuard(const ContextGuard&) = delete;
		ContextGuard& operator=(const ContextGuard&) = delete;

	private:
		void* m_display;
		void* m_draw;
		void* m_read;
		void* m_context;
	};
}
