/*
 * Checks when image compilation renders the mip levels of environment probes and when it keeps PNG
 * levels already in the cache. Each test adds a 64×32 RGBA8 source, loads a project with probe
 * image p, puts levels on disk, then runs compileImages() and finishJobs() before it looks at the
 * results. The log tells whether rendering took place, and the files' times, bytes or formats tell
 * what it left behind.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "AssetCompilerImageFixture.h"
#include "Base/PngImageConverter.h"
#include "Base/PngImporter.h"
#include "GLTestSupport.h"

using namespace LumaraEngine;
using ImageTest::patternImage;
using ImageTest::patternImageData;

namespace {

/* Probe levels are rendered on the main thread, where the test's GL context is current */
struct AssetCompilerProbes: ImageTest::CompressionFixture<GL::GLTest> {
    AssetCompilerProbes() {
        /* The tiles fail fast: these tests are about the levels */
        PluginRegistry::setImageConverterDefault("BasisImageConverter", "path", "/nonexistent/basisu");
    }

    // The p in the file name is the image key in the tests' projects; under another key these
    // files would not be found.
    std::filesystem::path level(int i) const { return cache()/format("p-mip-{}.png", i); }
    // Writes the cached levels 0 to count − 1 of a 64×32 probe.
    void writeLevels(int count) {
        std::filesystem::create_directories(cache());
        // Sizes halve by shifting: five levels are 64×32, 32×16, 16×8, 8×4 and 4×2. From a count
        // of 7 on, the height would shift down to 0.
        for(int i = 0; i != count; ++i)
            ASSERT_TRUE(Trade::PngImageConverter{}.convertToFile(patternImage(PixelFormat::RGBA8Unorm, {64 >> i, 32 >> i}, i),
                level(i).string()));
    }
    // last_write_time() throws when a file is missing, so levels 0 to count − 1 must exist before
    // the call.
    std::vector<std::filesystem::file_time_type> times(int count) const {
        std::vector<std::filesystem::file_time_type> out;
        for(int i = 0; i != count; ++i) out.push_back(std::filesystem::last_write_time(level(i)));
        return out;
    }
};

constexpr const char* SpecularProbe = R"({"images": {
    "p": {"link": {"file": "images.png", "name": "environment"}, "isSpecularProbe": true}
}})";

TEST_F(AssetCompilerProbes, CachedSpecularLevelsAreNotRendered) {
    addImage("environment", patternImageData(PixelFormat::RGBA8Unorm, {64, 32}));
    load(SpecularProbe);
    writeLevels(5);
    const auto before = times(5);
    compiler().compileImages();
    finishJobs();
    EXPECT_EQ(log.count("Generating specular environment pyramid"), 0u);
    // Unchanged times show that no level was written again, which a missing log line alone would
    // not prove.
    EXPECT_EQ(times(5), before);
    EXPECT_EQ(compiler().pendingImages(), 0);
}

TEST_F(AssetCompilerProbes, OneMissingSpecularLevelRendersAllFive) {
    addImage("environment", patternImageData(PixelFormat::RGBA8Unorm, {64, 32}));
    load(SpecularProbe);
    writeLevels(5);
    // The gap is in the middle, so a check of the first or last level alone would miss it.
    std::filesystem::remove(level(2));
    const std::string stale = TestSupport::readFile(level(4));
    compiler().compileImages();
    finishJobs();
    EXPECT_EQ(log.count("Generating specular environment pyramid for image: p"), 1u);
    EXPECT_EQ(compiler().pendingImages(), 0);
    for(int i = 0; i != 5; ++i) {
        SCOPED_TRACE(i);
        Trade::PngImporter png;
        ASSERT_TRUE(png.openFile(level(i).string()));
        const std::optional<Trade::ImageData2D> image = png.image2D(0);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), (Vector2i{64 >> i, 32 >> i}));
        EXPECT_EQ(image->format(), PixelFormat::RGBA8Unorm);
    }
    /* Rewritten with the convolution, not the pattern that was there */
    EXPECT_NE(TestSupport::readFile(level(4)), stale);
}

TEST_F(AssetCompilerProbes, StaleLevelOfAnotherFormatIsRenderedAgain) {
    addImage("environment", patternImageData(PixelFormat::RGBA8Unorm, {64, 32}));
    load(R"({"images": {"p": {"link": {"file": "images.png", "name": "environment"}, "isProbe": true}}})");
    /* Left from an RGB source: tiling it with the RGBA image would mix pixel sizes */
    std::filesystem::create_directories(cache());
    // Level 0 has the full 64×32 size, so its format is all that differs.
    ASSERT_TRUE(Trade::PngImageConverter{}.convertToFile(patternImage(PixelFormat::RGB8Unorm, {64, 32}), level(0).string()));
    compiler().compileImages();
    finishJobs();
    EXPECT_EQ(log.count("Generating irradiance environment for image: p"), 1u);
    Trade::PngImporter png;
    ASSERT_TRUE(png.openFile(level(0).string()));
    EXPECT_EQ(png.image2D(0)->format(), PixelFormat::RGBA8Unorm);
    EXPECT_EQ(compiler().pendingImages(), 0);
}

}
