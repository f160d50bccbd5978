// Off-screen presenter: EGL on Mesa's surfaceless platform, no display needed.
#include "platform/gfx/Presenter.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace fendrel::gfx {
namespace {

// The surfaceless display is one per process and shared by every device on
// it, so it is initialised once and never terminated (terminating it would
// pull it from under another device).
EGLDisplay SharedDisplay(std::string* error)
{
    // The statics let only the first call do the work. Because tried is set before the attempt, a
    // failure is never retried, and every later call repeats the stored failure text.
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLint major = 0, minor = 0;
        if (!getPlatformDisplay) {
            failure = "EGL has no eglGetPlatformDisplayEXT";
        } else {
            // Mesa's surfaceless platform needs no window system or display server.
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
                failure = "EGL surfaceless display could not be initialised";
                // The display is reset so that one that was obtained but failed eglInitialize is
                // never handed out.
                display = EGL_NO_DISPLAY;
            }
        }
    }
    // A null error pointer just skips the message here.
    if (display == EGL_NO_DISPLAY && error)
        *error = failure;
    return display;
}

class EglPresenter final : public Presenter {
public:
    ~EglPresenter() override
    {
        // Only this presenter's context is released and destroyed. Releasing it as current first
        // means it is not bound to this thread when it is destroyed.
        if (m_display != EGL_NO_DISPLAY) {
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (m_context != EGL_NO_CONTEXT)
                eglDestroyContext(m_display, m_context);
        }
    }

    bool Open(std::string* error)
    {
        m_display = SharedDisplay(error);
        if (m_display == EGL_NO_DISPLAY)
            return false;
        // eglBindAPI applies per thread and picks desktop OpenGL instead of OpenGL ES for the
        // eglCreateContext that follows.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            *error = "EGL cannot bind the OpenGL API";
            return false;
        }
        const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        // EGL_NO_CONFIG_KHR asks for a context without a config. Such a context can only be made
        // current without surfaces, which is how MakeCurrent binds it.
        m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
        if (m_context == EGL_NO_CONTEXT) {
            *error = "EGL could not create an OpenGL 4.5 core context";
            return false;
        }
        // If the context cannot be made current, Open fails. The destructor still destroys the
        // context once the factory drops the presenter.
        return MakeCurrent();
    }

    void* GetProcAddress(const char* name) override { return reinterpret_cast<void*>(eglGetProcAddress(name)); }
    bool MakeCurrent() override { return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context); }
    // With no window, BindWindow reports false, Swap and the swap interval do nothing, and
    // EnterFullscreen succeeds because there is no mode to switch.
    bool BindWindow(SDL_Window*, int*, int*) override { return false; }
    void Swap(SDL_Window*) override {}
    void SetSwapInterval(int) override {}
    bool EnterFullscreen(int, int, int, std::string*) override { return true; }
    bool HasWindow() const override { return false; }
    std::string Description() const override { return "EGL surfaceless"; }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

} // namespace

std::unique_ptr<Presenter> CreateHeadlessPresenter(std::string* error)
{
    auto presenter = std::make_unique<EglPresenter>();
    // When Open fails, the unique_ptr destroys the half-opened presenter, and its destructor frees
    // any context already made.
    if (!presenter->Open(error))
        return nullptr;
    return presenter;
}

} // namespace fendrel::gfx
