/*
 * Checks which font sources the interface asks for at a display scale, and that loading them gives
 * three fonts that each hold every glyph group. The list from interfaceFontSources() is compared
 * on its own first, while loadInterfaceFonts() reads the real files in data/fonts and needs them
 * set up. The death test links all but one of those files into a temporary folder, so each group's
 * own message can be told apart.
 */
#include "LumaraEditor/InterfaceFonts.h"

#include <filesystem>

#include "TestSupport.h"

namespace fs = std::filesystem;
using namespace LumaraEngine;
using namespace LumaraEngine::TestSupport;

namespace {

fs::path fontsFolder() { return sourceDirectory()/"data"/"fonts"; }

TEST(InterfaceFonts, SizesFollowTheDisplayScale) {
    ImFontAtlas atlas;
    // The twelve sizes are four groups of three, each group in the order regular, medium, large.
    // At 1.25 the icon size 15 becomes 18.75 and is cut to 18, while the text size 14 becomes 17.5
    // and keeps its fraction.
    const struct { float scale; std::vector<float> sizes; } cases[]{
        {1.0f, {14, 24, 32, 14, 24, 32, 15, 20, 32, 18, 24, 32}},
        /* A framebuffer twice the window: the default font at 28 pixels, icons at 30, 40, 64 */
        {2.0f, {28, 48, 64, 28, 48, 64, 30, 40, 64, 36, 48, 64}},
        /* Icon sizes are truncated to whole pixels */
        {1.25f, {17.5f, 30, 40, 17.5f, 30, 40, 18, 25, 40, 22.5f, 30, 40}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.scale);
        const std::vector<InterfaceFontSource> sources = interfaceFontSources(c.scale, atlas);
        ASSERT_EQ(sources.size(), 12u);
        for(std::size_t i = 0; i != sources.size(); ++i) EXPECT_EQ(sources[i].size, c.sizes[i]) << i;
    }
    const std::vector<InterfaceFontSource> sources = interfaceFontSources(2.0f, atlas);
    for(std::size_t i = 6; i != 9; ++i) EXPECT_EQ(sources[i].minAdvance, sources[i].size);
    // The first three sources start the fonts and the rest merge into them by position: source 7
    // gives 7 % 3 = 1, the medium font. The order within a group therefore matters.
    for(std::size_t i = 0; i != 12; ++i) EXPECT_EQ(sources[i].mergeInto, i < 3 ? -1 : int(i % 3));
    EXPECT_EQ(sources[9].file, "NotoSansCJK-Regular.ttc");
    EXPECT_EQ(sources[9].fontNo, 2);
}

TEST(InterfaceFonts, EveryFallbackRangeIsInAllThreeFonts) {
    // Stops here with a hint, because the loader aborts the process when a font file is missing.
    ASSERT_TRUE(fs::exists(fontsFolder()/"NotoSansCJK-Regular.ttc")) << "scripts/setup fills data/fonts";
    ImFontAtlas atlas;
    const InterfaceFonts fonts = loadInterfaceFonts(atlas, fontsFolder().string(), 1.0f);
    ASSERT_TRUE(atlas.Build());
    // Merged sources add glyphs to an existing font, so twelve sources still leave three.
    ASSERT_EQ(atlas.Fonts.Size, 3);
    const struct { ImFont* font; float size; } expected[]{{fonts.regular, 14.0f}, {fonts.medium, 24.0f}, {fonts.large, 32.0f}};
    for(const auto& e: expected) {
        SCOPED_TRACE(e.size);
        ASSERT_NE(e.font, nullptr);
        EXPECT_EQ(e.font->FontSize, e.size);
        /* Latin, a dingbat (heavy check mark), an icon (plus), a Chinese character (zhong) */
        for(ImWchar c: {ImWchar('A'), ImWchar(0x2714), ImWchar(0xF067), ImWchar(0x4E2D)})
            EXPECT_NE(e.font->FindGlyphNoFallback(c), nullptr) << std::hex << unsigned(c);
    }
    /* The icons advance by at least their size */
    EXPECT_GE(fonts.regular->FindGlyphNoFallback(0xF067)->AdvanceX, 15.0f);
}

TEST(InterfaceFontsDeathTest, AMissingGroupAbortsWithItsMessage) {
    const struct { const char* missing; const char* message; } cases[]{
        {"DejaVuSans.ttf", "Failed to load UI font"},
        {"DejaVuSans-Unicode.ttf", "Failed to load Unicode glyphs from font"},
        {"fa-solid-900.ttf", "Failed to load icon font"},
        {"NotoSansCJK-Regular.ttc", "Failed to load chinese glyphs from font"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.missing);
        TemporaryFolder folder;
        // The string_view makes this a comparison of text; two char pointers would compare
        // addresses.
        for(const char* file: {"DejaVuSans.ttf", "DejaVuSans-Unicode.ttf", "fa-solid-900.ttf", "NotoSansCJK-Regular.ttc"})
            if(std::string_view{file} != c.missing) fs::create_symlink(fontsFolder()/file, folder.path()/file);
        ImFontAtlas atlas;
        LUMARA_EXPECT_ABORT(loadInterfaceFonts(atlas, folder.path().string(), 1.0f), c.message);
    }
}

}
