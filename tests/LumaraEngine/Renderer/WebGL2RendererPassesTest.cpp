/*
 * Runs two passes of the renderer, shadow maps and debug overlays, and checks the GL objects,
 * state and pixels they leave behind. The shadow tests share a scene with one caster and one
 * non-caster, set a number of shadows, call renderShadows() and read single depth texels back from
 * the layer framebuffers. The overlay tests fill the atlases and shadow layers with known
 * contents, draw the overlays over a plain background and probe pixels around the expected
 * rectangles. Scenes are built before a pass runs, and layer framebuffers can be read only after
 * renderShadows() has created them.
 */
#include <iostream>
#include <vector>

#include "FrameTestSupport.h"
#include "GLHooks.h"
#include "LumaraEngine/Tools/TextureAtlas.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"

using namespace LumaraEngine;
namespace Frames = LumaraEngine::Test;
using Test::DrawRecord;
using Test::DrawRecorder;
using Test::Frame;
using Test::Target;

namespace {

// The tests do not pass this size to the renderer, so it has to equal the layer size the renderer
// picks itself. The texels 500 and 1500 probed below also rely on it, as they lie on either side
// of the middle at 1024.
constexpr int ShadowSize = 2048;

/* A frame with one quad drawn by pipeline 1, which casts shadows, and one by pipeline 2, which
   does not */
struct ShadowFrame: Frame {
    // Mesh 0 is an empty placeholder, so the two quads are meshes 1 and 2 and match the numbers of
    // their pipelines. They cover opposite quarters of clip space, lower left for the caster and
    // upper right for the other, so one texel in each tells which of them was drawn. Pipelines,
    // meshes and objects have to be there before build() and prepareFrame().
    ShadowFrame(): Frame{false} {
        Data::Pipeline caster;
        caster.castShadows = 1;
        addPipeline(1, caster, Frames::colorFragmentSource("1.0, 0.0, 0.0, 1.0"));
        addPipeline(2, Data::Pipeline{}, Frames::colorFragmentSource("0.0, 1.0, 0.0, 1.0"));
        meshes.push_back(MeshData{MeshPrimitive::Triangles, 0});
        meshes.push_back(Frames::quad(-1.0f, -1.0f, 0.0f, 0.0f));
        meshes.push_back(Frames::quad(0.0f, 0.0f, 1.0f, 1.0f));
        scene.addMesh(1, 1);
        scene.addMesh(2, 2);
        build({Data::MeshBatchDraw{1, 1}, Data::MeshBatchDraw{2, 2}});
        Frames::prepareFrame(renderer, scene);
    }

    // Clears the list first, so the count is absolute and 0 leaves no shadows. The texture and
    // framebuffers change only with the next renderShadows().
    void setShadowCount(std::uint32_t count) {
        scene.lights.shadowsData().clear();
        for(std::uint32_t i = 0; i != count; ++i) scene.lights.shadowsData().addShadow();
    }

    // Reads the one texel between (x, y) and (x + 1, y + 1). The layer must already have a
    // framebuffer. A read that gives fewer than four bytes returns -1, which lies outside the
    // depth range of 0 to 1 and so fails the comparisons.
    float shadowDepth(std::uint32_t layer, int x, int y) {
        GL::Framebuffer& framebuffer = renderer.viewBuffers(0)._shadowFramebuffers[layer];
        const Image2D image = framebuffer.read(Range2Di{{x, y}, {x + 1, y + 1}}, PixelFormat::Depth32F);
        float value = -1.0f;
        if(image.data().size() >= 4) std::memcpy(&value, image.data().data(), 4);
        return value;
    }
};

class WebGL2RendererShadows: public GL::GLTest {};
class WebGL2RendererOverlays: public GL::GLTest {};

}

TEST_F(WebGL2RendererShadows, ArrayTextureFollowsTheShadowCount) {
    ShadowFrame f;
    ViewBuffers& buffers = f.renderer.viewBuffers(0);

    f.setShadowCount(3);
    f.renderer.renderShadows(f.scene.lights);
    ASSERT_TRUE(buffers._shadowTexture.isCreated());
    EXPECT_EQ(buffers._shadowTexture.size(), Vector3i(ShadowSize, ShadowSize, 3));
    EXPECT_EQ(buffers._shadowTexture.format(), GL::TextureFormat::DepthComponent32F);
    EXPECT_EQ(buffers._shadowFramebuffers.size(), 3u);
    EXPECT_EQ(buffers._shadowLayerCount, 3u);
    const GLuint three = buffers._shadowTexture.id();

    /* The same count keeps everything, another count makes everything anew */
    f.renderer.renderShadows(f.scene.lights);
    // An unchanged id shows that the texture was kept. For the change to five layers the size is
    // compared instead, because GL may give a new texture the name of a deleted one.
    EXPECT_EQ(buffers._shadowTexture.id(), three);
    f.setShadowCount(5);
    f.renderer.renderShadows(f.scene.lights);
    EXPECT_EQ(buffers._shadowTexture.size(), Vector3i(ShadowSize, ShadowSize, 5));
    EXPECT_EQ(buffers._shadowFramebuffers.size(), 5u);
    EXPECT_EQ(buffers._shadowLayerCount, 5u);
    for(GL::Framebuffer& framebuffer: buffers._shadowFramebuffers) {
        EXPECT_EQ(framebuffer.viewport(), Range2Di({0, 0}, {ShadowSize, ShadowSize}));
        EXPECT_EQ(framebuffer.checkStatus(GL::FramebufferTarget::Draw), GL::Framebuffer::Status::Complete);
    }

    /* No shadows, or no depth programs: nothing happens */
    const GLuint five = buffers._shadowTexture.id();
    f.setShadowCount(0);
    f.renderer.renderShadows(f.scene.lights);
    // Two differs from the five existing layers, so a pass that ran without its programs would
    // show up as a changed layer count.
    f.setShadowCount(2);
    f.renderer.clearShaders();
    f.renderer.renderShadows(f.scene.lights);
    EXPECT_EQ(buffers._shadowTexture.id(), five);
    EXPECT_EQ(buffers._shadowLayerCount, 5u);
}

TEST_F(WebGL2RendererShadows, CastersAreDrawnTwoSidedIntoEveryLayer) {
    ShadowFrame f;
    f.setShadowCount(3);
    /* Layer 1 belongs to a point light */
    f.scene.lights.shadowsData().viewParams[1].type = std::uint32_t(Data::ShadowProjection::Paraboloid);
    // Waits for both programs, since the pass draws nothing while one of them is still linking and
    // the recorder would then stay empty.
    ASSERT_TRUE(f.renderer.depthShader()->asyncCompile(true));
    ASSERT_TRUE(f.renderer.paraboloidDepthShader()->asyncCompile(true));
    f.renderer.renderShadows(f.scene.lights);

    // Created after a first pass has made the texture and framebuffers, so it sees the draws of
    // the second pass only: one caster in three layers gives three.
    DrawRecorder recorder;
    f.renderer.renderShadows(f.scene.lights);
    ViewBuffers& buffers = f.renderer.viewBuffers(0);
    ASSERT_EQ(recorder.draws.size(), 3u);
    for(std::uint32_t k = 0; k != 3; ++k) {
        SCOPED_TRACE(k);
        const DrawRecord& draw = recorder.draws[k];
        EXPECT_EQ(GLuint(draw.drawFramebuffer), buffers._shadowFramebuffers[k].id());
        EXPECT_EQ(GLuint(draw.program), k == 1 ? f.renderer.paraboloidDepthShader()->id() :
            f.renderer.depthShader()->id());
        EXPECT_FALSE(draw.cullFace);
        EXPECT_EQ(draw.depthMask, GL_TRUE);
        /* The caster's quad, not the other one */
        EXPECT_NEAR(f.shadowDepth(k, 500, 500), 0.5f, 1.0e-6f);
        // Texel 500 is at 500 / 1024 - 1 = -0.51 in clip space, inside the caster's quad, and 1500
        // is at 0.46, inside the other one. The cleared depth of 1 there shows that pipeline 2 was
        // left out.
        EXPECT_EQ(f.shadowDepth(k, 1500, 1500), 1.0f);
    }
}

TEST_F(WebGL2RendererShadows, LayersAreClearedWhateverTheLastDrawLeft) {
    ShadowFrame f;
    f.setShadowCount(2);
    f.renderer.renderShadows(f.scene.lights);
    for(GL::Framebuffer& framebuffer: f.renderer.viewBuffers(0)._shadowFramebuffers) {
        // Clearing depth obeys the depth mask, so without this the 0.25 might never reach the
        // layer and the test would prove nothing.
        glDepthMask(GL_TRUE);
        framebuffer.bind();
        framebuffer.clearDepth(0.25f);
    }
    /* Depth writes off, then depth testing off: the mirror sends no depth mask for the latter */
    Frames::leaveDepthMaskOff(f.renderer);

    f.renderer.renderShadows(f.scene.lights);
    // No caster covers this texel, so only a clear can turn its 0.25 into 1.
    EXPECT_EQ(f.shadowDepth(0, 1500, 1500), 1.0f);
    EXPECT_EQ(f.shadowDepth(1, 1500, 1500), 1.0f);
}

TEST_F(WebGL2RendererShadows, PassesWaitForTheirDepthPrograms) {
    ShadowFrame f;
    f.setShadowCount(1);
    {
        // Makes just the paraboloid program look unfinished until the end of the block. That alone
        // has to hold back the whole pass, including the creation of the texture.
        Frames::StillLinking linking{{f.renderer.paraboloidDepthShader()->id()}};
        f.renderer.renderShadows(f.scene.lights);
    }
    EXPECT_FALSE(f.renderer.viewBuffers(0)._shadowTexture.isCreated());
    // The ordinary depth program is ready, so it was not the one that held the pass back.
    EXPECT_FALSE(f.renderer.depthShader()->isPending());
    f.renderer.renderShadows(f.scene.lights);
    EXPECT_TRUE(f.renderer.viewBuffers(0)._shadowTexture.isCreated());
}

namespace {

/* Where an overlay shows: its colour, or only that something was drawn there */
struct Probe {
    Vector2i position;
    // Clear expects the background and Drawn anything but the background, for overlays whose exact
    // colours are not fixed here. Only Exactly looks at the colour.
    enum { Clear, Drawn, Exactly } kind;
    Vector4ub color{0};
};

// Has to stay the 8-bit form of the colour the target is cleared to below, or the Clear probes
// fail.
const Vector4ub Blue{0, 0, 255, 255};

}

// Probes come in pairs at the edges, the last pixel inside and the first one outside: 1023 is
// drawn and 1024 is clear for a rectangle that ends at x 1024.
TEST_F(WebGL2RendererOverlays, EachOverlaySitsAtItsRectangle) {
    struct Case {
        const char* name;
        // The cases fill these by position, so their order matters. Each one switches the
        // renderer's show flag of the same kind.
        bool atlas, cache, feedback, virtualAtlas, shadows;
        std::vector<Probe> probes;
    };
    const Vector4ub red{255, 0, 0, 255}, green{0, 255, 0, 255}, black{0, 0, 0, 255}, white{255, 255, 255, 255};
    const Case cases[]{
        /* Two atlas layers in a row of four from (0, 0) to (1024, 256), the virtual atlas at level 1
           (4096 / 32 = 128 pixels) 4 pixels to its right */
        {"atlas, virtual atlas", true, false, false, true, false, {
            {{100, 100}, Probe::Exactly, red}, {{300, 100}, Probe::Exactly, green},
            {{600, 100}, Probe::Exactly, black}, {{1023, 255}, Probe::Exactly, black},
            {{1024, 100}, Probe::Clear}, {{100, 256}, Probe::Clear}, {{1027, 10}, Probe::Clear},
            {{1028, 0}, Probe::Drawn}, {{1155, 127}, Probe::Drawn}, {{1156, 10}, Probe::Clear},
            {{1100, 128}, Probe::Clear}}},
        /* Without the first two, the virtual atlas starts at x 0 */
        {"virtual atlas alone", false, false, false, true, false, {
            {{0, 0}, Probe::Drawn}, {{127, 127}, Probe::Drawn}, {{128, 10}, Probe::Clear},
            {{10, 128}, Probe::Clear}, {{1028, 10}, Probe::Clear}}},
        /* The tile cache above the atlas, 512 high */
        {"atlas, tile cache", true, true, false, false, false, {
            {{100, 100}, Probe::Exactly, red}, {{10, 256}, Probe::Drawn}, {{1023, 767}, Probe::Drawn},
            {{10, 768}, Probe::Clear}, {{1024, 300}, Probe::Clear}}},
        /* Feedback of 40 × 30 texels four times as large, 40 pixels below the top of a 480 high view */
        {"tile feedback", false, false, true, false, false, {
            {{0, 320}, Probe::Drawn}, {{159, 439}, Probe::Drawn}, {{160, 400}, Probe::Clear},
            {{10, 440}, Probe::Clear}, {{10, 319}, Probe::Clear}}},
        /* Two shadow layers cleared to depth 1 side by side, 512 × 512 each */
        {"shadow maps", false, false, false, false, true, {
            {{0, 0}, Probe::Exactly, white}, {{511, 511}, Probe::Exactly, white},
            {{512, 0}, Probe::Exactly, white}, {{1023, 511}, Probe::Exactly, white},
            {{1024, 10}, Probe::Clear}, {{10, 512}, Probe::Clear}}},
    };

    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        Frame f{false};
        // Gives an atlas of two layers, as 8192 texels of width are split into layers 4096 wide.
        f.renderer.textureAtlasSize = {8192, 64};
        f.renderer.compressedPixelFormat = CompressedPixelFormat::Bc1RGBAUnorm;
        f.renderer.compressedTextureAtlasSize = {4096, 4096};
        f.build({});
        TextureAtlas& atlas = f.renderer.textureAtlas();
        ASSERT_EQ(atlas.size(), Vector3i(4096, 64, 2));
        for(int layer = 0; layer != 2; ++layer) {
            // Layer 0 is red and layer 1 green. In the overlay's columns of 256 pixels, x 100
            // therefore shows red and x 300 green, while x 600 falls into the third column, which
            // has no layer and stays black.
            const std::vector<Vector4ub> pixels(4096*64, layer ? green : red);
            atlas.texture().setSubImage(0, {0, 0, layer}, {4096, 64, 1}, PixelFormat::RGBA8Unorm, pixels.data());
        }
        f.renderer.compressedTextureAtlas();
        // The feedback case depends on this size: 640 × 480 gives 40 × 30 feedback texels, shown
        // as 160 × 120 pixels. Its top is at 480 - 40 = 440 and its bottom at 440 - 120 = 320.
        f.renderer.setViewportSize(0, {640, 480});
        f.scene.lights.shadowsData().addShadow();
        f.scene.lights.shadowsData().addShadow();
        // The scene has no objects, so both layers keep their cleared depth of 1, which the
        // overlay shows as white.
        f.renderer.renderShadows(f.scene.lights);

        f.renderer.showTextureAtlas = c.atlas;
        f.renderer.showTileCache = c.cache;
        f.renderer.showTileFeedback = c.feedback;
        f.renderer.showVirtualAtlas = c.virtualAtlas;
        f.renderer.showShadowMaps = c.shadows;
        f.renderer.debugOverlayMipLevel = 1;

        // Larger than the view, so that overlays reaching beyond 640 × 480 can still be probed. It
        // is bound after renderShadows(), which draws into framebuffers of its own.
        Target target{{1280, 800}};
        target.framebuffer.bind();
        target.framebuffer.clearColor(0, Color4{0.0f, 0.0f, 1.0f, 1.0f});
        f.renderer.renderDebugOverlayTextures(f.scene.lights.shadowsData());
        for(const Probe& probe: c.probes) {
            SCOPED_TRACE(testing::Message{} << probe.position.x << ", " << probe.position.y);
            const Vector4ub pixel = target.pixel(probe.position.x, probe.position.y);
            if(probe.kind == Probe::Clear) EXPECT_EQ(pixel, Blue);
            else if(probe.kind == Probe::Drawn) EXPECT_NE(pixel, Blue);
            else EXPECT_EQ(pixel, probe.color);
        }
        /* Units 0 to 2 are left unbound */
        for(GLuint unit = 0; unit != 3; ++unit) {
            // Starts at -1 so that a query that fails is not taken for an unbound unit. The 2D
            // array and 2D bindings of a unit are separate, hence two queries.
            GLint bound = -1;
            glActiveTexture(GL_TEXTURE0 + unit);
            glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &bound);
            EXPECT_EQ(bound, 0);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            EXPECT_EQ(bound, 0);
        }
        EXPECT_EQ(f.output.errors(), "");
    }
}

TEST_F(WebGL2RendererOverlays, DepthTestingFollowsTheStateMirrorAfterwards) {
    // Both values are needed: a pass that simply left depth testing on, or off, would still get
    // one of them right.
    for(const std::uint8_t depthTest: {0, 1}) {
        SCOPED_TRACE(int(depthTest));
        Frame f{false};
        Data::Pipeline pipeline;
        pipeline.depthTest = depthTest;
        f.renderer.state.apply(pipeline);
        f.renderer.renderDebugOverlayTextures(f.scene.lights.shadowsData());
        EXPECT_EQ(bool(glIsEnabled(GL_DEPTH_TEST)), depthTest != 0);
    }
}

TEST_F(WebGL2RendererOverlays, FrameDrawsThemLastIntoViewZero) {
    Frame f{false};
    f.renderer.textureAtlasSize = {64, 64};
    f.build({});
    TextureAtlas& atlas = f.renderer.textureAtlas();
    // The whole layer is one colour, so the probe does not depend on how the overlay scales it.
    const std::vector<Vector4ub> pixels(64*64, Vector4ub{255, 0, 0, 255});
    atlas.texture().setSubImage(0, {0, 0, 0}, {64, 64, 1}, PixelFormat::RGBA8Unorm, pixels.data());
    f.renderer.setViewportSize(0, {64, 64});
    f.renderer.debugOverlay = true;
    f.frame();
    /* One layer in the first of four columns of (0, 0)–(1024, 256) */
    EXPECT_EQ(f.target.pixel(10, 10), Vector4ub(255, 0, 0, 255));
    // The overlay's rectangle is larger than the view, so this also checks that the frame ends
    // with the view's own viewport.
    EXPECT_EQ(f.target.framebuffer.viewport(), Range2Di({0, 0}, {64, 64}));
}
