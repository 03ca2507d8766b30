/*
 * Covers how a Material stores parameter values as packed bytes and reads them back. The
 * definition supplies offset, type and component count; the setters write one byte per component,
 * or two for a sampler, and paramValueUnsignedInt() reads the unsigned kinds back. The tests
 * inspect the raw buffer through bytes(), so they fix the layout as well as the values. A negative
 * index is ignored, whereas a wrong type, a short span or an index past the end aborts.
 */
#include <cstdint>
#include <vector>

#include "DefinitionBuilder.h"
#include "LumaraEngine/Shaders/Material.h"
#include "TestSupport.h"

namespace LumaraEngine::Shaders {
namespace {

using namespace Test;

// Returns an independent copy, so a snapshot taken before a setter call stays unchanged.
// data().size() is added to a byte pointer and therefore has to count bytes.
std::vector<std::uint8_t> bytes(const Material& material) {
    return {reinterpret_cast<const std::uint8_t*>(material.data().data()),
        reinterpret_cast<const std::uint8_t*>(material.data().data()) + material.data().size()};
}

TEST(Material, NewMaterialIsZeroWithOpaqueBlackColors) {
    const MaterialDefinition definition = makeDefinition("p", {
        {"roughness", floats(1)}, {"baseColor", color()}, {"tint", floats(4)}, {"emissiveColor", color(3)}});
    // baseColor's alpha lands on byte 4. tint also has four components but is no colour, so it
    // stays zero, and emissiveColor has no alpha to set. The 12 packed bytes are padded to 16.
    const Material material{definition};
    /* The four-component colour starts at byte 1 (it is packed tightly, like any float) */
    EXPECT_EQ(bytes(material), (std::vector<std::uint8_t>{0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The addresses match, so the material refers to the caller's definition, which must outlive
    // it.
    EXPECT_EQ(&material.definition(), &definition);
}

TEST(Material, EmptyDefinitionHasNoData) {
    const MaterialDefinition definition{"p"};
    EXPECT_TRUE(Material{definition}.data().empty());
}

TEST(Material, SettersPackEachType) {
    const MaterialDefinition definition = makeDefinition("p", {
        {"roughness", floats(2)}, {"offset", ints(2)}, {"mode", uints(1)}, {"labelFont", font()},
        {"albedoTexture", sampler()}});
    Material material{definition};
    material.setParamValue(0, std::vector<float>{0.5f, 1.0f});
    material.setParamValue(1, std::vector<std::int32_t>{-1, 258});
    material.setParamValue(2, std::vector<std::uint32_t>{0x1ff});
    material.setParamValue(3, std::vector<std::uint32_t>{7});
    material.setParamValue(4, std::vector<std::uint32_t>{0x51234});
    // 0.5 * 255 = 127.5 is cut to 127, not rounded. Integers keep their low byte: -1 gives 255 and
    // 258 gives 2. The sampler keeps its low 16 bits, so 0x51234 is stored as 0x34, 0x12.
    EXPECT_EQ(bytes(material), (std::vector<std::uint8_t>{127, 255, 255, 2, 0xff, 7, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0}));

    std::uint32_t value[1]{};
    // Reading returns what was stored, not what was passed in, so the discarded high bits do not
    // come back.
    material.paramValueUnsignedInt(4, value);
    EXPECT_EQ(value[0], 0x1234u);
    material.paramValueUnsignedInt(2, value);
    EXPECT_EQ(value[0], 0xffu);
    material.paramValueUnsignedInt(3, value);
    EXPECT_EQ(value[0], 7u);
}

TEST(Material, FloatsOutsideTheByteRangeAreClamped) {
    const MaterialDefinition definition = makeDefinition("p", {{"v", floats(4)}});
    Material material{definition};
    // 0.999 * 255 is about 254.7 and truncates to 254. NaN compares false with both limits, yet it
    // has to end up as 0.
    material.setParamValue(0, std::vector<float>{2.0f, -1.0f, 0.999f, std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(bytes(material)[0], 255);
    EXPECT_EQ(bytes(material)[1], 0);
    EXPECT_EQ(bytes(material)[2], 254);
    EXPECT_EQ(bytes(material)[3], 0);
}

TEST(Material, NegativeIndexChangesNothing) {
    const MaterialDefinition definition = makeDefinition("p", {{"baseColor", color()}, {"mode", uints(1)}});
    Material material{definition};
    const std::vector<std::uint8_t> before = bytes(material);
    // paramIndex() gives -1 for an unknown name, so the result of a failed lookup can be passed
    // straight on.
    material.setParamValue(-1, std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f});
    material.setParamValue(-1, std::vector<std::int32_t>{1});
    material.setParamValue(-1, std::vector<std::uint32_t>{1});
    // Starts at 42 so that a stray write of 0 would show.
    std::uint32_t out[1]{42};
    material.paramValueUnsignedInt(-1, out);
    EXPECT_EQ(bytes(material), before);
    EXPECT_EQ(out[0], 42u);
}

TEST(MaterialDeathTest, SettersCheckTheParameterType) {
    const MaterialDefinition definition = makeDefinition("p", {{"f", floats(1)}, {"i", ints(1)}, {"u", uints(2)}});
    Material material{definition};
    LUMARA_EXPECT_ABORT(material.setParamValue(1, std::vector<float>{1.0f}),
        "Material::setParamValue(float): Expected MaterialDefinition::DataType::Float but got MaterialDefinition::DataType::Int");
    LUMARA_EXPECT_ABORT(material.setParamValue(0, std::vector<std::int32_t>{1}),
        "Material::setParamValue(int): Expected MaterialDefinition::DataType::Int but got MaterialDefinition::DataType::Float");
    LUMARA_EXPECT_ABORT(material.setParamValue(0, std::vector<std::uint32_t>{1}),
        "Material::setParamValue(unsigned int): Expected MaterialDefinition::DataType::UnsignedInt or "
        "MaterialDefinition::DataType::Font or MaterialDefinition::DataType::Sampler but got MaterialDefinition::DataType::Float");
    std::uint32_t out[2]{};
    LUMARA_EXPECT_ABORT(material.paramValueUnsignedInt(1, out),
        "Material::paramValueUnsignedInt(): Expected MaterialDefinition::DataType::UnsignedInt or "
        "MaterialDefinition::DataType::Font or MaterialDefinition::DataType::Sampler but got MaterialDefinition::DataType::Int");
    // Index 2 is the two-component uint, so the type check passes and the one-element span is what
    // fails.
    LUMARA_EXPECT_ABORT(material.paramValueUnsignedInt(2, std::span<std::uint32_t>{out, 1}),
        "Material::paramValueUnsignedInt(): Insufficient destination size");
    LUMARA_EXPECT_ABORT(material.setParamValue(2, std::vector<std::uint32_t>{1}),
        "Material::setParamValue(unsigned int): Insufficient source size");
    // With three parameters, 3 is the first index past the end; unlike -1 it aborts.
    LUMARA_EXPECT_ABORT(material.setParamValue(3, std::vector<float>{1.0f}),
        "Material::setParamValue(float): index 3 out of range for 3 parameters");
}

}
}
