#pragma once
// The editor's interface fonts: DejaVu Sans at 14, 24 and 32 pixels (times the display scale),
// each with DejaVu's dingbats (U+2700–27BF), the Font Awesome 5 solid icons (U+F000–F941) and the
// simplified-Chinese face of Noto Sans CJK merged in. The window application loads them into the
// ImGui font atlas once at start from the editor root's "fonts" folder.

#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace LumaraEngine {

// One font file added to the atlas.
struct InterfaceFontSource {
    std::string file;
    float size;
    // Index of the font that the glyphs are merged into (0, 1, 2 for the 14, 24 and 32 pixel
    // fonts), or -1 for a font of its own.
    int mergeInto;
    const ImWchar* glyphRanges;
    bool pixelSnap;
    // Minimum advance of the glyphs (the icon font's size), 0 for none.
    float minAdvance;
    // Face of a font collection.
    int fontNo;
    // The message printed when a font of this group fails to load.
    const char* failureMessage;
};

// The twelve font sources in the order they are added, for the scale `scale` (framebuffer pixels
// per window unit times the DPI scaling): the 14/24/32 base fonts, then the dingbats, icons
// (sizes truncated to whole pixels: 15, 20 and 32 times the scale) and Chinese glyphs.
std::vector<InterfaceFontSource> interfaceFontSources(float scale, ImFontAtlas& atlas);

// The three fonts (default, medium, large) as loaded.
struct InterfaceFonts {
    ImFont* regular = nullptr;
    ImFont* medium = nullptr;
    ImFont* large = nullptr;
};

// Adds the sources to `atlas` from `folder`. A group (three sources) that does not load prints
// its message ("Failed to load UI font", "Failed to load Unicode glyphs from font", "Failed to
// load icon font", "Failed to load chinese glyphs from font") and aborts the process.
InterfaceFonts loadInterfaceFonts(ImFontAtlas& atlas, std::string_view folder, float scale);

}
