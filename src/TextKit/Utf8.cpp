/*
 * Converts between UTF-8 bytes and code points, without state beyond the caller's position.
 */
#include "TextKit/Utf8.h"

namespace LumaraEngine::TextKit {

long decodeUtf8(const std::string_view text, std::size_t& position) {
    const auto byte = [&](std::size_t i) { return (unsigned char)text[i]; };
    const unsigned char lead = byte(position);
    const std::size_t start = position;
    // Moved one byte on before any check, so a failed sequence leaves it there and the next call
    // starts at the byte after the lead.
    ++position;
    if(lead < 0x80) return lead;

    std::size_t length;
    long codePoint;
    long minimum;
    // The lead byte gives the length, the top bits and the smallest value that needs this length.
    // E2 82 AC starts with 2, then becomes 0x82 and 0x20AC.
    if((lead & 0xE0) == 0xC0) { length = 2; codePoint = lead & 0x1F; minimum = 0x80; }
    else if((lead & 0xF0) == 0xE0) { length = 3; codePoint = lead & 0x0F; minimum = 0x800; }
    else if((lead & 0xF8) == 0xF0) { length = 4; codePoint = lead & 0x07; minimum = 0x10000; }
    else return -1;

    if(start + length > text.size()) return -1;
    for(std::size_t i = 1; i != length; ++i) {
        const unsigned char continuation = byte(start + i);
        if((continuation & 0xC0) != 0x80) return -1;
        codePoint = (codePoint << 6) | (continuation & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80.
    if(codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return -1;
    position = start + length;
    return codePoint;
}

// Performs no range check, so surrogates are encoded like other three-byte values.
std::string encodeUtf8(const char32_t codePoint) {
    std::string out;
    if(codePoint < 0x80) out += char(codePoint);
    else if(codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if(codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
    return out;
}

}
