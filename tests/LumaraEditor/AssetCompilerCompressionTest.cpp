/*
 * Runs image compression end to end and checks what it stores. The tests add pattern images to a
 * project, load it, call compileImages() and then finishJobs(), which lets the workers' results
 * reach the scene data on the main thread; only after that are tiles installed. Results are read
 * from the image records, the kept Basis files, the GPU tiles, the cache folder and the log.
 * Expected tile names are worked out separately, by cutting a padded tile and hashing its bytes.
 * Encoder settings have to be in place before the first load.
 */
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <astcenc.h>
#include <gmock/gmock.h>
#include <xxhash.h>

#include "AssetCompilerImageFixture.h"
#include "Base/PngImageConverter.h"
#include "LumaraEditor/BasisTools.h"
#include "LumaraEngine/Data/AssetData.h"

using namespace LumaraEngine;
using ImageTest::patternImageData;
using testing::HasSubstr;

namespace {

using Clock = std::filesystem::file_time_type;

// One slot number, from index(key), addresses the same image in _images, _imageDatas, _basisDatas
// and _compressedImages, so the tests can compare all four for a key.
struct AssetCompilerCompression: ImageTest::CompressionFixture<testing::Test> {
    // The tile names of the image record of `key` (empty for an uncompressed record).
    std::vector<std::string> names(std::string_view key) {
        const Array<char>& record = sceneData()._imageDatas[index(key)];
        // The tile count is the record's first 4 bytes. They are copied out with memcpy because a
        // char array promises no alignment for a 32-bit read. The record has to be filled already,
        // so call this after compileImages().
        std::uint32_t count;
        std::memcpy(&count, record.data(), 4);
        std::vector<std::string> out;
        // Names follow a 20-byte header, 32 characters each with no terminator, hence the explicit
        // length. Of three names, the second takes bytes 52 to 83.
        for(std::uint32_t i = 0; i != count; ++i) out.emplace_back(record.data() + 20 + 32*i, 32);
        return out;
    }
    // Returns a copy of the bytes, so a record taken before the jobs finish can still be compared
    // after the slot has been filled again.
    std::string record(std::string_view key) {
        const Array<char>& bytes = sceneData()._imageDatas[index(key)];
        return std::string{bytes.data(), bytes.size()};
    }
    // Modification times of the cache's tile files by name.
    std::map<std::string, Clock> tileTimes() {
        // The map sorts by file name, so two snapshots compare equal whatever order the folder is
        // listed in, and differ if a file was added, removed or rewritten.
        std::map<std::string, Clock> out;
        // The iterator throws if the folder does not exist, so something must have created the
        // cache first.
        for(const auto& entry: std::filesystem::directory_iterator{cache()})
            if(entry.path().extension() == ".basis") out[entry.path().filename().string()] = entry.last_write_time();
        return out;
    }
    // The batch's progress entries.
    std::vector<Progress*> progresses() {
        // The pointers do not own anything: the editor's list keeps the entries, and they are
        // valid only as long as it does.
        std::vector<Progress*> out;
        for(const auto& progress: editor->_progresses) out.push_back(progress.get());
        return out;
    }
    // Makes the per-worker encoders run a program that does not exist (set before the first load).
    static void breakEncoder() {
        PluginRegistry::setImageConverterDefault("BasisImageConverter", "path", "/nonexistent/basisu");
    }
};

// Only lowercase digits pass, as the "%016llx" format in expectedName() writes them.
bool isTileName(const std::string& name) {
    return name.size() == 32 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

/* The name rule: XXH3-128 of the padded tile's bytes, low 64 bits then high, 16 digits each */
std::string expectedName(const void* data, std::size_t size) {
    const XXH128_hash_t hash = XXH3_128bits(data, size);
    // Two times 16 digits and the terminator. The zero padding keeps the width fixed: a low half
    // of 0x1f is written as 000000000000001f, so a name is 32 characters for any hash.
    char text[33];
    std::snprintf(text, sizeof(text), "%016llx%016llx", (unsigned long long)hash.low64, (unsigned long long)hash.high64);
    return text;
}

/* Tile `i` of `image` as the compression cuts it, into a fresh buffer */
Image2D paddedTile(const Image2D& image, int i) {
    // 256 texels of content and a border of 2 on both sides give 260. The name of tile 0 can be
    // predicted from a fresh buffer because nothing was cut before it; a later partial tile may
    // carry texels of its predecessor, which this buffer lacks.
    Image2D tile = ImageTools::allocateWithFormat(image.format(), Vector2i{260});
    ImageTools::tile(image, tile, Vector2i{256}, i, Vector2i{2});
    return tile;
}

// Two records of different sizes, so that one batch holds several images: "a" needs three tiles
// and "b" fits into one.
constexpr const char* TwoImages = R"({"images": {
    "a": {"link": {"file": "images.png", "name": "wide"}},
    "b": {"link": {"file": "images.png", "name": "small"}}
}})";

TEST_F(AssetCompilerCompression, Etc1sTilesAreNamedCachedAndInstalled) {
    addImage("wide", patternImageData(PixelFormat::RGBA8Unorm, {300, 200}));
    addImage("small", patternImageData(PixelFormat::RGB8Unorm, {100, 100}, 1));
    load(TwoImages);
    compiler().compileImages();
    // Read after the uncompressed images are in place but before any tiles are, so the later
    // comparison counts only the steps made by installing tiles.
    const std::uint32_t compiled = sceneData()._imagesRevision;
    EXPECT_EQ(compiler().pendingImages(), 2);
    /* One entry for the batch */
    ASSERT_EQ(progresses().size(), 1u);
    EXPECT_EQ(progresses()[0]->title, "Compressing textures");

    finishJobs();
    EXPECT_EQ(compiler().pendingImages(), 0);
    // Two images were compressed, yet the revision moves by one: their results are installed
    // together in a single step.
    EXPECT_EQ(sceneData()._imagesRevision, compiled + 1);
    EXPECT_EQ(sceneData()._revision, sceneData()._imagesRevision);
    // The entry is still listed after the batch, but nothing holds on to it any more.
    EXPECT_EQ(progresses()[0]->references, 0);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
    EXPECT_EQ(log.warnings(), std::vector<std::string>{});

    /* 300×200: L = 2, 2×1 tiles on level 0 and one on level 1 */
    const std::vector<std::string> tiles = names("a");
    ASSERT_EQ(tiles.size(), 3u);
    // The whole record is compared, 20 + 96 = 116 bytes, so trailing data would fail too. The
    // temporary that createImageData() returns lives until the end of the full expression, which
    // keeps the data pointer valid while the string is built.
    EXPECT_EQ(record("a"), (std::string{Data::createImageData(Vector3i{300, 200, 1}, tiles).data(), 20 + 3*32}));
    // The full-size image stays in _images after compression, so the tile can be cut from it
    // again.
    const Image2D first = paddedTile(sceneData()._images[index("a")], 0);
    EXPECT_EQ(tiles[0], expectedName(first.data().data(), first.data().size()));
    ASSERT_EQ(sceneData()._basisDatas[index("a")].size(), 3u);
    for(std::size_t i = 0; i != tiles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(isTileName(tiles[i])) << tiles[i];
        const std::string file = TestSupport::readFile(cache()/(tiles[i] + ".basis"));
        std::string error;
        const std::optional<Trade::BasisFileInfo> info = Trade::checkBasisFile(file, error);
        ASSERT_TRUE(info) << error;
        EXPECT_EQ(info->textureFormat, 0u);
        EXPECT_EQ(info->size, (Vector2i{260, 260}));
        // The Basis data kept in memory has to be the same bytes as the cache file, since a later
        // compile may take either an encoded or a cached tile.
        const Array<char>& kept = sceneData()._basisDatas[index("a")][i];
        EXPECT_EQ(std::string(kept.data(), kept.size()), file);
    }
    // 100×100 fits into a single 256-texel tile, so there is no second level.
    EXPECT_EQ(names("b").size(), 1u);
    /* No GPU format: nothing transcoded, the level-0 image still shown */
    EXPECT_TRUE(sceneData()._compressedImages[index("a")].empty());
    EXPECT_EQ(sceneData()._images[index("a")].size(), (Vector2i{300, 200}));
}

/* Everything compression stores for the images of `keys`, in their order: the image record (the
   tile names), each tile's Basis file and each GPU tile (format, size, blocks), as one XXH3-64 */
std::string outputDigest(AssetCompilerCompression& test, std::initializer_list<std::string_view> keys) {
    XXH3_state_t* state = XXH3_createState();
    // A new state has undefined contents until it is reset, so this must come before the first
    // update.
    XXH3_64bits_reset(state);
    for(const std::string_view key: keys) {
        const std::uint16_t index = test.index(key);
        const Array<char>& record = test.sceneData()._imageDatas[index];
        XXH3_64bits_update(state, record.data(), record.size());
        for(const Array<char>& basis: test.sceneData()._basisDatas[index]) {
            // The length goes in ahead of the bytes, so shifting data from one tile to the next
            // changes the digest. A fixed 64-bit type keeps the hashed length 8 bytes wide
            // whatever the size of size_t.
            const std::uint64_t size = basis.size();
            XXH3_64bits_update(state, &size, sizeof(size));
            XXH3_64bits_update(state, basis.data(), basis.size());
        }
        for(const CompressedImage2D& tile: test.sceneData()._compressedImages[index]) {
            // The numeric value of the format enters the digest, so renumbering the
            // CompressedPixelFormat values changes the expected digests even when the blocks stay
            // the same.
            const std::int32_t header[]{std::int32_t(tile.format()), tile.size().x, tile.size().y};
            XXH3_64bits_update(state, header, sizeof(header));
            XXH3_64bits_update(state, tile.data().data(), tile.data().size());
        }
    }
    const std::uint64_t digest = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", (unsigned long long)digest);
    return text;
}

/* The stored output, byte for byte, whatever the order the tiles are encoded in. The sizes give
   partial tiles, whose texels beyond the wrapped border keep those of the tile cut before them
   (on the same level or the one before), and a level narrower than the tile grid of its level
   count; the first pass encodes every tile, the later ones read them from the cache */
TEST_F(AssetCompilerCompression, StoredOutputIsByteExact) {
    // `format` is the GPU format number handed to load(), and `digest` the expected outputDigest()
    // of the three images for it.
    struct Case { int format; const char* digest; };
    const Case cases[]{
        {0, "dfc6cf7e88cf0f94"},
        {15, "5eef874f43b020c9"},
        {27, "d1630a986b05f96c"},
    };
    addImage("wide", patternImageData(PixelFormat::RGBA8Unorm, {300, 200}));
    addImage("tall", patternImageData(PixelFormat::RGB8Unorm, {130, 520}, 2));
    addImage("odd", patternImageData(PixelFormat::RGBA8Unorm, {513, 260}, 1));
    for(const Case& c: cases) {
        SCOPED_TRACE(c.format);
        // "b" asks for UASTC while the other two use the default ETC1S, so both encodings go into
        // every digest.
        load(R"({"images": {
            "a": {"link": {"file": "images.png", "name": "wide"}},
            "b": {"link": {"file": "images.png", "name": "tall"}, "compression": "uastc"},
            "c": {"link": {"file": "images.png", "name": "odd"}}
        }})", c.format);
        compiler().compileImages();
        finishJobs();
        // The log is not cleared between the cases, so an error from an earlier format shows up
        // again in the later ones.
        EXPECT_EQ(log.errors(), std::vector<std::string>{});
        /* 2×1 + 1; 1×3 + 1×2 + 1; 3×2 + 2×1 + 1 */
        EXPECT_EQ(names("a").size() + names("b").size() + names("c").size(), 3u + 6u + 9u);
        EXPECT_EQ(outputDigest(*this, {"a", "b", "c"}), c.digest);
    }
}

/* The encoder starts once per batch of tiles, not once per tile: a 1024×1024 image has 21 tiles
   and the runs are logged by a program that stands in front of the real one */
TEST_F(AssetCompilerCompression, TilesAreEncodedInBatches) {
    const std::filesystem::path runs = project.path()/"runs.txt";
    const std::filesystem::path program = project.path()/"basisu";
    // The script adds one line per start and then lets exec replace the shell with the real
    // encoder; "$@" passes the arguments on unchanged, including those with spaces.
    project.write("basisu", format("#!/bin/sh\necho run >> '{}'\nexec '{}' \"$@\"\n", runs.string(), LUMARA_TEST_BASISU));
    // A file that was just written has no execute permission, and the workers could not start it
    // without this.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    PluginRegistry::setImageConverterDefault("BasisImageConverter", "path", program.string());
    addImage("large", patternImageData(PixelFormat::RGBA8Unorm, {1024, 1024}));
    load(R"({"images": {"a": {"link": {"file": "images.png", "name": "large"}}}})");
    compiler().compileImages();
    finishJobs();
    // The default lives in the registry, not in this fixture, and the script lives in the test's
    // project folder. It is put back once the jobs are done, so no run of this batch misses the
    // script.
    PluginRegistry::setImageConverterDefault("BasisImageConverter", "path", LUMARA_TEST_BASISU);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
    ASSERT_EQ(names("a").size(), 21u);
    for(const std::string& name: names("a")) EXPECT_TRUE(std::filesystem::exists(cache()/(name + ".basis"))) << name;
    const std::string lines = TestSupport::readFile(runs);
    const auto count = std::count(lines.begin(), lines.end(), '\n');
    /* At least eight tiles a run, and the tiles spread over the workers */
    EXPECT_GE(count, 1);
    // The 21 tiles are 16 + 4 + 1 over three levels. One start per tile would leave 21 lines here.
    EXPECT_LE(count, 3);
}

TEST_F(AssetCompilerCompression, UnchangedImageIsReadFromTheCache) {
    addImage("wide", patternImageData(PixelFormat::RGBA8Unorm, {300, 200}));
    load(R"({"images": {"a": {"link": {"file": "images.png", "name": "wide"}}}})");
    compiler().compileImages();
    finishJobs();
    const std::vector<std::string> before = names("a");
    const auto times = tileTimes();
    // Without this check two empty snapshots would compare equal below. Three files also show that
    // the three tiles differ, since tiles with the same bytes would share a name and a file.
    ASSERT_EQ(times.size(), 3u);

    compiler().compileImages("a");
    finishJobs();
    EXPECT_EQ(names("a"), before);
    // Equal times mean that no tile file was written again, not merely that the contents are the
    // same.
    EXPECT_EQ(tileTimes(), times);
    EXPECT_EQ(sceneData()._basisDatas[index("a")].size(), 3u);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
    EXPECT_EQ(log.warnings(), std::vector<std::string>{});
}

TEST_F(AssetCompilerCompression, UastcTilesHaveOtherNames) {
    addImage("small", patternImageData(PixelFormat::RGBA8Unorm, {100, 100}));
    load(R"({"images": {"a": {"link": {"file": "images.png", "name": "small"}}}})");
    compiler().compileImages();
    finishJobs();
    const std::vector<std::string> etc1s = names("a");

    // Changes the loaded project in place, so the next compile sees the new setting without
    // another load.
    ASSERT_TRUE(data().projectFile.sections().images["a"]["compression"].setString("uastc"));
    compiler().compileImages("a");
    finishJobs();
    const std::vector<std::string> uastc = names("a");
    ASSERT_EQ(uastc.size(), 1u);
    for(std::size_t i = 0; i != uastc.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(uastc[i], etc1s[i]);
        /* The ETC1S name hashed once more with "uastc" */
        const std::string salted = etc1s[i] + "uastc";
        EXPECT_EQ(uastc[i], expectedName(salted.data(), salted.size()));
        std::string error;
        const std::optional<Trade::BasisFileInfo> info = Trade::checkBasisFile(TestSupport::readFile(cache()/(uastc[i] + ".basis")), error);
        ASSERT_TRUE(info) << error;
        EXPECT_EQ(info->textureFormat, 1u);
    }
}

TEST_F(AssetCompilerCompression, MissingOrBrokenTileFilesAreEncodedAgain) {
    addImage("wide", patternImageData(PixelFormat::RGBA8Unorm, {300, 200}));
    load(R"({"images": {"a": {"link": {"file": "images.png", "name": "wide"}}}})");
    compiler().compileImages();
    finishJobs();
    const std::vector<std::string> tiles = names("a");
    ASSERT_EQ(tiles.size(), 3u);
    // The three tiles cover three cases in one compile: the first file is missing, the second
    // unreadable and the third left as it was.
    const std::filesystem::path deleted = cache()/(tiles[0] + ".basis");
    const std::filesystem::path broken = cache()/(tiles[1] + ".basis");
    // Has to be read before the file is overwritten below.
    const std::string good = TestSupport::readFile(broken);
    std::filesystem::remove(deleted);
    project.write("cache/" + tiles[1] + ".basis", "garbage");

    log.clear();
    compiler().compileImages("a");
    finishJobs();
    EXPECT_EQ(names("a"), tiles);
    // Only the unreadable file is reported. A missing one is the normal state of a tile not
    // encoded yet and gives no warning.
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Failed loading image cache file: " + broken.string() + ", re-compressing"});
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
    std::string error;
    EXPECT_TRUE(Trade::checkBasisFile(TestSupport::readFile(deleted), error)) << error;
    // Encoding the same tile again gives the same bytes, so the repaired file can be compared with
    // the first one.
    EXPECT_EQ(TestSupport::readFile(broken), good);
}

TEST_F(AssetCompilerCompression, UnwritableCacheStillUsesTheTile) {
    addImage("small", patternImageData(PixelFormat::RGBA8Unorm, {100, 100}));
    load(R"({"images": {"b": {"link": {"file": "images.png", "name": "small"}}}})");
    /* The tile's file name taken by a folder */
    const Image2D pixels = ImageTest::patternImage(PixelFormat::RGBA8Unorm, {100, 100});
    // The name depends on the pixels alone, so it can be computed, and its path blocked, before
    // anything is compiled.
    const Image2D tile = paddedTile(pixels, 0);
    const std::filesystem::path path = cache()/(expectedName(tile.data().data(), tile.data().size()) + ".basis");
    // Creates the cache folder as well if it is not there yet.
    std::filesystem::create_directories(path/"taken");

    compiler().compileImages();
    finishJobs();
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Failed writing cache file: " + path.string() +
        ": cannot replace " + path.string() + ": Is a directory"});
    ASSERT_EQ(sceneData()._basisDatas[index("b")].size(), 1u);
    std::string error;
    // The copy in memory is checked here because no file could be written at the tile's path.
    const Array<char>& kept = sceneData()._basisDatas[index("b")][0];
    EXPECT_TRUE(Trade::checkBasisFile({kept.data(), kept.size()}, error)) << error;
    EXPECT_EQ(names("b").size(), 1u);
}

/* ASTC 4×4 decoded with libastcenc: the tile's texels in memory order */
std::vector<std::uint8_t> decodeAstc(const CompressedImage2D& image) {
    // The block size has to match the data, 4×4×1; decompress-only is enough because nothing is
    // encoded here.
    astcenc_config config;
    astcenc_context* context = nullptr;
    EXPECT_EQ(astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config), ASTCENC_SUCCESS);
    EXPECT_EQ(astcenc_context_alloc(&config, 1, &context), ASTCENC_SUCCESS);
    std::vector<std::uint8_t> texels(std::size_t(image.size().x)*std::size_t(image.size().y)*4);
    // libastcenc takes a list of slice pointers, one per depth layer. The image has a depth of 1,
    // so the list has one entry, pointing straight at the returned texels.
    void* slices[]{texels.data()};
    astcenc_image out{unsigned(image.size().x), unsigned(image.size().y), 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    // The last argument is the thread index; the context was allocated for one thread, so 0 is the
    // only valid one.
    EXPECT_EQ(astcenc_decompress_image(context, reinterpret_cast<const std::uint8_t*>(image.data().data()),
        image.data().size(), &out, &swizzle, 0), ASTCENC_SUCCESS);
    astcenc_context_free(context);
    return texels;
}

TEST_F(AssetCompilerCompression, Astc4x4TilesDecodeCloseToTheirPixels) {
    addImage("wide", patternImageData(PixelFormat::RGBA8Unorm, {300, 200}));
    load(R"({"images": {"a": {"link": {"file": "images.png", "name": "wide"}}}})", 27);
    compiler().compileImages();
    finishJobs();
    EXPECT_EQ(log.errors(), std::vector<std::string>{});

    const std::vector<CompressedImage2D>& tiles = sceneData()._compressedImages[index("a")];
    ASSERT_EQ(tiles.size(), 3u);
    for(const CompressedImage2D& tile: tiles) {
        EXPECT_EQ(tile.format(), CompressedPixelFormat::Astc4x4RGBAUnorm);
        EXPECT_EQ(tile.size(), (Vector2i{260, 260}));
        // 260/4 = 65 blocks a side at 16 bytes a block: 67600 bytes.
        EXPECT_EQ(tile.data().size(), 65u*65u*16u);
    }

    /* Level 0, tile 0: every channel within a few steps on average */
    const std::vector<std::uint8_t> decoded = decodeAstc(tiles[0]);
    const Image2D expected = paddedTile(sceneData()._images[index("a")], 0);
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(expected.data().data());
    double difference = 0.0;
    // Encoding loses detail, so the texels cannot be compared exactly. The differences are summed
    // over all four channels, border included, and averaged; on the 0 to 255 scale the mean must
    // stay below 10.
    for(std::size_t i = 0; i != decoded.size(); ++i) difference += std::abs(int(decoded[i]) - int(pixels[i]));
    EXPECT_LT(difference/double(decoded.size()), 10.0);
}

TEST_F(AssetCompilerCompression, FailingEncoderGivesErrorBlocksOfTheGpuFormat) {
    // `block` is the 16-byte block expected to fill every tile when its Basis data cannot be had.
    struct Case { int format; CompressedPixelFormat compressed; std::array<unsigned char, 16> block; };
    const Case cases[]{
        {7, CompressedPixelFormat::Bc3RGBAUnorm, {0x00, 0xff, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 0x1f, 0xf8, 0x1f, 0xf8, 0xaa, 0xaa, 0xaa, 0xaa}},
        {15, CompressedPixelFormat::Bc7RGBAUnorm, {0x04, 0xbe, 0xff, 0xfe, 0x7b, 0xe0, 0x81, 0x07, 0xfe, 0xfb, 0xef, 0xbf, 0x07, 0x00, 0x00, 0x00}},
        {25, CompressedPixelFormat::Etc2RGBA8Unorm, {0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7e, 0x81, 0xfb, 0xff, 0x01, 0xff, 0xe0, 0x3f}},
        {27, CompressedPixelFormat::Astc4x4RGBAUnorm, {0xfc, 0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff}},
    };
    breakEncoder();
    addImage("wide", patternImageData(PixelFormat::RGBA8Unorm, {300, 200}));
    for(const Case& c: cases) {
        SCOPED_TRACE(c.format);
        log.clear();
        load(R"({"images": {"a": {"link": {"file": "images.png", "name": "wide"}}}})", c.format);
        compiler().compileImages();
        finishJobs();
        EXPECT_EQ(compiler().pendingImages(), 0);
        /* One line for the image, whatever number of tiles failed */
        EXPECT_EQ(log.errors(), std::vector<std::string>{"Image compression failed: could not transcode basis image"});
        // Names come from hashing the pixels, so they are there even though no tile was encoded.
        EXPECT_EQ(names("a").size(), 3u);
        for(const Array<char>& basis: sceneData()._basisDatas[index("a")]) EXPECT_EQ(basis.size(), 0u);
        const std::vector<CompressedImage2D>& tiles = sceneData()._compressedImages[index("a")];
        ASSERT_EQ(tiles.size(), 3u);
        for(const CompressedImage2D& tile: tiles) {
            EXPECT_EQ(tile.format(), c.compressed);
            EXPECT_EQ(tile.size(), (Vector2i{260, 260}));
            ASSERT_EQ(tile.data().size(), 65u*65u*16u);
            // Goes through all 4225 blocks of the tile. The assertion ends the test at the first
            // mismatch instead of reporting thousands of them.
            for(std::size_t offset = 0; offset != tile.data().size(); offset += 16)
                ASSERT_EQ(std::memcmp(tile.data().data() + offset, c.block.data(), 16), 0) << "block at" << offset;
        }
    }
}

TEST_F(AssetCompilerCompression, LevelCountStopsAtTheLevelsThereAre) {
    /* The tiles fail fast here: only how many there are matters */
    breakEncoder();
    addImage("thin", patternImageData(PixelFormat::RGBA8Unorm, {4096, 4}));
    addImage("probe", patternImageData(PixelFormat::RGBA8Unorm, {1024, 512}));
    load(R"({"images": {
        "thin": {"link": {"file": "images.png", "name": "thin"}},
        "probe": {"link": {"file": "images.png", "name": "probe"}, "isProbe": true}
    }})");
    /* The irradiance level of the probe is in the cache already, so nothing is rendered */
    std::filesystem::create_directories(cache());
    // Has to be in place before compileImages(). The file name is the image's key with "-mip-0",
    // and seed 3 gives it other pixels than the probe itself.
    ASSERT_TRUE(Trade::PngImageConverter{}.convertToFile(ImageTest::patternImage(PixelFormat::RGBA8Unorm, {1024, 512}, 3),
        (cache()/"probe-mip-0.png").string()));

    compiler().compileImages();
    finishJobs();
    EXPECT_EQ(compiler().pendingImages(), 0);
    /* 4096×4 has L = 5 but only two mip levels (2048×2, 1024×1): 16 + 8 + 4 tiles */
    EXPECT_EQ(names("thin").size(), 28u);
    /* A 1024-pixel irradiance probe has L = 3 but one convolved level: 4×2 + 2×1 tiles */
    EXPECT_EQ(names("probe").size(), 10u);
    // Confirms that the level came from the file written above.
    EXPECT_EQ(log.count("Generating irradiance environment"), 0u);
}

TEST_F(AssetCompilerCompression, LevelTilesFollowTheGridOfTheLevelCount) {
    breakEncoder();
    /* 513×1024: the halved level is 256×512, one tile column where the grid of L has two */
    addImage("odd", patternImageData(PixelFormat::RGBA8Unorm, {513, 1024}));
    // The grid halves rounding up, 3 columns to 2 to 1, while the pixels halve rounding down, 513
    // to 256. That is how level 1 gets a grid column without any image in it.
    load(R"({"images": {"odd": {"link": {"file": "images.png", "name": "odd"}}}})");
    compiler().compileImages();
    finishJobs();
    const std::vector<std::string> tiles = names("odd");
    /* 3×4 tiles, then 2×2 and 1×1 */
    ASSERT_EQ(tiles.size(), 17u);
    // An RGBA8 tile of 260×260 texels with nothing drawn into it, 270400 zero bytes. Its hash is
    // the name every empty grid cell must have.
    const std::vector<char> zeros(260*260*4);
    const std::string empty = expectedName(zeros.data(), zeros.size());
    /* Level 1 in row-major order of its 2×2 grid: the image's column, nothing, its second row,
       nothing */
    EXPECT_NE(tiles[12], empty);
    EXPECT_EQ(tiles[13], empty);
    EXPECT_NE(tiles[14], empty);
    EXPECT_NE(tiles[14], tiles[12]);
    EXPECT_EQ(tiles[15], empty);
    // Empty cells are filled without tile() logging anything about them.
    EXPECT_EQ(log.count("ImageTools::tile()"), 0u);
}

TEST_F(AssetCompilerCompression, ProbeWithoutGLContextCompressesItsFirstLevel) {
    breakEncoder();
    // 64×32 fits into one tile, so the first level alone gives exactly one name.
    addImage("probe", patternImageData(PixelFormat::RGBA8Unorm, {64, 32}));
    load(R"({"images": {"p": {"link": {"file": "images.png", "name": "probe"}, "isSpecularProbe": true}}})");
    compiler().compileImages();
    finishJobs();
    // The missing context is logged once and does not stop the job: the image still leaves the
    // pending count and gets its tile.
    EXPECT_EQ(log.count("no GL context to render the levels of probe image p"), 1u);
    EXPECT_EQ(compiler().pendingImages(), 0);
    EXPECT_EQ(names("p").size(), 1u);
}

TEST_F(AssetCompilerCompression, CancellingMidTilesKeepsTheImageDisplayable) {
    addImage("large", patternImageData(PixelFormat::RGBA8Unorm, {1024, 1024}));
    load(R"({"images": {"a": {"link": {"file": "images.png", "name": "large"}}}})");
    compiler().compileImages();
    // Taken before the follow-up can run on the main thread, so this is still the record without
    // tile names.
    const std::string uncompressed = record("a");
    ASSERT_EQ(progresses().size(), 1u);
    Progress& progress = *progresses()[0];
    /* The mip levels and the first tile are done, 20 tiles to go */
    ASSERT_TRUE(waitFor([&] { return progress.done.load() >= 2; }));
    editor->_jobSystem->cancelAll();
    finishJobs();

    EXPECT_EQ(compiler().pendingImages(), 0);
    // A tile counts two steps, its data and its transcoding, on top of the one for the mip levels.
    // Staying under 42 shows that the cancelled job did not run to its end.
    EXPECT_LT(progress.done.load(), 2*21);
    const Image2D& image = sceneData()._images[index("a")];
    EXPECT_EQ(image.size(), (Vector2i{1024, 1024}));
    EXPECT_EQ(image.data().size(), 1024u*1024u*4u);
    // Tiles are installed all together or not at all: those already encoded when the job was
    // cancelled must not appear here.
    EXPECT_TRUE(sceneData()._basisDatas[index("a")].empty());
    EXPECT_TRUE(sceneData()._compressedImages[index("a")].empty());
    EXPECT_EQ(record("a"), uncompressed);
}

TEST_F(AssetCompilerCompression, OnlyTheLatestCompileIsInstalled) {
    addImage("wide", patternImageData(PixelFormat::RGBA8Unorm, {300, 200}));
    load(R"({"images": {"a": {"link": {"file": "images.png", "name": "wide"}}}})");
    compiler().compileImages();
    const std::uint32_t compiled = sceneData()._imagesRevision;
    // The same name with another pattern, while the first compile has not been installed yet.
    addImage("wide", patternImageData(PixelFormat::RGBA8Unorm, {300, 200}, 1));
    compiler().compileImages("a");
    // Two for a single image: the count is of compiles under way, not of distinct images.
    EXPECT_EQ(compiler().pendingImages(), 2);
    finishJobs();

    EXPECT_EQ(compiler().pendingImages(), 0);
    // One step for the second compile's uncompressed image and one for its tiles. The first
    // compile's outdated result adds none.
    EXPECT_EQ(sceneData()._imagesRevision, compiled + 2);
    const Image2D tile = paddedTile(ImageTest::patternImage(PixelFormat::RGBA8Unorm, {300, 200}, 1), 0);
    ASSERT_EQ(names("a").size(), 3u);
    EXPECT_EQ(names("a")[0], expectedName(tile.data().data(), tile.data().size()));
    EXPECT_EQ(sceneData()._basisDatas[index("a")].size(), 3u);
}

TEST_F(AssetCompilerCompression, RemovedRecordGetsNoTiles) {
    addImage("small", patternImageData(PixelFormat::RGBA8Unorm, {100, 100}));
    load(R"({"images": {"b": {"link": {"file": "images.png", "name": "small"}}}})");
    compiler().compileImages();
    const std::string uncompressed = record("b");
    /* The record goes from the project while its job runs */
    ASSERT_TRUE(data().projectFile.sections().images.value()->RemoveMember("b"));
    finishJobs();
    EXPECT_EQ(compiler().pendingImages(), 0);
    EXPECT_EQ(record("b"), uncompressed);
    EXPECT_TRUE(sceneData()._basisDatas[index("b")].empty());
}

TEST_F(AssetCompilerCompression, PendingImagesStayCountedUntilTheFollowUpRan) {
    addImage("small", patternImageData(PixelFormat::RGBA8Unorm, {100, 100}));
    load(R"({"images": {"b": {"link": {"file": "images.png", "name": "small"}}}})");
    compiler().compileImages();
    EXPECT_EQ(compiler().pendingImages(), 1);
    /* The worker is done (mips, the tile's data and its transcoding), the main thread has not run
       the follow-up yet: packaging still has to wait */
    Progress& progress = *progresses()[0];
    // Both conditions are needed: the last step can be counted a moment before the worker has left
    // the job.
    ASSERT_TRUE(waitFor([&] { return progress.done.load() == 3 && editor->_jobSystem->runningJobCount() == 0; }));
    EXPECT_EQ(compiler().pendingImages(), 1);
    // A finished job whose follow-up is outstanding keeps the job system from being idle, although
    // no job is running.
    EXPECT_FALSE(editor->_jobSystem->idle());
    finishJobs();
    EXPECT_EQ(compiler().pendingImages(), 0);
    EXPECT_EQ(names("b").size(), 1u);
}

}
