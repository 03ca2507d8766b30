/* WebGL2Renderer: texture streaming. The tile-feedback pass draws, at a sixteenth of view 0's
   size, which virtual-texture tile every surface would sample; the image is read back through a
   pixel buffer behind a fence and evaluated by the virtual atlas a frame or more later. */

#include "LumaraEngine/Renderer/WebGL2Renderer.h"

#include <algorithm>
#include <cstring>

#include "Base/Assert.h"
#include "Base/GL/Framebuffer.h"
#include "Base/GL/OpenGL.h"
#include "Base/ImageView.h"
#include "LumaraEngine/Data/ViewManager.h"
#include "LumaraEngine/Shaders/Material.h"
#include "LumaraEngine/Shaders/ShaderProgram.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"

namespace LumaraEngine {

using Shaders::ShaderProgram;

namespace {

/* Rows a feedback bounds texture has at first; a longer list enlarges it */
constexpr int FeedbackBoundsRows = 16;

// Integer textures cannot be filtered linearly; without the nearest filters the texture would be
// incomplete and lookups would not return the stored bounds.
GL::Texture2D feedbackBoundsTexture(int width, int rows) {
    GL::Texture2D texture;
    texture.setStorage(1, GL::TextureFormat::RGBA16UI, {width, rows})
        .setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setMinificationFilter(GL::SamplerFilter::Nearest, GL::SamplerMipmap::Nearest)
        .setWrapping(GL::SamplerWrapping::ClampToEdge);
    return texture;
}

}

// Tests much the same conditions as updateTextureStreaming(), but answers false for a missing
// program where that method is fatal.
bool WebGL2Renderer::needsTileFeedback(ViewManager& views) {
    if(!_tileFeedbackShader || !hasVirtualImages() || !views.size() || views.viewport(0) == Vector4i{0})
        return false;
    return !viewBuffersForView(0)._tileFeedbackFence.isInserted();
}

// Clears the feedback target, draws the sky and mesh draws into it with the feedback programs,
// then starts the read-back. The inserted fence hands the image over to evalTextureStreaming();
// until that clears it, further calls return early. Having no virtual images is tested first, so a
// missing program is fatal only when there is something to stream.
void WebGL2Renderer::updateTextureStreaming(ViewManager& views) {
    /* 1 */
    if(!hasVirtualImages()) return;
    if(!_tileFeedbackShader) LUMARA_ASSERT_UNREACHABLE("Missing tile feedback shader");
    if(!views.size() || views.viewport(0) == Vector4i{0}) return;
    ViewBuffers& buffers = viewBuffersForView(0);
    if(buffers._tileFeedbackFence.isInserted() || !buffers._tileFeedbackBuffer.id()) return;

    /* 2 */
    applyForDepthClear();
    buffers._tileFeedbackBuffer.bind();
    buffers._tileFeedbackBuffer.clearDepth(1.0f);
    // The attachment holds unsigned integers, hence the integer clear. Texels that no draw covers
    // keep this value.
    buffers._tileFeedbackBuffer.clearColor(0, Vector4ui{0xffffffffu});

    /* 3 */
    const DualQuaternion worldToView = views.viewTransform(0);
    const Matrix4 projection = views.projectionMatrix(0);
    const DualQuaternion viewToWorld = worldToView.invertedNormalized();
    ShaderProgram& feedback = *_tileFeedbackShader;
    feedback.setWorldToView(worldToView).setProjectionMatrix(projection);

    /* 4 */
    std::uint32_t maxSamplers = 0;
    // Index of the bounds texture for the next mesh batch. It advances only after a batch is
    // drawn, so batches of one pass do not overwrite each other's bounds, and the textures are
    // reused by later passes.
    std::size_t next = 0;
    for(std::size_t d = 1; d < _draws.size(); ++d) {
        const Data::Draw& draw = _draws[d];
        if(draw.type() == Data::DrawType::TextBatch) continue;

        if(draw.type() == Data::DrawType::Fullscreen) {
            /* The sky: its first sampler names the streamed texture it shows */
            const Data::FullscreenDraw& sky = draw.fullscreenDraw();
            const Data::Pipeline* const record = pipelineRecord(sky.pipeline);
            if(!sky.material || !record || !record->shader || !_tileFeedbackSkyShader ||
               !_tileFeedbackSkyShader->asyncCompile(false) || sky.material >= _materials.size())
                continue;
            const Shaders::Material& material = _materials[sky.material];
            const std::vector<std::uint32_t> samplers =
                material.definition().findProperties(Shaders::MaterialDefinition::DataType::Sampler);
            maxSamplers = std::max(maxSamplers, std::uint32_t(samplers.size()));
            if(samplers.empty()) continue;
            const std::uint32_t texture = samplerTexture(material, samplers[0]);
            if(!texture || texture >= _textureImages.size()) continue;
            const std::uint32_t image = _textureImages[texture];
            if(image >= _imageLayers.size() || _imageLayers[image] != 255) continue;
            lockCoarsestLevel(texture);
            state.apply(*record);
            _textureBoundsTexture.bind(ShaderProgram::TextureBoundsUnit);
            const Vector4i& viewport = views.viewport(0);
            // The viewport shrinks with the feedback image, in whole numbers: 1920 × 1080 becomes
            // 120 × 67.
            _tileFeedbackSkyShader->setTextureCount(texture)
                .setViewport(viewport/16)
                .setViewToWorld(viewToWorld)
                .setInverseProjectionMatrix(glm::inverse(projection));
            _tileFeedbackSkyShader->draw(_fullScreenTriangle);
            continue;
        }

        // Polled separately from the sky program, so either kind of draw can give feedback while
        // the other's program still compiles.
        if(!feedback.asyncCompile(false)) continue;
        const Data::MeshBatchDraw& meshDraw = draw.meshBatchDraw();
        const Data::Pipeline* const record = pipelineRecord(meshDraw.pipeline);
        if(!meshDraw.batch || !record || !record->shader || !hasSomethingToDraw(meshDraw.batch)) continue;
        const Shaders::MaterialDefinition* const definition = materialDefinition(record->shader);
        if(!definition) continue;
        const std::vector<std::uint32_t> samplers =
            definition->findProperties(Shaders::MaterialDefinition::DataType::Sampler);
        maxSamplers = std::max(maxSamplers, std::uint32_t(samplers.size()));
        const Batch& batch = _batches[meshDraw.batch];
        if(samplers.empty() || batch._visible.wordCount() == 0) continue;

        /* 4.2: the list, an even number of entries */
        std::vector<TextureBounds> list = computeTextureBoundsList(batch, samplers);
        if(list.size() % 2) list.push_back(TextureBounds{0});

        /* 4.1, 4.4: its texture, bound first since creating and uploading bind to the active unit;
           a list longer than the texture's rows enlarges it, so every object gets its entries */
        glActiveTexture(GL_TEXTURE0 + ShaderProgram::TextureBoundsUnit);
        const std::size_t perRow = _objectsPerRow;
        // Rounds up to whole rows: 1100 entries at 512 per row need 3.
        const int rows = int((list.size() + perRow - 1)/perRow);
        // `next` grows by one per drawn batch and so is at most the list's size; adding a single
        // texture is enough to make the index valid.
        if(next >= _tileFeedbackBoundsTextures.size())
            _tileFeedbackBoundsTextures.push_back(feedbackBoundsTexture(int(_textureBoundsWidth), FeedbackBoundsRows));
        GL::Texture2D& bounds = _tileFeedbackBoundsTextures[next];
        if(rows > bounds.size().y) {
            GLint maxTextureSize = 0;
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
            // Rounds up to a multiple of 16, so 35 rows give 48 and slowly growing lists do not
            // reallocate each time. The GL limit caps the result.
            const int enlarged = std::min((rows + FeedbackBoundsRows - 1)/FeedbackBoundsRows*FeedbackBoundsRows,
                int(maxTextureSize));
            bounds = feedbackBoundsTexture(int(_textureBoundsWidth), enlarged);
        }
        bounds.bind(ShaderProgram::TextureBoundsUnit);

        /* 4.3 */
        state.apply(*record);

        // The cap above can leave the texture with fewer rows than the list needs; uploads must
        // stay inside it.
        const int uploadRows = std::min(rows, bounds.size().y);
        for(int row = 0; row < uploadRows; ++row) {
            const std::size_t first = std::size_t(row)*perRow;
            // The last row may be partly filled: 1100 entries at 512 per row upload as 512, 512
            // and 76.
            const std::size_t count = std::min(perRow, list.size() - first);
            bounds.setSubImage(0, {0, row}, ImageView2D{PixelFormat::RGBA16UI, {int(count), 1},
                std::span<const char>{reinterpret_cast<const char*>(list.data() + first), count*sizeof(TextureBounds)}});
        }

        /* 4.5 */
        _transformationsTextures[meshDraw.batch].bind(ShaderProgram::TransformationsUnit);
        feedback.setTextureCount(std::uint32_t(samplers.size()))
            .setViewPosition(viewToWorld.translation())
            .setWorldToView(worldToView)
            .setProjectionMatrix(projection);
        drawBatch(feedback, meshDraw.batch);

        /* 4.6 */
        ++next;
    }

    /* 5: read back behind a fence, which flushes */
    buffers._tileFeedbackBuffer.invalidate({GL::Framebuffer::BufferAttachment::Depth});
    buffers._tileFeedbackBuffer.mapForRead(GL::Framebuffer::ColorAttachment{0});
    buffers._tileFeedbackBuffer.read(Range2Di{{0, 0}, buffers._tileFeedbackSize}, buffers._tileFeedbackImage,
        GL::BufferUsage::StreamRead);
    // Must follow the read: the fence then signals only after the copy into the pixel buffer has
    // finished.
    buffers._tileFeedbackFence.insert();

    /* 6 */
    _maxSamplerCount = maxSamplers;
}

// Polls the fence and, once the image has arrived, passes it to the virtual atlas. With a zero
// viewport the fence stays inserted, and the read-back waits for a later call.
void WebGL2Renderer::evalTextureStreaming(ViewManager& views) {
    if(!hasVirtualImages()) return;
    GL::Texture2DArray::unbind(ShaderProgram::Textures1Unit);
    GL::Texture2D::unbind(ShaderProgram::IndirectionTextureUnit);

    TileStackTextureAtlas& atlas = *_compressedTextureAtlas;
    ViewBuffers& buffers = viewBuffersForView(0);
    if(views.size() && views.viewport(0) != Vector4i{0} && buffers._tileFeedbackFence.isInserted()) {
        // A timeout of 0 asks without blocking the frame. On GL_TIMEOUT_EXPIRED neither branch
        // below runs, and the next call asks again.
        const GLenum result = buffers._tileFeedbackFence.clientWaitSync(0);
        if(result == GL_WAIT_FAILED) {
            /* Polling it again would fail again and streaming would stop for good */
            Warning{} << "WebGL2Renderer::evalTextureStreaming(): waiting for the tile feedback read-back failed,"
                << "it is dropped";
            buffers._tileFeedbackFence = GL::Fence{};
        } else if(result != GL_TIMEOUT_EXPIRED) {
            // An empty fence lets needsTileFeedback() and updateTextureStreaming() start the next
            // pass.
            buffers._tileFeedbackFence = GL::Fence{};
            // Reached only with a finished image at hand, so a pending read-back does not reset
            // the atlas's tiles.
            atlas.deactivateAll();
            const std::vector<char> bytes = buffers._tileFeedbackImage.data();
            const Vector2i size = buffers._tileFeedbackImage.size();
            // Takes the smaller of what the buffer holds and what the size promises, so the copy
            // below stays within both. A 120 × 67 image gives 8040 pixels of 16 bytes.
            std::vector<Vector4ui> pixels(std::min(bytes.size()/sizeof(Vector4ui), std::size_t(size.x)*size.y));
            std::memcpy(pixels.data(), bytes.data(), pixels.size()*sizeof(Vector4ui));
            atlas.evalTileFeedback(size, pixels, std::min(_maxSamplerCount, 4u));
            atlas.update();
        }
    }
    // Outside the fence test, so uploads go on in frames without a finished read-back; the limit
    // bounds the work of one call.
    atlas.upload(10);
}

}
