#include "TextKit/FontKerning.h"

#include <algorithm>
#include <bit>
#include <set>
#include <unordered_map>

namespace LumaraEngine::TextKit {

namespace {

/* Big-endian reads that turn every access outside the table into zeros */
class TableReader {
public:
    explicit TableReader(const std::span<const unsigned char> data): _data{data} {}

    std::size_t size() const { return _data.size(); }
    std::uint16_t u16(const std::size_t offset) const {
        if(offset > _data.size() || _data.size() - offset < 2) return 0;
        return std::uint16_t(_data[offset] << 8 | _data[offset + 1]);
    }
    std::uint32_t u32(const std::size_t offset) const {
        return std::uint32_t(u16(offset)) << 16 | u16(offset + 2);
    }

private:
    std::span<const unsigned char> _data;
};

constexpr std::uint32_t KernTag = 0x6B65726E; /* "kern" */

std::uint32_t key(const std::uint16_t left, const std::uint16_t right) { return std::uint32_t(left) << 16 | right; }

/* Glyph ids of a coverage table with their coverage indices */
std::vector<std::pair<std::uint16_t, std::uint16_t>> coverageGlyphs(const TableReader& table, const std::size_t offset) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> glyphs;
    const std::uint16_t format = table.u16(offset);
    const std::uint16_t count = table.u16(offset + 2);
    if(format == 1) {
        for(std::uint16_t i = 0; i != count; ++i) glyphs.emplace_back(table.u16(offset + 4 + 2*std::size_t(i)), i);
    } else if(format == 2) {
        for(std::uint16_t i = 0; i != count; ++i) {
            const std::size_t record = offset + 4 + 6*std::size_t(i);
            const std::uint16_t start = table.u16(record), end = table.u16(record + 2), index = table.u16(record + 4);
            for(std::uint32_t glyph = start; glyph <= end; ++glyph)
                glyphs.emplace_back(std::uint16_t(glyph), std::uint16_t(index + (glyph - start)));
        }
    }
    return glyphs;
}

/* The class of every glyph id below `glyphCount`; 0 for glyphs the table does not list */
std::vector<std::uint16_t> glyphClasses(const TableReader& table, const std::size_t offset, const std::size_t glyphCount) {
    std::vector<std::uint16_t> classes(glyphCount, 0);
    const std::uint16_t format = table.u16(offset);
    if(format == 1) {
        const std::uint16_t start = table.u16(offset + 2), count = table.u16(offset + 4);
        for(std::uint32_t i = 0; i != count && start + i < glyphCount; ++i)
            classes[start + i] = table.u16(offset + 6 + 2*std::size_t(i));
    } else if(format == 2) {
        const std::uint16_t count = table.u16(offset + 2);
        for(std::uint16_t i = 0; i != count; ++i) {
            const std::size_t record = offset + 4 + 6*std::size_t(i);
            const std::uint16_t start = table.u16(record), end = table.u16(record + 2), value = table.u16(record + 4);
            for(std::uint32_t glyph = start; glyph <= end && glyph < glyphCount; ++glyph) classes[glyph] = value;
        }
    }
    return classes;
}

std::size_t valueRecordSize(const std::uint16_t format) { return 2*std::size_t(std::popcount(unsigned(format & 0xFF))); }

std::int32_t xAdvance(const TableReader& table, const std::size_t record, const std::uint16_t format) {
    if(!(format & 0x4)) return 0;
    return std::int16_t(table.u16(record + 2*std::size_t(std::popcount(unsigned(format & 0x3)))));
}

std::vector<GlyphPairKerning> sortedNonZero(const std::unordered_map<std::uint32_t, std::int32_t>& pairs) {
    std::vector<GlyphPairKerning> result;
    for(const auto& [pair, value]: pairs)
        if(value) result.push_back({std::uint16_t(pair >> 16), std::uint16_t(pair & 0xFFFF), value});
    std::sort(result.begin(), result.end(), [](const GlyphPairKerning& a, const GlyphPairKerning& b) {
        return a.left != b.left ? a.left < b.left : a.right < b.right;
    });
    return result;
}

}

std::optional<std::vector<GlyphPairKerning>> kerningFromGposTable(const std::span<const unsigned char> data, const std::vector<bool>& wanted) {
    const TableReader table{data};
    if(table.size() < 10 || table.u16(0) != 1) return {};
    const std::size_t featureList = table.u16(6);
    const std::size_t lookupList = table.u16(8);

    std::set<std::uint16_t> lookups;
    bool hasKernFeature = false;
    const std::uint16_t featureCount = table.u16(featureList);
    for(std::uint16_t i = 0; i != featureCount; ++i) {
        const std::size_t record = featureList + 2 + 6*std::size_t(i);
        if(table.u32(record) != KernTag) continue;
        hasKernFeature = true;
        const std::size_t feature = featureList + table.u16(record + 4);
        const std::uint16_t lookupCount = table.u16(feature + 2);
        for(std::uint16_t j = 0; j != lookupCount; ++j) lookups.insert(table.u16(feature + 4 + 2*std::size_t(j)));
    }
    if(!hasKernFeature) return {};

    std::vector<std::uint16_t> secondGlyphs;
    for(std::size_t glyph = 0; glyph < wanted.size() && glyph <= 0xFFFF; ++glyph)
        if(wanted[glyph]) secondGlyphs.push_back(std::uint16_t(glyph));
    const auto isWanted = [&](const std::uint16_t glyph) { return glyph < wanted.size() && wanted[glyph]; };

    std::unordered_map<std::uint32_t, std::int32_t> total;
    const std::uint16_t lookupCount = table.u16(lookupList);
    for(const std::uint16_t lookupIndex: lookups) {
        if(lookupIndex >= lookupCount) continue;
        const std::size_t lookup = lookupList + table.u16(lookupList + 2 + 2*std::size_t(lookupIndex));
        const std::uint16_t lookupType = table.u16(lookup);
        const std::uint16_t subtableCount = table.u16(lookup + 4);

        /* Pairs decided by an earlier subtable of this lookup (zeros included), and first glyphs a
           class-based subtable decided for every second glyph */
        std::unordered_map<std::uint32_t, std::int32_t> decided;
        std::vector<bool> firstDecided(wanted.size(), false);
        for(std::uint16_t s = 0; s != subtableCount; ++s) {
            std::size_t subtable = lookup + table.u16(lookup + 6 + 2*std::size_t(s));
            std::uint16_t type = lookupType;
            if(type == 9) {
                if(table.u16(subtable) != 1) continue;
                type = table.u16(subtable + 2);
                subtable += table.u32(subtable + 4);
            }
            if(type != 2) continue;

            const std::uint16_t format = table.u16(subtable);
            const std::size_t coverage = subtable + table.u16(subtable + 2);
            const std::uint16_t valueFormat1 = table.u16(subtable + 4), valueFormat2 = table.u16(subtable + 6);
            const std::size_t valuesSize = valueRecordSize(valueFormat1) + valueRecordSize(valueFormat2);

            if(format == 1) {
                const std::uint16_t pairSetCount = table.u16(subtable + 8);
                for(const auto& [first, index]: coverageGlyphs(table, coverage)) {
                    if(!isWanted(first) || firstDecided[first] || index >= pairSetCount) continue;
                    const std::size_t pairSet = subtable + table.u16(subtable + 10 + 2*std::size_t(index));
                    const std::uint16_t pairCount = table.u16(pairSet);
                    for(std::uint16_t p = 0; p != pairCount; ++p) {
                        const std::size_t record = pairSet + 2 + p*(2 + valuesSize);
                        const std::uint16_t second = table.u16(record);
                        if(isWanted(second)) decided.emplace(key(first, second), xAdvance(table, record + 2, valueFormat1));
                    }
                }
            } else if(format == 2) {
                const std::vector<std::uint16_t> classes1 = glyphClasses(table, subtable + table.u16(subtable + 8), wanted.size());
                const std::vector<std::uint16_t> classes2 = glyphClasses(table, subtable + table.u16(subtable + 10), wanted.size());
                const std::uint16_t class1Count = table.u16(subtable + 12), class2Count = table.u16(subtable + 14);
                const std::size_t records = subtable + 16;
                for(const auto& [first, index]: coverageGlyphs(table, coverage)) {
                    if(!isWanted(first) || firstDecided[first]) continue;
                    firstDecided[first] = true;
                    const std::uint16_t class1 = classes1[first];
                    if(class1 >= class1Count) continue;
                    for(const std::uint16_t second: secondGlyphs) {
                        const std::uint16_t class2 = classes2[second];
                        if(class2 >= class2Count) continue;
                        const std::int32_t value = xAdvance(table, records + (std::size_t(class1)*class2Count + class2)*valuesSize, valueFormat1);
                        if(value) decided.emplace(key(first, second), value);
                    }
                }
            }
        }
        for(const auto& [pair, value]: decided) total[pair] += value;
    }
    return sortedNonZero(total);
}

std::vector<GlyphPairKerning> kerningFromKernTable(const std::span<const unsigned char> data, const std::vector<bool>& wanted) {
    const TableReader table{data};
    std::unordered_map<std::uint32_t, std::int32_t> pairs;
    if(table.size() < 4 || table.u16(0) != 0) return {}; /* the Apple variant is not read */
    const std::uint16_t subtableCount = table.u16(2);
    std::size_t subtable = 4;
    for(std::uint16_t s = 0; s != subtableCount && subtable + 6 <= table.size(); ++s) {
        const std::uint16_t length = table.u16(subtable + 2);
        const std::uint16_t coverage = table.u16(subtable + 4);
        const bool horizontal = coverage & 0x1, minimum = coverage & 0x2, crossStream = coverage & 0x4,
                   override = coverage & 0x8;
        if((coverage >> 8) == 0 && horizontal && !minimum && !crossStream) {
            const std::uint16_t pairCount = table.u16(subtable + 6);
            std::size_t pair = subtable + 14;
            for(std::uint16_t i = 0; i != pairCount && pair + 6 <= table.size(); ++i, pair += 6) {
                const std::uint16_t left = table.u16(pair), right = table.u16(pair + 2);
                if(left >= wanted.size() || right >= wanted.size() || !wanted[left] || !wanted[right]) continue;
                const std::int32_t value = std::int16_t(table.u16(pair + 4));
                if(override) pairs[key(left, right)] = value;
                else pairs[key(left, right)] += value;
            }
            /* The 16-bit length of a large format 0 subtable overflows; the pairs say where it ends */
            subtable = std::max(pair, subtable + 14);
        } else {
            if(length < 6) break;
            subtable += length;
        }
    }
    return sortedNonZero(pairs);
}

}
