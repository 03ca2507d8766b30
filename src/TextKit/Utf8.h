#pragma once
// UTF-8 decoding and encoding for the text kit: the layout reads texts with it, the font builder
// turns character strings into character ranges with it, and the editor writes single characters
// (icon glyphs, font samples) with it.

#include <cstddef>
#include <string>
#include <string_view>

namespace LumaraEngine::TextKit {

// Decodes the code point starting at `position` and advances `position` past it. Returns -1 for an
// invalid or truncated sequence (overlong forms, surrogates, values above U+10FFFF), advancing by
// one byte then. `position` must be below `text.size()`.
long decodeUtf8(std::string_view text, std::size_t& position);

// The UTF-8 bytes of a code point (one to four); `codePoint` must be at most U+10FFFF.
std::string encodeUtf8(char32_t codePoint);

}
