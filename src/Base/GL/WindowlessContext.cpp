/*
 * Creates an OpenGL core context through EGL without a window or surface. create() takes a share
 * in the display, makes the EGL context, makes it current and then builds the Context on top; a
 * failure on the way is logged, copied to the caller's string if there is one, and returns null.
 * Display use is counted across instances under a mutex, and the destructor gives the share back.
 * Current state is tracked twice, by EGL and by Context, so the methods update both.
 */
#include "Base/GL/WindowlessContext.h"

#include <cstdio>
#include <mutex>

#include <epoxy/egl.h>

#include "Base/Debug.h"

namespace LumaraEngine::GL {

namespace {

/* Every context uses the one surfaceless display; it is terminated with the last of them */
std::mutex displayMutex;
// Guarded by displayMutex. EGL does not count initializations, so one eglTerminate() would end the
// display for every context; this count decides when to call it.
int displayUsers = 0;

EGLDisplay acquireDisplay(std::string& error) {
    std::lock_guard<std::mutex> lock{displayMutex};
    EGLDisplay display = EGL_NO_DISPLAY;
    if(epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    else {
        error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return EGL_NO_DISPLAY;
    }
    if(display == EGL_NO_DISPLAY) {
        error = "eglGetPlatformDisplayEXT() found no surfaceless display";
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if(!eglInitialize(display, &major, &minor)) {
        char text[64];
        std::snprintf(text, sizeof(text), "eglInitialize() failed with error 0x%04X", unsigned(eglGetError()));
        error = text;
        return EGL_NO_DISPLAY;
    }
    // Counted only after successful initialization, so the failure returns above need no
    // releaseDisplay().
    ++displayUsers;
    return display;
}

void releaseDisplay(EGLDisplay display) {
    std::lock_guard<std::mutex> lock{displayMutex};
    if(--displayUsers == 0) eglTerminate(display);
}

}

std::unique_ptr<WindowlessContext> WindowlessContext::create(const Configuration& configuration, std::string* errorOut) {
    std::string error;
    auto fail = [&]() -> std::unique_ptr<WindowlessContext> {
        Error{} << "GL::WindowlessContext::create():" << error;
        if(errorOut) *errorOut = error;
        return nullptr;
    };

    EGLDisplay display = acquireDisplay(error);
    if(display == EGL_NO_DISPLAY) return fail();
    // From here out owns the display share, so each later failure return releases it through the
    // destructor, along with the EGL context once that is stored.
    std::unique_ptr<WindowlessContext> out{new WindowlessContext};
    out->_display = display;

    // The first is needed for EGL_NO_CONFIG_KHR at creation, the second for EGL_NO_SURFACE when
    // making the context current.
    if(!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") ||
       !epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
        error = "the EGL display lacks EGL_KHR_no_config_context or EGL_KHR_surfaceless_context";
        return fail();
    }
    if(!eglBindAPI(EGL_OPENGL_API)) {
        error = "eglBindAPI(EGL_OPENGL_API) failed";
        return fail();
    }
    // The number is split by digits below: 330/100 gives major 3 and (330/10)%10 gives minor 3,
    // while 460 gives 4 and 6.
    const int version = configuration.version == Version::None ? 330 : int(configuration.version);
    const EGLint attributes[]{
        EGL_CONTEXT_MAJOR_VERSION, version/100,
        EGL_CONTEXT_MINOR_VERSION, (version/10)%10,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_CONTEXT_OPENGL_DEBUG, configuration.debug ? EGL_TRUE : EGL_FALSE,
        EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if(context == EGL_NO_CONTEXT) {
        char text[96];
        std::snprintf(text, sizeof(text), "eglCreateContext() for OpenGL %d.%d core failed with error 0x%04X",
            version/100, (version/10)%10, unsigned(eglGetError()));
        error = text;
        return fail();
    }
    out->_eglContext = context;
    if(!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        char text[64];
        std::snprintf(text, sizeof(text), "eglMakeCurrent() failed with error 0x%04X", unsigned(eglGetError()));
        error = text;
        return fail();
    }
    out->_context = std::make_unique<Context>();
    return out;
}

WindowlessContext::~WindowlessContext() {
    if(_eglContext) {
        // EGL puts off destroying a context while it is current, so it is released first.
        if(eglGetCurrentContext() == _eglContext) {
            eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(_display, _eglContext);
    }
    _context.reset();
    if(_display) releaseDisplay(_display);
}

bool WindowlessContext::makeCurrent() {
    if(!eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, _eglContext)) {
        char text[64];
        std::snprintf(text, sizeof(text), "failed with error 0x%04X", unsigned(eglGetError()));
        Error{} << "GL::WindowlessContext::makeCurrent():" << text;
        return false;
    }
    _context->makeCurrent();
    return true;
}

void WindowlessContext::releaseCurrent() {
    eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // Clears the tracked context only if it is this one, so another instance's stays tracked.
    if(Context::hasCurrent() && &Context::current() == _context.get()) Context::releaseCurrent();
}

}
