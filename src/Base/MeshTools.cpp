/*
 * Turns meshes into forms that are easier to draw or join, and derives normals and bounding
 * spheres from their points. Strips, loops and fans become plain indexed lists first, because
 * joining meshes accepts only primitives whose elements stand alone. Joining then counts the
 * totals, settles one interleaved layout, allocates zeroed buffers and copies mesh after mesh at
 * running offsets. Functions returning a mesh build new arrays and leave their sources alone,
 * while the "Into" functions for arrays write to storage the caller has already sized. Broken
 * preconditions are reported through assertions, not return values.
 */
#include "Base/MeshTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Assert.h"

namespace LumaraEngine::MeshTools {

namespace {

// Elements of these primitives share vertices with their neighbours in the sequence. Placing two
// such sequences end to end would draw extra elements across the seam, which is why concatenation
// refuses them.
bool isStripLoopOrFan(MeshPrimitive primitive) {
    return primitive == MeshPrimitive::LineStrip || primitive == MeshPrimitive::LineLoop ||
        primitive == MeshPrimitive::TriangleStrip || primitive == MeshPrimitive::TriangleFan;
}

// Four bytes per index, so the result must be paired with MeshIndexType::UnsignedInt.
std::vector<char> indexBytes(const std::vector<std::uint32_t>& indices) {
    std::vector<char> out(indices.size()*4);
    // The data pointers of empty vectors may be null, which memcpy does not permit even for zero
    // bytes.
    if(!indices.empty()) std::memcpy(out.data(), indices.data(), out.size());
    return out;
}

/* Position of attribute `index` among the attributes of the same name before it */
std::uint32_t attributeIdInList(std::span<const MeshAttributeData> attributes, std::size_t index) {
    std::uint32_t id = 0;
    // For the names position, texture coordinates, texture coordinates, index 2 gives 1.
    // Concatenation uses this to match the second set in the layout with the second set in a mesh.
    for(std::size_t i = 0; i != index; ++i) if(attributes[i].name == attributes[index].name) ++id;
    return id;
}

}

// The list primitive that the generated indices describe. Points, lines and triangles map to
// themselves.
MeshPrimitive generatedIndicesPrimitive(MeshPrimitive primitive) {
    switch(primitive) {
        case MeshPrimitive::Points: return MeshPrimitive::Points;
        case MeshPrimitive::Lines:
        case MeshPrimitive::LineStrip:
        case MeshPrimitive::LineLoop: return MeshPrimitive::Lines;
        case MeshPrimitive::Triangles:
        case MeshPrimitive::TriangleStrip:
        case MeshPrimitive::TriangleFan: return MeshPrimitive::Triangles;
        default: break;
    }
    // Reached only for a value outside the seven primitives above, since their cases all return.
    LUMARA_ASSERT_UNREACHABLE("MeshTools::generateIndices(): invalid primitive" << primitive);
}

// How many indices the generators below produce, which they use to reserve memory, so the formulas
// must stay in step with their loops. Five vertices give 8 indices as a line strip, 10 as a line
// loop and 9 as a triangle strip or fan. Too few vertices for one element give 0, and the test
// comes before the subtraction so that the unsigned value can't wrap.
std::uint32_t generatedIndexCount(MeshPrimitive primitive, std::uint32_t vertexCount) {
    switch(primitive) {
        case MeshPrimitive::LineStrip: return vertexCount < 2 ? 0 : 2*(vertexCount - 1);
        case MeshPrimitive::LineLoop: return vertexCount < 2 ? 0 : 2*vertexCount;
        case MeshPrimitive::TriangleStrip:
        case MeshPrimitive::TriangleFan: return vertexCount < 3 ? 0 : 3*(vertexCount - 2);
        // Called only for its assertion on an invalid primitive; the result is dropped. List
        // primitives need one index per vertex.
        default: generatedIndicesPrimitive(primitive); return vertexCount;
    }
}

std::vector<std::uint32_t> generateLineStripIndices(std::uint32_t vertexCount) {
    std::vector<std::uint32_t> out;
    out.reserve(generatedIndexCount(MeshPrimitive::LineStrip, vertexCount));
    // Written as i + 1 < vertexCount rather than i < vertexCount - 1, which would wrap to a huge
    // bound for zero vertices.
    for(std::uint32_t i = 0; i + 1 < vertexCount; ++i) {
        out.push_back(i);
        out.push_back(i + 1);
    }
    return out;
}

// A line strip plus the segment from the last vertex back to the first. Three vertices give 0,1,
// 1,2, 2,0.
std::vector<std::uint32_t> generateLineLoopIndices(std::uint32_t vertexCount) {
    std::vector<std::uint32_t> out = generateLineStripIndices(vertexCount);
    // Below two vertices there is no segment to close, and with none at all vertexCount - 1 would
    // wrap. Exactly two vertices give 0,1, 1,0, so the same segment appears in both directions,
    // matching generatedIndexCount().
    if(vertexCount >= 2) {
        out.push_back(vertexCount - 1);
        out.push_back(0);
    }
    return out;
}

std::vector<std::uint32_t> generateTriangleStripIndices(std::uint32_t vertexCount) {
    std::vector<std::uint32_t> out;
    out.reserve(generatedIndexCount(MeshPrimitive::TriangleStrip, vertexCount));
    /* Every second triangle has its first two vertices swapped to keep the winding */
    for(std::uint32_t i = 0; i + 2 < vertexCount; ++i) {
        // Four vertices give 0,1,2 and then 2,1,3. Without the swap the second triangle would be
        // 1,2,3, which faces the other way.
        if(i % 2 == 0) {
            out.push_back(i);
            out.push_back(i + 1);
        } else {
            out.push_back(i + 1);
            out.push_back(i);
        }
        out.push_back(i + 2);
    }
    return out;
}

std::vector<std::uint32_t> generateTriangleFanIndices(std::uint32_t vertexCount) {
    std::vector<std::uint32_t> out;
    out.reserve(generatedIndexCount(MeshPrimitive::TriangleFan, vertexCount));
    // Vertex 0 is the shared hub, so the loop starts at 1 and pairs neighbouring rim vertices.
    // Four vertices give 0,1,2 and 0,2,3.
    for(std::uint32_t i = 1; i + 1 < vertexCount; ++i) {
        out.push_back(0);
        out.push_back(i);
        out.push_back(i + 1);
    }
    return out;
}

// Builds an indexed list mesh with 32-bit indices and the same vertices. The generators number
// places in the sequence from 0; for a mesh that already has indices those places are then looked
// up in it. An indexed triangle strip 5,6,7,8 first gives 0,1,2,2,1,3 and ends as 5,6,7,7,6,8.
MeshData generateIndices(const MeshData& mesh) {
    // Taken first so that an invalid primitive asserts before the default case below could treat
    // it as a list.
    const MeshPrimitive primitive = generatedIndicesPrimitive(mesh.primitive());
    const std::uint32_t count = mesh.isIndexed() ? mesh.indexCount() : mesh.vertexCount();

    std::vector<std::uint32_t> indices;
    switch(mesh.primitive()) {
        case MeshPrimitive::LineStrip: indices = generateLineStripIndices(count); break;
        case MeshPrimitive::LineLoop: indices = generateLineLoopIndices(count); break;
        case MeshPrimitive::TriangleStrip: indices = generateTriangleStripIndices(count); break;
        case MeshPrimitive::TriangleFan: indices = generateTriangleFanIndices(count); break;
        default:
            indices.resize(count);
            // A list primitive keeps its order, so the sequence is the identity. For an indexed
            // mesh the lookup below turns it into a copy of the original indices, widened to 32
            // bits.
            for(std::uint32_t i = 0; i != count; ++i) indices[i] = i;
    }
    /* Generated positions refer to the mesh's own index sequence when it has one */
    if(mesh.isIndexed())
        for(std::uint32_t& index: indices) index = mesh.index(index);

    // The vertex bytes are copied whole, which keeps the attribute offsets and strides valid
    // without any change.
    std::vector<char> vertexData{mesh.vertexData().begin(), mesh.vertexData().end()};
    std::vector<MeshAttributeData> attributes{mesh.attributeData().begin(), mesh.attributeData().end()};
    return MeshData{primitive, indexBytes(indices), MeshIndexType::UnsignedInt, std::move(vertexData),
        std::move(attributes), mesh.vertexCount()};
}

// True when the attributes have one common stride and lie together within a single stride. Two
// 12-byte attributes at offsets 0 and 12 with stride 24 span 24 bytes and pass. At offsets 0 and
// 1200 with stride 12 they span 1212 bytes, so they are separate arrays and fail. A mesh without
// attributes passes.
bool isInterleaved(const MeshData& mesh) {
    if(mesh.attributeCount() == 0) return true;
    const std::int32_t stride = mesh.attributeStride(0);
    std::size_t minOffset = ~std::size_t{}, maxEnd = 0;
    for(const MeshAttributeData& attribute: mesh.attributeData()) {
        if(attribute.stride != stride) return false;
        minOffset = std::min(minOffset, attribute.offset);
        maxEnd = std::max(maxEnd, attribute.offset + attribute.elementSize());
    }
    // The sign is tested first because a negative stride cast to an unsigned size would become
    // huge and let the span test pass.
    return stride >= 0 && maxEnd - minOffset <= std::size_t(stride);
}

// Describes where the attributes go in a new buffer of vertexCount vertices, without copying data.
// The order of the source's attributes is kept, and duplicate() relies on that to pair them by
// number.
std::vector<MeshAttributeData> interleavedLayout(const MeshData& mesh, std::uint32_t vertexCount) {
    std::vector<MeshAttributeData> out;
    out.reserve(mesh.attributeCount());
    if(mesh.attributeCount() == 0) return out;

    if(isInterleaved(mesh)) {
        // An interleaved source keeps its stride and the gaps between attributes; only the bytes
        // ahead of the first attribute are dropped, so the lowest offset becomes 0.
        std::size_t minOffset = ~std::size_t{};
        for(const MeshAttributeData& attribute: mesh.attributeData()) minOffset = std::min(minOffset, attribute.offset);
        for(const MeshAttributeData& attribute: mesh.attributeData())
            out.emplace_back(attribute.name, attribute.format, attribute.offset - minOffset, vertexCount, attribute.stride,
                attribute.arraySize);
        return out;
    }

    // Otherwise the attributes are packed without gaps. Sizes of 12 and 8 bytes give a stride of
    // 20 and offsets 0 and 12.
    std::int32_t stride = 0;
    for(const MeshAttributeData& attribute: mesh.attributeData()) stride += std::int32_t(attribute.elementSize());
    std::size_t offset = 0;
    for(const MeshAttributeData& attribute: mesh.attributeData()) {
        out.emplace_back(attribute.name, attribute.format, offset, vertexCount, stride, attribute.arraySize);
        offset += attribute.elementSize();
    }
    return out;
}

// Gives each index its own copy of the vertex it names, so the result needs no indices. Indices
// 0,1,2,2,1,3 over four vertices yield six vertices, which generateFlatNormals() can then read
// three at a time.
MeshData duplicate(const MeshData& mesh) {
    LUMARA_ASSERT(mesh.isIndexed(), "MeshTools::duplicate(): mesh data not indexed");
    const std::uint32_t count = mesh.indexCount();
    std::vector<MeshAttributeData> layout = interleavedLayout(mesh, count);
    // A layout has one stride throughout, so the first attribute speaks for the rest. Without
    // attributes the buffer is empty, yet the mesh still reports its vertex count.
    const std::size_t stride = layout.empty() ? 0 : std::size_t(layout[0].stride);
    std::vector<char> vertexData(stride*count);

    for(std::uint32_t k = 0; k != count; ++k) {
        const std::uint32_t index = mesh.index(k);
        LUMARA_ASSERT(index < mesh.vertexCount(),
            "MeshTools::duplicate(): index" << index << "out of range for" << mesh.vertexCount() << "vertices");
        for(std::uint32_t i = 0; i != layout.size(); ++i) {
            const StridedArrayView2D<const char> source = mesh.attributeBytes(i);
            std::memcpy(vertexData.data() + layout[i].offset + k*stride, source.rowData(index), source.size().second);
        }
    }
    return MeshData{mesh.primitive(), std::move(vertexData), std::move(layout), count};
}

// Returns the index count first, then the vertex count. Once one mesh is indexed, a mesh without
// indices needs one index per vertex. Joining 6 indices over 4 vertices with 3 plain vertices
// gives 9 and 7.
std::pair<std::uint32_t, std::uint32_t> concatenatedCounts(MeshList meshes) {
    // Summed in 64 bits so that a total too large for 32 bits is caught by the assertion instead
    // of wrapping.
    std::uint64_t vertexCount = 0, indexCount = 0;
    bool indexed = false;
    for(const MeshData& mesh: meshes) {
        vertexCount += mesh.vertexCount();
        indexCount += mesh.isIndexed() ? mesh.indexCount() : mesh.vertexCount();
        indexed |= mesh.isIndexed();
    }
    LUMARA_ASSERT(vertexCount <= 0xffffffffu && indexCount <= 0xffffffffu,
        "MeshTools::concatenate(): more than 2^32 vertices or indices in total");
    return {indexed ? std::uint32_t(indexCount) : 0, std::uint32_t(vertexCount)};
}

// Writes the meshes one after another into the caller's arrays. The layout must use a single
// stride, with offsets counted from the start of vertexData. An empty index span skips the index
// work; otherwise its size must match the count exactly, while the vertex data may be larger than
// needed.
void concatenateIntoArrays(std::span<std::uint32_t> indices, std::span<char> vertexData,
    std::span<const MeshAttributeData> layout, MeshList meshes, std::string_view messagePrefix)
{
    LUMARA_ASSERT(!meshes.empty(), messagePrefix << "no meshes passed");
    const MeshPrimitive primitive = meshes[0].get().primitive();
    LUMARA_ASSERT(!isStripLoopOrFan(primitive),
        messagePrefix << primitive << "is not supported, turn it into a plain indexed mesh first");
    const std::pair<std::uint32_t, std::uint32_t> counts = concatenatedCounts(meshes);
    const std::size_t stride = layout.empty() ? 0 : std::size_t(layout[0].stride);
    LUMARA_ASSERT(indices.empty() || indices.size() == counts.first,
        messagePrefix << "expected" << counts.first << "indices but got" << indices.size());
    LUMARA_ASSERT(vertexData.size() >= stride*counts.second,
        messagePrefix << "expected" << stride*counts.second << "bytes of vertex data but got" << vertexData.size());

    std::uint32_t vertexOffset = 0, indexOffset = 0;
    for(std::size_t m = 0; m != meshes.size(); ++m) {
        const MeshData& mesh = meshes[m];
        LUMARA_ASSERT(mesh.primitive() == primitive,
            messagePrefix << "expected" << primitive << "but got" << mesh.primitive() << "in mesh" << m);

        if(!indices.empty()) {
            if(mesh.isIndexed()) {
                // Indices are shifted by the vertices already written. After a mesh of 4 vertices,
                // index 2 of the next becomes 6.
                for(std::uint32_t k = 0; k != mesh.indexCount(); ++k)
                    indices[indexOffset + k] = mesh.index(k) + vertexOffset;
                indexOffset += mesh.indexCount();
            } else {
                for(std::uint32_t k = 0; k != mesh.vertexCount(); ++k)
                    indices[indexOffset + k] = vertexOffset + k;
                indexOffset += mesh.vertexCount();
            }
        }

        for(std::size_t j = 0; j != layout.size(); ++j) {
            const std::optional<std::uint32_t> found = mesh.findAttributeId(layout[j].name, attributeIdInList(layout, j));
            // An attribute the mesh lacks leaves its target bytes untouched, so the caller decides
            // their value beforehand. Attributes the mesh has beyond the layout are not copied.
            if(!found) continue;
            const MeshAttributeData& attribute = mesh.attributeData(*found);
            LUMARA_ASSERT(attribute.format == layout[j].format,
                messagePrefix << "expected type" << layout[j].format << "for attribute" << j << "(" << Debug::nospace
                << layout[j].name << Debug::nospace << ") of mesh" << m << "but got" << attribute.format);
            LUMARA_ASSERT(attribute.arraySize == layout[j].arraySize,
                messagePrefix << "expected array size" << layout[j].arraySize << "for attribute" << j << "(" << Debug::nospace
                << layout[j].name << Debug::nospace << ") of mesh" << m << "but got" << attribute.arraySize);
            const StridedArrayView2D<const char> source = mesh.attributeBytes(*found);
            const std::size_t size = source.size().second;
            for(std::uint32_t v = 0; v != mesh.vertexCount(); ++v) {
                char* target = vertexData.data() + layout[j].offset + (vertexOffset + v)*stride;
                const char* from = source.rowData(v);
                /* The first mesh may already lie where it is being written */
                if(target != from) std::memmove(target, from, size);
            }
        }
        vertexOffset += mesh.vertexCount();
    }
}

namespace {

// Only the attribute layout is taken from layoutSource; its vertices take part only if it is also
// in the list.
MeshData concatenateWithLayout(const MeshData& layoutSource, MeshList meshes, std::string_view messagePrefix) {
    LUMARA_ASSERT(!meshes.empty(), messagePrefix << "no meshes passed");
    // Kept apart from the index count, since indexed meshes with no indices also total 0 and must
    // still give an indexed result.
    bool indexed = false;
    for(const MeshData& mesh: meshes) indexed |= mesh.isIndexed();
    const std::pair<std::uint32_t, std::uint32_t> counts = concatenatedCounts(meshes);
    std::vector<MeshAttributeData> layout = interleavedLayout(layoutSource, counts.second);
    const std::size_t stride = layout.empty() ? 0 : std::size_t(layout[0].stride);

    std::vector<std::uint32_t> indices(counts.first);
    // The vector starts zeroed, so attributes missing from a mesh read as zero bytes.
    std::vector<char> vertexData(stride*counts.second);
    concatenateIntoArrays(indices, vertexData, layout, meshes, messagePrefix);

    const MeshPrimitive primitive = meshes[0].get().primitive();
    if(!indexed) return MeshData{primitive, std::move(vertexData), std::move(layout), counts.second};
    return MeshData{primitive, indexBytes(indices), MeshIndexType::UnsignedInt, std::move(vertexData),
        std::move(layout), counts.second};
}

}

// The first mesh decides the layout, so attributes found only in later meshes are dropped.
MeshData concatenate(MeshList meshes) {
    // Checked here as well because meshes[0] is read before the helper's own check can run.
    LUMARA_ASSERT(!meshes.empty(), "MeshTools::concatenate(): no meshes passed");
    return concatenateWithLayout(meshes[0], meshes, "MeshTools::concatenate():");
}

void concatenateInto(MeshData& destination, MeshList meshes) {
    // The result is complete before it is assigned, so the destination may itself be one of the
    // meshes. Otherwise its former contents are replaced and only its layout lives on.
    destination = concatenateWithLayout(destination, meshes, "MeshTools::concatenateInto():");
}

// Treats every three positions in a row as one triangle and gives its corners the same unit
// normal. Counter-clockwise corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1).
void generateFlatNormalsInto(StridedArrayView<const Vector3> positions, StridedArrayView<Vector3> normals) {
    LUMARA_ASSERT(positions.size() % 3 == 0,
        "MeshTools::generateFlatNormalsInto(): position count not divisible by 3");
    LUMARA_ASSERT(normals.size() == positions.size(),
        "MeshTools::generateFlatNormalsInto(): bad output size, expected" << positions.size() << "but got" << normals.size());
    for(std::size_t i = 0; i != positions.size(); i += 3) {
        const Vector3 cross = glm::cross(positions[i + 1] - positions[i], positions[i + 2] - positions[i]);
        const float length = glm::length(cross);
        /* A triangle without area has no direction; give it a zero normal rather than NaNs */
        const Vector3 normal = length > 0.0f ? cross/length : Vector3{0.0f};
        normals[i] = normals[i + 1] = normals[i + 2] = normal;
    }
}

std::vector<Vector3> generateFlatNormals(StridedArrayView<const Vector3> positions) {
    std::vector<Vector3> out(positions.size());
    generateFlatNormalsInto(positions, std::span<Vector3>{out});
    return out;
}

namespace {

float angleBetween(const Vector3& a, const Vector3& b) {
    const float lengths = glm::length(a)*glm::length(b);
    // An edge without length has no direction, and dividing by it would give a NaN.
    if(lengths == 0.0f) return 0.0f;
    // Rounding can push the ratio slightly past 1 or -1, where acos returns a NaN.
    return std::acos(std::clamp(glm::dot(a, b)/lengths, -1.0f, 1.0f));
}

}

// Adds up the face normals around each vertex, weighted by area and by the corner's angle, then
// normalises the sums. The two spans must not share memory, as the normals are cleared before the
// positions are read.
template<class T> void generateSmoothNormalsInto(std::span<const T> indices, StridedArrayView<const Vector3> positions,
    StridedArrayView<Vector3> normals)
{
    LUMARA_ASSERT(indices.size() % 3 == 0, "MeshTools::generateSmoothNormalsInto(): index count not divisible by 3");
    LUMARA_ASSERT(normals.size() == positions.size(),
        "MeshTools::generateSmoothNormalsInto(): bad output size, expected" << positions.size() << "but got" << normals.size());

    for(Vector3& normal: normals) normal = Vector3{0.0f};
    for(std::size_t i = 0; i != indices.size(); i += 3) {
        const std::uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        LUMARA_ASSERT(a < positions.size() && b < positions.size() && c < positions.size(),
            "MeshTools::generateSmoothNormalsInto(): index out of range for" << positions.size() << "positions");
        const Vector3 pa = positions[a], pb = positions[b], pc = positions[c];
        /* Twice the area times the face normal: the area weight comes with it */
        const Vector3 cross = glm::cross(pb - pa, pc - pa);
        if(cross == Vector3{0.0f}) continue;
        // Both edges passed for a corner start at that corner. The angle keeps the way a face is
        // split from tilting the result: in a unit square cut along its diagonal, a corner on the
        // cut gets two shares of 45 degrees and a corner off it one share of 90, which is the same
        // total.
        normals[a] += cross*angleBetween(pb - pa, pc - pa);
        normals[b] += cross*angleBetween(pc - pb, pa - pb);
        normals[c] += cross*angleBetween(pa - pc, pb - pc);
    }
    for(Vector3& normal: normals) {
        const float length = glm::length(normal);
        // Vertices no triangle uses, or whose faces cancel out, keep a zero normal instead of
        // being divided by zero.
        if(length > 0.0f) normal /= length;
    }
}

template<class T> std::vector<Vector3> generateSmoothNormals(std::span<const T> indices, StridedArrayView<const Vector3> positions) {
    std::vector<Vector3> out(positions.size());
    generateSmoothNormalsInto(indices, positions, std::span<Vector3>{out});
    return out;
}

// The template bodies are in a source file, so other sources can link only against the index types
// instantiated here.
template void generateSmoothNormalsInto<std::uint8_t>(std::span<const std::uint8_t>, StridedArrayView<const Vector3>, StridedArrayView<Vector3>);
template void generateSmoothNormalsInto<std::uint16_t>(std::span<const std::uint16_t>, StridedArrayView<const Vector3>, StridedArrayView<Vector3>);
template void generateSmoothNormalsInto<std::uint32_t>(std::span<const std::uint32_t>, StridedArrayView<const Vector3>, StridedArrayView<Vector3>);
template std::vector<Vector3> generateSmoothNormals<std::uint8_t>(std::span<const std::uint8_t>, StridedArrayView<const Vector3>);
template std::vector<Vector3> generateSmoothNormals<std::uint16_t>(std::span<const std::uint16_t>, StridedArrayView<const Vector3>);
template std::vector<Vector3> generateSmoothNormals<std::uint32_t>(std::span<const std::uint32_t>, StridedArrayView<const Vector3>);

// Returns the centre and radius of a sphere around the points, or zeros when there are none. Two
// passes shift and grow an estimate, and a third makes up for points lost on the way. The result
// depends on the order of the points and need not be the smallest sphere.
std::pair<Vector3, float> boundingSphereBouncingBubble(StridedArrayView<const Vector3> points) {
    if(points.empty()) return {Vector3{0.0f}, 0.0f};

    Vector3 center = points[0];
    float radius = 0.0f;
    for(int pass = 0; pass != 2; ++pass) {
        for(const Vector3& point: points) {
            const Vector3 offset = point - center;
            const float distanceSquared = glm::dot(offset, offset);
            if(distanceSquared <= radius*radius) continue;
            const float distance = std::sqrt(distanceSquared);
            // With a zero radius alpha would be 0 and its inverse infinite. The first point that
            // differs from points[0] comes here: 0 and 2 on a line give centre 1 and radius 1.
            if(radius == 0.0f) {
                /* The limit of the step below for a sphere of no size */
                center = (center + point)*0.5f;
                radius = distance*0.5f;
                continue;
            }
            /* Grow so that the point lands on the sphere while the center moves towards it */
            const float alpha = radius/distance;
            const float alphaSquared = alpha*alpha;
            // With centre 1, radius 1 and a point at 4, alpha is 1/3, the radius becomes 5/3 and
            // the centre 7/3. The sphere now reaches 4 but starts at 2/3, so the earlier point 0
            // has fallen outside; later passes must pick up such points.
            radius = 0.5f*(alpha + 1.0f/alpha)*radius;
            center = 0.5f*((1.0f + alphaSquared)*center + (1.0f - alphaSquared)*point);
        }
    }
    /* A last pass takes in any point still outside, keeping the old sphere inside the new one */
    for(const Vector3& point: points) {
        const Vector3 offset = point - center;
        const float distanceSquared = glm::dot(offset, offset);
        if(distanceSquared <= radius*radius) continue;
        const float distance = std::sqrt(distanceSquared);
        // The new diameter runs from the old sphere's far side to the point. Centre 1, radius 1
        // and a point at 4 give radius 2 and centre 2, covering 0 to 4, so points taken in earlier
        // stay inside.
        const float grown = (radius + distance)*0.5f;
        center += offset*((distance - grown)/distance);
        radius = grown;
    }
    return {center, radius};
}

}
