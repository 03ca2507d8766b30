/*
 * Turns an opened font into one block of bytes: a header, tables of glyphs, characters, kerning
 * and key values, then a curve texture and a band texture. build() first gives the font glyphs it
 * needs dense indices of its own, and kerning, outlines and records all use those indices.
 * Contours are rounded to half precision before they are written, and the texel positions the
 * curve writer reports then go into the band lists. The FreeType face is shared state: loading a
 * glyph overwrites its single glyph slot, so results are copied out before the next load.
 */
#include "TextKit/FontBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include "Base/Debug.h"
#include "Base/Packing.h"
#include "TextKit/Font.h"
#include "TextKit/FontDescription.h"
#include "TextKit/FontKerning.h"
#include "TextKit/GlyphOutline.h"
#include "TextKit/Utf8.h"

namespace LumaraEngine::TextKit {

std::vector<CharacterRange> characterRangesFromUtf8(const std::string_view characters) {
    std::vector<CharacterRange> ranges;
    std::size_t position = 0;
    while(position < characters.size()) {
        // The loop relies on decodeUtf8 moving `position` past the sequence it read; a negative
        // result ends it and keeps the ranges found so far.
        const long codePoint = decodeUtf8(characters, position);
        if(codePoint < 0) break;
        // "abca" gives a-c and then a second range a-a, because a is not c + 1. Ranges may
        // therefore overlap or be out of order, which is enough for the membership test in
        // inRanges.
        if(!ranges.empty() && ranges.back().last + 1 == char32_t(codePoint))
            ranges.back().last = char32_t(codePoint);
        else
            ranges.push_back({char32_t(codePoint), char32_t(codePoint)});
    }
    return ranges;
}

// The ranges are copied, so the spans may refer to temporaries, while the description is kept by
// reference.
FontBuilder::FontBuilder(const FontDescription& description, const FontBuildOptions& options,
                         const std::span<const CharacterRange> includeRanges, const std::span<const CharacterRange> excludeRanges):
    _description{description}, _options{options},
    _includeRanges{includeRanges.begin(), includeRanges.end()},
    _excludeRanges{excludeRanges.begin(), excludeRanges.end()} {}

namespace {

constexpr CharacterRange AlwaysBuilt[]{{0x20, 0x7E}, {0xA0, 0xFF}};
// The gaps leave out surrogates and the private use area (U+D800 to U+F8FF) and the noncharacters
// U+FFFE and U+FFFF. An include range can still name private use characters, since this list is
// not consulted once there are include ranges.
constexpr CharacterRange BuiltWithoutIncludeRanges[]{{0x100, 0xD7FF}, {0xF900, 0xFFFD}, {0x10000, 0x10FFFF}};

/* Most bands per direction of one glyph, and the most band texels one glyph may use (its band
   headers address its curve lists with 16-bit offsets) */
constexpr std::uint32_t MaxBands = 16;
constexpr std::uint32_t MaxGlyphBandTexels = 0xFFFF;
/* Cubic curves are split until the quadratics are this close, in em units */
constexpr float CubicTolerance = 1.0f/4096.0f;

// Both ends count as inside. An empty span matches nothing, so a builder without exclude ranges
// excludes nothing.
bool inRanges(const char32_t character, const std::span<const CharacterRange> ranges) {
    for(const CharacterRange& range: ranges)
        if(character >= range.first && character <= range.last) return true;
    return false;
}

// A value that went through this once packs to the same half again, so the curve writer loses
// nothing more. Between 0.5 and 1 neighbouring halves are 1/2048 apart.
float quantize(const float value) {
    return Math::unpackHalf(Math::packHalf(value));
}

/* ---- Outlines ---- */

CurvePoint toPoint(const FT_Vector* const vector, const float scale) {
    // The scale is one over the units per em: in a font with 2048 units, a coordinate of 1024
    // becomes 0.5.
    return {float(vector->x)*scale, float(vector->y)*scale};
}

// Reaches the four callbacks through FreeType's untyped user pointer, so its type must match the
// cast in each of them.
struct DecomposeState {
    ContourCollector collector;
    float scale;
};

// Returning 0 lets FT_Outline_Decompose go on; any other value would stop it and come back as its
// error. The same holds for the three callbacks below.
int moveToCallback(const FT_Vector* to, void* user) {
    auto& state = *static_cast<DecomposeState*>(user);
    state.collector.moveTo(toPoint(to, state.scale));
    return 0;
}

int lineToCallback(const FT_Vector* to, void* user) {
    auto& state = *static_cast<DecomposeState*>(user);
    state.collector.lineTo(toPoint(to, state.scale));
    return 0;
}

int conicToCallback(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto& state = *static_cast<DecomposeState*>(user);
    state.collector.conicTo(toPoint(control, state.scale), toPoint(to, state.scale));
    return 0;
}

int cubicToCallback(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    auto& state = *static_cast<DecomposeState*>(user);
    state.collector.cubicTo(toPoint(control1, state.scale), toPoint(control2, state.scale), toPoint(to, state.scale));
    return 0;
}

/* The outline's contours in em units, with every point rounded to what the curve texture holds,
   so that bands and bounds are computed from exactly the values the shaders read */
std::vector<Contour> outlineContours(const FT_Outline& outline, const float scale) {
    // Zero initialization also clears `shift` and `delta`, so FreeType hands over the coordinates
    // unchanged.
    FT_Outline_Funcs functions{};
    functions.move_to = moveToCallback;
    functions.line_to = lineToCallback;
    functions.conic_to = conicToCallback;
    functions.cubic_to = cubicToCallback;
    DecomposeState state{ContourCollector{CubicTolerance}, scale};
    // The cast is needed because FreeType takes a non-const pointer, though it only reads the
    // outline. A failure gives no contours, which callers treat like a glyph that draws nothing.
    if(FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &functions, &state)) return {};

    std::vector<Contour> contours = state.collector.finish();
    for(Contour& contour: contours) {
        Contour quantized;
        for(const QuadraticCurve& curve: contour) {
            const QuadraticCurve q{{quantize(curve.p1.x), quantize(curve.p1.y)},
                                   {quantize(curve.p2.x), quantize(curve.p2.y)},
                                   {quantize(curve.p3.x), quantize(curve.p3.y)}};
            // A curve that rounding has shrunk to a point starts and ends in the same place, so
            // dropping it leaves its neighbours still joined.
            if(q.p1 == q.p2 && q.p2 == q.p3) continue;
            quantized.push_back(q);
        }
        contour = std::move(quantized);
    }
    // Removing emptied contours lets callers use `contours.empty()` as the test for a glyph
    // without anything to draw.
    std::erase_if(contours, [](const Contour& contour) { return contour.empty(); });
    return contours;
}

/* ---- Curve texture ---- */

struct CurveLocation { std::uint16_t x, y; };

// Packs the contours of all glyphs one after another behind a single cursor. A curve at column x
// keeps p1 and p2 in texel x and p3 in the first half of texel x + 1, where the next curve writes
// the same point as its p1. Three joined curves from column 0 thus fill texels 0 to 3, and the
// next contour starts at 4.
class CurveTextureWriter {
public:
    /* Writes a contour, consecutive curves sharing the texel of their common point; returns false
       when the texture would grow beyond 16-bit row numbers */
    bool addContour(const Contour& contour, std::vector<CurveLocation>& locations) {
        bool run = false;
        for(const QuadraticCurve& curve: contour) {
            if(!run || _x + 1 >= std::uint32_t(CurveTextureWidth)) {
                // A curve needs two texels in one row. At the last column it moves to the next row
                // and writes its p1 there again, while the previous curve's p3 stays in the last
                // texel of the old row.
                if(_x + 1 >= std::uint32_t(CurveTextureWidth)) {
                    _x = 0;
                    ++_y;
                }
                run = true;
            }
            // Tested before the row is narrowed to 16 bits, so row 65535 is the last one used.
            // Curves written before a failure stay in the texture; build() then gives up as a
            // whole.
            if(_y > 0xFFFF) return false;
            ensureRow(_y);
            setTexel(_x, _y, curve.p1, curve.p2);
            setTexelXY(_x + 1, _y, curve.p3);
            // Appends instead of replacing, so that after all contours of a glyph the index of a
            // location equals the index of its curve.
            locations.push_back({std::uint16_t(_x), std::uint16_t(_y)});
            ++_x;
        }
        /* Step past the texel holding the contour's last point */
        ++_x;
        // The cursor may now equal the texture width; the check at the next curve wraps it to a
        // new row.
        return true;
    }

    // Storage grows by whole rows, so the division is exact. It is 0 while no curve has been
    // written.
    std::int32_t height() const { return std::int32_t(_texels.size()/(4*std::size_t(CurveTextureWidth))); }
    const std::vector<std::uint16_t>& texels() const { return _texels; }

private:
    void ensureRow(const std::uint32_t y) {
        const std::size_t needed = (std::size_t(y) + 1)*4*std::size_t(CurveTextureWidth);
        if(_texels.size() < needed) _texels.resize(needed, 0);
    }
    // Leaves the second half of the texel alone: it stays zero at the end of a contour, or
    // receives p2 when a following curve takes the texel over.
    void setTexelXY(const std::uint32_t x, const std::uint32_t y, const CurvePoint a) {
        std::uint16_t* texel = _texels.data() + (std::size_t(y)*CurveTextureWidth + x)*4;
        texel[0] = Math::packHalf(a.x);
        texel[1] = Math::packHalf(a.y);
    }
    void setTexel(const std::uint32_t x, const std::uint32_t y, const CurvePoint a, const CurvePoint b) {
        setTexelXY(x, y, a);
        std::uint16_t* texel = _texels.data() + (std::size_t(y)*CurveTextureWidth + x)*4;
        texel[2] = Math::packHalf(b.x);
        texel[3] = Math::packHalf(b.y);
    }

    std::vector<std::uint16_t> _texels; /* four halves per texel */
    std::uint32_t _x = 0, _y = 0;
};

/* ---- Bands ---- */

struct PlacedCurve {
    QuadraticCurve curve;
    CurveLocation location;
};

// A quadratic curve stays within the range of its three control points, so these bounds may put a
// curve into a band it misses but cannot leave out one that crosses it.
float minimumOf(const float a, const float b, const float c) { return std::min(a, std::min(b, c)); }
float maximumOf(const float a, const float b, const float c) { return std::max(a, std::max(b, c)); }

/* The curves a ray along the band direction can cross, sorted so that the curve reaching farthest
   along the ray comes first (the shader stops once curves lie behind the pixel). `across` picks the
   coordinate across the bands (y for horizontal bands), `along` the one along them */
std::vector<std::vector<std::uint32_t>> bandLists(const std::vector<PlacedCurve>& curves, const std::uint32_t bandCount,
                                                 const float minimum, const float extent,
                                                 float CurvePoint::*across, float CurvePoint::*along) {
    std::vector<std::vector<std::uint32_t>> lists(bandCount);
    const float bandSize = extent/float(bandCount);
    // Widens every band a little on both sides, so a curve on a border is listed in both bands and
    // a position that rounding puts in the neighbouring band still finds it. With a minimum of 0
    // and bands of 0.16 the margin is about 0.0025, and band 1 takes curves from about 0.1575 to
    // 0.3225.
    const float margin = bandSize/64.0f + 1.0e-6f;
    for(std::uint32_t band = 0; band != bandCount; ++band) {
        const float low = minimum + bandSize*float(band) - margin;
        const float high = minimum + bandSize*float(band + 1) + margin;
        for(std::uint32_t i = 0; i != curves.size(); ++i) {
            const QuadraticCurve& c = curves[i].curve;
            /* A curve parallel to the rays is never crossed */
            if(c.p1.*across == c.p2.*across && c.p2.*across == c.p3.*across) continue;
            if(maximumOf(c.p1.*across, c.p2.*across, c.p3.*across) < low ||
               minimumOf(c.p1.*across, c.p2.*across, c.p3.*across) > high) continue;
            lists[band].push_back(i);
        }
        // Curves that reach equally far keep their index order, which makes the lists
        // reproducible.
        std::stable_sort(lists[band].begin(), lists[band].end(), [&](std::uint32_t a, std::uint32_t b) {
            const QuadraticCurve& ca = curves[a].curve;
            const QuadraticCurve& cb = curves[b].curve;
            return maximumOf(ca.p1.*along, ca.p2.*along, ca.p3.*along) > maximumOf(cb.p1.*along, cb.p2.*along, cb.p3.*along);
        });
    }
    return lists;
}

struct GlyphBands {
    std::vector<std::uint16_t> texels; /* two values per texel: headers, then curve lists */
    std::uint32_t horizontalCount = 0, verticalCount = 0;
    // Map a position to a band number as position*scale + offset. Index 0 takes x and picks a
    // vertical band, index 1 takes y and picks a horizontal one.
    float scale[2]{}, offset[2]{};
};

/* The band block of a glyph: horizontal band headers, vertical band headers, then the distinct
   curve lists. A header holds the curve count and the list's offset from the block start */
std::optional<GlyphBands> buildBands(const std::vector<PlacedCurve>& curves, const float bounds[4]) {
    // Keeps the divisions below away from zero for an outline that lies entirely on one vertical
    // or horizontal line.
    const float width = std::max(bounds[2] - bounds[0], 1.0e-6f);
    const float height = std::max(bounds[3] - bounds[1], 1.0e-6f);
    // About one band for two curves: 7 curves get 4 bands, and 40 would get 20 but are held to 16.
    std::uint32_t bandCount = std::clamp<std::uint32_t>(std::uint32_t((curves.size() + 1)/2), 1, MaxBands);
    // Each round builds the whole block anew with half the bands, for example 5, 2, 1. Fewer bands
    // repeat fewer curves across lists, so the block tends to shrink.
    for(;;) {
        const auto horizontal = bandLists(curves, bandCount, bounds[1], height, &CurvePoint::y, &CurvePoint::x);
        const auto vertical = bandLists(curves, bandCount, bounds[0], width, &CurvePoint::x, &CurvePoint::y);

        GlyphBands bands;
        bands.horizontalCount = bands.verticalCount = bandCount;
        bands.scale[0] = float(bandCount)/width;
        bands.scale[1] = float(bandCount)/height;
        // With x from 0.1 to 0.6 and 5 bands the scale is 10 and the offset -1, so x = 0.35 gives
        // 2.5, which is band 2. The right edge gives 5, one past the last band.
        bands.offset[0] = -bounds[0]*bands.scale[0];
        bands.offset[1] = -bounds[1]*bands.scale[1];
        // Room for one two-value header per band in both directions, so the first list starts at
        // texel 2*bandCount: 8 for 4 bands.
        bands.texels.resize(std::size_t(bandCount)*2*2, 0);

        // Keyed by the full list, so bands with the same curves in the same order share one copy,
        // even between the two directions. All empty bands share one offset with a count of 0.
        std::map<std::vector<std::uint32_t>, std::uint32_t> listOffsets;
        std::uint32_t header = 0;
        bool fits = true;
        for(const auto* lists: {&horizontal, &vertical}) {
            for(const std::vector<std::uint32_t>& list: *lists) {
                auto found = listOffsets.find(list);
                if(found == listOffsets.end()) {
                    const std::uint32_t offset = std::uint32_t(bands.texels.size()/2);
                    found = listOffsets.emplace(list, offset).first;
                    for(const std::uint32_t curve: list) {
                        bands.texels.push_back(curves[curve].location.x);
                        bands.texels.push_back(curves[curve].location.y);
                    }
                }
                // The casts below may cut off values when this trips, but a block that does not
                // fit is never returned.
                if(found->second > MaxGlyphBandTexels || list.size() > 0xFFFF) fits = false;
                // Headers are written by index because appending the lists can move the vector's
                // storage.
                bands.texels[header*2 + 0] = std::uint16_t(list.size());
                bands.texels[header*2 + 1] = std::uint16_t(found->second);
                ++header;
            }
        }
        // Up to 65536 texels are accepted, since the last of them then has offset 65535, which
        // still fits 16 bits.
        if(fits && bands.texels.size()/2 <= MaxGlyphBandTexels + 1) return bands;
        if(bandCount == 1) return {};
        bandCount /= 2;
    }
}

/* ---- Kerning ---- */

std::vector<unsigned char> fontTable(const FT_Face face, const FT_ULong tag) {
    // A length of 0 with no buffer makes FreeType report the table's size; the second call reads
    // the bytes. A missing table and a failed read both give an empty vector.
    FT_ULong length = 0;
    if(FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) || !length) return {};
    std::vector<unsigned char> table(length);
    if(FT_Load_Sfnt_Table(face, tag, 0, table.data(), &length)) return {};
    return table;
}

/* ---- Blob writing ---- */

template<class T> void appendRecord(std::vector<std::byte>& out, const T& value) {
    // Copies the object's memory as it is, in the machine's byte order and with any padding, so T
    // has to be trivially copyable.
    const auto* bytes = reinterpret_cast<const std::byte*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void alignTo64(std::vector<std::byte>& out) {
    // Rounds the size up to a multiple of 64 and fills with zeros: 100 becomes 128, and 128 stays
    // 128.
    out.resize((out.size() + 63) & ~std::size_t(63), std::byte{0});
}

struct BuiltGlyph {
    float advance = 0.0f;
    std::vector<Contour> contours;
    // Index of the grown copy in the same glyph list; 0 means there is none, as index 0 is the
    // empty glyph.
    std::uint32_t effectGlyph = 0;
};

// Measures how far a character's outline rises above the baseline, in em units. Glyph index 0
// means the font lacks the character. Loading replaces the face's current glyph, so build() calls
// this only after it has collected the outlines.
std::optional<float> glyphTop(const FT_Face face, const char32_t character) {
    const FT_UInt index = FT_Get_Char_Index(face, character);
    if(!index || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ||
       face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return {};
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    return float(box.yMax)/float(face->units_per_EM);
}

}

std::optional<std::vector<std::byte>> FontBuilder::build(std::string* const error) const {
    // Every failure in build() returns through here, so an empty result comes with a reason. On
    // success `error` keeps its old content.
    const auto fail = [&](const std::string& message) -> std::optional<std::vector<std::byte>> {
        if(error) *error = message;
        return {};
    };

    const FT_Face face = static_cast<FT_Face>(_description.face());
    const float scale = 1.0f/float(face->units_per_EM);

    /* Characters to build and the distinct glyphs they map to, in code point order */
    std::vector<FontCharacter> characters;
    std::vector<FT_UInt> fontGlyphs{0}; /* our glyph index → the font's; 0 is the empty glyph */
    // Indexed by the font's glyph numbers. 0 doubles as "not chosen", which works because index 0
    // is reserved above.
    std::vector<std::uint32_t> glyphForFontGlyph(std::size_t(face->num_glyphs), 0);
    {
        FT_UInt fontGlyph = 0;
        // FreeType walks the character map in ascending order and sets the glyph to 0 at the end,
        // so `characters` comes out sorted without a sort.
        for(FT_ULong character = FT_Get_First_Char(face, &fontGlyph); fontGlyph;
            character = FT_Get_Next_Char(face, character, &fontGlyph)) {
            const bool wanted = inRanges(char32_t(character), AlwaysBuilt) ||
                (_includeRanges.empty() ? inRanges(char32_t(character), BuiltWithoutIncludeRanges)
                                        : inRanges(char32_t(character), _includeRanges));
            // Exclusion wins over both other lists, including the always built characters. The
            // size test guards the lookup below against a character map that names a glyph beyond
            // the font's count.
            if(!wanted || inRanges(char32_t(character), _excludeRanges) || fontGlyph >= glyphForFontGlyph.size())
                continue;
            // If space and no-break space both map to font glyph 3, the first to come creates our
            // index and the second reuses it, so the outline is stored once.
            std::uint32_t& glyph = glyphForFontGlyph[fontGlyph];
            if(!glyph) {
                glyph = std::uint32_t(fontGlyphs.size());
                fontGlyphs.push_back(fontGlyph);
            }
            characters.push_back({std::uint32_t(character), glyph});
        }
    }

    /* Kerning between built glyphs, ascending by (left, right): the GPOS "kern" feature when the
       font has one, else its 'kern' table. Read first: a font whose kerning passes the limits of
       the read is refused before any outline work */
    std::vector<FontKerningPair> kerning;
    {
        // Marks glyphs by the font's numbering, since pairs are translated to our indices only
        // after the read.
        std::vector<bool> wanted(glyphForFontGlyph.size(), false);
        for(std::size_t i = 0; i != glyphForFontGlyph.size(); ++i) wanted[i] = glyphForFontGlyph[i] != 0;
        std::string kerningError;
        std::optional<std::vector<GlyphPairKerning>> pairs = kerningFromGposTable(fontTable(face, TTAG_GPOS), wanted, &kerningError);
        if(!kerningError.empty()) return fail(kerningError);
        // Only an empty optional leads to the 'kern' table; a GPOS result without any pairs still
        // counts as an answer.
        if(!pairs) pairs = kerningFromKernTable(fontTable(face, TTAG_kern), wanted, &kerningError);
        if(!kerningError.empty()) return fail(kerningError);
        for(const GlyphPairKerning& pair: *pairs)
            kerning.push_back({glyphForFontGlyph[pair.left], glyphForFontGlyph[pair.right], float(pair.value)*scale});
        // Sorting has to follow the translation, because our indices go by first use in code point
        // order and not by the font's glyph numbers.
        std::sort(kerning.begin(), kerning.end(), [](const FontKerningPair& a, const FontKerningPair& b) {
            return a.left != b.left ? a.left < b.left : a.right < b.right;
        });
    }

    /* Outlines of the glyphs, then of their outline glyphs */
    FT_Stroker stroker = nullptr;
    // A negative, NaN or infinite width counts as no outline, the same as 0.
    const bool outline = _options.outlineWidth > 0.0f && std::isfinite(_options.outlineWidth);
    if(outline) {
        if(FT_Stroker_New(face->glyph->library, &stroker)) return fail("the outline stroker could not be created");
        const FT_Stroker_LineJoin join =
            _options.outlineJoin == StrokeJoin::Miter ? FT_STROKER_LINEJOIN_MITER_FIXED :
            _options.outlineJoin == StrokeJoin::Bevel ? FT_STROKER_LINEJOIN_BEVEL : FT_STROKER_LINEJOIN_ROUND;
        // The radius is in font units because the outlines are loaded unscaled: a width of 0.1 em
        // with 1000 units per em gives 50. The miter limit is 16.16 fixed point, so 1.0 becomes
        // 65536, and smaller limits are raised to 1.
        FT_Stroker_Set(stroker, FT_Fixed(std::lround(_options.outlineWidth*0.5f*float(face->units_per_EM))),
                       FT_STROKER_LINECAP_ROUND, join, FT_Fixed(std::lround(std::max(_options.outlineMiterLimit, 1.0f)*65536.0f)));
    }
    // Releases the stroker on every way out of build(), including the failures below.
    struct StrokerDeleter { FT_Stroker stroker; ~StrokerDeleter() { if(stroker) FT_Stroker_Done(stroker); } } strokerDeleter{stroker};

    std::vector<BuiltGlyph> glyphs(fontGlyphs.size());
    // Fixed before the loop, which appends outline glyphs to the same vector. Those have no entry
    // in `fontGlyphs` and must not be stroked again.
    const std::size_t mainGlyphCount = glyphs.size();
    for(std::size_t i = 1; i != mainGlyphCount; ++i) {
        if(FT_Load_Glyph(face, fontGlyphs[i], FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
            continue; /* a glyph FreeType cannot load draws nothing */
        // Taken before the format check and the contour test, so a space or a glyph without an
        // outline still moves the pen.
        glyphs[i].advance = float(face->glyph->metrics.horiAdvance)*scale;
        if(face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
        glyphs[i].contours = outlineContours(face->glyph->outline, scale);

        if(stroker && !glyphs[i].contours.empty()) {
            FT_Glyph strokedGlyph = nullptr;
            if(FT_Get_Glyph(face->glyph, &strokedGlyph)) continue;
            /* The border on the outer side of every contour: the glyph grown by the stroke radius */
            if(!FT_Glyph_StrokeBorder(&strokedGlyph, stroker, false, true) && strokedGlyph->format == FT_GLYPH_FORMAT_OUTLINE) {
                BuiltGlyph effect;
                effect.advance = glyphs[i].advance;
                effect.contours = outlineContours(reinterpret_cast<FT_OutlineGlyph>(strokedGlyph)->outline, scale);
                if(!effect.contours.empty()) {
                    // The index is read before the append. `glyphs[i]` is looked up each time
                    // since the append can move the vector.
                    glyphs[i].effectGlyph = std::uint32_t(glyphs.size());
                    glyphs.push_back(std::move(effect));
                }
            }
            FT_Done_Glyph(strokedGlyph);
        }
    }

    /* Curves and bands of every glyph */
    CurveTextureWriter curveTexture;
    std::vector<std::uint16_t> bandTexels;
    std::vector<FontGlyph> records(glyphs.size(), FontGlyph{});
    // Also covers the outline glyphs behind the main ones. Record 0 stays all zero as the empty
    // glyph.
    for(std::size_t i = 1; i != glyphs.size(); ++i) {
        const BuiltGlyph& glyph = glyphs[i];
        FontGlyph& record = records[i];
        record.advance = glyph.advance;
        record.effectGlyph = glyph.effectGlyph;
        if(glyph.contours.empty()) continue;

        std::vector<PlacedCurve> curves;
        std::vector<CurveLocation> locations;
        for(const Contour& contour: glyph.contours)
            if(!curveTexture.addContour(contour, locations)) return fail("the glyphs need a curve texture with more than 65536 rows");
        // Walks the contours in the order they were written, so the number of curves placed so far
        // is the index of the next location.
        for(const Contour& contour: glyph.contours)
            for(const QuadraticCurve& curve: contour)
                curves.push_back({curve, locations[curves.size()]});

        float bounds[4]{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
        // Ranges of x + y and x - y, which cut the corners off the box. For the points (0,0),
        // (1,0) and (0,1) the sum ends at 1, so the box corner (1,1) with sum 2 lies outside.
        float diagonal[4]{std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                          std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
        for(const PlacedCurve& placed: curves) for(const CurvePoint& p: {placed.curve.p1, placed.curve.p2, placed.curve.p3}) {
            bounds[0] = std::min(bounds[0], p.x);
            bounds[1] = std::min(bounds[1], p.y);
            bounds[2] = std::max(bounds[2], p.x);
            bounds[3] = std::max(bounds[3], p.y);
            diagonal[0] = std::min(diagonal[0], p.x + p.y);
            diagonal[1] = std::max(diagonal[1], p.x + p.y);
            diagonal[2] = std::min(diagonal[2], p.x - p.y);
            diagonal[3] = std::max(diagonal[3], p.x - p.y);
        }

        const std::optional<GlyphBands> bands = buildBands(curves, bounds);
        // The record keeps its advance and outline glyph, with zero bounds and no curves, so text
        // keeps its spacing. Curves already written remain in the curve texture.
        if(!bands) {
            Warning{} << "TextKit::FontBuilder::build(): glyph" << i << "has too many curves and is left out";
            continue;
        }
        const std::size_t start = bandTexels.size()/2;
        if(start/BandTextureWidth > 0xFFFF) return fail("the glyphs need a band texture with more than 65536 rows");
        bandTexels.insert(bandTexels.end(), bands->texels.begin(), bands->texels.end());

        std::memcpy(record.bounds, bounds, sizeof(bounds));
        std::memcpy(record.diagonalBounds, diagonal, sizeof(diagonal));
        // Blocks follow one another without regard to rows: a start of 5000 in a texture 2048 wide
        // is column 904 of row 2, and a block may run on into the next row.
        record.bandLocation[0] = std::uint16_t(start % BandTextureWidth);
        record.bandLocation[1] = std::uint16_t(start/BandTextureWidth);
        // Last valid band numbers. As with the scale, index 0 belongs to x and so to the vertical
        // bands.
        record.bandMax[0] = std::uint16_t(bands->verticalCount - 1);
        record.bandMax[1] = std::uint16_t(bands->horizontalCount - 1);
        record.bandScale[0] = bands->scale[0];
        record.bandScale[1] = bands->scale[1];
        record.bandOffset[0] = bands->offset[0];
        record.bandOffset[1] = bands->offset[1];
        record.curveCount = std::uint32_t(curves.size());
    }
    // At least one texel, so a font without any outlines still gets a texture one row high.
    const std::size_t bandTexelCount = std::max<std::size_t>(bandTexels.size()/2, 1);
    const std::int32_t bandHeight = std::int32_t((bandTexelCount + BandTextureWidth - 1)/BandTextureWidth);
    // The check in the loop covers only where a block starts; the last block can still end beyond
    // the limit.
    if(bandHeight > 0xFFFF + 1) return fail("the glyphs need a band texture with more than 65536 rows");
    bandTexels.resize(std::size_t(bandHeight)*BandTextureWidth*2, 0);
    const std::int32_t curveHeight = std::max(curveTexture.height(), 1);
    std::vector<std::uint16_t> curveTexels = curveTexture.texels();
    curveTexels.resize(std::size_t(curveHeight)*CurveTextureWidth*4, 0);

    /* Key data */
    std::vector<FontKeyData> keyData;
    {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        std::optional<float> capHeight, xHeight;
        // FreeType marks a missing OS/2 table with version 0xFFFF, and the two heights exist only
        // from version 2 on.
        if(os2 && os2->version != 0xFFFF && os2->version >= 2) {
            if(os2->sCapHeight > 0) capHeight = float(os2->sCapHeight)*scale;
            if(os2->sxHeight > 0) xHeight = float(os2->sxHeight)*scale;
        }
        // Reads the face directly, so it works even when H is not among the built characters. If
        // this fails too, the key is left out.
        if(!capHeight) capHeight = glyphTop(face, U'H');
        if(!xHeight) xHeight = glyphTop(face, U'x');
        if(capHeight) keyData.push_back({KeyCapHeight, *capHeight});
        if(xHeight) keyData.push_back({KeyXHeight, *xHeight});
        keyData.push_back({KeyAscent, float(face->ascender)*scale});
        keyData.push_back({KeyDescent, float(face->descender)*scale});
        // The descender is normally negative, so a height of 1200, ascender 800 and descender -200
        // leave a gap of 200 units.
        keyData.push_back({KeyLineGap, float(face->height - face->ascender + face->descender)*scale});
    }

    /* The blob: header, table directory, tables, then the two textures at 64-byte boundaries */
    const std::size_t tablesSize = sizeof(FontInfo) + records.size()*sizeof(FontGlyph) +
        characters.size()*sizeof(FontCharacter) + kerning.size()*sizeof(FontKerningPair) +
        keyData.size()*sizeof(FontKeyData);
    // The two alignments add at most 63 bytes each, so 128 makes this an upper bound. The limit
    // below then keeps the 32-bit offsets and sizes from overflowing.
    const std::size_t totalEstimate = sizeof(FontFileHeader) + tablesSize + 128 +
        curveTexels.size()*2 + bandTexels.size()*2;
    if(totalEstimate > std::size_t(std::numeric_limits<std::int32_t>::max())) return fail("the font data would exceed 2 GB");

    FontInfo info{};
    info.glyphCount = std::uint32_t(records.size());
    info.characterCount = std::uint32_t(characters.size());
    info.kerningPairCount = std::uint32_t(kerning.size());
    info.keyDataCount = std::uint32_t(keyData.size());
    // Offsets count from the start of the blob, header included. They hold only while the tables
    // are appended in this same order and without padding between them.
    info.glyphTableOffset = std::uint32_t(sizeof(FontFileHeader) + sizeof(FontInfo));
    info.characterTableOffset = std::uint32_t(info.glyphTableOffset + records.size()*sizeof(FontGlyph));
    info.kerningTableOffset = std::uint32_t(info.characterTableOffset + characters.size()*sizeof(FontCharacter));
    info.keyDataTableOffset = std::uint32_t(info.kerningTableOffset + kerning.size()*sizeof(FontKerningPair));
    info.outlineWidth = outline ? _options.outlineWidth : 0.0f;

    // Reserves zeroed space for the header, which is filled in last because it needs the final
    // offsets and sizes.
    std::vector<std::byte> blob(sizeof(FontFileHeader), std::byte{0});
    blob.reserve(totalEstimate);
    appendRecord(blob, info);
    for(const FontGlyph& record: records) appendRecord(blob, record);
    for(const FontCharacter& character: characters) appendRecord(blob, character);
    for(const FontKerningPair& pair: kerning) appendRecord(blob, pair);
    for(const FontKeyData& entry: keyData) appendRecord(blob, entry);
    // Measured before the alignment, so the padding is not counted as font data.
    const std::size_t fontDataSize = blob.size() - sizeof(FontFileHeader);
    alignTo64(blob);
    const std::size_t curveOffset = blob.size();
    blob.resize(curveOffset + curveTexels.size()*2);
    std::memcpy(blob.data() + curveOffset, curveTexels.data(), curveTexels.size()*2);
    alignTo64(blob);
    const std::size_t bandOffset = blob.size();
    blob.resize(bandOffset + bandTexels.size()*2);
    std::memcpy(blob.data() + bandOffset, bandTexels.data(), bandTexels.size()*2);

    FontFileHeader header{};
    header.resourceSignature = FontFileSignature;
    header.resourceVersion = FontFileVersion;
    header.headerSize = sizeof(FontFileHeader);
    header.resourceType = FontResourceType;
    header.resourceCount = 1;
    header.fontDataOffset = sizeof(FontFileHeader);
    header.fontDataSize = std::uint32_t(fontDataSize);
    header.curveTextureOffset = std::uint32_t(curveOffset);
    header.curveTextureSize = std::uint32_t(curveTexels.size()*2);
    header.curveTextureType = TextureTypeFloat16;
    header.curveTextureWidth = CurveTextureWidth;
    header.curveTextureHeight = curveHeight;
    header.bandTextureOffset = std::uint32_t(bandOffset);
    header.bandTextureSize = std::uint32_t(bandTexels.size()*2);
    header.bandTextureType = TextureTypeUint16;
    header.bandTextureWidth = BandTextureWidth;
    header.bandTextureHeight = bandHeight;
    header.fileSize = std::uint32_t(blob.size());
    // Overwrites the reserved bytes in place, so the offsets recorded above stay valid.
    std::memcpy(blob.data(), &header, sizeof(header));
    return blob;
}

}
