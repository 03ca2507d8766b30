/*
 * Checks how a definition derives lookups, byte offsets and texel counts from its parallel name
 * and type arrays. Parameters are packed without padding, and only the total is rounded up to
 * 16-byte texels. Ownership is covered too: move assignment exchanges contents, and copy()
 * duplicates the parameters under a new name.
 */
#include "DefinitionBuilder.h"
#include "TestSupport.h"

namespace LumaraEngine::Shaders {
namespace {

using namespace Test;
using DataType = MaterialDefinition::DataType;

// Sizes 4, 2, 1, 2 and 3 give offsets 0, 4, 6, 7 and 9 and a packed size of 12, which takes one
// texel. normalTexture covers bytes 7 and 8, so the offsets themselves do not enforce word
// boundaries.
TEST(MaterialDefinition, LookupsAndOffsets) {
    const MaterialDefinition definition = makeDefinition("p", {
        {"baseColor", color()}, {"albedoTexture", sampler()}, {"roughness", floats(1)},
        {"normalTexture", sampler()}, {"offsets", ints(3)}});
    EXPECT_EQ(definition.paramIndex("roughness"), 2);
    // Lookup needs the full name; a mere prefix gives -1.
    EXPECT_EQ(definition.paramIndex("rough"), -1);
    EXPECT_EQ(definition.findProperties(DataType::Sampler), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(definition.findProperties(DataType::Font), std::vector<std::uint32_t>{});
    EXPECT_EQ(definition.paramOffset(0), 0u);
    EXPECT_EQ(definition.paramOffset(1), 4u);
    EXPECT_EQ(definition.paramOffset(2), 6u);
    EXPECT_EQ(definition.paramOffset(3), 7u);
    EXPECT_EQ(definition.paramOffset(4), 9u);
    EXPECT_EQ(definition.packedSize(), 12u);
    EXPECT_EQ(definition.materialSize(), 1u);
    EXPECT_EQ(definition.dataSize(), 16u);
}

TEST(MaterialDefinition, SizesInTexels) {
    const MaterialDefinition none{"none"};
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.materialSize(), 0u);
    EXPECT_EQ(none.dataSize(), 0u);

    StringArray names;
    // 17 bytes is the smallest size that needs a second texel.
    Array<MaterialDefinition::MaterialParamType> types{17};
    for(int i = 0; i != 17; ++i) {
        names.add("p" + std::to_string(i));
        types[i] = floats(1);
    }
    const MaterialDefinition seventeen{"p", std::move(names), std::move(types)};
    EXPECT_EQ(seventeen.materialSize(), 2u);
    EXPECT_EQ(seventeen.dataSize(), 32u);
}

TEST(MaterialDefinition, MoveExchangesAndCopyRenames) {
    MaterialDefinition a = makeDefinition("a", {{"x", floats(2)}});
    MaterialDefinition b{"b"};
    b = std::move(a);
    EXPECT_EQ(b.name(), "a");
    EXPECT_EQ(b.paramCount(), 1u);
    // The source ends up with the target's old name and its empty parameter list.
    EXPECT_EQ(a.name(), "b");
    EXPECT_TRUE(a.empty());

    const MaterialDefinition moved{std::move(b)};
    const MaterialDefinition copy = moved.copy("program");
    EXPECT_EQ(copy.name(), "program");
    ASSERT_EQ(copy.paramCount(), 1u);
    EXPECT_EQ(copy.paramName(0), "x");
    EXPECT_EQ(copy.paramType(0), floats(2));
    EXPECT_EQ(moved.paramName(0), "x");
}

TEST(MaterialDefinition, DataTypeDebugOutput) {
    const std::pair<DataType, const char*> cases[]{
        {DataType::UnsignedInt, "MaterialDefinition::DataType::UnsignedInt"},
        {DataType::Int, "MaterialDefinition::DataType::Int"},
        {DataType::Float, "MaterialDefinition::DataType::Float"},
        {DataType::Sampler, "MaterialDefinition::DataType::Sampler"},
        {DataType::Font, "MaterialDefinition::DataType::Font"},
        {DataType(0x2a), "MaterialDefinition::DataType(0x2a)"},
    };
    // A value outside the enumeration falls back to its number in hexadecimal. The x shows that a
    // space separates the value from what is printed next.
    for(const auto& [value, text]: cases) {
        std::ostringstream out;
        Debug{&out} << value << "x";
        EXPECT_EQ(out.str(), std::string{text} + " x\n");
    }
}

TEST(MaterialDefinitionDeathTest, NamesAndTypesMustMatch) {
    StringArray names;
    names.add("a");
    // The extra parentheses keep the commas inside the braces from splitting the macro argument.
    LUMARA_EXPECT_ABORT((MaterialDefinition{"p", std::move(names), Array<MaterialDefinition::MaterialParamType>{2}}),
        "MaterialDefinition::MaterialDefinition(): got 1 names for 2 types");
}

}
}
