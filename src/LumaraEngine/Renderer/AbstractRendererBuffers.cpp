/* AbstractRenderer: the lights and shadows uniform buffers, the view buffers and the switches
   that reshape them (vertex layouts, bloom) */

#include "LumaraEngine/Renderer/AbstractRenderer.h"

#include <cstring>

#include "Base/Assert.h"
#include "Base/GL/OpenGL.h"
#include "LumaraEngine/Data/LightManager.h"
#include "LumaraEngine/Shaders/BloomPass.h"
#include "LumaraEngine/Shaders/ShaderProgram.h"

namespace LumaraEngine {

namespace {

/* Appends the first `count` entries of `values` to `out` as raw bytes */
template<class T> char* writeBytes(char* out, std::span<const T> values, std::size_t count) {
    // A plain byte copy, so T must be trivially copyable and values must hold at least count
    // entries. The returned position is where the next array goes.
    std::memcpy(out, values.data(), count*sizeof(T));
    return out + count*sizeof(T);
}

/* The first `count` entries, or all of them when there are fewer (the upload then aborts) */
template<class T> std::span<const T> firstOrAll(std::span<const T> values, std::size_t count) {
    // Cutting a span beyond its size is undefined, so a short array is passed on as it is for the
    // size assertion to catch.
    return values.size() >= count ? values.first(count) : values;
}

bool isComplete(GL::Framebuffer& framebuffer) {
    return framebuffer.checkStatus(GL::FramebufferTarget::Draw) == GL::Framebuffer::Status::Complete;
}

}

GL::Buffer AbstractRenderer::createLightsBuffer(std::uint32_t count) {
    GL::Buffer buffer{GL::Buffer::TargetHint::Uniform};
    // Each light takes four vectors of 16 bytes: position, direction, color and computed
    // parameters. The null pointer reserves the space without filling it.
    buffer.setData(nullptr, 64*std::size_t(count), GL::BufferUsage::DynamicDraw);
    return buffer;
}

GL::Buffer AbstractRenderer::createShadowsBuffer(std::uint32_t count) {
    GL::Buffer buffer{GL::Buffer::TargetHint::Uniform};
    // Each shadow takes 192 bytes of data and 32 bytes of zeros, the size uploadShadows() writes.
    buffer.setData(nullptr, 224*std::size_t(count), GL::BufferUsage::DynamicDraw);
    return buffer;
}

// Without lights nothing is uploaded or bound, so the buffer keeps its former contents. Lights
// beyond the clamped count are left out.
void AbstractRenderer::updateLights(const LightManager& lights) {
    const std::uint32_t count = clampedLightCount(lights.size(), "AbstractRenderer::updateLights():");
    if(!count) return;
    uploadLights(count, firstOrAll(lights.positions(), count), firstOrAll(lights.directions(), count),
        firstOrAll(lights.colors(), count), firstOrAll(lights.computedParameters(), count));
    // Bound after the upload, because uploadLights() may have replaced the buffer with a larger
    // one.
    _lightsBuffer.bind(GL::Buffer::Target::Uniform, Shaders::ShaderProgram::LightsBlockBinding);
}

// Writes one array after the other and not light by light. For two lights the positions start at
// byte 0, directions at 32, colors at 64 and parameters at 96. The offsets depend on the count, so
// whatever reads the block must assume the same count.
void AbstractRenderer::uploadLights(std::uint32_t count, std::span<const Vector4> positions,
    std::span<const Vector4> directions, std::span<const Color4> colors, std::span<const Vector4> computedParameters)
{
    LUMARA_ASSERT(positions.size() == count && directions.size() == count && colors.size() == count &&
        computedParameters.size() == count, "Lights array sizes must match lights UBO count");
    /* Callers other than updateLights() (the material thumbnails' one light) may come first, or
       with more lights than the scene has: the buffer grows to what is written */
    if(_lightsBufferCapacity < 64*std::size_t(count)) {
        _lightsBuffer = createLightsBuffer(count);
        _lightsBufferCapacity = 64*std::size_t(count);
    }
    std::vector<char> block(64*std::size_t(count));
    char* out = block.data();
    out = writeBytes(out, positions, count);
    out = writeBytes(out, directions, count);
    out = writeBytes(out, colors, count);
    writeBytes(out, computedParameters, count);
    _lightsBuffer.setSubData(0, block.data(), block.size());
}

// Works like updateLights(): the count is clamped, longer arrays are cut to it, and with no
// shadows the buffer and its binding stay as they were.
void AbstractRenderer::updateShadows(const LightManager& lights) {
    const Data::ShadowsData& shadows = lights.shadowsData();
    const std::uint32_t count = clampedShadowCount(shadows.shadowCount, "AbstractRenderer::updateShadows():");
    if(!count) return;
    uploadShadows(count, firstOrAll(std::span<const Matrix4>{shadows.shadowMatrices}, count),
        firstOrAll(std::span<const Vector4>{shadows.shadowParameters}, count),
        firstOrAll(std::span<const Data::ShadowCameraSplits>{shadows.cameraSplits}, count),
        firstOrAll(std::span<const DualQuaternion>{shadows.viewTransforms}, count),
        firstOrAll(std::span<const Matrix4>{shadows.projectionMatrices}, count));
    _shadowsBuffer.bind(GL::Buffer::Target::Uniform, Shaders::ShaderProgram::ShadowsBlockBinding);
}

// Packs array after array, as uploadLights() does. For two shadows the shadow matrices start at
// byte 0, parameters at 128, camera splits at 160, light views at 192 and projections at 256. The
// data ends at 384 and zeros fill the block up to 448.
void AbstractRenderer::uploadShadows(std::uint32_t count, std::span<const Matrix4> shadowMatrices,
    std::span<const Vector4> parameters, std::span<const Data::ShadowCameraSplits> cameraSplits,
    std::span<const DualQuaternion> lightViews, std::span<const Matrix4> projections)
{
    LUMARA_ASSERT(shadowMatrices.size() == count && parameters.size() == count && cameraSplits.size() == count &&
        lightViews.size() == count && projections.size() == count, "Shadows array sizes must match shadows UBO count");
    if(_shadowsBufferCapacity < 224*std::size_t(count)) {
        _shadowsBuffer = createShadowsBuffer(count);
        _shadowsBufferCapacity = 224*std::size_t(count);
    }
    /* 192 bytes of data per shadow, then 32 × count zero bytes */
    std::vector<char> block(224*std::size_t(count), 0);
    char* out = block.data();
    out = writeBytes(out, shadowMatrices, count);
    out = writeBytes(out, parameters, count);
    out = writeBytes(out, cameraSplits, count);
    out = writeBytes(out, lightViews, count);
    writeBytes(out, projections, count);
    _shadowsBuffer.setSubData(0, block.data(), block.size());
}

// A size with a zero side is ignored and the existing targets stay. An index past the end grows
// the list, and entries in between are left without targets until they get a size of their own.
void AbstractRenderer::setViewportSize(std::uint16_t viewBuffer, const Vector2i& size, bool) {
    if(size.x == 0 || size.y == 0) return;
    if(viewBuffer >= _viewBuffers.size()) _viewBuffers.resize(std::size_t(viewBuffer) + 1);
    ViewBuffers& vb = _viewBuffers[viewBuffer];

    /* The tile feedback target, every time */
    const Vector2i feedbackSize = glm::max(size/16, Vector2i{1});
    // The framebuffer object is created once. On later calls its attachments are detached first,
    // so it does not refer to the texture and renderbuffer replaced below.
    if(!vb._tileFeedbackBuffer.id()) {
        vb._tileFeedbackBuffer = GL::Framebuffer{Range2Di{{0, 0}, feedbackSize}};
    } else {
        vb._tileFeedbackBuffer.detach(GL::Framebuffer::ColorAttachment{0})
            .detach(GL::Framebuffer::BufferAttachment::DepthStencil);
    }
    vb._tileFeedbackTexture = GL::Texture2D{};
    // The size is a sixteenth of the viewport, rounded down but at least 1: 1920 × 1080 gives 120
    // × 67. Filtering has to be nearest, because an integer texture cannot be sampled with linear
    // filtering.
    vb._tileFeedbackTexture.setStorage(1, GL::TextureFormat::RGBA32UI, feedbackSize)
        .setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setMinificationFilter(GL::SamplerFilter::Nearest)
        .setWrapping(GL::SamplerWrapping::ClampToEdge);
    vb._tileFeedbackDepthStencil = GL::Renderbuffer{};
    vb._tileFeedbackDepthStencil.setStorage(GL::TextureFormat::Depth24Stencil8, feedbackSize);
    vb._tileFeedbackBuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, vb._tileFeedbackTexture, 0)
        .attachRenderbuffer(GL::Framebuffer::BufferAttachment::DepthStencil, vb._tileFeedbackDepthStencil)
        .mapForDraw({0})
        .setViewport(Range2Di{{0, 0}, feedbackSize});
    vb._tileFeedbackSize = feedbackSize;
    // Memory for reading the feedback back, as large as the texture and in the same format. At 16
    // bytes per pixel a 120 × 67 target needs 128640 bytes.
    vb._tileFeedbackImage = GL::BufferImage2D{PixelFormat::RGBA32UI};
    vb._tileFeedbackImage.setStorage(PixelFormat::RGBA32UI, feedbackSize, GL::BufferUsage::StreamRead);
    if(!isComplete(vb._tileFeedbackBuffer))
        LUMARA_INTERNAL_ASSERT_FAILED("Gfx::checkFramebufferComplete(vb._tileFeedbackBuffer)");

    /* The offscreen targets, only while bloom is on and when they are missing or resized */
    if(_bloomEnabled && (!vb._framebuffer.id() || size != vb._offscreenSize)) {
        // The bloom pass must exist whenever bloom is enabled, as it is told the size before the
        // targets are made.
        _bloomPass->setViewportSize(size);

        vb._colorBufferMS = GL::Renderbuffer{};
        // Color and depth use the same number of samples; a framebuffer with differing sample
        // counts would be incomplete and fail the check below.
        vb._colorBufferMS.setStorageMultisample(4, GL::TextureFormat::RGBA16F, size);
        vb._depthStencilBufferMS = GL::Renderbuffer{};
        vb._depthStencilBufferMS.setStorageMultisample(4, GL::TextureFormat::Depth24Stencil8, size);
        if(!vb._framebufferMS.id()) {
            vb._framebufferMS = GL::Framebuffer{Range2Di{{0, 0}, size}};
        } else {
            vb._framebufferMS.detach(GL::Framebuffer::ColorAttachment{0})
                .detach(GL::Framebuffer::BufferAttachment::DepthStencil);
        }
        vb._framebufferMS.attachRenderbuffer(GL::Framebuffer::ColorAttachment{0}, vb._colorBufferMS)
            .attachRenderbuffer(GL::Framebuffer::BufferAttachment::DepthStencil, vb._depthStencilBufferMS)
            .mapForDraw({0})
            .setViewport(Range2Di{{0, 0}, size});
        if(!isComplete(vb._framebufferMS))
            LUMARA_INTERNAL_ASSERT_FAILED("Gfx::checkFramebufferComplete(vb._framebufferMS)");

        // Single-sampled targets of the same size as the multisampled ones, made as textures so
        // that they can be sampled.
        vb._colorTexture = GL::Texture2D{};
        vb._colorTexture.setStorage(1, GL::TextureFormat::RGBA16F, size)
            .setMagnificationFilter(GL::SamplerFilter::Nearest)
            .setMinificationFilter(GL::SamplerFilter::Nearest)
            .setWrapping(GL::SamplerWrapping::ClampToEdge);
        vb._depthTexture = GL::Texture2D{};
        vb._depthTexture.setStorage(1, GL::TextureFormat::DepthComponent24, size)
            .setMagnificationFilter(GL::SamplerFilter::Nearest)
            .setMinificationFilter(GL::SamplerFilter::Nearest)
            .setWrapping(GL::SamplerWrapping::ClampToEdge);
        if(!vb._framebuffer.id()) {
            vb._framebuffer = GL::Framebuffer{Range2Di{{0, 0}, size}};
        } else {
            vb._framebuffer.detach(GL::Framebuffer::ColorAttachment{0})
                .detach(GL::Framebuffer::BufferAttachment::Depth);
        }
        // The depth format here has no stencil part, so it goes to the depth attachment and not to
        // the combined one used above.
        vb._framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, vb._colorTexture, 0)
            .attachTexture(GL::Framebuffer::BufferAttachment::Depth, vb._depthTexture, 0)
            .mapForDraw({0})
            .setViewport(Range2Di{{0, 0}, size});
        if(!isComplete(vb._framebuffer))
            LUMARA_INTERNAL_ASSERT_FAILED("Gfx::checkFramebufferComplete(vb._framebuffer)");
    }

    vb._offscreenSize = size;
}

void AbstractRenderer::setViewBufferForView(std::uint16_t view, std::uint16_t viewBuffer) {
    // Views skipped over when the list grows get view buffer 0. Setting view 3 first leaves views
    // 0 to 2 on buffer 0.
    if(view >= _viewBufferForView.size()) _viewBufferForView.resize(std::size_t(view) + 1, 0);
    _viewBufferForView[view] = viewBuffer;
}

// Returns whether the layouts differ from before, where switching multi-draw counts as a change.
// Group batches keep the layout they were created with; createBatch() uses the new flags for later
// ones.
bool AbstractRenderer::setLayoutFlags(MeshDataFlags first, MeshDataFlags second) {
    const MeshDataFlags always{MeshDataFlag::ObjectIds, MeshDataFlag::Quantized};
    first |= always;
    second |= always;
    // Compared before the new flags are stored, otherwise no difference would be found.
    const bool changed = first != _firstLayoutFlags || second != _secondLayoutFlags ||
        multiDrawEnabled != _layoutMultiDraw;
    _firstLayoutFlags = first;
    _secondLayoutFlags = second;

    if(multiDrawEnabled && changed) {
        // Many components can draw the same mesh of a shared batch, so its vertices cannot carry
        // the id of one object.
        const MeshDataFlags noIds = ~MeshDataFlags{MeshDataFlag::ObjectIds};
        // The new batches are empty, so the next updateMeshes() with a non-empty mesh list finds a
        // different mesh count and fills them again from mesh 0.
        _sharedMeshBatch = MeshBatch{getLayout(_firstLayoutFlags & noIds, 0)};
        _sharedMeshBatch.updateMesh();
        _sharedSkinningBatch = MeshBatch{getLayout(_secondLayoutFlags & noIds, 0)};
        _sharedSkinningBatch.updateMesh();
    }
    _layoutMultiDraw = multiDrawEnabled;
    return changed;
}

}
