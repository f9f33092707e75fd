// Context.cpp - EGL surfaceless context creation.
#include "sdk/gl/wrap/Context.h"

#include "sdk/gl/wrap/Error.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <fmt/format.h>

#include <mutex>

namespace Tervanix::GL
{
	namespace
	{
		// Known EGL codes get their symbolic name; any other code is shown in hex, for example
		// 0x3001.
		std::string eglErrorText(EGLint code)
		{
			switch (code)
			{
			case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
			case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
			case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
			case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
			case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
			case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
			case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
			case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
			case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
			default: return fmt::format("EGL error 0x{:04X}", code);
			}
		}

		/// The surfaceless display, initialised once. It is never terminated: other contexts of the
		/// process may still use it, and the driver cleans up at exit.
		EGLDisplay surfacelessDisplay()
		{
			static std::once_flag once;
			static EGLDisplay display = EGL_NO_DISPLAY;
			static std::string failure;
			// The lambda runs once per process; any failure text is kept, so every later call
			// throws the same message without trying again.
			std::call_once(once, [] {
				// Querying with no display lists the client extensions, which is where platform
				// support is announced.
				const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
				if (!extensions || std::string(extensions).find("EGL_MESA_platform_surfaceless") == std::string::npos)
				{
					failure = "the EGL library offers no surfaceless platform (EGL_MESA_platform_surfaceless); install Mesa's EGL driver (libegl-mesa0)";
					return;
				}
				// The platform-display entry point is looked up at run time because it is an
				// extension function.
				auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
				if (!getPlatformDisplay)
				{
					failure = "eglGetPlatformDisplayEXT is not available";
					return;
				}
				EGLDisplay candidate = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
				EGLint major = 0, minor = 0;
				if (candidate == EGL_NO_DISPLAY || !eglInitialize(candidate, &major, &minor))
				{
					failure = fmt::format("cannot initialise the surfaceless EGL display: {}", eglErrorText(eglGetError()));
					return;
				}
				display = candidate;
			});
			// Display stays EGL_NO_DISPLAY exactly when one of the checks above returned early,
			// and failure then holds its reason.
			if (display == EGL_NO_DISPLAY)
				throw Error(failure);
			return display;
		}
	}

	std::unique_ptr<Context> Context::createHeadless(const Context* share)
	{
		EGLDisplay display = surfacelessDisplay();
		// The API binding applies to the calling thread, so it is set on every call before
		// creating a context.
		if (!eglBindAPI(EGL_OPENGL_API))
			throw Error(fmt::format("EGL refuses the desktop OpenGL API: {}", eglErrorText(eglGetError())));

		const EGLContext shareContext = share ? static_cast<EGLContext>(share->m_context) : EGL_NO_CONTEXT;
		// Compatibility profile: the display code draws with the fixed-function pipeline in the
		// same context in which the image code runs compute shaders.
		const EGLint requests[][7] = {
			{EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE},
			{EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE},
			{EGL_NONE, 0, 0, 0, 0, 0, 0},
		};
		EGLContext context = EGL_NO_CONTEXT;
		EGLint lastError = EGL_SUCCESS;
		// Requests are tried in order and the first one the driver accepts wins; the last entry is
		// an empty attribute list, leaving version and profile to the driver. When all fail,
		// lastError holds the error of the final attempt.
		for (const EGLint* attributes : requests)
		{
			// No config: the context renders only into framebuffer objects.
			context = eglCreateContext(display, EGL_NO_CONFIG_KHR, shareContext, attributes);
			if (context != EGL_NO_CONTEXT)
				break;
			lastError = eglGetError();
		}
		if (context == EGL_NO_CONTEXT)
			throw Error(fmt::format("cannot create a headless OpenGL context: {}", eglErrorText(lastError)));

		// The constructor is private, so the object is made with new here and handed over as a
		// unique_ptr.
		std::unique_ptr<Context> result(new Context);
		result->m_display = display;
		result->m_context = context;
		return result;
	}

	Context* Context::shared(std::string* error)
	{
		static std::once_flag once;
		static Context* context = nullptr;
		static std::string failure;
		// The exception is caught inside the lambda, so call_once completes and a failed creation
		// is not retried; later callers get the stored failure text.
		std::call_once(once, [] {
			try
			{
				// Kept until the process ends: destroying it from a static destructor could run
				// after the driver has torn itself down.
				context = createHeadless().release();
			}
			catch (const std::exception& e)
			{
				failure = e.what();
			}
		});
		// The reason is copied only when no context exists and the caller asked for it.
		if (!context && error)
			*error = failure;
		return context;
	}

	bool Context::makeSharedCurrent(std::string* error)
	{
		Context* context = shared(error);
		if (!context)
			return false;
		// A context already current on this thread is left as it is, avoiding another
		// eglMakeCurrent call.
		if (context->isCurrent())
			return true;
		try
		{
			// A refusal from makeCurrent is turned into false with the reason in *error, so
			// callers of this function never see the exception.
			context->makeCurrent();
		}
		catch (const std::exception& e)
		{
			if (error)
				*error = e.what();
			return false;
		}
		return true;
	}

	bool Context::hasCurrent()
	{
		return eglGetCurrentContext() != EGL_NO_CONTEXT;
	}

	Context::~Context()
	{
		if (!m_context)
			return;
		// The context is released from the calling thread first, so this thread does not keep a
		// destroyed context current.
		if (isCurrent())
			doneCurrent();
		eglDestroyContext(static_cast<EGLDisplay>(m_display), static_cast<EGLContext>(m_context));
	}

	void Context::makeCurrent()
	{
		if (!eglMakeCurrent(static_cast<EGLDisplay>(m_display), EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(m_context)))
			throw Error(fmt::format("cannot make the OpenGL context current: {}", eglErrorText(eglGetError())));
	}

	void Context::doneCurrent()
	{
		// Unbinding happens only when this context is the current one, so another context current
		// on the thread is left alone.
		if (isCurrent())
			eglMakeCurrent(static_cast<EGLDisplay>(m_display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	}

	bool Context::isCurrent() const
	{
		return m_context && eglGetCurrentContext() == static_cast<EGLContext>(m_context);
	}

	// The previous display, surfaces and context are captured before switching, so the destructor
	// can put them back.
	ContextGuard::ContextGuard(Context& context)
		: m_display(eglGetCurrentDisplay())
		, m_draw(eglGetCurrentSurface(EGL_DRAW))
		, m_read(eglGetCurrentSurface(EGL_READ))
		, m_context(eglGetCurrentContext())
	{
		context.makeCurrent();
	}

	ContextGuard::~ContextGuard()
	{
		// With no earlier context the guard unbinds whatever is current; with no current display
		// at all it does nothing.
		if (m_context != EGL_NO_CONTEXT)
			eglMakeCurrent(static_cast<EGLDisplay>(m_display), static_cast<EGLSurface>(m_draw), static_cast<EGLSurface>(m_read), static_cast<EGLContext>(m_context));
		else if (EGLDisplay display = eglGetCurrentDisplay(); display != EGL_NO_DISPLAY)
			eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	}
}
