/* WebGL2Renderer: construction, the frame and the per-draw work of the colour pass */

#include "LumaraEngine/Renderer/WebGL2Renderer.h"

#include <algorithm>

#include "Base/Assert.h"
#include "Base/GL/Context.h"
#include "Base/GL/Framebuffer.h"
#include "Base/GL/OpenGL.h"
#include "LumaraEngine/Data/LightManager.h"
#include "LumaraEngine/Data/ViewManager.h"
#include "LumaraEngine/Renderer/CopyAtlasTileShader.h"
#include "LumaraEngine/Renderer/CopyDepthShader.h"
#include "LumaraEngine/Renderer/VisualizeTileFeedbackShader.h"
#include "LumaraEngine/Renderer/VisualizeVirtualAtlasShader.h"
#include "LumaraEngine/Shaders/BloomPass.h"
#include "LumaraEngine/Shaders/ShaderProgram.h"
#include "LumaraEngine/Tools/TextureAtlas.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"

namespace LumaraEngine {

using Shaders::ShaderProgram;

// Needs a current GL context for the multi-draw query and for the four debug programs, which are
// built here and not on first use.
WebGL2Renderer::WebGL2Renderer() {
    initLimits();
    multiDrawEnabled = GL::Context::current().isMultiDrawSupported();
    if(multiDrawEnabled) Debug{} << "Multi draw extension is available";
    _copyAtlasTileShader = std::make_unique<CopyAtlasTileShader>();
    _copyDepthShader = std::make_unique<CopyDepthShader>();
    _visualizeVirtualAtlasShader = std::make_unique<VisualizeVirtualAtlasShader>();
    _visualizeTileFeedbackShader = std::make_unique<VisualizeTileFeedbackShader>();
    _fullScreenTriangle = GL::Mesh{MeshPrimitive::Triangles};
    _fullScreenTriangle.setCount(3);
}

WebGL2Renderer::~WebGL2Renderer() = default;

void WebGL2Renderer::setMultiDrawEnabled(bool enabled) {
    // A request without GL support ends as false, which sends drawBatch() down its single-mesh
    // path.
    multiDrawEnabled = enabled && GL::Context::current().isMultiDrawSupported();
}

/* Helpers */

Range2Di WebGL2Renderer::viewRange(const Vector4i& viewport) {
    // The vector holds x, y, width and height, the range two corners: (10, 20, 300, 200) becomes
    // (10, 20) to (310, 220).
    return Range2Di{{viewport.x, viewport.y}, {viewport.x + viewport.z, viewport.y + viewport.w}};
}

void WebGL2Renderer::drawTypeNotRecognized() {
    LUMARA_ASSERT_UNREACHABLE("Draw type not recognized");
}

// Switches GL without telling `state`, so GL has to match state.current.depthTest again before the
// next apply(), which would otherwise skip a needed change.
void WebGL2Renderer::setDepthTest(bool enabled) {
    if(enabled) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
}

void WebGL2Renderer::applyForDepthClear() {
    Data::Pipeline pipeline = state.current;
    pipeline.depthWrite = 1;
    state.apply(pipeline);
    /* apply() leaves the depth mask alone while depth testing is off, but clears obey the mask:
       without this a frame after a draw without depth test would not clear depth at all */
    if(!pipeline.depthTest) {
        glDepthMask(GL_TRUE);
        // Recorded by hand because the direct call went past apply(); otherwise a later draw with
        // depthWrite 0 could match the old value and leave the mask on.
        state.current.depthWrite = 1;
    }
}

GL::Framebuffer* WebGL2Renderer::frameTarget(ViewManager& views) {
    // With bloom, drawing goes to a multisampled buffer that render() resolves afterwards; this
    // branch never gives null, even with no views.
    if(_bloomEnabled) return &viewBuffersForView(0)._framebufferMS;
    return views.size() ? views.targetFramebuffer(0) : nullptr;
}

const Data::Pipeline* WebGL2Renderer::pipelineRecord(std::uint32_t index) const {
    return index < _pipelines.size() ? &_pipelines[index] : nullptr;
}

// A shader id of 0 means no program. One whose asyncCompile(false) returns false is treated as
// absent, so its draws drop out of this frame and are tried again in the next.
ShaderProgram* WebGL2Renderer::readyProgram(const Data::Pipeline& pipeline) {
    ShaderProgram* const shader = pipeline.shader ? program(pipeline.shader) : nullptr;
    return shader && shader->asyncCompile(false) ? shader : nullptr;
}

// Also the bounds check for the batch index: renderMeshBatch() indexes _batches and
// _transformationsTextures only after this passes. Explicit draw ranges count as content even when
// the batch's own mesh data is empty.
bool WebGL2Renderer::hasSomethingToDraw(std::uint32_t index) {
    if(index >= _batches.size()) return false;
    const Batch& batch = _batches[index];
    const MeshData& data = batch._meshBatch.meshData();
    return (data.isIndexed() ? data.indexCount() : data.vertexCount()) != 0 || !batch._drawRanges.empty();
}

void WebGL2Renderer::drawBatch(ShaderProgram& shader, std::uint32_t index) {
    Batch& batch = _batches[index];
    if(multiDrawEnabled) {
        /* The compacted ranges of the last updateCulling(), the batch's own before the first */
        const MeshViewArrays* ranges = index < _compactedBatches.size() && _compactedBatches[index].drawRanges ?
            _compactedBatches[index].drawRanges : &batch._drawRanges;
        if(ranges->_mesh)
            shader.draw(*ranges->_mesh, ranges->_counts, ranges->_vertexOffsets, ranges->_indexOffsets, 0,
                ranges->size());
    } else {
        // Without multi-draw the batch's own mesh is drawn whole; the compacted ranges have no
        // effect here.
        shader.draw(batch._meshBatch.glMesh());
    }
}

/* The frame */

void WebGL2Renderer::render(ViewManager& views, LightManager& lights) {
    /* 1, 2: clear colour and the atlases */
    if(clearColorEnabled) glClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    // A missing atlas unbinds its unit, so that shaders cannot sample a texture left there by an
    // earlier frame.
    if(_textureAtlas && _textureAtlas->texture().isCreated())
        _textureAtlas->texture().bind(ShaderProgram::Textures0Unit);
    else GL::Texture2DArray::unbind(ShaderProgram::Textures0Unit);
    if(_compressedTextureAtlas && _compressedTextureAtlas->cacheTexture().isCreated()) {
        _compressedTextureAtlas->cacheTexture().bind(ShaderProgram::Textures1Unit);
        _compressedTextureAtlas->indirectionTexture().bind(ShaderProgram::IndirectionTextureUnit);
    } else {
        GL::Texture2DArray::unbind(ShaderProgram::Textures1Unit);
        GL::Texture2D::unbind(ShaderProgram::IndirectionTextureUnit);
    }

    /* 3, 4: texture bounds and shadow maps */
    if(_textureBoundsDirty) {
        /* The upload binds the texture to the active unit: make that its own */
        glActiveTexture(GL_TEXTURE0 + ShaderProgram::TextureBoundsUnit);
        uploadTextureBounds(_textureBounds);
        _textureBoundsDirty = false;
    }
    if(shadowsEnabled) {
        renderShadows(lights);
        glFlush();
    }

    /* 5 to 7: the target, cleared */
    GL::Framebuffer* const target = frameTarget(views);
    // The target is shared by all views and cleared once, before the view loop, so that clearing
    // cannot wipe a view already drawn.
    if(target) {
        target->bind();
        applyForDepthClear();
        if(preZEnabled) {
            /* Stencil goes with depth: overdraw counts must start from zero every frame */
            target->clear(GL::FramebufferClear::Depth|GL::FramebufferClear::Stencil);
            renderDepth(views);
            if(clearColorEnabled) {
                target->bind();
                target->clear(GL::FramebufferClear::Color);
            }
            glFlush();
        } else {
            target->clear((clearColorEnabled ? GL::FramebufferClear::Color : 0)|GL::FramebufferClear::Depth|
                GL::FramebufferClear::Stencil);
        }
    }

    /* 8, 9: every view */
    for(std::uint32_t i = 0; i < views.size(); ++i) {
        const Vector4i& viewport = views.viewport(i);
        if(viewport == Vector4i{0}) continue;
        if(!views.targetFramebuffer(i)) {
            Warning{} << "WebGL2Renderer::render(): Framebuffer for view" << views.toId(i) << "is not set.";
            continue;
        }
        // Without bloom the target is view 0's framebuffer, so when that is missing no view is
        // drawn.
        if(!target) continue;
        const Range2Di range = viewRange(viewport);
        target->setViewport(range);
        target->bind();
        // Entry 0 is never drawn. The rest run in list order, which decides what blends over what.
        for(std::size_t d = 1; d < _draws.size(); ++d) {
            const Data::Draw& draw = _draws[d];
            switch(draw.type()) {
                case Data::DrawType::Fullscreen: renderFullscreenDraw(draw.fullscreenDraw(), views, i); break;
                case Data::DrawType::TextBatch: renderTextBatch(draw.textBatchDraw(), lights, views, i); break;
                case Data::DrawType::MeshBatch: renderMeshBatch(draw.meshBatchDraw(), lights, views, i); break;
                default: drawTypeNotRecognized();
            }
        }

        if(_bloomEnabled && _bloomPass && views.targetFramebuffer(0)) {
            ViewBuffers& buffers = viewBuffersForView(i);
            buffers._framebufferMS.mapForRead(GL::Framebuffer::ColorAttachment{0});
            buffers._framebuffer.mapForDraw({0});
            // Blitting multisampled colour into a single-sampled buffer resolves it; GL ES 3 wants
            // identical source and destination rectangles for that, hence `range` twice.
            GL::Framebuffer::blit(buffers._framebufferMS, buffers._framebuffer, range, range,
                GL::FramebufferClear::Color, GL_NEAREST);
            buffers._framebufferMS.invalidate({GL::Framebuffer::ColorAttachment{0},
                GL::Framebuffer::BufferAttachment::DepthStencil});
            // Depth testing is switched off without telling `state`, so the setDepthTest() call
            // after the bloom pass has to bring GL back to what `state` records.
            glDisable(GL_DEPTH_TEST);
            _bloomPass->setSceneTextures(buffers._colorTexture);
            _bloomPass->draw(*views.targetFramebuffer(0), range);
            setDepthTest(state.current.depthTest != 0);
        }
    }

    /* 10: back to view 0's target, with the overlays */
    GL::Framebuffer* const viewTarget = views.size() ? views.targetFramebuffer(0) : nullptr;
    if(viewTarget) {
        viewTarget->bind();
        if(debugOverlay) {
            renderDebugOverlayTextures(lights.shadowsData());
            viewTarget->setViewport(Range2Di{{0, 0}, viewBuffersForView(0)._offscreenSize});
        }
    }
}

/* The per-draw work */

void WebGL2Renderer::renderMeshBatch(const Data::MeshBatchDraw& draw, LightManager& lights, ViewManager& views,
    std::uint32_t view)
{
    // Each early return comes before state.apply(), so a skipped draw leaves the pipeline state as
    // it was.
    const Data::Pipeline* const record = pipelineRecord(draw.pipeline);
    if(!record || !hasSomethingToDraw(draw.batch)) return;
    ShaderProgram* const shader = readyProgram(*record);
    if(!shader) return;

    // A copy, because the per-frame overrides below must not reach the stored record.
    Data::Pipeline pipeline = *record;
    // With Less, a fragment would fail against its own depth from the pre-pass. Equal lets through
    // just the nearest surface, so hidden fragments do not reach the target.
    if(preZEnabled && pipeline.depthPrepass) {
        /* The pre-pass wrote the depth already */
        pipeline.depthFunction = 4;     /* Equal */
        pipeline.depthWrite = 0;
    }
    if(_overdrawTracking) {
        // Stencil counts the fragments that pass at each pixel; GL_INCR stops at the buffer's
        // maximum instead of wrapping to 0.
        pipeline.stencilTest = 1;
        pipeline.stencilPass = 3;       /* Increment */
    }
    state.apply(pipeline);

    if(shader->flags().contains(ShaderProgram::Flag::Lights)) {
        if(shader->lightCountsUniform() != -1) {
            /* Lights are taken point, spot, sun until the program's count is used up */
            const std::uint32_t limit = shader->lightCount();
            // For a limit of 5 with 3 point, 1 spot and 4 sun lights: p = 3, s = min(5, 4) - 3 =
            // 1, u = min(5, 8) - 4 = 1. A full limit gives the later kinds 0, since each minimum
            // is then the limit itself.
            const std::uint32_t p = std::min<std::uint32_t>(limit, lights.lightsCount(Data::LightType::Point));
            const std::uint32_t s = std::min<std::uint32_t>(limit, p + lights.lightsCount(Data::LightType::Spot)) - p;
            const std::uint32_t u = std::min<std::uint32_t>(limit, p + s + lights.lightsCount(Data::LightType::Sun)) -
                (p + s);
            shader->setLightCounts(Vector4ui{p, s, u, 0});
        }
        _lightsBuffer.bind(GL::Buffer::Target::Uniform, ShaderProgram::LightsBlockBinding);
        if(lights.shadowsData().shadowCount) {
            _shadowsBuffer.bind(GL::Buffer::Target::Uniform, ShaderProgram::ShadowsBlockBinding);
            GL::Texture2DArray& shadowTexture = viewBuffersForView(0)._shadowTexture;
            if(shadowTexture.isCreated()) {
                /* Bound first: the sampler setters bind the texture to the active unit */
                shadowTexture.bind(ShaderProgram::ShadowAtlasUnit)
                    .setMagnificationFilter(GL::SamplerFilter::Linear)
                    .setMinificationFilter(GL::SamplerFilter::Linear)
                    .setCompareMode(true)
                    .setWrapping(GL::SamplerWrapping::ClampToEdge);
                // The comparison passes where the reference depth is less than the stored one. The
                // sampler state is set again for each lit draw, because the depth debug view needs
                // comparing off on the texture it reads.
                glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_FUNC, GL_LESS);
            }
        }
    }

    // Maps world to view, so the translation of its inverse is the camera position in world space.
    // invertedNormalized() expects a unit dual quaternion.
    const DualQuaternion& worldToView = views.viewTransform(view);
    shader->setViewport(views.viewport(view))
        .setViewPosition(worldToView.invertedNormalized().translation())
        .setWorldToView(worldToView)
        .setProjectionMatrix(views.projectionMatrix(view));

    _materialsTexture.bind(ShaderProgram::MaterialsUnit);
    _textureBoundsTexture.bind(ShaderProgram::TextureBoundsUnit);
    _transformationsTextures[draw.batch].bind(ShaderProgram::TransformationsUnit);
    drawBatch(*shader, draw.batch);
}

void WebGL2Renderer::renderTextBatch(const Data::TextBatchDraw& draw, LightManager& lights, ViewManager& views,
    std::uint32_t view)
{
    // Text differs from a mesh batch only by these two textures, bound before the shared path
    // takes over.
    _curveTexture.bind(ShaderProgram::CurveTextureUnit);
    _bandTexture.bind(ShaderProgram::BandTextureUnit);
    renderMeshBatch(Data::MeshBatchDraw{draw.batch, draw.pipeline}, lights, views, view);
}

void WebGL2Renderer::renderBatch(ShaderProgram& shader, std::uint32_t batch) {
    // Draws with whatever state and uniforms the caller has set: no pipeline is applied and no
    // readiness checked, only the index.
    if(batch >= _batches.size()) return;
    _transformationsTextures[batch].bind(ShaderProgram::TransformationsUnit);
    drawBatch(shader, batch);
}

void WebGL2Renderer::renderFullscreenDraw(const Data::FullscreenDraw& draw, ViewManager& views, std::uint32_t view) {
    const Data::Pipeline* const record = pipelineRecord(draw.pipeline);
    ShaderProgram* const shader = record ? readyProgram(*record) : nullptr;
    if(!shader) return;
    // The record goes in unchanged: the pre-pass and overdraw overrides belong to mesh and text
    // batches.
    state.apply(*record);
    _materialsTexture.bind(ShaderProgram::MaterialsUnit);
    _textureBoundsTexture.bind(ShaderProgram::TextureBoundsUnit);
    const DualQuaternion& worldToView = views.viewTransform(view);
    // The triangle has no place in the scene, so the shader gets the inverse transforms, which
    // lead from a pixel back to a world-space ray.
    shader->setViewport(views.viewport(view))
        .setViewToWorld(worldToView.invertedNormalized())
        .setInverseProjectionMatrix(glm::inverse(views.projectionMatrix(view)))
        .setMaterial(draw.material);
    shader->draw(_fullScreenTriangle);
}

}
