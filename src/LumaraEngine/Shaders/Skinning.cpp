/*
 * Keeps the joint data of the skins in a CPU array, mirrors it into a layered texture and runs the
 * transform-feedback passes that deform vertices with it. Callers size the array with
 * setSkinCount(), write through skinData() and report changes with markDirty(); the next dispatch
 * uploads the dirty range before it draws. Both dispatch overloads pick one of two programs and
 * wrap their draw in prepare() and finish(), which open and close the capture. Program, uniforms
 * and buffers have to be set before the capture begins, as GL rejects such changes while it is
 * active.
 */
#include "LumaraEngine/Shaders/Skinning.h"

#include <algorithm>
#include <bit>

#include "Base/Assert.h"

namespace LumaraEngine::Shaders {

namespace {

// Passed to both programs as their skin count, which becomes SKIN_COUNT in the shader header.
constexpr std::uint16_t SkinLimit = 256;

// Rounds the context limit down to a power of two, for example 5000 to 4096, because
// SkinningShader asserts one and hands its logarithm to the shader. The lower bound of 1 keeps
// std::bit_floor from returning 0, which that assertion would refuse.
std::uint32_t maxRowsPerLayer() {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    return std::bit_floor(std::uint32_t(std::max(maxSize, 1)));
}

/* The draws of a dispatch are issued directly: while transform feedback is active GL refuses to
   make a program current (even the current one), which the program's own draw functions do */
void drawRanges(const GL::Mesh& mesh, const GLsizei* counts, const GLint* firstVertices,
    const void* const* indexOffsets, GLsizei drawCount)
{
    if(!drawCount) return;
    mesh.bind();
    const GLenum primitive = GL::meshPrimitive(mesh.primitive());
    if(mesh.isIndexed())
        glMultiDrawElements(primitive, counts, GL::meshIndexType(mesh.indexType()), indexOffsets, drawCount);
    else
        glMultiDrawArrays(primitive, firstVertices, counts, drawCount);
}

}

// Needs first < end, since the last skin is computed as end - 1. With 4 rows per layer, skins [1,
// 3) stay in layer 0 and give {1, 1, 2, 0, 1}. Skins [3, 6) touch layers 0 and 1, so the region
// widens to {0, 0, 4, 0, 2} and starts at skin 0.
Skinning::UploadRegion Skinning::uploadRegion(std::uint32_t first, std::uint32_t end, const std::uint32_t rows) {
    const std::uint32_t firstLayer = first/rows;
    const std::uint32_t endLayer = (end - 1)/rows + 1;
    if(endLayer - firstLayer == 1)
        return {first, first % rows, (end - 1) % rows - first % rows + 1, firstLayer, 1};
    /* Crossing a layer boundary: whole layers */
    return {rows*firstLayer, 0, rows, firstLayer, endLayer - firstLayer};
}

// The two programs differ only in SecondaryJoints, which is cleared for the first and set for the
// second whatever the caller passed. Both get the same rows per layer, so one texture layout
// serves either.
Skinning::Skinning(const std::string_view vertexSource, const std::uint16_t jointsPerSkin,
    const MeshDataFlags layoutFlags, const SkinningShader::Flags flags):
    _shader4{vertexSource, SkinLimit, maxRowsPerLayer(), layoutFlags, flags & ~SkinningShader::Flags{SkinningShader::Flag::SecondaryJoints}},
    _shader8{vertexSource, SkinLimit, maxRowsPerLayer(), layoutFlags, flags | SkinningShader::Flag::SecondaryJoints},
    _jointsPerSkin{std::uint16_t(jointsPerSkin ? jointsPerSkin : 1)} {}

// Growing resizes the array, which can move it, so views obtained from skinData() earlier must be
// fetched again.
Skinning& Skinning::setSkinCount(const std::uint16_t count) {
    if(count <= _skinCapacity) return *this;
    const std::uint16_t oldCapacity = _skinCapacity;
    // The new texture holds none of the old contents, so all old skins become dirty. Skins added
    // here are outside this range, which is empty on the first growth; they are uploaded when a
    // caller marks them.
    _dirtyFirst = 0;
    _dirtyEnd = oldCapacity;
    _skinCapacity = count;

    /* Skins keep their index: the old entries are a prefix of the new array */
    _skinData.resize(std::size_t(count)*_jointsPerSkin, SkinData{});

    // A capacity below the program's row count needs just one layer, where a skin's row is its
    // index, so the shorter layer still agrees with the program. At 2048 rows, 5000 skins give
    // (5000 + 2047)/2048 = 3 layers.
    _rowsPerLayer = std::min<std::uint32_t>(_shader4.rowsPerLayer(), count);
    const std::uint32_t layers = (count + _rowsPerLayer - 1)/_rowsPerLayer;
    GL::Texture2DArray texture;
    texture.setStorage(1, GL::TextureFormat::RGBA32F, {3*_jointsPerSkin, int(_rowsPerLayer), int(layers)})
        .setMinificationFilter(GL::SamplerFilter::Nearest, GL::SamplerMipmap::Nearest)
        .setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setWrapping(GL::SamplerWrapping::ClampToEdge);
    _skinDataTexture = std::move(texture);
    return *this;
}

// The row stride is one whole skin without padding, the same packing the upload reads from the
// array.
StridedArrayView2D<Skinning::SkinData> Skinning::skinData() {
    return StridedArrayView2D<SkinData>{_skinData.data(), _skinCapacity, _jointsPerSkin,
        std::ptrdiff_t(sizeof(SkinData))*_jointsPerSkin};
}

// Only one interval is kept, so marking [2, 4) and then [10, 12) leaves [2, 12) and the skins
// between are uploaded too. Equal bounds mean nothing is dirty. The end is not checked here but
// clamped on upload.
Skinning& Skinning::markDirty(const std::uint32_t first, const std::uint32_t end) {
    if(first >= end) return *this;
    if(_dirtyFirst == _dirtyEnd) {
        _dirtyFirst = first;
        _dirtyEnd = end;
    } else {
        _dirtyFirst = std::min(_dirtyFirst, first);
        _dirtyEnd = std::max(_dirtyEnd, end);
    }
    return *this;
}

void Skinning::updateSkinDataTexture() {
    if(_dirtyFirst == _dirtyEnd) return;
    const std::uint32_t end = std::min<std::uint32_t>(_dirtyEnd, _skinCapacity);
    // Guards the first < end precondition of uploadRegion() when the whole marked range lies past
    // the capacity. The range is cleared below in that case as well.
    if(_dirtyFirst < end) {
        const UploadRegion region = uploadRegion(_dirtyFirst, end, _rowsPerLayer);
        /* Whole layers past the capacity read nothing: the data array only holds `capacity` rows */
        const std::uint32_t rowsAvailable = _skinCapacity - region.firstSkin;
        for(std::uint32_t layer = 0; layer != region.layerCount; ++layer) {
            const std::uint32_t skin = region.firstSkin + layer*_rowsPerLayer;
            // The last layer may be only partly backed by data: with 4 rows per layer and a
            // capacity of 6, a two-layer upload from skin 0 sends 4 rows, then min(4, 6 - 4) = 2.
            const std::uint32_t rows = std::min(region.rowCount, rowsAvailable - layer*_rowsPerLayer);
            _skinDataTexture.setSubImage(0, {0, int(region.firstRow), int(region.firstLayer + layer)},
                {3*_jointsPerSkin, int(rows), 1}, PixelFormat::RGBA32F,
                _skinData.data() + std::size_t(skin)*_jointsPerSkin);
        }
    }
    _dirtyFirst = _dirtyEnd = 0;
}

// Leaves the capture active, so each call must be paired with finish() and only draws belong in
// between.
void Skinning::prepare(SkinningShader& shader, const std::span<const std::uint16_t> skinList, GL::Buffer& output,
    const std::size_t offset, const std::size_t size)
{
    updateSkinDataTexture();
    // Unit 6 is the one SkinningShader assigns to its sampler. The texture does not exist until
    // setSkinCount() has grown the capacity.
    if(_skinDataTexture.isCreated()) _skinDataTexture.bind(6);
    shader.setSkinList(skinList);
    // setSkinList() returns early without making the program current when the uniform is absent,
    // so it is done here in either case, ahead of begin().
    shader.use();

    glBindBuffer(GL_ARRAY_BUFFER, 0);
    _transformFeedback.attachBuffer(0, output, offset, size);
    glEnable(GL_RASTERIZER_DISCARD);
    // Draws during the capture have to produce points, hence the requirement that the meshes
    // consist of points.
    _transformFeedback.begin(GL_POINTS);
}

// The capture must end before its buffer is detached, as GL forbids changing the feedback bindings
// while it is active. Rasterization is on afterwards, whatever its state was before prepare().
void Skinning::finish() {
    _transformFeedback.end();
    _transformFeedback.detachBuffer(0);
    glDisable(GL_RASTERIZER_DISCARD);
}

void Skinning::dispatch(const GL::MeshView& view, const std::span<const std::uint16_t> skinList, GL::Buffer& output,
    const std::size_t offset, const std::size_t size, const bool eightJoints)
{
    SkinningShader& program = eightJoints ? _shader8 : _shader4;
    // Set ahead of prepare() because that call already starts the capture.
    program.setIdOffset(_objectIdOffset);
    prepare(program, skinList, output, offset, size);
    // An empty view skips the draw but still runs the upload and an empty capture.
    if(view.count()) {
        const GL::Mesh& mesh = view.mesh();
        mesh.bind();
        const GLenum primitive = GL::meshPrimitive(mesh.primitive());
        if(mesh.isIndexed())
            glDrawElementsBaseVertex(primitive, view.count(), GL::meshIndexType(mesh.indexType()),
                reinterpret_cast<const void*>(view.indexOffset()), view.baseVertex());
        else glDrawArrays(primitive, view.baseVertex(), view.count());
    }
    finish();
}

void Skinning::dispatch(const GL::Mesh& mesh, const std::span<const std::uint32_t> counts,
    const std::span<const std::uint32_t> vertexOffsets, const std::span<const std::uint64_t> indexOffsets,
    const std::size_t begin, const std::size_t end, const std::span<const std::uint16_t> skinList, GL::Buffer& output,
    const std::size_t offset, const std::size_t size, const bool eightJoints)
{
    // Holds only where pointers are 64 bits wide; it lets the ranges go to GL without building
    // converted copies.
    static_assert(sizeof(GLsizei) == sizeof(std::uint32_t) && sizeof(GLint) == sizeof(std::uint32_t) &&
        sizeof(const void*) == sizeof(std::uint64_t), "the range arrays are handed to GL as they are");
    const bool indexed = mesh.isIndexed();
    // Only the offset array that the mesh kind uses has to cover the range; the other one may be
    // shorter or empty.
    LUMARA_ASSERT(begin <= end && end <= counts.size() &&
        (indexed ? end <= indexOffsets.size() : end <= vertexOffsets.size()),
        "Skinning::dispatch(): range [" << Debug::nospace << begin << Debug::nospace << "," << end
            << Debug::nospace << ") out of bounds for" << counts.size() << "entries");
    SkinningShader& program = eightJoints ? _shader8 : _shader4;
    prepare(program, skinList, output, offset, size);
    // Advancing the arrays by begin makes the range start at the first draw: [2, 5) issues 3 draws
    // starting with counts[2].
    drawRanges(mesh, reinterpret_cast<const GLsizei*>(counts.data() + begin),
        reinterpret_cast<const GLint*>(vertexOffsets.data() + begin),
        reinterpret_cast<const void* const*>(indexOffsets.data() + begin), GLsizei(end - begin));
    finish();
}

}
