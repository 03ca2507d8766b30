/*
 * Builds shapes from sines, cosines and small tables, first as vectors of typed vertices and
 * 32-bit indices, then as the raw bytes a MeshData carries. Generators that take counts check them
 * before anything else, append vertices row by row and derive the indices from where each row
 * starts. One of three packers, for plain, textured or line meshes, then copies the vectors into
 * byte arrays and describes the attributes. Helpers that add bands and caps append to the caller's
 * vectors, so the order of the calls decides the vertex numbering. Nothing is kept between calls.
 */
#include "Base/Primitives.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Base/Assert.h"

namespace LumaraEngine::Primitives {

namespace {

// Copied to the mesh byte for byte, so the member order is the buffer layout: makeMesh() describes
// the normal as starting right after one Vector3.
struct Vertex {
    Vector3 position;
    Vector3 normal;
};

// Packs vertices and indices into an indexed triangle mesh. Both attributes point into the same
// buffer with a stride of one whole Vertex; the 4 is the byte size of a std::uint32_t index,
// matching MeshIndexType::UnsignedInt.
MeshData makeMesh(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices) {
    std::vector<char> vertexData(vertices.size()*sizeof(Vertex));
    std::memcpy(vertexData.data(), vertices.data(), vertexData.size());
    std::vector<char> indexData(indices.size()*4);
    std::memcpy(indexData.data(), indices.data(), indexData.size());
    const auto count = std::uint32_t(vertices.size());
    return MeshData{MeshPrimitive::Triangles, std::move(indexData), MeshIndexType::UnsignedInt, std::move(vertexData), {
        MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, 0, count, sizeof(Vertex)},
        MeshAttributeData{MeshAttribute::Normal, VertexFormat::Vector3, sizeof(Vector3), count, sizeof(Vertex)}}};
}

struct TexturedVertex {
    Vector3 position;
    Vector3 normal;
    Vector2 textureCoordinates;
    Vector4 tangent;
};
// 12 + 12 + 8 + 16 bytes, so there is no padding. The vertices are copied as raw bytes, and a
// changed member would otherwise silently change the stride of the built-in shapes.
static_assert(sizeof(TexturedVertex) == 48);

constexpr float Pi = 3.14159265358979f;

// Packs textured vertices, taking offsets from the struct itself. Null `indices` gives a
// non-indexed mesh whose vertex order alone forms the faces, as the strip of the plane and the fan
// of the circle need; otherwise the indices are copied as 32-bit values.
MeshData makeTexturedMesh(MeshPrimitive primitive, const std::vector<TexturedVertex>& vertices,
    const std::vector<std::uint32_t>* indices)
{
    std::vector<char> vertexData(vertices.size()*sizeof(TexturedVertex));
    std::memcpy(vertexData.data(), vertices.data(), vertexData.size());
    const auto count = std::uint32_t(vertices.size());
    std::vector<MeshAttributeData> attributes{
        MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, offsetof(TexturedVertex, position), count, sizeof(TexturedVertex)},
        MeshAttributeData{MeshAttribute::Normal, VertexFormat::Vector3, offsetof(TexturedVertex, normal), count, sizeof(TexturedVertex)},
        MeshAttributeData{MeshAttribute::TextureCoordinates, VertexFormat::Vector2, offsetof(TexturedVertex, textureCoordinates), count, sizeof(TexturedVertex)},
        MeshAttributeData{MeshAttribute::Tangent, VertexFormat::Vector4, offsetof(TexturedVertex, tangent), count, sizeof(TexturedVertex)}};
    if(!indices) return MeshData{primitive, std::move(vertexData), std::move(attributes)};
    std::vector<char> indexData(indices->size()*4);
    std::memcpy(indexData.data(), indices->data(), indexData.size());
    return MeshData{primitive, std::move(indexData), MeshIndexType::UnsignedInt, std::move(vertexData), std::move(attributes)};
}

/* The direction of growing longitude at `longitude`, as a tangent */
Vector4 longitudeTangent(float longitude) {
    // The derivative of (sin, 0, cos), the point at that longitude. At longitude 0 it is +X, and
    // with the normal +Z there cross(normal, tangent) is +Y, the way v grows, hence w = 1.
    return {std::cos(longitude), 0.0f, -std::sin(longitude), 1.0f};
}

/* Quads between two rows of `segments` + 1 vertices starting at `lower` and `upper` */
void addBand(std::vector<std::uint32_t>& indices, std::uint32_t lower, std::uint32_t upper, std::uint32_t segments) {
    // Nothing wraps around here: the last quad reads `lower` + `segments` and `upper` +
    // `segments`, so both rows need their repeated seam vertex.
    for(std::uint32_t s = 0; s != segments; ++s) {
        // Lower left, lower right, upper left and upper right, seen from outside. With `lower` 0,
        // `upper` 4 and 3 segments the first quad is 0, 1, 4, 5 and gives the triangles 0 1 5 and
        // 0 5 4.
        const std::uint32_t a = lower + s, b = lower + s + 1, c = upper + s, d = upper + s + 1;
        indices.insert(indices.end(), {a, b, d, a, d, c});
    }
}

/* A flat cap at height `y` facing up (+Y) or down: a centre and `segments` + 1 rim vertices */
void addCap(std::vector<TexturedVertex>& vertices, std::vector<std::uint32_t>& indices, std::uint32_t segments,
    float y, bool up)
{
    const Vector3 normal{0.0f, up ? 1.0f : -1.0f, 0.0f};
    /* Seen from its front, +X is to the right on both caps; "up" on screen is −Z on the top cap
       and +Z on the bottom one */
    const float vSign = up ? -1.0f : 1.0f;
    // The vectors may already hold other parts of the shape, so the cap's indices count from here
    // instead of from 0.
    const auto centre = std::uint32_t(vertices.size());
    vertices.push_back({{0.0f, y, 0.0f}, normal, {0.5f, 0.5f}, {1.0f, 0.0f, 0.0f, 1.0f}});
    // Runs to `segments` inclusive to repeat the first rim vertex, which lets the last triangle
    // use the next index like the others.
    for(std::uint32_t s = 0; s <= segments; ++s) {
        const float longitude = 2.0f*Pi*float(s)/float(segments);
        const float x = std::sin(longitude), z = std::cos(longitude);
        // On the top cap the rim vertex on +Z gets v = 0.5 − 0.5 = 0, on the bottom cap v = 1. The
        // tangent is +X on both, because u follows x either way.
        vertices.push_back({{x, y, z}, normal, {0.5f + 0.5f*x, 0.5f + 0.5f*vSign*z}, {1.0f, 0.0f, 0.0f, 1.0f}});
    }
    /* Longitude turns from +Z to +X: counter-clockwise seen from above, clockwise from below */
    for(std::uint32_t s = 0; s != segments; ++s) {
        // Rim vertex s is at `centre` + 1 + s. The two orders differ only in the swapped rim
        // vertices, which turns the face over.
        if(up) indices.insert(indices.end(), {centre, centre + 1 + s, centre + 2 + s});
        else indices.insert(indices.end(), {centre, centre + 2 + s, centre + 1 + s});
    }
}

// Shared argument check of the textured round shapes. A shape without a length passes 1.0f, and
// the circle also passes 1 for both ring values, so that just its segment count can fail. A NaN
// half-length fails too, since it does not compare greater than 0.
void checkRound(const char* function, std::uint32_t rings, std::uint32_t minRings, std::uint32_t segments, float halfLength) {
    LUMARA_ASSERT(rings >= minRings && segments >= 3 && halfLength > 0.0f,
        function << "expected at least" << minRings << "rings, 3 segments and a positive half-length but got"
            << rings << Debug::nospace << "," << segments << "and" << halfLength);
}

}

// Numbers the vertices from the bottom up: the south pole is 0, the rings follow, and the north
// pole comes last. Rings have no repeated seam vertex, so the index code has to wrap around. The
// smallest sphere, 2 rings and 3 segments, has 5 vertices and 6 triangles.
MeshData uvSphereSolid(std::uint32_t rings, std::uint32_t segments) {
    LUMARA_ASSERT(rings >= 2 && segments >= 3,
        "Primitives::uvSphereSolid(): expected at least 2 rings and 3 segments but got" << rings << "and" << segments);
    const float pi = 3.14159265358979f;
    std::vector<Vertex> vertices;
    // The exact vertex count; the cast makes the product std::size_t arithmetic before the two
    // poles are added.
    vertices.reserve(std::size_t(rings - 1)*segments + 2);
    vertices.push_back({{0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}});
    for(std::uint32_t ring = 1; ring != rings; ++ring) {
        // Skips both ends of the range, as the poles are single vertices. With 4 rings, ring 1
        // lies at −π/4 and ring 2 on the equator.
        const float latitude = -0.5f*pi + pi*float(ring)/float(rings);
        const float y = std::sin(latitude), radius = std::cos(latitude);
        for(std::uint32_t segment = 0; segment != segments; ++segment) {
            const float longitude = 2.0f*pi*float(segment)/float(segments);
            // Already of unit length, since sin² + cos² is 1 for both angles, so it serves as the
            // normal without normalizing.
            const Vector3 p{radius*std::sin(longitude), y, radius*std::cos(longitude)};
            vertices.push_back({p, p});
        }
    }
    vertices.push_back({{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}});

    /* Vertex `segment` of ring `ring` (1 .. rings − 1) */
    auto at = [segments](std::uint32_t ring, std::uint32_t segment) {
        // The modulo leads the column after the last back to the first: with 4 segments, at(2, 4)
        // is 1 + 4 + 0 = 5, the same as at(2, 0).
        return 1 + (ring - 1)*segments + segment % segments;
    };
    // Taken after the last push_back(), when the north pole is the final vertex.
    const std::uint32_t top = std::uint32_t(vertices.size() - 1);
    std::vector<std::uint32_t> indices;
    // Two pole fans of `segments` triangles and `rings` − 2 bands of twice as many make
    // 2·segments·(rings − 1) triangles, three indices each.
    indices.reserve(6*std::size_t(segments)*(rings - 1));
    /* Longitude grows from +Z towards +X, to the right for a viewer outside the sphere: lower
       corners left to right, then the upper ones, wind counter-clockwise */
    for(std::uint32_t segment = 0; segment != segments; ++segment)
        indices.insert(indices.end(), {0, at(1, segment + 1), at(1, segment)});
    // Joins each ring to the next one up. With 2 rings there is a single ring and this loop does
    // not run; the two fans alone close the sphere.
    for(std::uint32_t ring = 1; ring + 1 < rings; ++ring) {
        for(std::uint32_t segment = 0; segment != segments; ++segment) {
            const std::uint32_t a = at(ring, segment), b = at(ring, segment + 1);
            const std::uint32_t c = at(ring + 1, segment), d = at(ring + 1, segment + 1);
            // Splits the quad along the diagonal from b, lower right, to c, upper left.
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    }
    for(std::uint32_t segment = 0; segment != segments; ++segment)
        indices.insert(indices.end(), {top, at(rings - 1, segment), at(rings - 1, segment + 1)});
    return makeMesh(vertices, indices);
}

// Corners are not shared between faces, because each face needs its own normal at them; that is
// why there are 24 vertices and not 8.
MeshData cubeSolid() {
    /* Per face: its normal and two axes spanning it with normal = u × v, so that the corners
       -u-v, +u-v, +u+v, -u+v run counter-clockwise seen from outside */
    struct Face { Vector3 normal, u, v; };
    const Face faces[]{
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    for(const Face& face: faces) {
        // The face's four corners get consecutive indices from here: 0 to 3 for the first face, 4
        // to 7 for the second.
        const auto first = std::uint32_t(vertices.size());
        // For the +Z face this is (0, 0, 1) − (1, 0, 0) − (0, 1, 0) = (−1, −1, 1).
        vertices.push_back({face.normal - face.u - face.v, face.normal});
        vertices.push_back({face.normal + face.u - face.v, face.normal});
        vertices.push_back({face.normal + face.u + face.v, face.normal});
        vertices.push_back({face.normal - face.u + face.v, face.normal});
        indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
    return makeMesh(vertices, indices);
}

MeshData planeSolidTextured() {
    const Vector3 normal{0.0f, 0.0f, 1.0f};
    const Vector4 tangent{1.0f, 0.0f, 0.0f, 1.0f};
    // The order matters: a strip takes vertices 0 1 2 and then 1 2 3, with the winding of every
    // second triangle reversed, so both triangles face +Z.
    const std::vector<TexturedVertex> vertices{
        {{1.0f, -1.0f, 0.0f}, normal, {1.0f, 0.0f}, tangent},
        {{1.0f, 1.0f, 0.0f}, normal, {1.0f, 1.0f}, tangent},
        {{-1.0f, -1.0f, 0.0f}, normal, {0.0f, 0.0f}, tangent},
        {{-1.0f, 1.0f, 0.0f}, normal, {0.0f, 1.0f}, tangent}};
    return makeTexturedMesh(MeshPrimitive::TriangleStrip, vertices, nullptr);
}

// Lays the vertices out as `segments` south poles, `rings` − 1 rows of `segments` + 1, then
// `segments` north poles. The counts per row differ from those at the poles, which the row offsets
// have to allow for.
MeshData uvSphereSolidTextured(std::uint32_t rings, std::uint32_t segments) {
    checkRound("Primitives::uvSphereSolidTextured():", rings, 2, segments, 1.0f);
    std::vector<TexturedVertex> vertices;
    std::vector<std::uint32_t> indices;
    /* South pole: one vertex per segment, at its middle */
    for(std::uint32_t s = 0; s != segments; ++s) {
        // Half a segment on, to lie midway between the two ring vertices of its triangle. With 4
        // segments the first pole vertex has u = 0.125, between 0 and 0.25.
        const float longitude = 2.0f*Pi*(float(s) + 0.5f)/float(segments);
        vertices.push_back({{0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {(float(s) + 0.5f)/float(segments), 0.0f},
            longitudeTangent(longitude)});
    }
    for(std::uint32_t ring = 1; ring != rings; ++ring) {
        const float latitude = -0.5f*Pi + Pi*float(ring)/float(rings);
        const float y = std::sin(latitude), radius = std::cos(latitude);
        // The extra vertex has the position of the first but u = 1. Without it the last quad would
        // run from near 1 back to 0 and squeeze the whole texture into one segment.
        for(std::uint32_t s = 0; s <= segments; ++s) {
            const float longitude = 2.0f*Pi*float(s)/float(segments);
            const Vector3 p{radius*std::sin(longitude), y, radius*std::cos(longitude)};
            vertices.push_back({p, p, {float(s)/float(segments), float(ring)/float(rings)}, longitudeTangent(longitude)});
        }
    }
    const auto northPole = std::uint32_t(vertices.size());
    for(std::uint32_t s = 0; s != segments; ++s) {
        const float longitude = 2.0f*Pi*(float(s) + 0.5f)/float(segments);
        vertices.push_back({{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {(float(s) + 0.5f)/float(segments), 1.0f},
            longitudeTangent(longitude)});
    }

    /* Row `ring` (1 .. rings − 1) starts after the south pole's vertices */
    auto row = [segments](std::uint32_t ring) { return segments + (ring - 1)*(segments + 1); };
    // Pole, right, left keeps the winding counter-clockwise from below. With 4 segments row(1) is
    // 4, so the first triangle is 0 5 4.
    for(std::uint32_t s = 0; s != segments; ++s)
        indices.insert(indices.end(), {s, row(1) + s + 1, row(1) + s});
    for(std::uint32_t ring = 1; ring + 1 < rings; ++ring) addBand(indices, row(ring), row(ring + 1), segments);
    // Here the order is pole, left, right, as the pole now lies above its row.
    for(std::uint32_t s = 0; s != segments; ++s)
        indices.insert(indices.end(), {northPole + s, row(rings - 1) + s, row(rings - 1) + s + 1});
    return makeTexturedMesh(MeshPrimitive::Triangles, vertices, &indices);
}

// Appends bottom cap, body and top cap in that order. The caps have rims of their own, since their
// normals point along Y while the body's point sideways.
MeshData cylinderSolidTextured(std::uint32_t rings, std::uint32_t segments, float halfLength, bool capEnds) {
    checkRound("Primitives::cylinderSolidTextured():", rings, 1, segments, halfLength);
    std::vector<TexturedVertex> vertices;
    std::vector<std::uint32_t> indices;
    if(capEnds) addCap(vertices, indices, segments, -halfLength, false);
    // 0 without caps, `segments` + 2 after the bottom cap; the body's indices are counted from it.
    const auto body = std::uint32_t(vertices.size());
    // Both ends belong to the body, so `rings` bands need `rings` + 1 rows. With 2 rings and a
    // half-length of 2 they lie at y = −2, 0 and 2.
    for(std::uint32_t ring = 0; ring <= rings; ++ring) {
        const float v = float(ring)/float(rings);
        const float y = -halfLength + 2.0f*halfLength*v;
        for(std::uint32_t s = 0; s <= segments; ++s) {
            const float longitude = 2.0f*Pi*float(s)/float(segments);
            const Vector3 normal{std::sin(longitude), 0.0f, std::cos(longitude)};
            vertices.push_back({{normal.x, y, normal.z}, normal, {float(s)/float(segments), v}, longitudeTangent(longitude)});
        }
    }
    for(std::uint32_t ring = 0; ring != rings; ++ring)
        addBand(indices, body + ring*(segments + 1), body + (ring + 1)*(segments + 1), segments);
    if(capEnds) addCap(vertices, indices, segments, halfLength, true);
    return makeTexturedMesh(MeshPrimitive::Triangles, vertices, &indices);
}

MeshData coneSolidTextured(std::uint32_t rings, std::uint32_t segments, float halfLength, bool capEnd) {
    checkRound("Primitives::coneSolidTextured():", rings, 1, segments, halfLength);
    std::vector<TexturedVertex> vertices;
    std::vector<std::uint32_t> indices;
    if(capEnd) addCap(vertices, indices, segments, -halfLength, false);
    /* The side's outward normal leans up by the slope: radius 1 over the length 2·halfLength */
    auto sideNormal = [halfLength](float longitude) {
        // In profile the side runs by (−1, 2·halfLength) from base to tip, and (2·halfLength, 1)
        // is perpendicular to it. For a half-length of 1 that is (2, 1), about (0.894, 0.447) once
        // normalized. It does not depend on the height, so all rows use it.
        return glm::normalize(Vector3{2.0f*halfLength*std::sin(longitude), 1.0f, 2.0f*halfLength*std::cos(longitude)});
    };
    const auto body = std::uint32_t(vertices.size());
    // Stops before the row at the tip, where the radius would be 0; the separate tip vertices take
    // its place.
    for(std::uint32_t ring = 0; ring != rings; ++ring) {
        const float v = float(ring)/float(rings);
        const float y = -halfLength + 2.0f*halfLength*v, radius = 1.0f - v;
        for(std::uint32_t s = 0; s <= segments; ++s) {
            const float longitude = 2.0f*Pi*float(s)/float(segments);
            vertices.push_back({{radius*std::sin(longitude), y, radius*std::cos(longitude)}, sideNormal(longitude),
                {float(s)/float(segments), v}, longitudeTangent(longitude)});
        }
    }
    const auto tip = std::uint32_t(vertices.size());
    // All at one point, but each with the normal, u and tangent of its segment's middle, as a
    // shared tip could hold just one of each.
    for(std::uint32_t s = 0; s != segments; ++s) {
        const float longitude = 2.0f*Pi*(float(s) + 0.5f)/float(segments);
        vertices.push_back({{0.0f, halfLength, 0.0f}, sideNormal(longitude), {(float(s) + 0.5f)/float(segments), 1.0f},
            longitudeTangent(longitude)});
    }
    // With 1 ring there are no quads and the base row connects straight to the tip.
    for(std::uint32_t ring = 0; ring + 1 < rings; ++ring)
        addBand(indices, body + ring*(segments + 1), body + (ring + 1)*(segments + 1), segments);
    const std::uint32_t last = body + (rings - 1)*(segments + 1);
    // Lower left, lower right, tip: counter-clockwise from outside.
    for(std::uint32_t s = 0; s != segments; ++s) indices.insert(indices.end(), {last + s, last + s + 1, tip + s});
    return makeTexturedMesh(MeshPrimitive::Triangles, vertices, &indices);
}

MeshData circle3DSolidTextured(std::uint32_t segments) {
    checkRound("Primitives::circle3DSolidTextured():", 1, 1, segments, 1.0f);
    const Vector3 normal{0.0f, 0.0f, 1.0f};
    const Vector4 tangent{1.0f, 0.0f, 0.0f, 1.0f};
    std::vector<TexturedVertex> vertices{{{0.0f, 0.0f, 0.0f}, normal, {0.5f, 0.5f}, tangent}};
    /* Counter-clockwise seen from +Z, starting on +X */
    for(std::uint32_t s = 0; s <= segments; ++s) {
        // The modulo gives the last rim vertex the angle 0 itself, so it equals the first exactly
        // and the fan closes without a rounding gap.
        const float angle = 2.0f*Pi*float(s % segments)/float(segments);
        const float x = std::cos(angle), y = std::sin(angle);
        vertices.push_back({{x, y, 0.0f}, normal, {0.5f + 0.5f*x, 0.5f + 0.5f*y}, tangent});
    }
    return makeTexturedMesh(MeshPrimitive::TriangleFan, vertices, nullptr);
}


namespace {

// Packs line vertices, two indices per line. With `colors` each position is followed by its
// colour, and there must be at least as many colours as positions, because both are read with the
// same index.
MeshData makeLines(const std::vector<Vector3>& positions, const std::vector<Vector4>* colors,
    const std::vector<std::uint32_t>& indices)
{
    // 12 bytes for a position alone, 28 with a colour.
    const std::size_t stride = sizeof(Vector3) + (colors ? sizeof(Vector4) : 0);
    const auto count = std::uint32_t(positions.size());
    std::vector<char> vertexData(positions.size()*stride);
    for(std::size_t i = 0; i != positions.size(); ++i) {
        std::memcpy(vertexData.data() + i*stride, &positions[i], sizeof(Vector3));
        if(colors) std::memcpy(vertexData.data() + i*stride + sizeof(Vector3), &(*colors)[i], sizeof(Vector4));
    }
    std::vector<char> indexData(indices.size()*4);
    std::memcpy(indexData.data(), indices.data(), indexData.size());
    std::vector<MeshAttributeData> attributes{
        MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, 0, count, std::int32_t(stride)}};
    if(colors)
        attributes.push_back(MeshAttributeData{MeshAttribute::Color, VertexFormat::Vector4, sizeof(Vector3), count, std::int32_t(stride)});
    return MeshData{MeshPrimitive::Lines, std::move(indexData), MeshIndexType::UnsignedInt, std::move(vertexData),
        std::move(attributes)};
}

}

MeshData uvSphereWireframe(const std::uint32_t rings, const std::uint32_t segments) {
    LUMARA_ASSERT(rings >= 2 && segments >= 3,
        "Primitives::uvSphereWireframe(): expected at least two rings and three segments but got" << rings << "and" << segments);
    // The poles come first here, south 0 and north 1, so the rings start at index 2.
    std::vector<Vector3> positions{{0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    for(std::uint32_t r = 1; r != rings; ++r) {
        const float latitude = -Pi/2.0f + Pi*float(r)/float(rings);
        for(std::uint32_t s = 0; s != segments; ++s) {
            const float longitude = 2.0f*Pi*float(s)/float(segments);
            positions.push_back({std::cos(latitude)*std::sin(longitude), std::sin(latitude),
                std::cos(latitude)*std::cos(longitude)});
        }
    }
    // Rings count from 0 in this lambda, so the ring built with r = 1 above is at(0, …). The
    // modulo closes each circle: with 4 segments, at(1, 4) is 2 + 4 + 0 = 6, its first vertex.
    const auto at = [segments](std::uint32_t ring, std::uint32_t segment) { return 2 + ring*segments + segment % segments; };
    std::vector<std::uint32_t> indices;
    for(std::uint32_t r = 0; r != rings - 1; ++r)
        for(std::uint32_t s = 0; s != segments; ++s) indices.insert(indices.end(), {at(r, s), at(r, s + 1)});
    // Each meridian is `rings` lines: pole to first ring, ring to ring, last ring to pole. With 2
    // rings the middle loop is empty and both pole lines meet at the one ring.
    for(std::uint32_t s = 0; s != segments; ++s) {
        indices.insert(indices.end(), {0u, at(0, s)});
        for(std::uint32_t r = 0; r + 1 < rings - 1; ++r) indices.insert(indices.end(), {at(r, s), at(r + 1, s)});
        indices.insert(indices.end(), {at(rings - 2, s), 1u});
    }
    return makeLines(positions, nullptr, indices);
}

MeshData cubeWireframe() {
    std::vector<Vector3> positions;
    // Bits 0, 1 and 2 of the index choose the sign of x, y and z: corner 5 is (1, −1, 1).
    for(std::uint32_t i = 0; i != 8; ++i)
        positions.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
    /* Corners that differ in one coordinate bit share an edge */
    std::vector<std::uint32_t> indices;
    // Taking an edge just from the corner where the bit is clear lists it once. Corner 1 gives the
    // edges 1–3 and 1–5, while 0–1 came from corner 0.
    for(std::uint32_t i = 0; i != 8; ++i)
        for(const std::uint32_t bit: {1u, 2u, 4u})
            if(!(i & bit)) indices.insert(indices.end(), {i, i | bit});
    return makeLines(positions, nullptr, indices);
}

MeshData axis3D() {
    std::vector<Vector3> positions;
    std::vector<Vector4> colors;
    std::vector<std::uint32_t> indices;
    for(int axis = 0; axis != 3; ++axis) {
        Vector3 direction{0.0f}, side{0.0f};
        direction[axis] = 1.0f;
        // The arrow head spreads along the next axis: Y for X, Z for Y, and X again for Z.
        side[(axis + 1) % 3] = 0.1f;
        Vector4 color{0.0f, 0.0f, 0.0f, 1.0f};
        color[axis] = 1.0f;
        const auto first = std::uint32_t(positions.size());
        // Origin, tip and the two ends of the arrow head; for X these are (0.9, 0.1, 0) and (0.9,
        // −0.1, 0). The origin is repeated per axis because colour is stored per vertex.
        for(const Vector3& p: {Vector3{0.0f}, direction, direction*0.9f + side, direction*0.9f - side}) {
            positions.push_back(p);
            colors.push_back(color);
        }
        // Three lines: the shaft, then the tip to each end of the head.
        indices.insert(indices.end(), {first, first + 1, first + 1, first + 2, first + 1, first + 3});
    }
    return makeLines(positions, &colors, indices);
}

}
