/*
 * Decides by a mask test for the end of each plane, then by a binary search in a fixed table of
 * ranges.
 */
#include "TextKit/CharacterClass.h"

#include <iterator>

namespace LumaraEngine::TextKit {

namespace {

// Both ends are inclusive.
struct Range { char32_t first, last; };

/* Sorted, disjoint */
constexpr Range NonPrinting[]{
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x180E, 0x180E},
    {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F}, {0xFDD0, 0xFDEF}, {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xFFFE, 0xFFFF}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
    {0xE0100, 0xE01EF},
};

}

bool isNonPrintingCharacter(const char32_t character) {
    /* The last two code points of every plane are noncharacters */
    if((character & 0xFFFE) == 0xFFFE) return true;
    // The half-open search needs the table's order. U+200D is found on the fourth probe, after the
    // ranges starting at U+FDD0, U+180E and U+2028.
    const Range* begin = std::begin(NonPrinting);
    const Range* end = std::end(NonPrinting);
    while(begin != end) {
        const Range* middle = begin + (end - begin)/2;
        if(character < middle->first) end = middle;
        else if(character > middle->last) begin = middle + 1;
        else return true;
    }
    return false;
}

}
