/*
 * Checks how compileImages() turns linked source pictures into stored images, image records and
 * cached PNG files. A test puts a picture into data.resources, loads project JSON whose records
 * link to it by file and name, compiles, and reads the result from sceneData() at the index that
 * imageInstance() gives. Index 0 stands for no image, so the arrays in sceneData() hold one slot
 * more than the compiled images. A source has to be added before the compile that uses it, and
 * output is captured where a test compares messages or wants them out of the way.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "AssetCompilerFixture.h"
#include "AssetCompilerImageFixture.h"
#include "Base/PngImporter.h"
#include "LumaraEngine/Data/AssetData.h"

using namespace LumaraEngine;
using ImageTest::patternImageData;
using testing::HasSubstr;

namespace {

/* Image compiles without an editor: compression "none", which needs no job system */
struct AssetCompilerImages: AssetCompilerFixture {
    // The cache folder lies below the project root, so pointing the root at the temporary folder
    // keeps written files inside it. The member project is already constructed when this body
    // runs.
    AssetCompilerImages() { data.projectData->setRoot(project.path().string()); }

    // The file part is fixed to "images.png", which the links in the JSON must repeat. Adding a
    // name again puts the new picture in place of the old one; the case loops and the recompile
    // test rely on that.
    void addImage(std::string_view name, Trade::ImageData2D&& image) {
        TestSupport::CapturedOutput quiet;
        data.resources->images.add(FileLink{"images.png", name}, std::move(image));
    }
    // Loads one image record "img" over the linked image "source" with the given members.
    void loadOne(const std::string& members) {
        // The members are pasted in as raw JSON without a leading comma, and the three closing
        // braces end the record, the images section and the document. Messages call the image
        // "picture", while the cache file takes its name from the key "img".
        load(R"({"images": {"img": {"link": {"file": "images.png", "name": "source"}, "name": "picture")" +
            (members.empty() ? std::string{} : ", " + members) + "}}}");
    }
    // An uncompiled key has index 0 and would give slot 0, so tests check the index first where
    // that matters. The reference points into the scene's array; fetch it again after another
    // compile.
    const Image2D& stored(std::string_view key) { return sceneData()._images[compiler->imageInstance(key)]; }
    // Built with an explicit length, because a binary record may contain zero bytes that would end
    // a C string early.
    std::string record(std::string_view key) {
        const Array<char>& bytes = sceneData()._imageDatas[compiler->imageInstance(key)];
        return std::string{bytes.data(), bytes.size()};
    }
    static std::string bytes(const Array<char>& data) { return std::string{data.data(), data.size()}; }

    TestSupport::TemporaryFolder project;
};

// The limit works on each axis by itself and does not keep the aspect ratio: 4096x512 under [1024,
// 1024] becomes 1024x512, not 1024x128. A limit is truncated to a whole number and raised to at
// least 1, so 100.9 gives 100 and -5 gives 1. One as large as 1e12, beyond a 32-bit integer, has
// to leave the 200 pixel axis alone.
TEST_F(AssetCompilerImages, StoresAtMostTheMaximumSizePerAxis) {
    struct Case { const char* name; Vector2i source; const char* maxSize; Vector2i stored; };
    const Case cases[]{
        {"wide image, square limit", {4096, 512}, "[1024, 1024]", {1024, 512}},
        {"never enlarged", {512, 512}, "[1024, 1024]", {512, 512}},
        {"fractions truncated", {300, 200}, "[100.9, 1e12]", {100, 200}},
        {"zero and negative count as 1", {300, 200}, "[0, -5]", {1, 1}},
        {"default limit", {300, 200}, "null", {300, 200}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        addImage("source", patternImageData(PixelFormat::RGBA8Unorm, c.source));
        // The text "null" is only a marker in this table: it leaves the maxSize member out of the
        // record instead of writing a JSON null.
        loadOne(std::string{R"("compression": "none")"} + (std::string{c.maxSize} == "null" ? "" : std::string{R"(, "maxSize": )"} + c.maxSize));
        TestSupport::CapturedOutput output;
        EXPECT_TRUE(compiler->compileImages());
        // Stops the case here, since stored() and record() would otherwise go on to look at slot
        // 0.
        ASSERT_NE(compiler->imageInstance("img"), 0);
        EXPECT_EQ(stored("img").size(), c.stored);
        EXPECT_EQ(stored("img").format(), PixelFormat::RGBA8Unorm);
        /* The record names the cache file and has the stored size */
        EXPECT_EQ(record("img"), bytes(Data::createImageData(Vector3i{c.stored, 1}, "img.png")));
        // Shrinking to the limit is normal work and must not warn, unlike a change of pixel
        // format.
        EXPECT_EQ(output.warnings(), "");
    }
}

// Formats fall into three groups. 8-bit Unorm and unsigned integer pictures are stored as they
// are, 16-bit ones become 8-bit Unorm with the same channel count and a warning, and the rest
// become an opaque magenta RGBA8Unorm picture of the source's size with an error. The magenta
// picture still gets an index, so users of the image have something to show.
TEST_F(AssetCompilerImages, StoresSupportedFormatsAndMagentaForTheOthers) {
    struct Case { const char* name; PixelFormat source; PixelFormat stored; const char* warning; const char* error; };
    const Case cases[]{
        {"8-bit kept", PixelFormat::RGB8Unorm, PixelFormat::RGB8Unorm, "", ""},
        {"8-bit integers kept", PixelFormat::RG8UI, PixelFormat::RG8UI, "", ""},
        {"16-bit to 8-bit", PixelFormat::RGBA16Unorm, PixelFormat::RGBA8Unorm,
            "Converted image picture from pixel format PixelFormat::RGBA16Unorm to PixelFormat::RGBA8Unorm\n", ""},
        {"16-bit integers to 8-bit Unorm", PixelFormat::R16UI, PixelFormat::R8Unorm,
            "Converted image picture from pixel format PixelFormat::R16UI to PixelFormat::R8Unorm\n", ""},
        {"sRGB", PixelFormat::RGBA8Srgb, PixelFormat::RGBA8Unorm, "",
            "Cannot compile image picture - unsupported pixel format PixelFormat::RGBA8Srgb\n"},
        {"Snorm", PixelFormat::RG8Snorm, PixelFormat::RGBA8Unorm, "",
            "Cannot compile image picture - unsupported pixel format PixelFormat::RG8Snorm\n"},
        {"float", PixelFormat::R32F, PixelFormat::RGBA8Unorm, "",
            "Cannot compile image picture - unsupported pixel format PixelFormat::R32F\n"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        addImage("source", patternImageData(c.source, {16, 8}));
        loadOne(R"("compression": "none")");
        TestSupport::CapturedOutput output;
        compiler->compileImages();
        ASSERT_NE(compiler->imageInstance("img"), 0);
        const Image2D& image = stored("img");
        EXPECT_EQ(image.format(), c.stored);
        EXPECT_EQ(image.size(), (Vector2i{16, 8}));
        EXPECT_EQ(output.warnings(), c.warning);
        EXPECT_THAT(output.errors(), HasSubstr(c.error));
        /* A magenta picture is a failure that packaging reports */
        EXPECT_EQ(compiler->failures().count("images/img"), *c.error ? 1u : 0u);

        /* Stored pixels: the pattern's 8-bit values, or opaque magenta */
        const Image2D expected = ImageTest::patternImage(pixelFormat(PixelFormat::R8Unorm, pixelFormatChannelCount(c.stored)), {16, 8});
        // Rows are compared one by one through rowData(), which leaves out any padding between
        // them. The expected picture has the stored channel count, so for R16UI a row is 16*1
        // bytes and for RGBA16Unorm 16*4.
        for(int y = 0; y != 8; ++y) {
            const char* row = image.pixels().rowData(std::size_t(y));
            if(*c.error) {
                // Magenta is stored with four bytes a pixel whatever the source had, so pixel 3
                // starts at byte 12. The length 4 is needed because the second byte is zero.
                for(int x = 0; x != 16; ++x) EXPECT_EQ(std::string(row + 4*x, 4), (std::string{"\xff\x00\xff\xff", 4}));
            } else EXPECT_EQ(std::memcmp(row, expected.pixels().rowData(std::size_t(y)), 16*image.pixelSize()), 0) << "row" << y;
        }
    }
}

// The cached PNG has to hold the same pixels as the image in the scene, so the file is read back
// and compared with stored().
TEST_F(AssetCompilerImages, UncompressedImageIsWrittenToTheCache) {
    addImage("source", patternImageData(PixelFormat::RGB8Unorm, {40, 30}));
    loadOne(R"("compression": "none")");
    TestSupport::CapturedOutput output;
    compiler->compileImages();

    const std::filesystem::path file = project.path()/"cache"/"img.png";
    // The match ends after "in ", which leaves the rest of the message open.
    EXPECT_THAT(output.debug(), HasSubstr("Wrote uncompressed image " + file.string() + " in "));
    EXPECT_EQ(output.errors(), "");
    Trade::PngImporter png;
    ASSERT_TRUE(png.openFile(file.string()));
    const std::optional<Trade::ImageData2D> written = png.image2D(0);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->format(), PixelFormat::RGB8Unorm);
    ASSERT_EQ(written->size(), (Vector2i{40, 30}));
    for(int y = 0; y != 30; ++y)
        EXPECT_EQ(std::memcmp(written->pixels().rowData(std::size_t(y)), stored("img").pixels().rowData(std::size_t(y)), 40*3), 0);
    // With compression "none" the work is finished when the call returns; nothing is left to wait
    // for.
    EXPECT_EQ(compiler->pendingImages(), 0);
}

// A failed cache write costs only the file: the error is logged, and the image still gets its
// index and its pixels.
TEST_F(AssetCompilerImages, UnwritableCacheStillStoresTheImage) {
    addImage("source", patternImageData(PixelFormat::RGBA8Unorm, {8, 8}));
    loadOne(R"("compression": "none")");
    /* A file where the cache folder would be */
    project.write("cache", "not a folder");
    TestSupport::CapturedOutput output;
    compiler->compileImages();
    // The whole error output is compared, so the failure must be reported once and with no other
    // error next to it.
    EXPECT_EQ(output.errors(), "Unable to write uncompressed image " + (project.path()/"cache"/"img.png").string() +
        ": cannot open the folder " + (project.path()/"cache").string() + ": Not a directory\n");
    EXPECT_NE(compiler->imageInstance("img"), 0);
    EXPECT_EQ(stored("img").size(), (Vector2i{8, 8}));
}

TEST_F(AssetCompilerImages, KeysThatLeaveTheCacheFolderAreRefused) {
    /* The project file keeps such records (it only logs them), so the compile meets them */
    addImage("source", patternImageData(PixelFormat::RGBA8Unorm, {8, 8}));
    // Each pair is the key as spelled in JSON and as decoded. The doubled backslashes are escaped
    // once for C++ and once for JSON, so both members end up as ..\..\escape. Backslashes are
    // refused along with slashes, on platforms where they do not separate folders too.
    const std::pair<const char*, const char*> keys[]{{"..", ".."}, {"..\\\\..\\\\escape", "..\\..\\escape"}, {"a/b", "a/b"}};
    for(const auto& [json, key]: keys) {
        SCOPED_TRACE(key);
        {
            // Loading logs these records as well; capturing that separately keeps it out of the
            // exact comparison below.
            TestSupport::CapturedOutput quiet;
            load(std::string{R"({"images": {")"} + json + R"(": {"link": {"file": "images.png", "name": "source"}, "compression": "none"}}})");
        }
        TestSupport::CapturedOutput output;
        compiler->compileImages();
        EXPECT_EQ(output.errors(), std::string{"AssetCompiler::compileImages(): image key "} + key + " cannot name a cache file, skipping it\n");
        EXPECT_EQ(maps().images[key], 0);
    }
    /* Nothing was written, inside the project or next to it */
    EXPECT_TRUE(std::filesystem::is_empty(project.path()));
    // Only slot 0 exists, so a refused key uses up no index.
    EXPECT_EQ(sceneData()._images.size(), 1u);
}

TEST_F(AssetCompilerImages, BadSourcesAreSkippedWithAWarning) {
    // A 4x4 picture in Bc1 is a single block of 8 bytes, hence the size of the data.
    addImage("compressed", Trade::ImageData2D{CompressedPixelFormat::Bc1RGBUnorm, {4, 4}, std::vector<char>(8)});
    addImage("empty", Trade::ImageData2D{PixelFormat::RGBA8Unorm, {0, 4}, std::vector<char>{}});
    load(R"({"images": {
        "missing": {"link": {"file": "images.png", "name": "nope"}, "compression": "none"},
        "compressed": {"link": {"file": "images.png", "name": "compressed"}, "name": "c", "compression": "none"},
        "empty": {"link": {"file": "images.png", "name": "empty"}, "name": "e", "compression": "none"}
    }})");
    TestSupport::CapturedOutput output;
    // Skipped records do not make the compile fail; the result is still true with all three of
    // them unusable.
    EXPECT_TRUE(compiler->compileImages());
    // The warnings come in the order of the records in the JSON. The missing picture is named by
    // its link, the other two by the record's name.
    EXPECT_EQ(output.warnings(),
        "AssetCompiler::compileImages(): Missing image nope from file images.png\n"
        "Cannot compile image c - unsupported compressed pixel format CompressedPixelFormat::Bc1RGBUnorm\n"
        "Cannot compile image e - image is empty\n");
    for(const char* key: {"missing", "compressed", "empty"}) {
        SCOPED_TRACE(key);
        /* Entered in the map, with no image */
        ASSERT_EQ(maps().images.count(key), 1u);
        EXPECT_EQ(maps().images[key], 0);
    }
    EXPECT_EQ(sceneData()._images.size(), 1u);
    /* The pictures that are there and do not compile are failures of their file, which packaging
       reports; a missing one is its import's failure */
    std::vector<std::string> failures;
    // Each failure is flattened to "key file: reason", so one comparison covers the content, the
    // order and the absence of "missing".
    for(const auto& [what, failure]: compiler->failures()) failures.push_back(what + " " + failure.file + ": " + failure.reason);
    EXPECT_EQ(failures, (std::vector<std::string>{
        "images/compressed images.png: image c has a compressed pixel format, which images are not compiled from",
        "images/empty images.png: image e is empty"}));
}

// An index handed out once has to survive a recompile, as other compiled data may refer to the
// image by it.
TEST_F(AssetCompilerImages, RecompileKeepsTheIndexAndDropsTheTiles) {
    addImage("source", patternImageData(PixelFormat::RGBA8Unorm, {8, 8}));
    load(R"({"images": {
        "a": {"link": {"file": "images.png", "name": "source"}, "compression": "none"},
        "b": {"link": {"file": "images.png", "name": "source"}, "compression": "none", "stream": false}
    }})");
    TestSupport::CapturedOutput output;
    compiler->compileImages();
    const std::uint16_t a = compiler->imageInstance("a"), b = compiler->imageInstance("b");
    // Numbering starts at 1 because 0 means no image.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_TRUE(sceneData()._streamedImages[a]);
    EXPECT_FALSE(sceneData()._streamedImages[b]);
    // The per-image arrays run in parallel and grow together: slot 0 plus a and b makes 3.
    ASSERT_EQ(sceneData()._compressedImages.size(), 3u);
    ASSERT_EQ(sceneData()._basisDatas.size(), 3u);
    ASSERT_EQ(sceneData()._imageDatas.size(), 3u);

    /* Tiles from an earlier compression go with the new compile */
    sceneData()._basisDatas[a].emplace_back(4);
    sceneData()._compressedImages[a].emplace_back(CompressedPixelFormat::Bc3RGBAUnorm, Vector2i{4}, std::vector<char>(16));
    // A different size under the same name shows that the slot really was filled again.
    addImage("source", patternImageData(PixelFormat::RGBA8Unorm, {4, 2}));
    compiler->compileImages("a");
    EXPECT_EQ(compiler->imageInstance("a"), a);
    EXPECT_EQ(sceneData()._images[a].size(), (Vector2i{4, 2}));
    EXPECT_TRUE(sceneData()._basisDatas[a].empty());
    EXPECT_TRUE(sceneData()._compressedImages[a].empty());
    EXPECT_EQ(sceneData()._images.size(), 3u);
}

// The revision rises by one for each call, even when there is nothing to compile or the given key
// does not exist. Code that compares revisions can therefore see a change where no image changed.
TEST_F(AssetCompilerImages, EveryRangeBumpsTheImagesRevision) {
    load(R"({"images": {}})");
    const std::uint32_t before = sceneData()._imagesRevision;
    EXPECT_TRUE(compiler->compileImages());
    EXPECT_EQ(sceneData()._imagesRevision, before + 1);
    EXPECT_EQ(sceneData()._revision, sceneData()._imagesRevision);
    EXPECT_TRUE(compiler->compileImages("absent"));
    EXPECT_EQ(sceneData()._imagesRevision, before + 2);
}

TEST_F(AssetCompilerImages, BeyondTheIndexLimitNewImagesAreRefused) {
    addImage("source", patternImageData(PixelFormat::RGBA8Unorm, {2, 2}));
    load(R"({"images": {"old": {"link": {"file": "images.png", "name": "source"}, "compression": "none"}}})");
    {
        TestSupport::CapturedOutput quiet;
        compiler->compileImages();
    }
    EditorSceneData& scene = sceneData();
    // Image indices are 16-bit. With 65536 slots the indices 0 to 65535 are taken and the next
    // one, 65536, would wrap to 0, the value for no image. The parallel arrays are resized
    // together so that they stay the same length.
    scene._images.resize(65536);
    scene._compressedImages.resize(65536);
    scene._basisDatas.resize(65536);
    scene._imageDatas.resize(65536);
    scene._streamedImages.resize(65536);

    load(R"({"images": {
        "old": {"link": {"file": "images.png", "name": "source"}, "compression": "none"},
        "new": {"link": {"file": "images.png", "name": "source"}, "compression": "none"}
    }})");
    // With this entry "old" already owns slot 1 and can be recompiled at the limit, while "new"
    // would need a fresh slot.
    maps().images["old"] = 1;
    TestSupport::CapturedOutput output;
    compiler->compileImages();
    EXPECT_EQ(output.errors(), "AssetCompiler::compileImages(): image new exceeds the 65535 image limit, skipping it\n");
    EXPECT_EQ(compiler->imageInstance("new"), 0);
    EXPECT_EQ(compiler->imageInstance("old"), 1);
    EXPECT_EQ(scene._images.size(), 65536u);
}

// A record without a compression member asks for compression, which needs a job system. Without
// one the error is logged, nothing stays pending, and the record is the same as for an
// uncompressed image.
TEST_F(AssetCompilerImages, WithoutAnEditorCompressedImagesStayUncompressed) {
    addImage("source", patternImageData(PixelFormat::RGBA8Unorm, {8, 8}));
    loadOne("");
    TestSupport::CapturedOutput output;
    compiler->compileImages();
    EXPECT_THAT(output.errors(), HasSubstr("AssetCompiler::compressImages(): no job system to compress on"));
    EXPECT_EQ(compiler->pendingImages(), 0);
    EXPECT_EQ(record("img"), bytes(Data::createImageData(Vector3i{8, 8, 1}, "img.png")));
}

}
