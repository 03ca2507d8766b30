/* WebGL2Renderer: the depth pre-pass, the shadow maps, overdraw and the debug overlays */

#include "LumaraEngine/Renderer/WebGL2Renderer.h"

#include <algorithm>

#include "Base/Assert.h"
#include "Base/GL/Framebuffer.h"
#include "Base/GL/OpenGL.h"
#include "LumaraEngine/Data/LightManager.h"
#include "LumaraEngine/Data/ViewManager.h"
#include "LumaraEngine/Renderer/CopyAtlasTileShader.h"
#include "LumaraEngine/Renderer/CopyDepthShader.h"
#include "LumaraEngine/Renderer/VisualizeTileFeedbackShader.h"
#include "LumaraEngine/Renderer/VisualizeVirtualAtlasShader.h"
#include "LumaraEngine/Shaders/OverdrawPass.h"
#include "LumaraEngine/Shaders/ShaderProgram.h"
#include "LumaraEngine/Tools/TextureAtlas.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"

namespace LumaraEngine {

using Shaders::ShaderProgram;

namespace {

// The texture storage, the layer framebuffers' viewport and the size given to renderShadow() must
// agree, so they share this value.
constexpr int ShadowMapSize = 2048;

}

// `batch` and `pipeline` are written only when the result is true. Callers declare them
// uninitialised and must test the result before reading either.
bool WebGL2Renderer::batchOfDraw(const Data::Draw& draw, std::uint32_t& batch, std::uint32_t& pipeline) {
    switch(draw.type()) {
        case Data::DrawType::Fullscreen: return false;
        case Data::DrawType::MeshBatch:
            batch = draw.meshBatchDraw().batch;
            pipeline = draw.meshBatchDraw().pipeline;
            return true;
        case Data::DrawType::TextBatch:
            batch = draw.textBatchDraw().batch;
            pipeline = draw.textBatchDraw().pipeline;
            return true;
        default: drawTypeNotRecognized();
    }
}

// Lays down depth view by view: the depth program draws, but under the render state of the draw's
// own pipeline. The target is not cleared here, and renderBatch() supplies the transformations and
// the draw call.
void WebGL2Renderer::renderDepth(ViewManager& views) {
    if(!_depthShader) {
        Warning{} << "Missing depth shader";
        return;
    }
    if(!_depthShader->asyncCompile(false)) return;

    GL::Framebuffer* const target = frameTarget(views);
    if(!target) return;
    target->bind();
    // The colour mask is global GL state, so it must be switched on again at the end. The early
    // returns stand above this line; one placed below it would leave colour writes off for later
    // passes.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    for(std::uint32_t i = 0; i < views.size(); ++i) {
        const Vector4i& viewport = views.viewport(i);
        if(viewport == Vector4i{0}) continue;
        target->setViewport(viewRange(viewport));
        _depthShader->setWorldToView(views.viewTransform(i)).setProjectionMatrix(views.projectionMatrix(i));
        // Entry 0 of the draw list is skipped, here and in renderShadow().
        for(std::size_t d = 1; d < _draws.size(); ++d) {
            std::uint32_t batch, pipeline;
            if(!batchOfDraw(_draws[d], batch, pipeline)) continue;
            const Data::Pipeline* const record = pipelineRecord(pipeline);
            // Batch 0 and pipeline 0 count as none. `record` is tested for null before its fields
            // are read. `record->shader` only has to exist, since the depth program does the
            // drawing.
            if(!batch || !pipeline || !record || !record->depthPrepass || !record->shader || !hasSomethingToDraw(batch))
                continue;
            state.apply(*record);
            renderBatch(*_depthShader, batch);
        }
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Rebuilds the layered depth texture and its framebuffers when the shadow count has changed, then
// draws layer after layer through renderShadow(). The results live in view 0's buffers, where
// renderDebugOverlayTextures() reads them.
void WebGL2Renderer::renderShadows(const LightManager& lights) {
    const Data::ShadowsData& shadows = lights.shadowsData();
    const std::uint32_t count = shadows.shadowCount;
    if(!count || !_depthShader || !_paraboloidDepthShader) return;
    /* Both are collected, so that one still compiling does not hold the other's result back */
    const bool depthReady = _depthShader->asyncCompile(false);
    const bool paraboloidReady = _paraboloidDepthShader->asyncCompile(false);
    if(!depthReady || !paraboloidReady) return;

    ViewBuffers& buffers = viewBuffersForView(0);
    // A changed count rebuilds the whole set: going from 2 shadows to 3 recreates the first two
    // layers as well. A count of 0 has already returned, so the last array then stays allocated.
    if(buffers._shadowLayerCount != count) {
        /* Created on the shadow unit: creation binds the texture to the active unit */
        glActiveTexture(GL_TEXTURE0 + ShaderProgram::ShadowAtlasUnit);
        buffers._shadowTexture = GL::Texture2DArray{};
        buffers._shadowTexture.setStorage(1, GL::TextureFormat::DepthComponent32F,
            {ShadowMapSize, ShadowMapSize, int(count)});
        // The old framebuffers refer to the replaced texture and must go with it. The new ones are
        // added in layer order, so index k is the framebuffer of layer k.
        buffers._shadowFramebuffers.clear();
        buffers._shadowFramebuffers.reserve(count);
        const Range2Di viewport{{0, 0}, {ShadowMapSize, ShadowMapSize}};
        for(std::uint32_t k = 0; k != count; ++k) {
            GL::Framebuffer& target = buffers._shadowFramebuffers.emplace_back(viewport);
            target.bind();
            target.attachTextureLayer(GL::Framebuffer::BufferAttachment::Depth, buffers._shadowTexture, int(k), 0)
                .mapForDraw({-1})
                .setViewport(viewport);
            if(target.checkStatus(GL::FramebufferTarget::Draw) != GL::Framebuffer::Status::Complete)
                LUMARA_INTERNAL_ASSERT_FAILED(
                    "target.checkStatus(GL::FramebufferTarget::Draw) == GL::Framebuffer::Status::Complete");
        }
        // Recorded once texture and framebuffers both have `count` layers; the debug overlay uses
        // it as the limit of what it may show.
        buffers._shadowLayerCount = count;
    }

    for(std::uint32_t k = 0; k != count; ++k) {
        // The size test guards the index. A shadow without view parameters gets the plain depth
        // program.
        const bool paraboloid = k < shadows.viewParams.size() &&
            shadows.viewParams[k].type == std::uint32_t(Data::ShadowProjection::Paraboloid);
        renderShadow(paraboloid ? *_paraboloidDepthShader : *_depthShader, shadows, buffers._shadowFramebuffers[k],
            {ShadowMapSize, ShadowMapSize}, k);
    }
}

void WebGL2Renderer::renderShadow(ShaderProgram& shader, const Data::ShadowsData& shadows, GL::Framebuffer& framebuffer,
    const Vector2i& size, std::uint32_t shadow)
{
    // A GL depth clear obeys the depth mask. With depth writes still off from an earlier draw,
    // clearDepth() would do nothing and the layer would keep its old depth.
    applyForDepthClear();
    framebuffer.bind();
    framebuffer.clearDepth(1.0f);
    framebuffer.setViewport(Range2Di{{0, 0}, size});

    if(shadow < shadows.viewTransforms.size()) shader.setWorldToView(shadows.viewTransforms[shadow]);
    if(shadow < shadows.projectionMatrices.size()) shader.setProjectionMatrix(shadows.projectionMatrices[shadow]);
    if(shadow < shadows.viewParams.size()) {
        const Data::ViewParams& params = shadows.viewParams[shadow];
        shader.setCameraParams(params.fov, params.aspect, params.near, params.far);
    }
    shader.setViewport(Vector4i{0, 0, size.x, size.y});

    for(std::size_t d = 1; d < _draws.size(); ++d) {
        std::uint32_t batch, pipeline;
        if(!batchOfDraw(_draws[d], batch, pipeline)) continue;
        const Data::Pipeline* const record = pipelineRecord(pipeline);
        if(!batch || !pipeline || !record || !record->shader || !record->castShadows || !hasSomethingToDraw(batch))
            continue;
        /* Both faces of every caster */
        Data::Pipeline twoSided = *record;
        // Set on a copy, because the record is shared with the other passes, which keep the
        // culling the pipeline asks for.
        twoSided.doubleSided = 1;
        state.apply(twoSided);
        renderBatch(shader, batch);
    }
}

void WebGL2Renderer::renderOverdraw(ViewManager& views) {
    if(!_overdrawPass) return;
    for(std::uint32_t i = 0; i < views.size(); ++i) {
        const Vector4i& viewport = views.viewport(i);
        GL::Framebuffer* const target = views.targetFramebuffer(i);
        if(viewport == Vector4i{0} || !target) continue;
        _overdrawPass->setViewport(viewRange(viewport));
        _overdrawPass->draw(*target, state);
    }
}

void WebGL2Renderer::renderDebugOverlayTextures(const Data::ShadowsData& shadows) {
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    // `bound` may be 0, the default framebuffer. The range is empty here because drawOverlay()
    // sets a real viewport before it draws.
    GL::Framebuffer target = GL::Framebuffer::wrap(GLuint(bound), Range2Di{});

    auto unbindUnits = [] {
        for(GLuint unit = 0; unit != 3; ++unit) {
            GL::Texture2D::unbind(unit);
            GL::Texture2DArray::unbind(unit);
        }
    };
    /* The same range as the framebuffer viewport and as the program's viewport */
    auto drawOverlay = [&](Shaders::FullScreenShaderProgram& shader, const Range2Di& range) {
        target.setViewport(range);
        target.bind(GL::FramebufferTarget::Draw);
        shader.setViewport(Vector2{range.min()}, Vector2{range.size()}).draw();
    };

    unbindUnits();
    // This bypasses `state`, which keeps its old value until the last line of the function brings
    // GL back in step with it.
    glDisable(GL_DEPTH_TEST);

    // `y` stacks the tile cache on the texture atlas: rows 256 to 768 with the atlas shown, 0 to
    // 512 without. `besideAtlases` later moves the virtual atlas to their right.
    int y = 0;
    bool besideAtlases = false;
    if(showTextureAtlas && _textureAtlas && _textureAtlas->texture().isCreated()) {
        _textureAtlas->texture().bind(0);
        _copyAtlasTileShader->setLayersPerRow(4);
        drawOverlay(*_copyAtlasTileShader, Range2Di{{0, 0}, {1024, 256}});
        y = 256;
        besideAtlases = true;
    }
    TileStackTextureAtlas* const virtualAtlas = _compressedTextureAtlas.get();
    const bool hasCache = virtualAtlas && virtualAtlas->cacheTexture().isCreated();
    if(showTileCache && hasCache) {
        virtualAtlas->cacheTexture().bind(0);
        _copyAtlasTileShader->setLayersPerRow(32);
        drawOverlay(*_copyAtlasTileShader, Range2Di{{0, y}, {1024, y + 512}});
        besideAtlases = true;
    }
    if(showTileFeedback) {
        ViewBuffers& first = _viewBuffers[0];
        if(first._tileFeedbackTexture.isCreated()) {
            first._tileFeedbackTexture.bind(0);
            const Vector2i feedback = first._tileFeedbackSize;
            // GL counts rows from the bottom, so this places the overlay's top edge 40 pixels
            // below the view's, with 4 × 4 pixels per feedback texel. A 120 × 67 feedback image in
            // a view 1080 high covers x 0 to 480 and y 772 to 1040.
            const int height = first._offscreenSize.y;
            drawOverlay(*_visualizeTileFeedbackShader,
                Range2Di{{0, height - 40 - 4*feedback.y}, {4*feedback.x, height - 40}});
        }
    }
    if(showVirtualAtlas && hasCache && virtualAtlas->indirectionTexture().isCreated()) {
        virtualAtlas->indirectionTexture().bind(0);
        virtualAtlas->cacheTexture().bind(1);
        const int level = std::clamp(debugOverlayMipLevel, 0, virtualAtlas->mipCount());
        // The size halves with each level: an atlas 8192 wide is shown 512 pixels wide at level 0
        // and 128 at level 2.
        const Vector2i size = virtualAtlas->size()/(16*(1 << level));
        const int x = besideAtlases ? 1028 : 0;
        _visualizeVirtualAtlasShader->setLayer(level);
        drawOverlay(*_visualizeVirtualAtlasShader, Range2Di{{x, 0}, {x + size.x, size.y}});
    }
    ViewBuffers& view0 = viewBuffersForView(0);
    // Turning compare mode off makes a lookup return the stored depth itself instead of a
    // comparison result, so the overlay can show it.
    if(showShadowMaps && view0._shadowTexture.isCreated()) {
        /* Bound first: the sampler setters bind the texture to the active unit */
        view0._shadowTexture.bind(0)
            .setMagnificationFilter(GL::SamplerFilter::Nearest)
            .setMinificationFilter(GL::SamplerFilter::Nearest, GL::SamplerMipmap::Nearest)
            .setCompareMode(false)
            .setWrapping(GL::SamplerWrapping::ClampToEdge);
        // The light data and the texture can disagree until renderShadows() has run with the new
        // count. With 3 shadows and 2 layers, two overlays are drawn.
        const std::uint32_t count = std::min(shadows.shadowCount, view0._shadowLayerCount);
        for(std::uint32_t k = 0; k != count; ++k) {
            _copyDepthShader->setLayer(std::int32_t(k));
            drawOverlay(*_copyDepthShader, Range2Di{{512*int(k), 0}, {512*int(k) + 512, 512}});
        }
    }

    unbindUnits();
    /* Back to what the state mirror says, so that the next apply() stays right */
    setDepthTest(state.current.depthTest != 0);
}

}
