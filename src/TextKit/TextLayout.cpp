/*
 * Turns a string into glyphs with advances, splits these into lines and writes the lines as
 * vertices and indices. Line breaking needs only the advances, while the geometry step goes back
 * to the font for bounds, bands and outline glyphs. Counting and building start from the same list
 * of placed glyphs, so for equal input they agree on what is drawn and where the vertex limit
 * cuts. No state is kept between calls: the caller carries the compiled text and the lines along.
 * Advances are already scaled by the font size, so a new size, tracking or font needs compiling
 * again.
 */
#include "TextKit/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "TextKit/CharacterClass.h"
#include "TextKit/Font.h"
#include "TextKit/Utf8.h"

namespace LumaraEngine::TextKit {

LayoutData defaultLayoutData() {
    return LayoutData{
        1.0f, 0.0f, 1.2f,
        HorizontalAlignment::Left, TextEffectType::None, GeometryType::Quad,
        {255, 255, 255, 255}, {0, 0, 0, 255}};
}

CompiledText compileString(const Font& font, const LayoutData& layout, const std::string_view text) {
    CompiledText compiled;
    compiled.tracking = layout.tracking*layout.fontSize;
    /* A character takes at least one byte of UTF-8 */
    compiled.glyphs.reserve(text.size());

    std::size_t position = 0;
    while(position < text.size()) {
        // The decoder moves `position` on by at least one byte even on failure, so the loop ends
        // on malformed text, with one U+FFFD for each failed call.
        const long codePoint = decodeUtf8(text, position);
        const char32_t character = codePoint < 0 ? U'\uFFFD' : char32_t(codePoint);
        const std::uint32_t glyph = isNonPrintingCharacter(character) ? 0 : font.glyphIndex(character);
        compiled.glyphs.push_back({character, glyph, 0.0f});
    }

    // Advances need a second pass because kerning depends on the glyph that follows.
    for(std::size_t i = 0; i != compiled.glyphs.size(); ++i) {
        CompiledGlyph& glyph = compiled.glyphs[i];
        // Glyph 0 keeps an advance of 0, tracking included, and also stops kerning between the
        // glyphs on its two sides.
        if(!glyph.glyph) continue;
        const std::uint32_t next = i + 1 < compiled.glyphs.size() ? compiled.glyphs[i + 1].glyph : 0;
        const float kerning = next ? font.kerning(glyph.glyph, next) : 0.0f;
        // With advance 0.5, kerning -0.05, tracking 0.1 and font size 20 this gives 0.55 × 20 = 11
        // object units.
        glyph.advance = (font.glyph(glyph.glyph).advance + kerning + layout.tracking)*layout.fontSize;
    }
    return compiled;
}

namespace {

bool contains(const std::span<const char32_t> characters, const char32_t character) {
    return std::find(characters.begin(), characters.end(), character) != characters.end();
}

/* The line being broken: its start and the running sums over its glyphs, so that each glyph is
   added once. Widths sum advances from the line start in text order, so every width is the same
   float a fresh sum over the line gives. */
struct LineState {
    std::uint32_t start = 0;
    float sum = 0.0f;               /* advances of glyphs [start, next) */
    float content = 0.0f;           /* advances up to the last drawn glyph that is no soft break */
    bool hasContent = false;
    /* The line's last soft break after its first glyph, and the content width before it */
    std::uint32_t softBreak = 0;
    bool hasSoftBreak = false;
    float contentBeforeSoftBreak = 0.0f;
    bool hasContentBeforeSoftBreak = false;
};

// `content` ends with the tracking of the last drawn glyph, which is taken off here. Without
// `hasContent`, a line that draws nothing would get a width of minus the tracking instead of 0.
float width(const CompiledText& text, const bool hasContent, const float content) {
    return hasContent ? content - text.tracking : 0.0f;
}

}

// One pass over the glyphs that closes a line at a hard break or on overflow. With advances of 1,
// no tracking, a maximum width of 5 and the space as soft break, "aaa bbb" overflows at its second
// b (5 + 1 > 5): the line {0, 3} of width 3 is stored, the space is skipped and the next line
// starts at glyph 4.
std::vector<TextLine> breakMultiLineText(const CompiledText& text, const float maxWidth,
                                         const std::span<const char32_t> hardBreaks,
                                         const std::span<const char32_t> softBreaks) {
    const std::uint32_t count = std::uint32_t(text.glyphs.size());
    /* Every hard break ends a line; soft breaks add lines only where the text overflows */
    std::vector<TextLine> lines;
    lines.reserve(1 + std::count_if(text.glyphs.begin(), text.glyphs.end(),
        [&](const CompiledGlyph& glyph) { return contains(hardBreaks, glyph.character); }));
    LineState line;
    /* Adds glyph i to the line */
    const auto add = [&](const std::uint32_t i) {
        const CompiledGlyph& glyph = text.glyphs[i];
        const bool softBreak = contains(softBreaks, glyph.character);
        // A soft break that opens a line is not remembered, since breaking there would store an
        // empty line.
        if(softBreak && i > line.start) {
            line.softBreak = i;
            line.hasSoftBreak = true;
            // Taken before this glyph is added. In a run of soft breaks the last one is
            // remembered, but the saved width still ends at the drawn glyph before the run.
            line.contentBeforeSoftBreak = line.content;
            line.hasContentBeforeSoftBreak = line.hasContent;
        }
        line.sum += glyph.advance;
        if(glyph.glyph && !softBreak) {
            line.content = line.sum;
            line.hasContent = true;
        }
    };
    /* Starts a line at glyph `start` and adds glyphs [start, end) to it */
    const auto restart = [&](const std::uint32_t start, const std::uint32_t end) {
        line = LineState{};
        line.start = start;
        for(std::uint32_t i = start; i != end; ++i) add(i);
    };

    for(std::uint32_t i = 0; i != count; ++i) {
        const CompiledGlyph& glyph = text.glyphs[i];
        // Tested before the soft breaks, so a character found in both sets acts as a hard break.
        if(contains(hardBreaks, glyph.character)) {
            lines.push_back({line.start, i - line.start, width(text, line.hasContent, line.content)});
            restart(i + 1, i + 1);
            continue;
        }
        /* While glyph i overflows its line: break at the line's last soft break, else right
           before the glyph. The glyphs after a soft break hold no other one, so each glyph is
           added again at most once */
        const bool softBreak = contains(softBreaks, glyph.character);
        const bool drawn = glyph.glyph && !softBreak;
        // A maximum width of 0 or less, or NaN, turns wrapping off. The test against the line
        // start leaves at least one glyph on a line, however wide, and so ends the loop. Soft
        // breaks never overflow, so they may hang past the edge. A drawn glyph is measured without
        // its own tracking, as `width` does; one that draws nothing is judged by the content
        // already there.
        while(maxWidth > 0.0f && i != line.start && !softBreak &&
              (drawn ? line.sum + glyph.advance - text.tracking : width(text, line.hasContent, line.content)) > maxWidth) {
            if(line.hasSoftBreak) {
                lines.push_back({line.start, line.softBreak - line.start,
                                 width(text, line.hasContentBeforeSoftBreak, line.contentBeforeSoftBreak)});
                // Drops the soft break from both lines and re-adds the glyphs after it. These may
                // still overflow together with glyph i; then no soft break is left and the next
                // turn breaks right before i.
                restart(line.softBreak + 1, i);
            } else {
                lines.push_back({line.start, i - line.start, width(text, line.hasContent, line.content)});
                restart(i, i);
            }
        }
        add(i);
    }
    // The last line is stored even when empty, so empty text gives one line and a text ending in a
    // hard break gets an empty line after it.
    lines.push_back({line.start, count - line.start, width(text, line.hasContent, line.content)});
    return lines;
}

namespace {

// The highest index is then 65535, the largest a 16-bit index can hold.
constexpr std::uint32_t MaxVertices = 65536;

struct Vec2 { float x, y; };

/* A glyph's drawing polygon in em units, counter-clockwise, with the outward corner vector of
   every vertex: moving a vertex by d × corner moves both of its edges outwards by d */
struct GlyphPolygon {
    // Eight are enough: the box has four corners, and each of the four diagonal cuts adds at most
    // one to a convex polygon.
    Vec2 points[8];
    Vec2 corners[8];
    std::uint32_t count = 0;
};

/* Keeps the part of a convex polygon where a·x + b·y + c >= 0 */
std::uint32_t clipPolygon(Vec2 (&points)[8], const std::uint32_t count, const float a, const float b, const float c) {
    // A separate buffer is needed because each step reads the next point, and the last step reads
    // the first one again.
    Vec2 result[8];
    std::uint32_t resultCount = 0;
    for(std::uint32_t i = 0; i != count; ++i) {
        const Vec2 p = points[i], q = points[(i + 1) % count];
        const float fp = a*p.x + b*p.y + c, fq = a*q.x + b*q.y + c;
        if(fp >= 0.0f && resultCount < 8) result[resultCount++] = p;
        // An edge with one end on each side adds its crossing point. Cutting the unit square with
        // x + y >= 0.5 replaces (0, 0) by (0.5, 0) and (0, 0.5). The two values have different
        // signs here, so the division below has a non-zero divisor.
        if(((fp >= 0.0f) != (fq >= 0.0f)) && resultCount < 8) {
            const float t = fp/(fp - fq);
            result[resultCount++] = {p.x + (q.x - p.x)*t, p.y + (q.y - p.y)*t};
        }
    }
    std::copy(result, result + resultCount, points);
    return resultCount;
}

// Starts from the bounding box, for polygons cuts its corners, then derives the corner vectors
// from the final points. The box order is counter-clockwise and clipping keeps it, which the
// outward normals rely on.
GlyphPolygon glyphPolygon(const FontGlyph& glyph, const GeometryType type) {
    const float minX = glyph.bounds[0], minY = glyph.bounds[1], maxX = glyph.bounds[2], maxY = glyph.bounds[3];
    GlyphPolygon polygon;
    Vec2 points[8]{{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
    std::uint32_t count = 4;

    if(type == GeometryType::Polygon) {
        /* Cut the corners along the diagonal extents of the outline, where that saves enough */
        const float cutThreshold = 0.02f*((maxX - minX) + (maxY - minY));
        const float planes[4][3]{
            {1.0f, 1.0f, -glyph.diagonalBounds[0]},     /* x + y >= min */
            {-1.0f, -1.0f, glyph.diagonalBounds[1]},    /* x + y <= max */
            {1.0f, -1.0f, -glyph.diagonalBounds[2]},    /* x − y >= min */
            {-1.0f, 1.0f, glyph.diagonalBounds[3]},     /* x − y <= max */
        };
        for(const auto& plane: planes) {
            float lowest = 0.0f;
            for(std::uint32_t i = 0; i != count; ++i)
                lowest = std::min(lowest, plane[0]*points[i].x + plane[1]*points[i].y + plane[2]);
            // `lowest` tells how far the farthest vertex lies outside the plane. For a box of 0.5
            // × 0.7 the threshold is 0.024; a shallower cut is skipped, as it would add a vertex
            // for little area.
            if(lowest < -cutThreshold) count = clipPolygon(points, count, plane[0], plane[1], plane[2]);
        }
        /* Drop vertices that coincide with their predecessor */
        const float epsilon = 1.0e-6f*((maxX - minX) + (maxY - minY));
        std::uint32_t kept = 0;
        for(std::uint32_t i = 0; i != count; ++i) {
            // The first vertex is compared with the last, because the polygon closes on itself.
            // Writing in place works since `kept` never passes i.
            const Vec2 previous = kept ? points[kept - 1] : points[count - 1];
            if(std::abs(points[i].x - previous.x) <= epsilon && std::abs(points[i].y - previous.y) <= epsilon) continue;
            points[kept++] = points[i];
        }
        count = kept;
        // Fewer than three vertices span no triangle, and callers subtract 2 from the count, so
        // the plain box is used instead.
        if(count < 3) {
            points[0] = {minX, minY}; points[1] = {maxX, minY}; points[2] = {maxX, maxY}; points[3] = {minX, maxY};
            count = 4;
        }
    }

    polygon.count = count;
    for(std::uint32_t i = 0; i != count; ++i) {
        const Vec2 previous = points[(i + count - 1) % count], current = points[i], next = points[(i + 1) % count];
        /* Outward normals of the incoming and outgoing edge (counter-clockwise winding) */
        const auto normal = [](const Vec2 from, const Vec2 to) {
            const float dx = to.x - from.x, dy = to.y - from.y;
            const float length = std::sqrt(dx*dx + dy*dy);
            // An edge without length gets a zero normal, which leaves the corner vector to the
            // other edge.
            return length > 0.0f ? Vec2{dy/length, -dx/length} : Vec2{0.0f, 0.0f};
        };
        const Vec2 n1 = normal(previous, current), n2 = normal(current, next);
        // Dividing the sum of the normals by 1 + n1·n2 makes its projection on either normal 1. At
        // the lower right corner of a box the normals (0, -1) and (1, 0) give (1, -1). Where the
        // edges nearly turn back on themselves the divisor nears 0 and the vector would grow
        // without bound, so the plain sum is used.
        const float denominator = 1.0f + n1.x*n2.x + n1.y*n2.y;
        polygon.points[i] = current;
        polygon.corners[i] = denominator > 1.0e-3f ? Vec2{(n1.x + n2.x)/denominator, (n1.y + n2.y)/denominator}
                                                   : Vec2{n1.x + n2.x, n1.y + n2.y};
    }
    return polygon;
}

struct Placement {
    FontGlyph glyph;
    GlyphPolygon polygon;
    FontGlyph effect;
    GlyphPolygon effectPolygon;     /* count 0 without an effect glyph */
    float x, y;                     /* pen position */
};

/* Every drawn glyph with its pen position, cut at the 16-bit vertex limit */
std::vector<Placement> placements(const Font& font, const LayoutData& layout, const CompiledText& text,
                                  const std::span<const TextLine> lines, const float x, const float y, bool& truncated) {
    std::vector<Placement> result;
    truncated = false;
    // Written as a negation so that NaN is refused too. `writePolygon` divides by the font size
    // and relies on this check.
    if(!(layout.fontSize > 0.0f) || !std::isfinite(layout.fontSize)) return result;

    const bool withEffect = layout.effectType == TextEffectType::Outline;
    std::uint32_t vertices = 0;
    for(std::size_t line = 0; line != lines.size(); ++line) {
        const TextLine& record = lines[line];
        const float baseline = y - float(line)*layout.leading*layout.fontSize;
        // Alignment uses the stored line width, so trailing soft breaks do not shift a centred or
        // right-aligned line.
        float pen = x - (layout.alignment == HorizontalAlignment::Center ? record.width*0.5f :
                         layout.alignment == HorizontalAlignment::Right ? record.width : 0.0f);
        // Lines come from the caller, so their end is limited to the glyphs that exist.
        const std::uint32_t end = std::min<std::uint32_t>(record.first + record.count, std::uint32_t(text.glyphs.size()));
        for(std::uint32_t i = record.first; i < end; ++i) {
            const CompiledGlyph& compiled = text.glyphs[i];
            if(compiled.glyph && compiled.glyph < font.glyphCount()) {
                Placement placement{};
                placement.glyph = font.glyph(compiled.glyph);
                // A glyph without curves, such as a usual space, takes no geometry but still moves
                // the pen below.
                if(placement.glyph.curveCount) {
                    placement.polygon = glyphPolygon(placement.glyph, layout.geometryType);
                    if(withEffect && placement.glyph.effectGlyph) {
                        placement.effect = font.glyph(placement.glyph.effectGlyph);
                        if(placement.effect.curveCount)
                            placement.effectPolygon = glyphPolygon(placement.effect, layout.geometryType);
                    }
                    placement.x = pen;
                    placement.y = baseline;
                    // A glyph and its outline are counted together, so the limit never leaves one
                    // without the other.
                    const std::uint32_t needed = placement.polygon.count + placement.effectPolygon.count;
                    if(vertices + needed > MaxVertices) {
                        truncated = true;
                        return result;
                    }
                    vertices += needed;
                    result.push_back(placement);
                }
            }
            pen += compiled.advance;
        }
    }
    return result;
}

// Appends one polygon behind what is already written and moves both counters on. It checks no
// capacity; the caller must have made sure that the polygon fits.
void writePolygon(const FontGlyph& glyph, const GlyphPolygon& polygon, const float penX, const float penY,
                  const LayoutData& layout, const std::uint8_t (&color)[4],
                  std::byte* const vertexData, std::uint32_t& vertexCount,
                  std::uint16_t* const indices, std::uint32_t& triangleCount) {
    const float size = layout.fontSize;
    const std::uint32_t base = vertexCount;
    for(std::uint32_t i = 0; i != polygon.count; ++i) {
        GlyphVertex vertex;
        vertex.position[0] = penX + polygon.points[i].x*size;
        vertex.position[1] = penY + polygon.points[i].y*size;
        vertex.emCoord[0] = polygon.points[i].x;
        vertex.emCoord[1] = polygon.points[i].y;
        vertex.glyphBand[0] = float(glyph.bandLocation[0]);
        vertex.glyphBand[1] = float(glyph.bandLocation[1]);
        vertex.glyphBand[2] = float(glyph.bandMax[0]);
        vertex.glyphBand[3] = float(glyph.bandMax[1]);
        vertex.bandTransform[0] = glyph.bandScale[0];
        vertex.bandTransform[1] = glyph.bandScale[1];
        vertex.bandTransform[2] = glyph.bandOffset[0];
        vertex.bandTransform[3] = glyph.bandOffset[1];
        vertex.dilation[0] = polygon.corners[i].x;
        vertex.dilation[1] = polygon.corners[i].y;
        // Em units per object unit: 0.05 at font size 20.
        vertex.dilation[2] = 1.0f/size;
        vertex.dilation[3] = 1.0f/size;
        std::memcpy(vertex.color, color, 4);
        // Copied as bytes because the destination may be unaligned.
        std::memcpy(vertexData + std::size_t(vertexCount)*GlyphVertexSize, &vertex, GlyphVertexSize);
        ++vertexCount;
    }
    // A fan around the first vertex: a quad with base 4 gives the triangles 4, 5, 6 and 4, 6, 7.
    // This covers the polygon because it is convex.
    for(std::uint32_t i = 1; i + 1 < polygon.count; ++i) {
        indices[triangleCount*3 + 0] = std::uint16_t(base);
        indices[triangleCount*3 + 1] = std::uint16_t(base + i);
        indices[triangleCount*3 + 2] = std::uint16_t(base + i + 1);
        ++triangleCount;
    }
}

}

GeometryCount countMultiLineText(const Font& font, const LayoutData& layout, const CompiledText& text,
                                 const std::span<const TextLine> lines) {
    GeometryCount count;
    // The start position does not affect the counts, so zero does.
    for(const Placement& placement: placements(font, layout, text, lines, 0.0f, 0.0f, count.truncated)) {
        for(const GlyphPolygon* polygon: {&placement.effectPolygon, &placement.polygon}) {
            // An absent outline has count 0, and subtracting 2 from that would wrap around.
            if(!polygon->count) continue;
            count.vertexCount += polygon->count;
            count.triangleCount += polygon->count - 2;
        }
    }
    return count;
}

GeometryCount buildMultiLineText(const Font& font, const LayoutData& layout, const CompiledText& text,
                                 const std::span<const TextLine> lines, const float x, const float y,
                                 const std::span<std::byte> vertexData, const std::span<std::uint16_t> indices) {
    GeometryCount count;
    const std::vector<Placement> all = placements(font, layout, text, lines, x, y, count.truncated);

    /* Only glyphs whose geometry, outline glyph included, fits both destinations */
    const std::size_t vertexCapacity = vertexData.size()/GlyphVertexSize;
    const std::size_t triangleCapacity = indices.size()/3;
    std::size_t used = 0, vertices = 0, triangles = 0;
    // Finds how many leading glyphs fit before anything is written. It stops at the first that
    // does not, even if a later, smaller one would, so the drawn text has no gaps.
    for(; used != all.size(); ++used) {
        std::size_t glyphVertices = 0, glyphTriangles = 0;
        for(const GlyphPolygon* polygon: {&all[used].effectPolygon, &all[used].polygon}) {
            if(!polygon->count) continue;
            glyphVertices += polygon->count;
            glyphTriangles += polygon->count - 2;
        }
        if(vertices + glyphVertices > vertexCapacity || triangles + glyphTriangles > triangleCapacity) {
            count.truncated = true;
            break;
        }
        vertices += glyphVertices;
        triangles += glyphTriangles;
    }

    /* Outline glyphs first, so that no outline covers a neighbouring glyph */
    for(std::size_t i = 0; i != used; ++i)
        if(all[i].effectPolygon.count)
            writePolygon(all[i].effect, all[i].effectPolygon, all[i].x, all[i].y, layout, layout.effectColor,
                         vertexData.data(), count.vertexCount, indices.data(), count.triangleCount);
    // The counters carry on from the outlines, so these vertices and indices follow them directly.
    for(std::size_t i = 0; i != used; ++i)
        writePolygon(all[i].glyph, all[i].polygon, all[i].x, all[i].y, layout, layout.textColor,
                     vertexData.data(), count.vertexCount, indices.data(), count.triangleCount);
    return count;
}

}
