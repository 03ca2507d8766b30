/*
 * Compares the payloads that the create functions produce for shaders, pipelines, draws, textures,
 * materials, skins, images, fonts, languages and locales with bytes spelled out field by field.
 * The expected side is put together with Bytes, so a moved field, a changed width or padding that
 * isn't zero makes a test fail. Pipelines are also read back through PipelineData, from whole and
 * from damaged payloads. Text that is too long for a shader, pipeline or language gives an error
 * message and an empty optional, while skin views or image hashes of the wrong length abort.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestBytes.h"
#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/Data/PipelineData.h"
#include "TestSupport.h"

namespace LumaraEngine::Data {
namespace {

using Test::Bytes;
using Test::bytesOf;
using Shaders::ShaderProgramFlag;

TEST(AssetData, ShaderPayload) {
    const std::optional<Array<char>> data = createShaderData("Phong", "void main() {}",
        ShaderProgramFlag::Lights | ShaderProgramFlag::Textured, Shaders::ShaderType::Forward, ShaderStage::Fragment);
    ASSERT_TRUE(data);
    // Flags, type, source length, stage and the name field with its padding make 140 bytes before
    // the source. The length 15 counts the 14 characters and the terminating zero.
    EXPECT_EQ(bytesOf(*data), Bytes{}
        .u32(0x06).u16(1).u16(15).u8(1).field("Phong", 128).zeros(3)
        .text("void main() {}").u8(0).str());
}

TEST(AssetData, ShaderNameAndSourceLimits) {
    const std::optional<Array<char>> longest = createShaderData(std::string(126, 'n'), "",
        {}, Shaders::ShaderType::Depth, ShaderStage::Include);
    ASSERT_TRUE(longest);
    // 140 bytes and the terminator of the empty source. The longest name is 126 characters, so at
    // least two zeros end the 128-byte field.
    EXPECT_EQ(longest->size(), 141u);
    EXPECT_EQ(bytesOf(*longest), Bytes{}.u32(0).u16(2).u16(1).u8(2).field(std::string(126, 'n'), 128).zeros(3).u8(0).str());

    /* Too long a name or source is an error for that shader, never an abort */
    TestSupport::CapturedOutput captured;
    EXPECT_FALSE(createShaderData(std::string(127, 'n'), "", {}, Shaders::ShaderType::Depth, ShaderStage::Vertex));
    EXPECT_EQ(captured.errors(), "createShaderData(): Shader name too long.\n");
    // The source length is stored in 16 bits together with the terminator: 65534 + 1 = 65535 just
    // fits, and one character more would wrap to 0.
    EXPECT_TRUE(createShaderData("s", std::string(65534, 'x'), {}, Shaders::ShaderType::Forward, ShaderStage::Vertex));
    EXPECT_FALSE(createShaderData("s", std::string(65535, 'x'), {}, Shaders::ShaderType::Forward, ShaderStage::Vertex));
    EXPECT_THAT(captured.errors(), ::testing::HasSubstr("createShaderData(): Shader source of s too long: 65535 characters"));
}

// The default pipeline record, field by field.
Bytes& defaultPipeline(Bytes& bytes) {
    // Appends 64 bytes and returns the same object, so the caller can go on chaining. Together
    // with the 80 bytes in front they form the 144-byte header of a pipeline payload.
    return bytes.u32(0).u8(0).u8(0).u8(1).u8(1).u8(0).zeros(3).u32(1).u8(0).u8(0xff).zeros(2)
        .u32(0).u32(0).u32(0).u32(2).u8(0).u8(0).u8(0).zeros(1).u32(1).u32(1).u32(0).u32(0).u32(0).u32(0);
}

TEST(AssetData, PipelinePayload) {
    StringArray features;
    features.add("A");
    features.add("B");
    const std::optional<Array<char>> data = createPipelineData("Phong Opaque", Pipeline{}, 3, true, features, 7);
    ASSERT_TRUE(data);
    Bytes expected;
    // Index, number of features, name, alpha mask flag and view vertex shader come before the
    // record, the feature names after it.
    expected.i32(3).u32(2).field("Phong Opaque", 64).u8(1).zeros(3).i32(7);
    // The explicit length keeps the zeros inside the text. Each name ends with one, and that is
    // the only separator between them.
    defaultPipeline(expected).text(std::string("A\0B\0", 4));
    EXPECT_EQ(bytesOf(*data), expected.str());

    // The same bytes go through the reader, so writer and reader can't drift apart unnoticed.
    const PipelineData reader = PipelineData::read(*data).value();
    EXPECT_EQ(reader.index(), 3);
    EXPECT_EQ(reader.name(), "Phong Opaque");
    EXPECT_TRUE(reader.alphaMasked());
    EXPECT_EQ(reader.viewVertexShader(), 7);
    EXPECT_EQ(*reader.pipeline(), Pipeline{});
    const std::vector<const char*> enabled = reader.enabledFeatures();
    ASSERT_EQ(enabled.size(), 2u);
    EXPECT_STREQ(enabled[0], "A");
    EXPECT_STREQ(enabled[1], "B");
}

TEST(AssetData, PipelineWithoutFeatures) {
    Pipeline pipeline;
    pipeline.shader = 4;
    pipeline.blending = 1;
    pipeline.blendSrcRgb = 6;
    pipeline.blendDestRgb = 8;
    /* The renderer's own state and stray padding never reach the file */
    pipeline.depthPrepass = 1;
    pipeline.padding1[0] = 0x55;
    // 63 characters are the longest name, as the 64th byte of the field is needed for the
    // terminating zero.
    const std::optional<Array<char>> data = createPipelineData(std::string(63, 'p'), pipeline, 1, false,
        StringArrayView{}, 0);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->size(), 144u);
    // Differs from the default record only in the shader, the blending flag and the two blend
    // factors. Neither the 1 in depthPrepass nor the 0x55 shows up.
    EXPECT_EQ(bytesOf(*data), Bytes{}.i32(1).u32(0).field(std::string(63, 'p'), 64).u8(0).zeros(3).i32(0)
        .u32(4).u8(0).u8(0).u8(1).u8(1).u8(0).zeros(3).u32(1).u8(0).u8(0xff).zeros(2)
        .u32(0).u32(0).u32(0).u32(2).u8(1).u8(0).u8(0).zeros(1).u32(6).u32(1).u32(8).u32(0).u32(0).u32(0).str());
    EXPECT_TRUE(PipelineData::read(*data).value().enabledFeatures().empty());
}

TEST(AssetData, DamagedPipelinePayloadsAreErrors) {
    StringArray features;
    features.add("A");
    features.add("B");
    const std::optional<Array<char>> data = createPipelineData("Phong Opaque", Pipeline{}, 3, true, features, 7);
    ASSERT_TRUE(data);
    // 144 bytes of header and the 4 bytes of both names. The lengths in the table below are chosen
    // around these two numbers.
    ASSERT_EQ(data->size(), 148u);
    /* Each payload is a copy of exactly the given length, so a read past it is an ASan error */
    struct Case {
        // Each case breaks one thing and leaves the rest valid: 143 cuts the header, 147 takes the
        // zero behind the last name, 1000 promises more names than there are, and the last one
        // only shifts the address.
        const char* what;
        std::size_t length;
        std::uint32_t featureCount;
        bool misaligned;
        const char* reason;
    } cases[]{
        {"header cut", 143, 2, false, "smaller than the 144-byte header"},
        {"last name cut", 147, 2, false, "its feature names are cut short"},
        {"feature count", 148, 1000, false, "its feature names are cut short"},
        {"misaligned", 148, 2, true, "not 4-byte aligned"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.what);
        // The extra byte leaves room to shift a whole payload by one.
        const std::unique_ptr<char[]> storage{new char[c.length + 1]};
        // Memory from new is aligned for more than 4 bytes, so an offset of one is sure to be
        // misaligned.
        char* const copy = storage.get() + (c.misaligned ? 1 : 0);
        std::memcpy(copy, data->data(), c.length);
        // The feature count sits at byte 4, behind the index. The other cases write back the 2
        // that is already there.
        std::memcpy(copy + 4, &c.featureCount, 4);
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(PipelineData::read({copy, c.length}));
        EXPECT_EQ(output.errors(), "Data::PipelineData::read(): damaged pipeline payload of " +
            std::to_string(c.length) + " bytes: " + c.reason + "\n");
    }
}

TEST(AssetData, PipelineNameTooLongIsAnError) {
    TestSupport::CapturedOutput captured;
    // One character over the limit of 63. The message repeats the name in full, so the pipeline
    // can be found.
    EXPECT_FALSE(createPipelineData(std::string(64, 'p'), Pipeline{}, 1, false, StringArrayView{}, 0));
    EXPECT_EQ(captured.errors(), "createPipelineData(): Pipeline name too long: " + std::string(64, 'p') + "\n");
}

TEST(AssetData, DrawPayload) {
    // Each payload has 12 bytes: the kind of draw and its two values. An empty Draw still writes
    // all three as zeros, so the size never depends on the kind.
    const std::pair<Draw, std::string> cases[]{
        {Draw{}, Bytes{}.u32(0).u32(0).u32(0).str()},
        {Draw{MeshBatchDraw{5, 2}}, Bytes{}.u32(1).u32(5).u32(2).str()},
        {Draw{TextBatchDraw{6, 3}}, Bytes{}.u32(2).u32(6).u32(3).str()},
        {Draw{FullscreenDraw{4, 9}}, Bytes{}.u32(3).u32(4).u32(9).str()},
    };
    for(const auto& [draw, bytes]: cases) EXPECT_EQ(bytesOf(createDrawData(draw)), bytes);
}

TEST(AssetData, TexturePayload) {
    // The id takes two bytes and two zeros follow, which puts the filters and wrappings on
    // multiples of four.
    const Bytes expected = Bytes{}.u16(0x2345).u16(0).u32(1).u32(0).u32(2).u32(0).u32(2).u32(1).u8(2).zeros(3);
    EXPECT_EQ(bytesOf(createTextureData(0x2345, SamplerFilter::Linear, SamplerFilter::Nearest, SamplerMipmap::Linear,
        {SamplerWrapping::Repeat, SamplerWrapping::ClampToEdge, SamplerWrapping::MirroredRepeat})), expected.str());
    /* From texture data: the image id keeps its low 16 bits, the type is not stored */
    const Trade::TextureData texture{Trade::TextureType::CubeMap, SamplerFilter::Linear, SamplerFilter::Nearest,
        SamplerMipmap::Linear, {SamplerWrapping::Repeat, SamplerWrapping::ClampToEdge, SamplerWrapping::MirroredRepeat},
        0x12345};
    EXPECT_EQ(bytesOf(createTextureData(texture)), expected.str());
}

TEST(AssetData, MaterialPayload) {
    StringArray names;
    names.add("baseColor");
    names.add("albedoTexture");
    // Runs parallel to names: entry i gives the type of the parameter called names[i].
    Array<Shaders::MaterialDefinition::MaterialParamType> types{2};
    types[0] = {Shaders::MaterialDefinition::DataType::Float, 4, Shaders::MaterialDefinition::ColorFlag};
    types[1] = {Shaders::MaterialDefinition::DataType::Sampler, 1, 0};
    const Shaders::MaterialDefinition definition{"p", std::move(names), std::move(types)};
    Shaders::Material material{definition};
    // Only the sampler is set. The colour keeps its default, which shows up below as the bytes 0,
    // 0, 0, 255.
    material.setParamValue(1, std::vector<std::uint32_t>{0x0102});
    const Shaders::AlphaMaterial alpha{3, 0.5f};
    // After 20 bytes of header the colour's four floats shrink to one byte each and the sampler to
    // two, low byte first, so 0x0102 becomes 2, 1. The 6 bytes used are filled up with zeros to
    // 16.
    EXPECT_EQ(bytesOf(createMaterialData(-1, alpha, material)), Bytes{}
        .i32(-1).u32(3).f32(0.5f).zeros(8)
        .u8(0).u8(0).u8(0).u8(255).u8(2).u8(1).zeros(10).str());

    const Shaders::MaterialDefinition empty{"q"};
    // A definition without parameters adds no block at all, leaving the 20 bytes of the header.
    EXPECT_EQ(createMaterialData(2, {}, Shaders::Material{empty}).size(), 20u);
}

TEST(AssetData, SkinPayload) {
    EXPECT_EQ(bytesOf(createSkinData({}, {}, {})), Bytes{}.u32(0).str());

    // The constructor takes w first, but the file stores x, y, z, w: {4, 1, 2, 3} is written as 1,
    // 2, 3, 4. The default dual quaternion therefore has its 1 in fourth place.
    const DualQuaternion transformations[]{DualQuaternion{Quaternion{4.0f, 1.0f, 2.0f, 3.0f}, Quaternion{8.0f, 5.0f, 6.0f, 7.0f}},
        DualQuaternion{}};
    const Vector3 scalings[]{{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}};
    const std::uint16_t ids[]{7, 0x102};
    // The arrays follow each other whole, not joint by joint: after the count come all
    // transformations, all scalings, then all ids, 4 + 64 + 24 + 4 = 96 bytes.
    EXPECT_EQ(bytesOf(createSkinData(transformations, scalings, ids)), Bytes{}
        .u32(2)
        .f32(1).f32(2).f32(3).f32(4).f32(5).f32(6).f32(7).f32(8)
        .f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(0)
        .f32(1).f32(2).f32(3).f32(4).f32(5).f32(6)
        .u16(7).u16(0x102).str());
}

TEST(AssetDataDeathTest, SkinViewsMustMatch) {
    const DualQuaternion transformations[2]{};
    // The ids match the transformations, so the single scaling is the only difference. There is
    // one count for all three arrays, and unequal ones could not be read back.
    const Vector3 scalings[1]{};
    const std::uint16_t ids[2]{};
    LUMARA_EXPECT_ABORT(createSkinData(transformations, scalings, ids),
        "createSkinData(): expected 2 transformations and scalings but got 2 and 1");
}

TEST(AssetData, ImagePayloads) {
    // An empty name still writes its terminating zero, so this payload has one byte behind the
    // dimensions.
    EXPECT_EQ(bytesOf(createImageData(Vector3i{4, 2, 1}, "")), Bytes{}.u32(0).u8(0).zeros(3).i32(4).i32(2).i32(1).u8(0).str());
    EXPECT_EQ(bytesOf(createImageData(Vector3i{4, 2, 1}, "albedo.png")),
        Bytes{}.u32(0).u8(0).zeros(3).i32(4).i32(2).i32(1).text("albedo.png").u8(0).str());

    const std::string a(32, 'a'), b(32, 'b');
    const std::vector<std::string> hashes{a, b};
    // With hashes the count and the byte behind it are set, and the hashes follow without
    // terminators, because each has exactly 32 characters.
    EXPECT_EQ(bytesOf(createImageData(Vector3i{512, 256, 1}, hashes)),
        Bytes{}.u32(2).u8(1).zeros(3).i32(512).i32(256).i32(1).text(a).text(b).str());
}

TEST(AssetDataDeathTest, ImageHashLength) {
    const std::string shortHash(31, 'a');
    const std::vector<std::string> hashes{shortHash};
    // The pattern accepts any line number, so edits in the asserting source don't break the test.
    EXPECT_DEATH(createImageData(Vector3i{1, 1, 1}, hashes),
        ::testing::ContainsRegex("Assertion hash.size\\(\\) == ImageData::HashSize failed at .*AssetData.cpp:[0-9]+\n"));
}

TEST(AssetData, PhysXAndFontPayloads) {
    const char cooked[]{'c', 'o', 'o', 'k'};
    // Type and id take two bytes each, and the cooked data follows at byte 4 without a length of
    // its own.
    EXPECT_EQ(bytesOf(createPhysXData(PhysXData::Type::ConvexMesh, 0x304, cooked)),
        Bytes{}.u16(2).u16(0x304).text("cook").str());
    EXPECT_EQ(bytesOf(createPhysXData(PhysXData::Type::TriangleMesh, 1, {})), Bytes{}.u16(1).u16(1).str());
    // Font data is passed through as it is, with no header. The span ends after three characters,
    // so the last one is left out.
    EXPECT_EQ(bytesOf(createFontData(std::span<const char>{cooked, 3})), "coo");
}

TEST(AssetData, LanguagePayload) {
    StringArray strings;
    for(const char* s: {"hello", "Hallo", "bye", "Tschüss"}) strings.add(s);
    // The strings are a flat list of original and translation in turn, and the 2 counts pairs, not
    // strings.
    const std::optional<Array<char>> data = createLanguageData("Deutsch", "de", 2, strings);
    ASSERT_TRUE(data);
    // 25 bytes, because the ü takes two in UTF-8: 6 + 6 + 4 + 9, terminators included.
    EXPECT_EQ(bytesOf(*data), Bytes{}.field("Deutsch", 64).field("de", 32).u32(2)
        .text(std::string{"hello\0Hallo\0bye\0Tschüss\0", 25}).str());

    /* The longest name and code fit */
    EXPECT_TRUE(createLanguageData(std::string(63, 'n'), std::string(31, 'c'), 0, StringArrayView{}));
}

TEST(AssetData, LanguageNameAndCodeLimitsAreErrors) {
    TestSupport::CapturedOutput captured;
    // Both fields need a terminating zero, so 64 characters don't fit into 64 bytes, nor 32 into
    // 32.
    EXPECT_FALSE(createLanguageData(std::string(64, 'n'), "de", 0, StringArrayView{}));
    EXPECT_FALSE(createLanguageData("Deutsch", std::string(32, 'c'), 0, StringArrayView{}));
    EXPECT_EQ(captured.errors(), "createLanguageData(): Language name too long.\ncreateLanguageData(): Language code too long.\n");
}

TEST(AssetData, LocalePayload) {
    EXPECT_EQ(bytesOf(createLocaleData({}, {}, {}, {})), Bytes{}.u32(0).u32(0).str());

    const std::pair<std::string_view, std::string_view> languages[]{{"en", "locale/en.bin"}, {"de", "locale/de.bin"}};
    const std::vector<std::string> names{"English", "Deutsch"};
    const std::pair<std::string_view, std::string_view> links[]{{"greeting", "/objects/a/components/2/text"}};
    // Written in this order as two 16-bit and two 32-bit values, 12 bytes per link.
    const LocaleLinkHeader headers[]{{3, 1, 2, 0}};
    // The two counts come first, then the link headers, then the strings. Each language gives its
    // code, its file and the entry of names with the same index. Of the link only the name is
    // stored, not its path, which makes 25 + 25 + 9 = 59 bytes of text.
    EXPECT_EQ(bytesOf(createLocaleData(languages, names, links, headers)), Bytes{}
        .u32(2).u32(1)
        .u16(3).u16(1).u32(2).u32(0)
        .text(std::string{"en\0locale/en.bin\0English\0de\0locale/de.bin\0Deutsch\0greeting\0", 59}).str());
}

}
}
