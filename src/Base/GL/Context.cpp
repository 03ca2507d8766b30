/*
 * Takes a snapshot of the version, strings and extensions of the current GL context, and derives
 * the feature flags from it once. Later queries read the stored values and make no GL calls. A
 * pointer per thread records which Context is current; the constructor and makeCurrent() set it,
 * and no call here switches the GL context itself.
 */
#include "Base/GL/Context.h"

#include <algorithm>

#include "Base/Assert.h"

namespace LumaraEngine::GL {

namespace {
thread_local Context* currentContext = nullptr;

std::string string(GLenum name) {
    const GLubyte* value = glGetString(name);
    // GL returns null for a failed query, and a std::string must not be built from null.
    return value ? reinterpret_cast<const char*>(value) : "";
}
}

Context::Context() {
    LUMARA_ASSERT(glGetString(GL_VERSION) != nullptr,
        "GL::Context: no GL context is current on this thread");
    glGetIntegerv(GL_MAJOR_VERSION, &_major);
    glGetIntegerv(GL_MINOR_VERSION, &_minor);
    // GL 4.5 gives 4*100 + 5*10 = 450, the scale the enum values are compared on.
    const int number = _major*100 + _minor*10;
    /* Round down to the versions the enum knows */
    constexpr Version known[]{Version::GL460, Version::GL450, Version::GL440, Version::GL430,
        Version::GL420, Version::GL410, Version::GL400, Version::GL330};
    // The list runs from newest to oldest, so the first match is the highest version not above the
    // context's. Below 3.3 nothing matches and _version stays None.
    for(Version version: known) if(number >= int(version)) { _version = version; break; }

    _vendor = string(GL_VENDOR);
    _renderer = string(GL_RENDERER);
    _versionString = string(GL_VERSION);
    _glslVersion = string(GL_SHADING_LANGUAGE_VERSION);
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    _extensions.reserve(count);
    for(GLint i = 0; i != count; ++i) {
        const GLubyte* name = glGetStringi(GL_EXTENSIONS, GLuint(i));
        if(name) _extensions.emplace_back(reinterpret_cast<const char*>(name));
    }
    // isExtensionSupported() does a binary search, so the names must be sorted before the flags
    // below are computed.
    std::sort(_extensions.begin(), _extensions.end());

    _multiDraw = isVersionSupported(Version::GL460) || isExtensionSupported("GL_ARB_shader_draw_parameters");
    _multiDrawIndirect = isVersionSupported(Version::GL430) || isExtensionSupported("GL_ARB_multi_draw_indirect");
    _parallelShaderCompile = isExtensionSupported("GL_KHR_parallel_shader_compile") ||
        isExtensionSupported("GL_ARB_parallel_shader_compile");
    currentContext = this;
}

Context::~Context() {
    if(currentContext == this) currentContext = nullptr;
}

bool Context::hasCurrent() { return currentContext != nullptr; }

Context& Context::current() {
    LUMARA_ASSERT(currentContext, "GL::Context::current(): no current context");
    return *currentContext;
}

void Context::makeCurrent() { currentContext = this; }

void Context::releaseCurrent() { currentContext = nullptr; }

Version Context::supportedVersion(std::initializer_list<Version> versions) const {
    // The caller's order decides, not the version numbers: list the preferred version first.
    for(Version version: versions) if(isVersionSupported(version)) return version;
    return Version::GL330;
}

bool Context::isExtensionSupported(std::string_view extension) const {
    return std::binary_search(_extensions.begin(), _extensions.end(), extension,
        [](const auto& a, const auto& b) { return std::string_view{a} < std::string_view{b}; });
}

}
