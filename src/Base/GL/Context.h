#pragma once
// What the GL context current on this thread offers: its version, renderer strings, extensions and
// the features the engine picks at run time (multi-draw, parallel shader compilation). Created by
// whoever makes a GL context current (the windowless context, the editor's window).

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "Base/GL/OpenGL.h"

namespace LumaraEngine::GL {

class Context {
public:
    // Queries the GL context that is current on this thread and becomes this thread's current
    // Context. A GL context must be current (else aborts with
    // "GL::Context: no GL context is current on this thread").
    Context();
    // Stops being this thread's current Context when it still is.
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Whether a Context is current on this thread.
    static bool hasCurrent();
    // This thread's current Context; aborts with "GL::Context::current(): no current context".
    static Context& current();
    // Makes this object this thread's current Context (after its GL context was made current again).
    void makeCurrent();
    // Leaves no Context current on this thread.
    static void releaseCurrent();

    // The context's version, rounded down to the versions the enum lists (4.5 for 4.5 core).
    Version version() const { return _version; }
    int majorVersion() const { return _major; }
    int minorVersion() const { return _minor; }
    bool isVersionSupported(Version version) const { return int(_version) >= int(version); }
    // The first version of `versions` that the context supports, or Version::GL330 (the least any
    // context of this tree has) when none is.
    Version supportedVersion(std::initializer_list<Version> versions) const;

    const std::string& vendorString() const { return _vendor; }
    const std::string& rendererString() const { return _renderer; }
    const std::string& versionString() const { return _versionString; }
    const std::string& shadingLanguageVersionString() const { return _glslVersion; }
    const std::vector<std::string>& extensionStrings() const { return _extensions; }
    // Whether the context lists an extension, e.g. "GL_ARB_shader_draw_parameters".
    bool isExtensionSupported(std::string_view extension) const;

    // Multi-draw with gl_DrawID in shaders: GL 4.6 or GL_ARB_shader_draw_parameters. Without it the
    // renderer falls back to one draw per mesh.
    bool isMultiDrawSupported() const { return _multiDraw; }
    // Indirect draws from a buffer (GL 4.3 or GL_ARB_multi_draw_indirect).
    bool isMultiDrawIndirectSupported() const { return _multiDrawIndirect; }
    // Compile and link status can be polled without blocking (GL_KHR/ARB_parallel_shader_compile).
    bool isParallelShaderCompileSupported() const { return _parallelShaderCompile; }

private:
    int _major = 0, _minor = 0;
    Version _version = Version::None;
    std::string _vendor, _renderer, _versionString, _glslVersion;
    std::vector<std::string> _extensions;
    bool _multiDraw = false, _multiDrawIndirect = false, _parallelShaderCompile = false;
};

}
