#pragma once
// Which characters print nothing. The layout gives them no geometry and the font thumbnails skip
// them when they look for sample characters.

namespace LumaraEngine::TextKit {

// True for control characters, format characters (soft hyphen, zero-width and direction marks,
// the byte order mark, interlinear annotation marks), variation selectors, line and paragraph
// separators, noncharacters and tag characters; false for everything else.
bool isNonPrintingCharacter(char32_t character);

}
