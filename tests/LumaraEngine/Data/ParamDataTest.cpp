/*
 * Checks a packed buffer of typed component parameters, both reading stored bytes and writing them
 * through setters. After a header of counts come the four-byte values, the first value index of
 * each component, an owner and type per value, and a block of NUL-terminated strings. A string
 * value holds the number of its string in that block, not a byte offset. Writers reserve slots
 * with addParams() before setting them, and the string block grows as strings are stored. The
 * death tests pin the abort messages for wrong types, indices and sizes.
 */
#include <sstream>

#include "TestBytes.h"
#include "LumaraEngine/Data/ParamData.h"
#include "TestSupport.h"

namespace LumaraEngine::Data {
namespace {

using Test::Bytes;
using Test::copyOf;
using Test::bytesOf;

// Three components (the second without parameters) with five values and two strings, laid out as
// packaging stores them. The odd component count leaves the parameter table 2-byte aligned.
Array<char> storedParams() {
    // Component 0 owns values 0 to 2 and component 2 owns 3 and 4. Component 1 is empty because
    // its first index equals the next one's, 3. The types read 4 for Int, 8 for Float, 16 for
    // String and 4096 for Color. Value 2 holds 1 and so names the second string, while value 4
    // holds 0 and names the first.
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
    // The terminator sits right behind the six characters in the block, so data() can also be used
    // as a C string.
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
        // The smallest buffer with a value: one component, one parameter and no strings, 8 + 4 + 2
        // + 4 = 18 bytes. Only the type in the last two bytes changes between rounds.
        const std::string bytes = Bytes{}.u16(1).u16(1).u16(0).u16(0).i32(-7).u16(0).u16(0).u16(std::uint16_t(type)).str();
        EXPECT_EQ(ParamData<unsigned short>{copyOf(bytes)}.getInt(0), -7);
    }
}

TEST(ParamData, MoveExchanges) {
    ParamData<unsigned short> a{storedParams()};
    // Eight zero bytes are a complete header with all counts zero, so this is a valid buffer
    // without parameters.
    Array<char> empty{8};
    ParamData<unsigned short> b{std::move(empty)};
    EXPECT_EQ(b.paramCount(), 0u);
    b = std::move(a);
    EXPECT_EQ(b.paramCount(), 5u);
    EXPECT_EQ(b.getString(2), "second");
    // Assignment swaps the two buffers, so the moved-from object holds b's former empty one and
    // can still be read.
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
    // Five parameters make 4 the last valid index. The index is reported as invalid, not as a type
    // mismatch.
    LUMARA_EXPECT_ABORT(params.getInt(5), "ParamData::getInt(): Invalid index 5");
}

TEST(ParamDataDeathTest, DamagedBuffers) {
    /* The header counts more than the buffer holds */
    Array<char> data{12};
    // This is the low byte of the parameter count. Four values need 16 bytes, but only 4 follow
    // the 8-byte header, so splitting the buffer into regions has to abort.
    data[2] = 4;
    EXPECT_DEATH((ParamData<unsigned short>{std::move(data)}), ::testing::HasSubstr("MemoryPartition::"));
}

/* The writer: the layout of storedParams() written through the setters, with the string block
   exactly as large as its strings */
std::string writtenParams() {
    return Bytes{}
        .u16(3).u16(5).u16(2).u16(0)
        .u32(1).f32(1.5f).u32(1).u8(10).u8(20).u8(30).u8(255).u32(0)
        .u16(0).u16(3).u16(3)
        .u16(0).u16(4).u16(0).u16(8).u16(0).u16(16)
        .u16(2).u16(4096).u16(2).u16(16)
        .text(std::string{"first\0second\0", 13}).str();
}

TEST(ParamDataWriter, WritesTheStoredLayout) {
    ParamData<unsigned short> params{3, 5, 0};
    // The header already counts 5 parameters, the room reserved, while none are in use until
    // addParams() hands out slots.
    EXPECT_EQ(params.usedParamCount(), 0u);
    EXPECT_EQ(params.addParams(0, 3), 0u);
    // Adding zero parameters still records where component 1 starts. The next call returns 3 again
    // because no slot was taken.
    EXPECT_EQ(params.addParams(1, 0), 3u);
    EXPECT_EQ(params.addParams(2, 2), 3u);
    params.setInt(0, 1);
    params.setFloat(1, 1.5f);
    // Strings are numbered in the order they are stored, not by slot. Storing slot 4 before slot 2
    // gives "first" number 0, as in the expected bytes.
    ASSERT_TRUE(params.setString(4, "first"));
    ASSERT_TRUE(params.setString(2, "second"));
    params.setColor(3, Vector4ub{10, 20, 30, 255});
    EXPECT_EQ(bytesOf(params.data()), writtenParams());
    // 8 + 20 + 6 + 20 + 13 = 67 bytes: the block grew from 0 to 6 and then to 13, with no spare
    // bytes.
    EXPECT_EQ(params.data().size(), ParamData<unsigned short>::dataSize(3, 5, 13));

    /* The reading side takes it back as it is */
    const ParamData<unsigned short> read{copyOf(params.data())};
    EXPECT_EQ(read.getString(2), "second");
    EXPECT_EQ(read.getColor(3), (Vector4ub{10, 20, 30, 255}));
}

TEST(ParamDataWriter, NewSlotsHoldNoValue) {
    ParamData<unsigned short> params{2, 2, 0};
    params.addParams(1, 2);
    // A reserved slot has all value bits set and type 0, but its owner is already written.
    // Component 0 was skipped and starts at 0 without owning any values.
    EXPECT_EQ(bytesOf(params.data()), Bytes{}
        .u16(2).u16(2).u16(0).u16(0)
        .u32(0xffffffffu).u32(0xffffffffu)
        .u16(0).u16(0)
        .u16(1).u16(0).u16(1).u16(0).str());
}

TEST(ParamDataWriter, ResizeKeepsValuesTablesAndStrings) {
    ParamData<unsigned short> params{1, 2, 0};
    params.addParams(0, 2);
    params.setInt(0, -3);
    ASSERT_TRUE(params.setString(1, "door"));

    /* Every region moves: more values, more components, a larger string block */
    params.resize(3, 5, 9);
    // The buffer goes from 8 + 8 + 2 + 8 + 5 = 31 bytes to 8 + 20 + 6 + 20 + 9 = 63, and each
    // region behind the header starts at a new offset or gets longer.
    EXPECT_EQ(params.data().size(), ParamData<unsigned short>::dataSize(3, 5, 9));
    EXPECT_EQ(params.header().componentCount, 3);
    EXPECT_EQ(params.header().paramCount, 5);
    EXPECT_EQ(params.stringCapacity(), 9u);
    params.addParams(2, 3);
    params.setFloat(4, 2.0f);
    // Slots 0 and 1 keep their values and types, and slots 2 and 3 stay without a value. Component
    // 1 was skipped and reads 0, while component 2 starts at slot 2. "door" takes 5 of the 9
    // string bytes and the spare 4 are zero.
    EXPECT_EQ(bytesOf(params.data()), Bytes{}
        .u16(3).u16(5).u16(1).u16(0)
        .i32(-3).u32(0).u32(0xffffffffu).u32(0xffffffffu).f32(2.0f)
        .u16(0).u16(0).u16(2)
        .u16(0).u16(4).u16(0).u16(16).u16(2).u16(0).u16(2).u16(0).u16(2).u16(8)
        .text(std::string{"door\0", 5}).zeros(4).str());
}

TEST(ParamDataWriter, SetStringGrowsByTheMissingBytes) {
    struct Case {
        const char* name;
        std::string_view first;  // stored first
        std::string_view second; // then stored into the same slot
        std::string_view read;   // what the slot reads afterwards
        std::string block;       // the string block afterwards, freed bytes zeroed
    };
    // The block never shrinks: "abcd" takes 5 bytes with its terminator, and replacing it by "x"
    // leaves 2 used and 3 zeroed. Going from "ab" to "abcd" adds just the 2 missing bytes.
    const Case cases[]{
        {"longer", "ab", "abcd", "abcd", std::string{"abcd\0", 5}},
        {"shorter", "abcd", "x", "x", std::string{"x\0\0\0\0", 5}},
        {"equal", "ab", "cd", "cd", std::string{"cd\0", 3}},
        {"cut at the first NUL", "ab", std::string_view{"xy\0z", 4}, "xy", std::string{"xy\0", 3}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        ParamData<unsigned short> params{1, 2, 0};
        params.addParams(0, 2);
        ASSERT_TRUE(params.setString(0, c.first));
        ASSERT_TRUE(params.setString(0, c.second));
        // Writing to the slot again replaces its string under the same number instead of adding a
        // second one.
        EXPECT_EQ(params.stringCount(), 1u);
        EXPECT_EQ(params.getString(0), c.read);
        EXPECT_EQ(bytesOf(params.strings().data()), c.block);
    }

    /* An embedded NUL ends the string, so the block keeps one string per value */
    ParamData<unsigned short> params{1, 2, 0};
    params.addParams(0, 2);
    ASSERT_TRUE(params.setString(0, std::string_view{"a\0b", 3}));
    ASSERT_TRUE(params.setString(1, "c"));
    // Had the "b" behind the NUL been kept, it would count as string 1 and slot 1 would read "b"
    // instead of "c".
    EXPECT_EQ(bytesOf(params.strings().data()), std::string("a\0c\0", 4));
    EXPECT_EQ(ParamData<unsigned short>{copyOf(params.data())}.getString(1), "c");
}

TEST(ParamDataWriter, SetStringStaysWithin16Bits) {
    ParamData<unsigned short> params{1, 2, 0};
    params.addParams(0, 2);
    // 65533 characters and the terminator take 65534 bytes, one below the limit of 65535.
    ASSERT_TRUE(params.setString(0, std::string(65533, 'a')));
    /* 65534 bytes used: one more string of one character needs 65536 */
    EXPECT_FALSE(params.setString(1, "b"));
    // A refused string changes nothing: the count, the slot's type and the block size stay as they
    // were.
    EXPECT_EQ(params.stringCount(), 1u);
    EXPECT_EQ(params.param(1).type, ParamType{});
    EXPECT_EQ(params.stringCapacity(), 65534u);
    // An empty string needs only its terminator, which brings the block to exactly 65535 bytes and
    // still fits.
    EXPECT_TRUE(params.setString(1, ""));
    EXPECT_EQ(params.stringCapacity(), 65535u);
}

TEST(ParamDataWriterDeathTest, WritesOutsideTheSlotsInUse) {
    ParamData<unsigned short> params{2, 2, 0};
    params.addParams(0, 1);
    // Slot 1 exists in the buffer, but just one slot has been handed out. Setters check against
    // the slots in use, not the capacity.
    LUMARA_EXPECT_ABORT(params.setInt(1, 0), "ParamData::setInt(): Invalid index 1");
    LUMARA_EXPECT_ABORT(params.setFloat(1, 0.0f), "ParamData::setFloat(): Invalid index 1");
    LUMARA_EXPECT_ABORT(params.setColor(1, {}), "ParamData::setColor(): Invalid index 1");
    LUMARA_EXPECT_ABORT(params.setString(1, ""), "ParamData::setString(): Invalid index 1");
    // One slot is used and two more would make 3, over the capacity of 2. The index in this
    // message is the component, so the next call fails for component 2 even though it adds
    // nothing.
    LUMARA_EXPECT_ABORT(params.addParams(1, 2), "ParamData::addParams(): Invalid index 1 for 2 parameters");
    LUMARA_EXPECT_ABORT(params.addParams(2, 0), "ParamData::addParams(): Invalid index 2 for 0 parameters");
    // One component is fewer than the present 2. Sizes may stay or grow, up to what the 16-bit
    // header counts can hold.
    LUMARA_EXPECT_ABORT(params.resize(1, 2, 0), "ParamData::resize(): can't shrink");
    LUMARA_EXPECT_ABORT(params.resize(2, 65536, 0),
        "ParamData::resize(): more than 65535 components, parameters or string bytes");
    LUMARA_EXPECT_ABORT((ParamData<unsigned short>{0, 0, 65536}),
        "ParamData::ParamData(): more than 65535 components, parameters or string bytes");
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
        // The temporary ends with this statement and adds the newline on destruction, which is why
        // the expected text has one.
        Debug{&out} << value;
        EXPECT_EQ(out.str(), std::string{text} + "\n");
    }
}

}
}
