#pragma once
// The engine's own GLSL sources (full-screen passes, debug views, bloom, overdraw, the environment
// bakers, the generic vertex shader and its picking pass), compiled into the engine tools library as
// the resource group "LumaraEngineInternalShaders", and the functions that load shaders from that
// group or from a shader folder with their includes inlined.

#include <string>
#include <string_view>

#include "Base/GL/Shader.h"

namespace LumaraEngine::Shaders {

// The name of the engine's internal shader group.
inline constexpr const char* InternalShadersGroup = "LumaraEngineInternalShaders";

// Registers the internal shader group (again, after it was unregistered), with the same files each
// time. Loading the engine tools library registers it already and unloading unregisters it; this is
// for static links and for callers that need the group (the renderer's constructor).
void initLumaraEngineShaders();

// The text of `file` in the resource group `group`. An unknown group or file aborts with the
// resource lookup's message.
std::string loadInternalShaderSource(std::string_view file, std::string_view group = InternalShadersGroup);

// The GLSL version shaders are compiled with: 4.60 when the current context supports it, else 3.30.
// A current GL context is required.
GL::Version getVersionGLSL();

// A shader of `type` and of the version getVersionGLSL() picks, whose only source after the version
// directive is the text of `file` in `group`, added as one piece. Not compiled yet.
GL::Shader loadInternalShader(std::string_view file, GL::Shader::Type type, std::string_view group = InternalShadersGroup);

// Reads `file` (the path itself when `fileIsPath`, else root/shaders/file) and returns it with its
// includes inlined from root/shaders and then root/shaders/internal. A file that cannot be read is a
// broken invariant (aborts); include errors are printed and leave the text unchanged.
std::string loadInlinedShaderSource(std::string_view root, std::string_view file, bool fileIsPath = false);

}
