#pragma once
// The feature and count defines of shader programs and the analysis of a fragment source through
// the conditional preprocessor: which features a shader offers, which optional parts (lights,
// textures, material) it uses. The renderer builds its programs from these; the asset compiler and
// the project tools use them without a GL context.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/StringIterable.h"
#include "LumaraEngine/Shaders/ShaderProgramFlags.h"
#include "LumaraEngine/Utils/Preprocessor.h"

namespace LumaraEngine::Shaders {

// One line "#define <feature>\n" per feature, in order; empty for no features.
std::string inlineFeatures(StringIterable features);

// The names of the preprocessor's defined symbols that start with "FEATURE_", without that prefix,
// in symbol-table order; empty when the preprocessor hit an error.
std::vector<std::string> getShaderFeatures(const Utils::Preprocessor& preprocessor);

// The define block that starts both stages of a program: NUM_LIGHTS, NUM_SHADOWS,
// OBJECTS_PER_ROW_MASK and OBJECTS_PER_ROW_LOG2 (the mesh count, a power of two, gives the
// base-2 logarithm, rounded down), then PARABOLOID and PRE_Z_PASS when those flags are set, and
// always NEW_GLSL.
std::string defineBlock(std::int32_t lightCount, std::int32_t shadowCount, std::int32_t meshCount,
    ShaderProgramFlags flags);

// Runs `source` through a preprocessor (identifiers not expanded) after the define block of the
// counts and flags and, when not empty, the feature define text. The result's validity tells
// whether preprocessing succeeded; its symbols and output tell what the shader uses.
Utils::Preprocessor processFragmentSource(std::string_view source, std::int32_t lightCount,
    std::int32_t shadowCount, std::int32_t meshCount, std::string_view featureDefines, ShaderProgramFlags flags);
// The same with the features as names, turned into define text by `inlineFeatures`.
Utils::Preprocessor processFragmentSource(std::string_view source, std::int32_t lightCount,
    std::int32_t shadowCount, std::int32_t meshCount, StringIterable features, ShaderProgramFlags flags);

}
