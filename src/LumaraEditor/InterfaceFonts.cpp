/*
 * Lists the editor's font files as data and adds them to an ImGui atlas: three base fonts, then
 * three groups of glyphs merged into them. The order carries meaning, since a base font's position
 * is its slot in the result and every third source closes a group whose failure ends the process.
 */
#include "LumaraEditor/InterfaceFonts.h"

#include <cstdlib>
#include <fstream>

#include "Base/Debug.h"

namespace LumaraEngine {

namespace {

// Pairs of first and last code point, ended by 0. ImGui keeps the pointer until the atlas is
// built, so these arrays need static storage.
constexpr ImWchar DingbatRanges[]{0x2700, 0x27BF, 0};
constexpr ImWchar IconRanges[]{0xF000, 0xF941, 0};
/* The simplified-Chinese face of the Noto Sans CJK collection */
constexpr int SimplifiedChineseFace = 2;

}

std::vector<InterfaceFontSource> interfaceFontSources(float scale, ImFontAtlas& atlas) {
    std::vector<InterfaceFontSource> sources;
    const float sizes[]{14.0f, 24.0f, 32.0f};
    for(float size: sizes)
        sources.push_back({"DejaVuSans.ttf", size*scale, -1, nullptr, false, 0.0f, 0, "Failed to load UI font"});
    for(int i = 0; i != 3; ++i)
        sources.push_back({"DejaVuSans-Unicode.ttf", sizes[i]*scale, i, DingbatRanges, true, 0.0f, 0,
            "Failed to load Unicode glyphs from font"});
    const float iconSizes[]{15.0f, 20.0f, 32.0f};
    for(int i = 0; i != 3; ++i) {
        // At scale 1.25 the sizes become 18 (from 18.75), 25 and 40. The same number as minimum
        // advance gives narrow icons a full-width cell.
        const float size = float(int(iconSizes[i]*scale));
        sources.push_back({"fa-solid-900.ttf", size, i, IconRanges, false, size, 0, "Failed to load icon font"});
    }
    const float chineseSizes[]{18.0f, 24.0f, 32.0f};
    for(int i = 0; i != 3; ++i)
        sources.push_back({"NotoSansCJK-Regular.ttc", chineseSizes[i]*scale, i,
            atlas.GetGlyphRangesChineseSimplifiedCommon(), true, 0.0f, SimplifiedChineseFace,
            "Failed to load chinese glyphs from font"});
    return sources;
}

InterfaceFonts loadInterfaceFonts(ImFontAtlas& atlas, std::string_view folder, float scale) {
    const std::vector<InterfaceFontSource> sources = interfaceFontSources(scale, atlas);
    ImFont* fonts[3]{};
    bool groupLoaded = true;
    for(std::size_t i = 0; i != sources.size(); ++i) {
        const InterfaceFontSource& source = sources[i];
        const std::string path = std::string{folder} + "/" + source.file;
        ImFont* font = nullptr;
        /* ImGui asserts on a file it cannot read: look first */
        if(std::ifstream{path, std::ios::binary}.good()) {
            ImFontConfig config;
            config.MergeMode = source.mergeInto >= 0;
            // Without a target ImGui would merge into the font added last, the 32 pixel one. The
            // target is not null here, as a failed base group aborts before the first merge.
            if(config.MergeMode) config.DstFont = fonts[source.mergeInto];
            config.PixelSnapH = source.pixelSnap;
            config.GlyphMinAdvanceX = source.minAdvance;
            config.FontNo = source.fontNo;
            font = atlas.AddFontFromFileTTF(path.c_str(), source.size, &config, source.glyphRanges);
        }
        if(!font) groupLoaded = false;
        // Relies on the base fonts being sources 0 to 2, which match the three slots.
        if(source.mergeInto < 0) fonts[i] = font;
        /* Each group of three is checked once it is complete */
        if(i % 3 == 2 && !groupLoaded) {
            Error{} << source.failureMessage;
            std::abort();
        }
    }
    return {fonts[0], fonts[1], fonts[2]};
}

}
