/*
 * Pins the exact GLSL text that getDecoderForMaterial() produces for given definitions. Parameters
 * are packed end to end in declaration order, and the generated code unpacks them word by word
 * from uvec4 texels. Success cases compare the whole string, so spacing and statement order count.
 * A rejected layout must yield nullopt together with a logged error.
 */
#include <string>

#include "DefinitionBuilder.h"
#include "LumaraEngine/Shaders/MaterialDecoder.h"
#include "TestSupport.h"

namespace LumaraEngine::Shaders {
namespace {

using namespace Test;

// Precedes the parameters even when there are none. It already fetches texel 0 into v and declares
// val, so the expectations below add a fetch only when decoding moves past byte 15.
constexpr const char* Prologue =
    "const float inv = 1.0/255.0;\n"
    "Material mat;\n"
    "ivec2 matPos = materialCoordinate(matIndex);\n"
    "highp uvec4 v = texelFetch(materials, matPos, 0);\n"
    "lowp uvec4 val;\n"
    "\n";

// The packed bytes are baseColor 0-3, roughness 4, metallic 5, albedoTexture 6-7, offsets 8-10,
// labelFont 11, tint 12-15, mode 16, emissiveColor 17-19 and layer 20. The four-component colour
// reads v directly; the others go through val, reloaded when a new word begins. Byte 16 opens the
// second texel, hence the extra texelFetch.
TEST(MaterialDecoder, ReadsEachTypeWordByWord) {
    const MaterialDefinition definition = makeDefinition("p", {
        {"baseColor", color()}, {"roughness", floats(1)}, {"metallic", floats(1)}, {"albedoTexture", sampler()},
        {"offsets", ints(3)}, {"labelFont", font()}, {"tint", floats(4)}, {"mode", uints(1)},
        {"emissiveColor", color(3)}, {"layer", ints(1)}});
    const std::optional<std::string> decoder = getDecoderForMaterial(definition);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(*decoder, std::string{Prologue} +
        "mat.baseColor = uintToColor4ub(v.x);\n"
        "val = uintToVec4u(v.y);\n"
        "mat.roughness = float(val.x)*inv;\n"
        "mat.metallic = float(val.y)*inv;\n"
        "mat.albedoTexture = uvec2ToUint(val.zw);\n"
        "val = uintToVec4u(v.z);\n"
        "mat.offsets = ivec3(val.xyz);\n"
        "mat.labelFont = val.w;\n"
        "val = uintToVec4u(v.w);\n"
        "mat.tint = vec4(val.xyzw)*inv;\n"
        "v = texelFetch(materials, matPos + ivec2(1, 0), 0);\n"
        "val = uintToVec4u(v.x);\n"
        "mat.mode = val.x;\n"
        "mat.emissiveColor = vec3(val.yzw)*inv;\n"
        "val = uintToVec4u(v.y);\n"
        "mat.layer = int(val.x);\n");
}

TEST(MaterialDecoder, FortyEightBytesUseThreeTexels) {
    StringArray names;
    Array<MaterialDefinition::MaterialParamType> types{12};
    for(int i = 0; i != 12; ++i) {
        names.add("c" + std::to_string(i) + "Color");
        types[i] = color();
    }
    const MaterialDefinition definition{"p", std::move(names), std::move(types)};
    const std::optional<std::string> decoder = getDecoderForMaterial(definition);
    ASSERT_TRUE(decoder);
    std::string expected = Prologue;
    for(int i = 0; i != 12; ++i) {
        // Texels lie two to a row: 4 colours fill 16 bytes, so colour 4 moves to (1, 0) and colour
        // 8 wraps to (0, 1).
        if(i == 4) expected += "v = texelFetch(materials, matPos + ivec2(1, 0), 0);\n";
        if(i == 8) expected += "v = texelFetch(materials, matPos + ivec2(0, 1), 0);\n";
        expected += "mat.c" + std::to_string(i) + "Color = uintToColor4ub(v." + "xyzw"[i % 4] + ");\n";
    }
    EXPECT_EQ(*decoder, expected);
}

TEST(MaterialDecoder, EmptyDefinitionIsJustThePrologue) {
    EXPECT_EQ(getDecoderForMaterial(MaterialDefinition{"p"}), std::string{Prologue});
}

TEST(MaterialDecoder, LayoutsItCannotReadAreErrorsNotAborts) {
    // baseColor would start at byte 1, albedoTexture would cover bytes 3 and 4, and tint bytes 1
    // to 4. Nine floats exceed a word at whatever offset.
    const struct {
        const char* name;
        MaterialDefinition definition;
        const char* error;
    } cases[]{
        {"colour off a word boundary", makeDefinition("p", {{"a", floats(1)}, {"baseColor", color()}}),
            "getDecoderForMaterial(): Material cannot be tightly packed\n"},
        {"sampler on the last byte", makeDefinition("p", {{"a", floats(3)}, {"albedoTexture", sampler()}}),
            "getDecoderForMaterial(): texture property 'albedoTexture' cannot overlap 4-byte boundaries\n"},
        {"vector across words", makeDefinition("p", {{"a", floats(1)}, {"tint", floats(4)}}),
            "getDecoderForMaterial(): property 'tint' cannot overlap 4-byte boundaries\n"},
        {"matrix", makeDefinition("p", {{"m", floats(9)}}),
            "getDecoderForMaterial(): property 'm' cannot overlap 4-byte boundaries\n"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        TestSupport::CapturedOutput captured;
        EXPECT_EQ(getDecoderForMaterial(c.definition), std::nullopt);
        EXPECT_EQ(captured.errors(), c.error);
    }
}

TEST(MaterialDecoder, MoreThanThreeTexelsIsAnError) {
    StringArray names;
    // 13 vectors of 4 bytes make 52, over the limit although each one sits on a word boundary.
    Array<MaterialDefinition::MaterialParamType> types{13};
    for(int i = 0; i != 13; ++i) {
        names.add("v" + std::to_string(i));
        types[i] = floats(4);
    }
    const MaterialDefinition definition{"p", std::move(names), std::move(types)};
    TestSupport::CapturedOutput captured;
    EXPECT_EQ(getDecoderForMaterial(definition), std::nullopt);
    EXPECT_EQ(captured.errors(), "getDecoderForMaterial(): Material exceeds the maximum size of 48 bytes\n");
}

}
}
