#pragma once
// UTF-8 decoding for the text kit: the layout reads texts with it and the font builder turns
// character strings into character ranges with it.

#include <cstddef>
#include <string_view>

namespace LumaraEngine::TextKit {

// Decodes the code point starting at `position` and advances `position` past it. Returns -1 for an
// invalid or truncated sequence (overlong forms, surrogates, values above U+10FFFF), advancing by
// one byte then. `position` must be below `text.size()`.
long decodeUtf8(std::string_view text, std::size_t& position);

}
