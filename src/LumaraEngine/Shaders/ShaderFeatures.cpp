/*
 * Builds the define text of shader stages and runs fragment sources through the preprocessor with
 * it. The text from inlineFeatures() and defineBlock() goes in ahead of the source, and
 * getShaderFeatures() reads the symbols of a processed source afterwards.
 */
#include "LumaraEngine/Shaders/ShaderFeatures.h"

#include <bit>

#include "LumaraEngine/Utils/StringWriter.h"

namespace LumaraEngine::Shaders {

std::string inlineFeatures(StringIterable features) {
    Utils::StringWriter out{32*features.size() + 1};
    for(std::string_view feature: features) Utils::formatWrite(out, "#define {}\n", feature);
    return out.toString();
}

std::vector<std::string> getShaderFeatures(const Utils::Preprocessor& preprocessor) {
    std::vector<std::string> features;
    if(!preprocessor.isValid()) return features;
    constexpr std::string_view Prefix = "FEATURE_";
    for(std::string_view symbol: preprocessor.symbols().keys())
        if(symbol.starts_with(Prefix)) features.emplace_back(symbol.substr(Prefix.size()));
    return features;
}

std::string defineBlock(std::int32_t lightCount, std::int32_t shadowCount, std::int32_t meshCount,
    ShaderProgramFlags flags)
{
    // The bit width minus one is the logarithm rounded down: 64 gives 6 and the mask 63, 6 gives 2
    // and the mask 3. Counts of zero or less, which have no logarithm, give 0 for both.
    const std::int32_t log2 = meshCount > 0 ? std::int32_t(std::bit_width(std::uint32_t(meshCount))) - 1 : 0;
    Utils::StringWriter out{512};
    Utils::formatWrite(out, "#define NUM_LIGHTS {}\n", lightCount);
    Utils::formatWrite(out, "#define NUM_SHADOWS {}\n", shadowCount);
    Utils::formatWrite(out, "#define OBJECTS_PER_ROW_MASK {}\n", (std::int32_t(1) << log2) - 1);
    Utils::formatWrite(out, "#define OBJECTS_PER_ROW_LOG2 {}\n", log2);
    if(flags.contains(ShaderProgramFlag::Paraboloid)) Utils::formatWrite(out, "{}", "#define PARABOLOID\n");
    if(flags.contains(ShaderProgramFlag::PreZ)) Utils::formatWrite(out, "{}", "#define PRE_Z_PASS\n");
    Utils::formatWrite(out, "{}", "#define NEW_GLSL\n");
    return out.toString();
}

Utils::Preprocessor processFragmentSource(std::string_view source, std::int32_t lightCount,
    std::int32_t shadowCount, std::int32_t meshCount, std::string_view featureDefines, ShaderProgramFlags flags)
{
    Utils::Preprocessor preprocessor{false};
    // The defines have to come before the source, whose conditionals are decided by the symbols
    // known at that point.
    preprocessor << defineBlock(lightCount, shadowCount, meshCount, flags);
    if(!featureDefines.empty()) preprocessor << featureDefines;
    preprocessor << source;
    return preprocessor;
}

Utils::Preprocessor processFragmentSource(std::string_view source, std::int32_t lightCount,
    std::int32_t shadowCount, std::int32_t meshCount, StringIterable features, ShaderProgramFlags flags)
{
    // The explicit string_view selects the overload that takes define text. The temporary string
    // behind it lives until that call returns.
    return processFragmentSource(source, lightCount, shadowCount, meshCount, std::string_view{inlineFeatures(features)},
        flags);
}

}
