#include "TextKit/FontKerning.h"

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <unordered_set>

namespace LumaraEngine::TextKit {

namespace {

/* Big-endian reads that turn every access outside the table into zeros */
class TableReader {
public:
    explicit TableReader(const std::span<const unsigned char> data): _data{data} {}

    std::size_t size() const { return _data.size(); }
    /* Whether `count` bytes at `offset` lie inside the table */
    bool inside(const std::size_t offset, const std::size_t count) const {
        return offset <= _data.size() && _data.size() - offset >= count;
    }
    std::uint16_t u16(const std::size_t offset) const {
        if(!inside(offset, 2)) return 0;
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

std::string tooManyPairs(const char* table, const std::size_t limit) {
    return std::string{"the font's "} + table + " has more than " + std::to_string(limit) +
        " kerning pairs between the built glyphs";
}

/* A glyph with the value a coverage or class table gives it */
using GlyphValue = std::pair<std::uint16_t, std::uint16_t>;

/* A range of glyphs of a coverage or class table, in table order */
struct GlyphRange {
    std::uint16_t start, end;
    std::uint16_t value;    /* coverage index of `start`, or the class */
};

/* One read of a GPOS table: the work done so far against the limits, and the error that ended it */
class GposReader {
public:
    GposReader(const std::span<const unsigned char> data, const std::vector<bool>& wanted, const KerningLimits& limits):
        _table{data}, _wanted{wanted}, _limits{limits},
        _glyphLimit{std::uint32_t(std::min<std::size_t>(wanted.size(), 0x10000))} {}

    std::optional<std::vector<GlyphPairKerning>> read(std::string& error);

private:
    /* Counts `steps` of work; false once the read has taken more than the limit */
    bool spend(const std::uint64_t steps) {
        if(!_error.empty()) return false;
        _steps += steps;
        if(_steps <= _limits.steps) return true;
        _error = "the font's GPOS table takes more than " + std::to_string(_limits.steps) + " steps to read its kerning";
        return false;
    }
    bool isWanted(const std::uint16_t glyph) const { return glyph < _glyphLimit && _wanted[glyph]; }

    std::vector<GlyphValue> wantedGlyphsOfRanges(std::vector<GlyphRange>& ranges, bool valueIsStartIndex);
    std::vector<GlyphValue> coveredGlyphs(std::size_t offset);
    std::vector<GlyphValue> glyphClasses(std::size_t offset);
    bool readLookup(std::size_t lookup, std::unordered_map<std::uint32_t, std::int32_t>& decided);
    bool readPairs(std::size_t subtable, std::unordered_set<std::uint16_t>& firstDecided,
                   std::unordered_map<std::uint32_t, std::int32_t>& decided);
    bool readClassPairs(std::size_t subtable, std::unordered_set<std::uint16_t>& firstDecided,
                        std::unordered_map<std::uint32_t, std::int32_t>& decided);
    bool decide(std::unordered_map<std::uint32_t, std::int32_t>& decided, std::uint32_t pair, std::int32_t value);

    TableReader _table;
    const std::vector<bool>& _wanted;
    KerningLimits _limits;
    std::uint32_t _glyphLimit;      /* glyph ids below this can be wanted */
    std::uint64_t _steps = 0;
    std::string _error;
};

/* The wanted glyphs of ranges, ascending, each once: from the range with the lowest start that
   covers it, the first in the table among equal starts. Overlapping and repeated ranges are not
   walked again, so the work is the number of ranges plus the glyphs they span. */
std::vector<GlyphValue> GposReader::wantedGlyphsOfRanges(std::vector<GlyphRange>& ranges, const bool valueIsStartIndex) {
    std::vector<GlyphValue> glyphs;
    std::stable_sort(ranges.begin(), ranges.end(), [](const GlyphRange& a, const GlyphRange& b) { return a.start < b.start; });
    std::uint32_t next = 0;     /* glyphs below were taken by an earlier range */
    for(const GlyphRange& range: ranges) {
        const std::uint32_t from = std::max<std::uint32_t>(range.start, next);
        const std::uint32_t to = std::min<std::uint32_t>(range.end + 1u, _glyphLimit);
        next = std::max<std::uint32_t>(next, range.end + 1u);
        if(from >= to) continue;
        if(!spend(to - from)) return {};
        for(std::uint32_t glyph = from; glyph != to; ++glyph)
            if(_wanted[glyph])
                glyphs.emplace_back(std::uint16_t(glyph),
                    valueIsStartIndex ? std::uint16_t(range.value + (glyph - range.start)) : range.value);
    }
    return glyphs;
}

/* Wanted glyphs of a coverage table with their coverage indices */
std::vector<GlyphValue> GposReader::coveredGlyphs(const std::size_t offset) {
    const std::uint16_t format = _table.u16(offset);
    const std::uint16_t count = _table.u16(offset + 2);
    std::vector<GlyphRange> ranges;
    if(format == 1) {
        for(std::uint16_t i = 0; i != count && _table.inside(offset + 4 + 2*std::size_t(i), 2); ++i) {
            const std::uint16_t glyph = _table.u16(offset + 4 + 2*std::size_t(i));
            ranges.push_back({glyph, glyph, i});
        }
    } else if(format == 2) {
        for(std::uint16_t i = 0; i != count && _table.inside(offset + 4 + 6*std::size_t(i), 6); ++i) {
            const std::size_t record = offset + 4 + 6*std::size_t(i);
            ranges.push_back({_table.u16(record), _table.u16(record + 2), _table.u16(record + 4)});
        }
    }
    if(!spend(ranges.size() + 1)) return {};
    return wantedGlyphsOfRanges(ranges, true);
}

/* Wanted glyphs of a class definition table whose class is not 0, ascending */
std::vector<GlyphValue> GposReader::glyphClasses(const std::size_t offset) {
    const std::uint16_t format = _table.u16(offset);
    std::vector<GlyphRange> ranges;
    if(format == 1) {
        const std::uint16_t start = _table.u16(offset + 2), count = _table.u16(offset + 4);
        for(std::uint32_t i = 0; i != count && start + i <= 0xFFFF && _table.inside(offset + 6 + 2*std::size_t(i), 2); ++i)
            ranges.push_back({std::uint16_t(start + i), std::uint16_t(start + i), _table.u16(offset + 6 + 2*std::size_t(i))});
    } else if(format == 2) {
        const std::uint16_t count = _table.u16(offset + 2);
        for(std::uint16_t i = 0; i != count && _table.inside(offset + 4 + 6*std::size_t(i), 6); ++i) {
            const std::size_t record = offset + 4 + 6*std::size_t(i);
            ranges.push_back({_table.u16(record), _table.u16(record + 2), _table.u16(record + 4)});
        }
    }
    if(!spend(ranges.size() + 1)) return {};
    std::vector<GlyphValue> classes = wantedGlyphsOfRanges(ranges, false);
    std::erase_if(classes, [](const GlyphValue& entry) { return entry.second == 0; });
    return classes;
}

bool GposReader::decide(std::unordered_map<std::uint32_t, std::int32_t>& decided, const std::uint32_t pair, const std::int32_t value) {
    if(!spend(1)) return false;
    decided.emplace(pair, value);
    if(decided.size() <= _limits.pairs) return true;
    _error = tooManyPairs("GPOS table", _limits.pairs);
    return false;
}

/* A format 1 subtable: a list of second glyphs and values per covered first glyph */
bool GposReader::readPairs(const std::size_t subtable, std::unordered_set<std::uint16_t>& firstDecided,
                           std::unordered_map<std::uint32_t, std::int32_t>& decided) {
    const std::size_t coverage = subtable + _table.u16(subtable + 2);
    const std::uint16_t valueFormat1 = _table.u16(subtable + 4), valueFormat2 = _table.u16(subtable + 6);
    const std::size_t recordSize = 2 + valueRecordSize(valueFormat1) + valueRecordSize(valueFormat2);
    const std::uint16_t pairSetCount = _table.u16(subtable + 8);
    for(const auto& [first, index]: coveredGlyphs(coverage)) {
        if(firstDecided.count(first) || index >= pairSetCount) continue;
        const std::size_t pairSet = subtable + _table.u16(subtable + 10 + 2*std::size_t(index));
        const std::uint16_t pairCount = _table.u16(pairSet);
        for(std::uint16_t p = 0; p != pairCount; ++p) {
            const std::size_t record = pairSet + 2 + p*recordSize;
            if(!_table.inside(record, 2)) break;
            if(!spend(1)) return false;
            const std::uint16_t second = _table.u16(record);
            if(isWanted(second) && !decide(decided, key(first, second), xAdvance(_table, record + 2, valueFormat1)))
                return false;
        }
    }
    return _error.empty();
}

/* A format 2 subtable: a value per pair of glyph classes. The values are read once per class pair
   and only non-zero ones are expanded, into the wanted glyphs of the second class. */
bool GposReader::readClassPairs(const std::size_t subtable, std::unordered_set<std::uint16_t>& firstDecided,
                                std::unordered_map<std::uint32_t, std::int32_t>& decided) {
    const std::size_t coverage = subtable + _table.u16(subtable + 2);
    const std::uint16_t valueFormat1 = _table.u16(subtable + 4), valueFormat2 = _table.u16(subtable + 6);
    const std::size_t valuesSize = valueRecordSize(valueFormat1) + valueRecordSize(valueFormat2);
    const std::uint16_t class1Count = _table.u16(subtable + 12), class2Count = _table.u16(subtable + 14);
    const std::size_t records = subtable + 16;

    const std::vector<GlyphValue> covered = coveredGlyphs(coverage);
    if(covered.empty()) return _error.empty();
    const std::vector<GlyphValue> classes1 = glyphClasses(subtable + _table.u16(subtable + 8));
    std::vector<GlyphValue> classes2 = glyphClasses(subtable + _table.u16(subtable + 10));
    if(!_error.empty()) return false;

    /* Second glyphs grouped by class (classes2 by class, then glyph); class 0 holds every wanted
       glyph the table does not list and is made only when a value needs it */
    std::sort(classes2.begin(), classes2.end(), [](const GlyphValue& a, const GlyphValue& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    std::vector<std::uint16_t> usedClasses2{0};
    for(const GlyphValue& entry: classes2)
        if(entry.second != usedClasses2.back()) usedClasses2.push_back(entry.second);
    std::vector<std::uint16_t> class0Glyphs;
    bool class0Made = false;
    const auto class0 = [&]() -> const std::vector<std::uint16_t>& {
        if(!class0Made && spend(_glyphLimit)) {
            std::vector<bool> listed(_glyphLimit, false);
            for(const GlyphValue& entry: classes2) listed[entry.first] = true;
            for(std::uint32_t glyph = 0; glyph != _glyphLimit; ++glyph)
                if(_wanted[glyph] && !listed[glyph]) class0Glyphs.push_back(std::uint16_t(glyph));
            class0Made = true;
        }
        return class0Glyphs;
    };

    /* The non-zero values of each first class, read once */
    std::unordered_map<std::uint16_t, std::vector<std::pair<std::uint16_t, std::int32_t>>> rows;
    for(const auto& [first, coverageIndex]: covered) {
        static_cast<void>(coverageIndex);
        /* A covered first glyph is decided by this subtable for every second glyph */
        if(!firstDecided.insert(first).second) continue;
        const auto found = std::lower_bound(classes1.begin(), classes1.end(), first,
            [](const GlyphValue& entry, const std::uint16_t glyph) { return entry.first < glyph; });
        const std::uint16_t class1 = found != classes1.end() && found->first == first ? found->second : 0;
        if(class1 >= class1Count) continue;

        auto row = rows.find(class1);
        if(row == rows.end()) {
            std::vector<std::pair<std::uint16_t, std::int32_t>> values;
            if(!spend(usedClasses2.size())) return false;
            for(const std::uint16_t class2: usedClasses2) {
                if(class2 >= class2Count) break;
                const std::size_t record = records + (std::size_t(class1)*class2Count + class2)*valuesSize;
                if(record >= _table.size()) break;
                if(const std::int32_t value = xAdvance(_table, record, valueFormat1)) values.emplace_back(class2, value);
            }
            row = rows.emplace(class1, std::move(values)).first;
        }

        for(const auto& [class2, value]: row->second) {
            if(class2 == 0) {
                for(const std::uint16_t second: class0()) if(!decide(decided, key(first, second), value)) return false;
                if(!_error.empty()) return false;
                continue;
            }
            const auto begin = std::lower_bound(classes2.begin(), classes2.end(), class2,
                [](const GlyphValue& entry, const std::uint16_t value) { return entry.second < value; });
            for(auto entry = begin; entry != classes2.end() && entry->second == class2; ++entry)
                if(!decide(decided, key(first, entry->first), value)) return false;
        }
    }
    return _error.empty();
}

/* The pairs one lookup decides, zeros included: the first subtable that applies to a pair wins */
bool GposReader::readLookup(const std::size_t lookup, std::unordered_map<std::uint32_t, std::int32_t>& decided) {
    const std::uint16_t lookupType = _table.u16(lookup);
    const std::uint16_t subtableCount = _table.u16(lookup + 4);
    /* First glyphs a class-based subtable decided for every second glyph */
    std::unordered_set<std::uint16_t> firstDecided;
    /* A subtable named again in the same lookup cannot decide anything new */
    std::unordered_set<std::size_t> visited;
    for(std::uint16_t s = 0; s != subtableCount && _table.inside(lookup + 6 + 2*std::size_t(s), 2); ++s) {
        if(!spend(1)) return false;
        std::size_t subtable = lookup + _table.u16(lookup + 6 + 2*std::size_t(s));
        std::uint16_t type = lookupType;
        if(type == 9) {
            if(_table.u16(subtable) != 1) continue;
            type = _table.u16(subtable + 2);
            subtable += _table.u32(subtable + 4);
        }
        if(type != 2 || !visited.insert(subtable).second) continue;

        const std::uint16_t format = _table.u16(subtable);
        if(format == 1 && !readPairs(subtable, firstDecided, decided)) return false;
        if(format == 2 && !readClassPairs(subtable, firstDecided, decided)) return false;
    }
    return _error.empty();
}

std::optional<std::vector<GlyphPairKerning>> GposReader::read(std::string& error) {
    if(_table.size() < 10 || _table.u16(0) != 1) return {};
    const std::size_t featureList = _table.u16(6);
    const std::size_t lookupList = _table.u16(8);

    /* The lookups of every "kern" feature; a feature table named again adds nothing */
    std::vector<bool> named(0x10000, false);
    std::unordered_set<std::size_t> features;
    bool hasKernFeature = false;
    const std::uint16_t featureCount = _table.u16(featureList);
    for(std::uint16_t i = 0; i != featureCount && _table.inside(featureList + 2 + 6*std::size_t(i), 6); ++i) {
        if(!spend(1)) break;
        const std::size_t record = featureList + 2 + 6*std::size_t(i);
        if(_table.u32(record) != KernTag) continue;
        hasKernFeature = true;
        const std::size_t feature = featureList + _table.u16(record + 4);
        if(!features.insert(feature).second) continue;
        const std::uint16_t lookupCount = _table.u16(feature + 2);
        for(std::uint16_t j = 0; j != lookupCount && _table.inside(feature + 4 + 2*std::size_t(j), 2) && spend(1); ++j)
            named[_table.u16(feature + 4 + 2*std::size_t(j))] = true;
    }

    /* Each lookup once, in index order, even when the lookup list names its table more than once */
    std::unordered_map<std::uint32_t, std::int32_t> total;
    std::unordered_set<std::size_t> lookups;
    const std::uint16_t lookupCount = _table.u16(lookupList);
    for(std::uint32_t index = 0; index != lookupCount && _error.empty(); ++index) {
        if(!named[index]) continue;
        const std::size_t lookup = lookupList + _table.u16(lookupList + 2 + 2*std::size_t(index));
        if(!spend(1) || !lookups.insert(lookup).second) continue;
        std::unordered_map<std::uint32_t, std::int32_t> decided;
        if(!readLookup(lookup, decided)) break;
        for(const auto& [pair, value]: decided) {
            if(!value) continue;
            total[pair] += value;
            if(total.size() > _limits.pairs) {
                _error = tooManyPairs("GPOS table", _limits.pairs);
                break;
            }
        }
    }

    if(!_error.empty()) {
        error = _error;
        return {};
    }
    if(!hasKernFeature) return {};
    return sortedNonZero(total);
}

}

std::optional<std::vector<GlyphPairKerning>> kerningFromGposTable(const std::span<const unsigned char> data,
    const std::vector<bool>& wanted, std::string* const error, const KerningLimits& limits)
{
    std::string message;
    std::optional<std::vector<GlyphPairKerning>> pairs = GposReader{data, wanted, limits}.read(message);
    if(error) *error = std::move(message);
    return pairs;
}

std::vector<GlyphPairKerning> kerningFromKernTable(const std::span<const unsigned char> data,
    const std::vector<bool>& wanted, std::string* const error, const KerningLimits& limits)
{
    if(error) error->clear();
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
                if(pairs.size() > limits.pairs) {
                    if(error) *error = tooManyPairs("'kern' table", limits.pairs);
                    return {};
                }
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
