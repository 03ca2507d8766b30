#pragma once
// An OpenGL core context without any window or surface, on EGL's surfaceless platform (Mesa's
// software renderer where there is no GPU). The editor's windowless runs and every GL test draw
// into framebuffers of their own through it.

#include <memory>
#include <string>

#include "Base/GL/Context.h"

namespace LumaraEngine::GL {

class WindowlessContext {
public:
    struct Configuration {
        // The least core version to ask for; drivers usually give their highest core version.
        Version version = Version::GL330;
        // Ask for a debug context.
        bool debug = false;
    };

    // Creates the context and makes it current on this thread (with its GL::Context). Returns null
    // when EGL or the context is unavailable; the reason is logged once and put into `error` when
    // given.
    static std::unique_ptr<WindowlessContext> create(const Configuration& configuration, std::string* error = nullptr);
    static std::unique_ptr<WindowlessContext> create(std::string* error = nullptr) { return create(Configuration{}, error); }

    // Releases the context from the thread when it is current and destroys it.
    ~WindowlessContext();
    WindowlessContext(const WindowlessContext&) = delete;
    WindowlessContext& operator=(const WindowlessContext&) = delete;

    // Makes the context current on the calling thread; false (logged) on failure.
    bool makeCurrent();
    // Leaves the calling thread without a current context.
    void releaseCurrent();

    // The information of this context (valid while it lives).
    Context& context() { return *_context; }

    void* eglDisplay() const { return _display; }
    void* eglContext() const { return _eglContext; }

private:
    WindowlessContext() = default;

    void* _display = nullptr;
    void* _eglContext = nullptr;
    std::unique_ptr<Context> _context;
};

}
