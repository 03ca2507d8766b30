#include <sstream>

#include "TestBytes.h"
#include "LumaraEngine/Data/ParamData.h"
#include "TestSupport.h"

namespace LumaraEngine::Data {
namespace {

using Test::Bytes;
using Test::copyOf;

// Three components (the second without parameters) with five values and two strings, laid out as
// packaging stores them. The odd component count leaves the parameter table 2-byte aligned.
Array<char> storedParams() {
    const std::string bytes = Bytes{}
        .u16(3).u16(5).u16(2).u16(0)                      /* header */
        .u32(1).f32(1.5f).u32(1).u8(10).u8(20).u8(30).u8(255).u32(0)  /* values */
        .u16(0).u16(3).u16(3)                             /* first value per component */
        .u16(0).u16(4).u16(0).u16(8).u16(0).u16(16)       /* owning component, type per value */
        .u16(2).u16(4096).u16(2).u16(16)
        .text(std::string{"first\0second\0", 13})         /* string block */
        .zeros(3).str();
    return copyOf(bytes);
}

TEST(ParamData, ReadsStoredValues) {
    const ParamData<unsigned short> params{storedParams()};
    EXPECT_EQ(params.componentCount(), 3u);
    EXPECT_EQ(params.paramCount(), 5u);
    EXPECT_EQ(params.stringCount(), 2u);
    EXPECT_EQ(params.firstParam(0), 0);
    EXPECT_EQ(params.firstParam(2), 3);
    EXPECT_EQ(params.param(3).component, 2);
    EXPECT_EQ(params.param(3).type, ParamType::Color);

    EXPECT_EQ(params.getInt(0), 1);
    EXPECT_EQ(params.getFloat(1), 1.5f);
    EXPECT_EQ(params.getString(2), "second");
    EXPECT_EQ(params.getString(2).data()[6], '\0');
    EXPECT_EQ(params.getColor(3), (Vector4ub{10, 20, 30, 255}));
    EXPECT_EQ(params.getString(4), "first");
    EXPECT_EQ(params.value(1).f, 1.5f);
}

TEST(ParamData, IntegerTypesReadAsInt) {
    /* Every type sharing a bit with IntType reads as an integer */
    const ParamType intTypes[]{ParamType::Bool, ParamType::Int, ParamType::Enum, ParamType::Object, ParamType::Mesh,
        ParamType::Texture, ParamType::Material, ParamType::Animation, ParamType::Skin};
    for(ParamType type: intTypes) {
        const std::string bytes = Bytes{}.u16(1).u16(1).u16(0).u16(0).i32(-7).u16(0).u16(0).u16(std::uint16_t(type)).str();
        EXPECT_EQ(ParamData<unsigned short>{copyOf(bytes)}.getInt(0), -7);
    }
}

TEST(ParamData, MoveExchanges) {
    ParamData<unsigned short> a{storedParams()};
    Array<char> empty{8};
    ParamData<unsigned short> b{std::move(empty)};
    EXPECT_EQ(b.paramCount(), 0u);
    b = std::move(a);
    EXPECT_EQ(b.paramCount(), 5u);
    EXPECT_EQ(b.getString(2), "second");
    EXPECT_EQ(a.paramCount(), 0u);
    const ParamData<unsigned short> c{std::move(b)};
    EXPECT_EQ(c.getFloat(1), 1.5f);
}

TEST(ParamDataDeathTest, TypedReadsCheckTheType) {
    const ParamData<unsigned short> params{storedParams()};
    LUMARA_EXPECT_ABORT(params.getInt(1), "ParamData::getInt(): type is not int");
    LUMARA_EXPECT_ABORT(params.getFloat(0), "ParamData::getFloat(): type is not float");
    LUMARA_EXPECT_ABORT(params.getColor(2), "ParamData::getColor(): type is not color");
    LUMARA_EXPECT_ABORT(params.getString(3), "ParamData::getString(): type is not string");
    LUMARA_EXPECT_ABORT(params.getInt(5), "ParamData::getInt(): Invalid index 5");
}

TEST(ParamDataDeathTest, DamagedBuffers) {
    /* The header counts more than the buffer holds */
    Array<char> data{12};
    data[2] = 4;
    EXPECT_DEATH((ParamData<unsigned short>{std::move(data)}), ::testing::HasSubstr("MemoryPartition::"));
}

TEST(ParamType, DebugOutput) {
    const std::pair<ParamType, const char*> cases[]{
        {ParamType::Float, "ParamType::Float"},
        {ParamType::Color, "ParamType::Color"},
        {ParamType::IntType, "ParamType::IntType"},
        {ParamType(4097), "ParamType(0x1)"},
    };
    for(const auto& [value, text]: cases) {
        std::ostringstream out;
        Debug{&out} << value;
        EXPECT_EQ(out.str(), std::string{text} + "\n");
    }
}

}
}
