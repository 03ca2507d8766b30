#pragma once
// `WebGL2Renderer`: the renderer the editor's 3D viewport draws with. It implements the passes of
// a frame with what WebGL 2 offers (desktop GL 3.3 core), plus multi-draw where the context has
// it: shadow maps, the depth pre-pass, the mesh, text and full-screen draws of the draw list into
// every view, bloom, overdraw, the debug overlays, and the tile-feedback pass with which the
// virtual texture streams. Used on the thread that holds the GL context.

#include <cstdint>

#include "Base/Range.h"
#include "LumaraEngine/Renderer/AbstractRenderer.h"

namespace LumaraEngine {

class WebGL2Renderer: public AbstractRenderer {
public:
    // Reads the limits from the current GL context, turns multi-draw on when the context has it
    // (printing "Multi draw extension is available") and builds the four debug programs and the
    // full-screen triangle. A current GL context is required.
    WebGL2Renderer();
    ~WebGL2Renderer() override;

    // Multi-draw on only when asked for and the context has it.
    void setMultiDrawEnabled(bool enabled);

    /* The passes of a frame */

    // Shadow maps (when on), then per view with a viewport the depth pre-pass (when on) and every
    // draw of the list, bloom, and the debug overlays (when on). A view without framebuffer is
    // skipped with a warning. A draw of a type other than 1 to 3 is fatal ("Draw type not
    // recognized").
    void render(ViewManager& views, LightManager& lights) override;
    // Depth only, with the depth program, of the mesh and text draws whose pipeline has a depth
    // pre-pass; without depth program the warning "Missing depth shader" and nothing drawn.
    void renderDepth(ViewManager& views) override;
    // One 2048 × 2048 layer per shadow of the light manager's shadow data (the array texture and
    // its framebuffers follow the shadow count), the paraboloid depth program for point lights.
    // Nothing without shadows or while a depth program is missing or still compiling.
    void renderShadows(const LightManager& lights) override;
    // Clears the layer's depth and draws every shadow-casting mesh and text draw into it, without
    // face culling.
    void renderShadow(Shaders::ShaderProgram& program, const Data::ShadowsData& shadows,
        GL::Framebuffer& framebuffer, const Vector2i& size, std::uint32_t shadow) override;
    // The overdraw heat map into every view with a viewport and framebuffer; nothing before
    // overdraw tracking was first turned on.
    void renderOverdraw(ViewManager& views) override;
    // The enabled overlays into the draw framebuffer bound now: texture atlas (0, 0)–(1024, 256),
    // tile cache, tile feedback, virtual atlas (from x 1028 when one of the first two was drawn)
    // and shadow map k at (512 k, 0)–(512 k + 512, 512).
    void renderDebugOverlayTextures(const Data::ShadowsData& shadows) override;

    /* Texture streaming, all on view 0 and nothing while the virtual atlas holds no image */

    // Whether a feedback pass can run: a tile-feedback program, an image, a viewport and no
    // read-back pending.
    bool needsTileFeedback(ViewManager& views) override;
    // Draws the feedback image at a sixteenth of the view's size and starts reading it back
    // behind a fence; nothing while a read-back is pending or the viewport is zero. Without a
    // tile-feedback program it is fatal ("Missing tile feedback shader").
    void updateTextureStreaming(ViewManager& views) override;
    // Evaluates a finished read-back in the virtual atlas (a fence whose wait failed is dropped
    // with a warning) and uploads at most 10 tiles.
    void evalTextureStreaming(ViewManager& views) override;

    /* The per-draw work of the frame */

    // Draws batch `batch` with `program`: its transformations texture on unit 0, then its current
    // draw ranges in one multi-draw call, or its whole mesh without multi-draw.
    void renderBatch(Shaders::ShaderProgram& program, std::uint32_t batch);
    // Draws a mesh batch into view `view` with its pipeline; nothing for a batch out of range or
    // with nothing to draw, a pipeline without program or a program still compiling.
    void renderMeshBatch(const Data::MeshBatchDraw& draw, LightManager& lights, ViewManager& views, std::uint32_t view);
    // The same with the font curve and band textures on units 7 and 8.
    void renderTextBatch(const Data::TextBatchDraw& draw, LightManager& lights, ViewManager& views, std::uint32_t view);
    // Draws the full-screen triangle with the draw's pipeline and material; nothing for a pipeline
    // without program or a program still compiling.
    void renderFullscreenDraw(const Data::FullscreenDraw& draw, ViewManager& views, std::uint32_t view);

private:
    /* A view's viewport (x, y, width, height) as a range */
    static Range2Di viewRange(const Vector4i& viewport);
    /* A draw of a type the passes do not know: a broken contract of the draw list */
    [[noreturn]] static void drawTypeNotRecognized();
    /* The batch and pipeline of a mesh or text batch draw; false for a full-screen draw */
    static bool batchOfDraw(const Data::Draw& draw, std::uint32_t& batch, std::uint32_t& pipeline);
    static void setDepthTest(bool enabled);

    /* Applies `current` with depth writes on, so that the clears that follow clear depth */
    void applyForDepthClear();
    /* The framebuffer the frame's views draw into: the multisampled one of view 0's view buffers
       with bloom, else view 0's target; null when there is none */
    GL::Framebuffer* frameTarget(ViewManager& views);
    /* The pipeline record `index`; null beyond the list */
    const Data::Pipeline* pipelineRecord(std::uint32_t index) const;
    /* The program of a pipeline when it is ready to draw with; null while it compiles or when the
       pipeline has none */
    Shaders::ShaderProgram* readyProgram(const Data::Pipeline& pipeline);
    /* Whether the batch exists and its mesh batch or draw ranges hold something */
    bool hasSomethingToDraw(std::uint32_t batch);
    /* The draw of renderBatch() without the transformations texture */
    void drawBatch(Shaders::ShaderProgram& program, std::uint32_t batch);
};

}
