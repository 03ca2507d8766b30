/*
 * Verifies that a scene material packs parameter values into the same bytes as the shader
 * library's own material. The scene material stores only the index of its definition, so the
 * caller hands in the definition with each write, and the tests cover what follows from that: a
 * definition list that moves in memory, and a definition or value type that does not fit.
 */
#include <cstdint>
#include <span>
#include <vector>

#include "LumaraEditor/Data/SceneMaterial.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using DataType = Shaders::MaterialDefinition::DataType;

namespace {

/* color: vec4 colour, texture: sampler, level: int, roughness: float */
Shaders::MaterialDefinition makeDefinition(std::string_view name) {
    StringArray names{64};
    names.add("color");
    names.add("texture");
    names.add("level");
    names.add("roughness");
    // Names and types are matched by position: entry 3 here describes "roughness", the fourth name
    // added.
    Array<Shaders::MaterialDefinition::MaterialParamType> types{4};
    types[0] = {DataType::Float, 4, Shaders::MaterialDefinition::ColorFlag};
    types[1] = {DataType::Sampler, 1, 0};
    types[2] = {DataType::Int, 1, 0};
    types[3] = {DataType::Float, 1, 0};
    return Shaders::MaterialDefinition{name, std::move(names), std::move(types)};
}

// Copies the bytes into a vector, because spans have no equality operator for EXPECT_EQ to use.
std::vector<char> bytesOf(std::span<const char> data) { return {data.begin(), data.end()}; }

}

TEST(SceneMaterial, PacksLikeTheShaderMaterial) {
    const Shaders::MaterialDefinition definition = makeDefinition("lit");
    SceneMaterial material{3, definition};
    Shaders::Material reference{definition};
    EXPECT_EQ(material.definitionIndex(), 3u);
    // Both start with equal bytes, before a parameter is written.
    EXPECT_EQ(bytesOf(material.data()), bytesOf(reference.data()));
    EXPECT_EQ(material.data().size(), 16u);

    const float color[]{1.0f, 0.5f, 0.0f, 1.0f};
    const std::uint32_t texture[]{0x1234};
    const std::int32_t level[]{-1};
    const float roughness[]{0.25f};
    material.setParamValue(definition, 0, std::span<const float>{color});
    material.setParamValue(definition, 1, std::span<const std::uint32_t>{texture});
    material.setParamValue(definition, 2, std::span<const std::int32_t>{level});
    material.setParamValue(definition, 3, std::span<const float>{roughness});
    // Parameter -1 is ignored. The reference gets no such call, so a stray write would break the
    // comparison below.
    material.setParamValue(definition, -1, std::span<const float>{roughness});
    reference.setParamValue(0, std::span<const float>{color});
    reference.setParamValue(1, std::span<const std::uint32_t>{texture});
    reference.setParamValue(2, std::span<const std::int32_t>{level});
    reference.setParamValue(3, std::span<const float>{roughness});
    EXPECT_EQ(bytesOf(material.data()), bytesOf(reference.data()));
}

/* Materials keep the index of their definition, so the definition list may grow and move while
   they exist */
TEST(SceneMaterial, DefinitionListMayGrowUnderIt) {
    std::vector<Shaders::MaterialDefinition> definitions;
    definitions.emplace_back("NULL");
    definitions.push_back(makeDefinition("lit"));
    SceneMaterial material{1, definitions[1]};
    const Shaders::MaterialDefinition* before = definitions.data();
    for(int i = 0; i != 64; ++i) definitions.push_back(makeDefinition("other"));
    // The list must really have moved, otherwise the test would prove nothing about outdated
    // references.
    ASSERT_NE(definitions.data(), before);

    const float roughness[]{1.0f};
    // The definition is fetched anew through the stored index; a reference taken before the loop
    // would dangle now.
    material.setParamValue(definitions[material.definitionIndex()], 3, std::span<const float>{roughness});
    /* After the colour (4 bytes), the sampler (2) and the int (1) */
    EXPECT_EQ(std::uint8_t(material.data()[7]), 255);
    EXPECT_EQ(definitions[material.definitionIndex()].name(), "lit");
}

TEST(SceneMaterial, MismatchedDefinitionOrTypeIsFatal) {
    const Shaders::MaterialDefinition definition = makeDefinition("lit");
    const Shaders::MaterialDefinition empty{"NULL"};
    SceneMaterial material{1, definition};
    const float value[]{0.5f};
    // An empty definition describes 0 bytes while the material holds 16, so the write stops before
    // touching data laid out differently.
    LUMARA_EXPECT_ABORT(material.setParamValue(empty, 0, std::span<const float>{value}),
        "SceneMaterial::setParamValue(): definition of 0 bytes does not match the material's 16 bytes");
    const std::int32_t wrong[]{1};
    // Parameter 3 is a float, and writing integers to it is refused rather than converted.
    LUMARA_EXPECT_ABORT(material.setParamValue(definition, 3, std::span<const std::int32_t>{wrong}),
        "Material::setParamValue(int): Expected MaterialDefinition::DataType::Int but got MaterialDefinition::DataType::Float");
}
