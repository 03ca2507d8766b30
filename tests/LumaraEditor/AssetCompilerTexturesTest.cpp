/*
 * Checks how texture entries of a project become 32-byte records: image index and own index in two
 * bytes each, then three filters, three wrapping modes and the dimension in four bytes each, low
 * byte first. The tests plant image indices in the compiler's map instead of compiling images, run
 * the texture compile and compare bytes, warnings and revisions. Index 0 stands for not compiled
 * in both maps, so slot 0 of the record list belongs to no texture.
 */
#include <string>

#include <gmock/gmock.h>

#include "AssetCompilerFixture.h"

using namespace LumaraEngine;

namespace {

struct AssetCompilerTextures: AssetCompilerFixture {
    // Loads the project and stands in for the image compile: each listed image key gets the index.
    void loadWithImages(const std::string& json, std::initializer_list<std::pair<const char*, std::uint16_t>> images) {
        load(json);
        // A reset empties the maps, so the indices go in after the project is loaded.
        for(const auto& [key, index]: images) maps().images[key] = index;
    }
    std::string record(std::string_view key) {
        // An uncompiled key gives index 0 and so reads slot 0, not a texture's record. The
        // returned string is a copy, which a later recompile does not change.
        const Array<char>& bytes = sceneData()._textureDatas[compiler->textureInstance(key)];
        return std::string{bytes.data(), bytes.size()};
    }
};

TEST_F(AssetCompilerTextures, RecordHoldsImageOwnIndexAndSampling) {
    loadWithImages(R"({"textures": {
        "t": {"image": "img", "minFilter": 1, "magFilter": 1, "mipFilter": 2, "wrapping": [2, 2, 0]}
    }})", {{"img", 5}});
    TestSupport::CapturedOutput output;
    EXPECT_TRUE(compiler->compileTextures());
    EXPECT_EQ(output.warnings(), "");
    ASSERT_EQ(compiler->textureInstance("t"), 1);
    // The length is given because the bytes contain zeros: without it the string would end after
    // its first byte.
    EXPECT_EQ(record("t"), (std::string{
        "\x05\x00" "\x01\x00"         /* image 5, own index 1 */
        "\x01\x00\x00\x00"            /* minification Linear */
        "\x01\x00\x00\x00"            /* magnification Linear */
        "\x02\x00\x00\x00"            /* mipmap Linear */
        "\x02\x00\x00\x00" "\x02\x00\x00\x00" "\x00\x00\x00\x00" /* ClampToEdge, ClampToEdge, Repeat */
        "\x02\x00\x00\x00", 32}));    /* 2D */
}

TEST_F(AssetCompilerTextures, DefaultsAreNearestBaseAndRepeat) {
    loadWithImages(R"({"textures": {"t": {"image": "img"}}})", {{"img", 1}});
    compiler->compileTextures();
    ASSERT_EQ(compiler->textureInstance("t"), 1);
    // 4 + 24 + 4 bytes make up the 32: the zeros cover three filters and three wrapping modes.
    EXPECT_EQ(record("t"), (std::string{"\x01\x00\x01\x00", 4} + std::string(24, '\0') + std::string{"\x02\x00\x00\x00", 4}));
}

TEST_F(AssetCompilerTextures, IndicesAreKeptAndWrittenIntoTheRecord) {
    loadWithImages(R"({"textures": {"a": {"image": "img"}, "b": {"image": "img", "minFilter": 1}}})", {{"img", 3}});
    compiler->compileTextures();
    EXPECT_EQ(compiler->textureInstance("a"), 1);
    EXPECT_EQ(compiler->textureInstance("b"), 2);
    EXPECT_EQ(record("b").substr(0, 4), (std::string{"\x03\x00\x02\x00", 4}));

    /* A recompile replaces the record at the same index */
    maps().images["img"] = 4;
    compiler->compileTextures("b");
    EXPECT_EQ(compiler->textureInstance("b"), 2);
    EXPECT_EQ(record("b").substr(0, 4), (std::string{"\x04\x00\x02\x00", 4}));
    // Only b was recompiled, so a still names image 3 although the map now says 4.
    EXPECT_EQ(record("a").substr(0, 4), (std::string{"\x03\x00\x01\x00", 4}));
    EXPECT_EQ(sceneData()._textureDatas.size(), 3u);
}

// A key mapped to 0 and a key missing from the map count alike as not compiled.
TEST_F(AssetCompilerTextures, TextureOfAnUncompiledImageIsSkipped) {
    loadWithImages(R"({"textures": {
        "none": {"image": null},
        "empty": {"image": ""},
        "failed": {"image": "broken"},
        "unknown": {"image": "never"}
    }})", {{"broken", 0}});
    TestSupport::CapturedOutput output;
    EXPECT_TRUE(compiler->compileTextures());
    EXPECT_EQ(output.warnings(),
        "Image for texture none not compiled, skipping.\n"
        "Image for texture empty not compiled, skipping.\n"
        "Image for texture failed not compiled, skipping.\n"
        "Image for texture unknown not compiled, skipping.\n");
    for(const char* key: {"none", "empty", "failed", "unknown"}) EXPECT_EQ(compiler->textureInstance(key), 0) << key;
    // Just slot 0: skipped textures take up no index.
    EXPECT_EQ(sceneData()._textureDatas.size(), 1u);
    /* Looking the image up entered it with 0 */
    EXPECT_EQ(maps().images.count("never"), 1u);
}

TEST_F(AssetCompilerTextures, SkippedTextureKeepsItsPreviousRecord) {
    loadWithImages(R"({"textures": {"t": {"image": "img"}}})", {{"img", 2}});
    compiler->compileTextures();
    const std::string before = record("t");
    maps().images["img"] = 0;
    TestSupport::CapturedOutput output;
    compiler->compileTextures("t");
    EXPECT_EQ(output.warnings(), "Image for texture t not compiled, skipping.\n");
    EXPECT_EQ(compiler->textureInstance("t"), 1);
    EXPECT_EQ(record("t"), before);
}

TEST_F(AssetCompilerTextures, EveryRangeBumpsTheTexturesRevision) {
    load(R"({"textures": {}})");
    // Taken after loading, so the test rests on the difference and not on where loading left the
    // counter. An empty section still bumps it.
    const std::uint32_t before = sceneData()._texturesRevision;
    compiler->compileTextures();
    EXPECT_EQ(sceneData()._texturesRevision, before + 1);
    EXPECT_EQ(sceneData()._revision, sceneData()._texturesRevision);
}

TEST_F(AssetCompilerTextures, BeyondTheIndexLimitNewTexturesAreRefused) {
    loadWithImages(R"({"textures": {"t": {"image": "img"}}})", {{"img", 1}});
    // Slots 0 to 65535 are now taken, and the next index, 65536, would not fit the record's two
    // bytes. The limit is 65535 textures because slot 0 is not one.
    sceneData()._textureDatas.resize(65536);
    TestSupport::CapturedOutput output;
    compiler->compileTextures();
    EXPECT_EQ(output.errors(), "AssetCompiler::compileTextures(): texture t exceeds the 65535 texture limit, skipping it\n");
    EXPECT_EQ(compiler->textureInstance("t"), 0);
    EXPECT_EQ(sceneData()._textureDatas.size(), 65536u);
}

}
