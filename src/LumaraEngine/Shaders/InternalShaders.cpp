/*
 * Supplies GLSL text by two routes: from a compiled-in resource group, wrapped as a shader that is
 * not compiled yet, or from a shader folder on disk, returned as a string with its includes
 * expanded. The first route needs the group to be registered before the lookup, and making the
 * shader object needs a current GL context.
 */
#include "LumaraEngine/Shaders/InternalShaders.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "Base/GL/Context.h"
#include "Base/Resource.h"
#include "LumaraEngine/Path.h"
#include "LumaraEngine/Utils/Includes.h"

/* Exported by the generated source of the group (lumara-embed); referencing it also keeps that
   source in a static link */
void lumaraRegisterResourceGroup_LumaraEngineInternalShaders();

namespace LumaraEngine::Shaders {

void initLumaraEngineShaders() {
    lumaraRegisterResourceGroup_LumaraEngineInternalShaders();
}

std::string loadInternalShaderSource(std::string_view file, std::string_view group) {
    // The text is copied into an owned string, so callers do not depend on the group staying
    // registered.
    return std::string{Resource{group}.getString(file)};
}

GL::Version getVersionGLSL() {
    return GL::Context::current().supportedVersion({GL::Version::GL460, GL::Version::GL330});
}

GL::Shader loadInternalShader(std::string_view file, GL::Shader::Type type, std::string_view group) {
    GL::Shader shader{getVersionGLSL(), type};
    shader.addSource(loadInternalShaderSource(file, group));
    return shader;
}

namespace {

std::optional<std::string> readText(const std::string& path) {
    // Binary mode keeps the line endings exactly as stored.
    std::ifstream in{path, std::ios::binary};
    if(!in) return std::nullopt;
    // An empty file yields an empty string, not nullopt, so the caller's assertion fires only when
    // the file cannot be opened.
    return std::string{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

}

std::string loadInlinedShaderSource(std::string_view root, std::string_view file, bool fileIsPath) {
    const std::string shaders = Path::join(root, "shaders");
    const std::string path = fileIsPath ? std::string{file} : Path::join(shaders, file);
    const std::optional<std::string> maybeCode = readText(path);
    LUMARA_INTERNAL_ASSERT(maybeCode);
    const std::string internal = Path::join(shaders, "internal");
    return Utils::inlineIncludes({std::string_view{shaders}, std::string_view{internal}}, *maybeCode);
}

}
