/*
 * Checks the define text built for the shader stages, and what preprocessing a fragment source
 * with that text makes visible. Counts, flags and requested features go in as plain values and
 * come back as symbols, stripped source text and a feature list. Validity is asserted before
 * symbols are queried wherever the source has conditionals that the checks depend on.
 */
#include <string>
#include <vector>

#include "LumaraEngine/Shaders/ShaderFeatures.h"
#include "TestSupport.h"

namespace LumaraEngine::Shaders {
namespace {

TEST(ShaderFeatures, InlineFeatures) {
    EXPECT_EQ(inlineFeatures({"ALPHA_MASKED", "FOG"}), "#define ALPHA_MASKED\n#define FOG\n");
    EXPECT_EQ(inlineFeatures(std::vector<std::string>{}), "");
}

TEST(ShaderFeatures, DefineBlock) {
    // The mask is the object count less one and the shift its base-two logarithm, so 1024 gives
    // 1023 and 10.
    EXPECT_EQ(defineBlock(3, 1, 1024, ShaderProgramFlags{}),
        "#define NUM_LIGHTS 3\n"
        "#define NUM_SHADOWS 1\n"
        "#define OBJECTS_PER_ROW_MASK 1023\n"
        "#define OBJECTS_PER_ROW_LOG2 10\n"
        "#define NEW_GLSL\n");
    // One object per row gives mask 0 and shift 0. The Lights flag adds no line of its own, unlike
    // the other two.
    EXPECT_EQ(defineBlock(0, 0, 1, ShaderProgramFlag::Paraboloid | ShaderProgramFlag::PreZ | ShaderProgramFlag::Lights),
        "#define NUM_LIGHTS 0\n"
        "#define NUM_SHADOWS 0\n"
        "#define OBJECTS_PER_ROW_MASK 0\n"
        "#define OBJECTS_PER_ROW_LOG2 0\n"
        "#define PARABOLOID\n"
        "#define PRE_Z_PASS\n"
        "#define NEW_GLSL\n");
    /* A mesh count that is not a power of two is rounded down */
    EXPECT_THAT(defineBlock(0, 0, 1500, ShaderProgramFlags{}), ::testing::HasSubstr("#define OBJECTS_PER_ROW_LOG2 10\n"));
}

// TEXTURED is declared before ALPHA_MASKED on purpose, so that a list in source order would differ
// from the expected one.
constexpr const char* Fragment =
    "#if NUM_LIGHTS > 0\n"
    "#define USE_LIGHTS\n"
    "#endif\n"
    "#define FEATURE_TEXTURED\n"
    "#define FEATURE_ALPHA_MASKED\n"
    "#ifdef ALPHA_MASKED\n"
    "#define USE_MATERIAL_ID\n"
    "struct Material { lowp float alphaCutoff; };\n"
    "#endif\n"
    "void main() {}\n";

TEST(ShaderFeatures, ProcessFragmentSourceSeesCountsAndFeatures) {
    const Utils::Preprocessor withLights = processFragmentSource(Fragment, 2, 0, 64, StringIterable{"ALPHA_MASKED"}, ShaderProgramFlags{});
    ASSERT_TRUE(withLights.isValid());
    EXPECT_TRUE(withLights.isDefined("USE_LIGHTS"));
    EXPECT_TRUE(withLights.isDefined("USE_MATERIAL_ID"));
    EXPECT_TRUE(withLights.isDefined("NEW_GLSL"));
    // Directives and untaken branches leave no text behind, not even blank lines.
    EXPECT_EQ(withLights.output(), "struct Material { lowp float alphaCutoff; };\nvoid main() {}\n");
    /* Symbol-table order, prefix removed */
    EXPECT_EQ(getShaderFeatures(withLights), (std::vector<std::string>{"ALPHA_MASKED", "TEXTURED"}));

    const Utils::Preprocessor plain = processFragmentSource(Fragment, 0, 0, 64, std::string_view{}, ShaderProgramFlags{});
    ASSERT_TRUE(plain.isValid());
    EXPECT_FALSE(plain.isDefined("USE_LIGHTS"));
    EXPECT_FALSE(plain.isDefined("USE_MATERIAL_ID"));
    EXPECT_FALSE(plain.isDefined("PRE_Z_PASS"));

    const Utils::Preprocessor preZ = processFragmentSource("void main() {}\n", 0, 0, 64, std::string_view{},
        ShaderProgramFlag::PreZ);
    EXPECT_TRUE(preZ.isDefined("PRE_Z_PASS"));
}

TEST(ShaderFeatures, NoFeaturesAfterAPreprocessingError) {
    TestSupport::CapturedOutput captured;
    // FEATURE_A is defined before the stray #endif, yet the failed run must report no features at
    // all.
    const Utils::Preprocessor broken = processFragmentSource("#define FEATURE_A\n#endif\n", 0, 0, 1, std::string_view{},
        ShaderProgramFlags{});
    EXPECT_FALSE(broken.isValid());
    EXPECT_TRUE(getShaderFeatures(broken).empty());
}

}
}
