#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "../Shaders/DefinitionBuilder.h"
#include "FrameTestSupport.h"
#include "GLHooks.h"
#include "LumaraEngine/Shaders/AlphaMaterial.h"
#include "LumaraEngine/Shaders/Material.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"

using namespace LumaraEngine;
namespace Frames = LumaraEngine::Test;
using Test::Frame;
using TestSupport::CapturedOutput;

namespace {

using Bounds = AbstractRenderer::TextureBounds;

constexpr std::uint32_t NoRequest = 0xffffffffu;

/* What the feedback program writes into every pixel, four GLSL unsigned expressions; the
   renderer's textureCount uniform is in scope */
std::string feedbackFragmentSource(const std::string& values) {
    return "uniform highp uint textureCount;\nout highp uvec4 feedback;\nvoid main() { feedback = uvec4(" + values +
        "); }\n";
}

/* A request for the level-0 tile at (x, y) of the virtual tile grid */
std::uint32_t request(std::uint32_t x, std::uint32_t y) {
    return x | y << 12 | 1u << 24;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08xu", value);
    return text;
}

/* A frame whose virtual atlas (2048 × 2048 texels, 8 × 8 tiles of 256) holds `images` images of
   512 × 512 texels, image i named "i<i>t<n>" for its five tiles and shown by texture i + 1;
   pipeline 1 has `samplers` sampler parameters and objects of its group use material 1, whose
   sampler s names texture s % images + 1. The feedback view is 4 × 4 texels. */
struct StreamingFrame: Frame {
    explicit StreamingFrame(bool multiDraw, std::uint32_t samplers = 2, std::uint32_t images = 2):
        Frame{multiDraw}, definition{samplerDefinition(samplers)}
    {
        renderer.compressedTextureAtlasSize = {2048, 2048};
        renderer.setViewportSize(0, {64, 64});
        for(std::uint32_t i = 0; i != images; ++i) {
            std::vector<std::string> names;
            for(int n = 0; n != 5; ++n) names.push_back("i" + std::to_string(i) + "t" + std::to_string(n));
            EXPECT_TRUE(renderer.reserveImage(i, {512, 512}, names));
            renderer.setImageForTexture(i + 1, i);
        }
        addPipeline(1, Data::Pipeline{}, Frames::colorFragmentSource("1.0, 0.0, 0.0, 1.0"), Frames::PlacedVertexSource,
            &definition);
        materials.emplace_back(definition);
        materials.emplace_back(definition);
        for(std::uint32_t s = 0; s != samplers; ++s) {
            const std::uint32_t texture = s % images + 1;
            materials[1].setParamValue(int(s), std::span<const std::uint32_t>{&texture, 1});
        }
        alphaMaterials.resize(materials.size());
        meshes.push_back(MeshData{MeshPrimitive::Triangles, 0});
        meshes.push_back(Frames::quad(-1.0f, -1.0f, 1.0f, 1.0f));
    }

    static Shaders::MaterialDefinition samplerDefinition(std::uint32_t samplers) {
        StringArray names;
        Array<Shaders::MaterialDefinition::MaterialParamType> types{samplers};
        for(std::uint32_t s = 0; s != samplers; ++s) {
            names.add("texture" + std::to_string(s));
            types[s] = Shaders::Test::sampler();
        }
        return Shaders::MaterialDefinition{"Streamed", std::move(names), std::move(types)};
    }

    // `objects` objects of group 1 with material 1, the draw list, the materials and the feedback
    // program writing `feedback`.
    void build(std::uint32_t objects, const std::string& feedback = "textureCount, 0xffffffffu, 0xffffffffu, 0xffffffffu") {
        for(std::uint32_t o = 0; o != objects; ++o) scene.addMesh(1, 1, {}, 1);
        Frame::build({Data::MeshBatchDraw{1, 1}});
        renderer.updateMaterials(materials, alphaMaterials);
        renderer.addTileFeedbackShader(Frames::PlacedVertexSource, feedbackFragmentSource(feedback), false);
        Frames::prepareFrame(renderer, scene);
    }

    ViewBuffers& buffers() { return renderer.viewBuffers(0); }
    TileStackTextureAtlas& atlas() { return renderer.compressedTextureAtlas(); }
    int tile(std::uint32_t image, int n) { return atlas().tileId("i" + std::to_string(image) + "t" + std::to_string(n)); }

    // The feedback image read back, after waiting for the GPU.
    std::vector<Vector4ui> feedback() {
        glFinish();
        const std::vector<char> bytes = buffers()._tileFeedbackImage.data();
        std::vector<Vector4ui> pixels(bytes.size()/16);
        std::memcpy(pixels.data(), bytes.data(), pixels.size()*16);
        return pixels;
    }

    // The first `count` entries of feedback bounds texture `k`, row by row of objectsPerRow().
    std::vector<Bounds> uploadedBounds(std::size_t k, std::size_t count) {
        GL::Texture2D& texture = renderer.tileFeedbackBoundsTextures()[k];
        const Image2D image = texture.image(0, PixelFormat::RGBA16UI);
        const std::size_t perRow = renderer.objectsPerRow();
        std::vector<Bounds> out(count);
        for(std::size_t i = 0; i != count; ++i)
            std::memcpy(&out[i], image.data().data() + ((i/perRow)*image.size().x + i % perRow)*8, 8);
        return out;
    }

    // Fills the first row of feedback bounds texture `k` with 0xffff words.
    void scribble(std::size_t k) {
        GL::Texture2D& texture = renderer.tileFeedbackBoundsTextures()[k];
        const std::vector<std::uint16_t> words(std::size_t(texture.size().x)*4, 0xffff);
        texture.setSubImage(0, {0, 0}, ImageView2D{PixelFormat::RGBA16UI, {texture.size().x, 1},
            std::span<const char>{reinterpret_cast<const char*>(words.data()), words.size()*2}});
    }

    Shaders::MaterialDefinition definition;
    std::vector<Shaders::Material> materials;
    std::vector<Shaders::AlphaMaterial> alphaMaterials;
};

class TextureStreaming: public GL::GLTest {};

}

TEST_F(TextureStreaming, NothingHappensWithoutVirtualImages) {
    Frame f{false};
    f.renderer.setViewportSize(0, {64, 64});
    f.build({});
    EXPECT_FALSE(f.renderer.needsTileFeedback(f.scene.views));
    f.renderer.updateTextureStreaming(f.scene.views);
    f.renderer.evalTextureStreaming(f.scene.views);
    EXPECT_FALSE(f.renderer.viewBuffers(0)._tileFeedbackFence.isInserted());
    EXPECT_EQ(f.output.errors(), "");
}

TEST_F(TextureStreaming, VirtualImagesNeedATileFeedbackProgram) {
    StreamingFrame f{false};
    f.Frame::build({});
    EXPECT_FALSE(f.renderer.needsTileFeedback(f.scene.views));
    LUMARA_EXPECT_ABORT({ Error toStderr{&std::cerr}; f.renderer.updateTextureStreaming(f.scene.views); },
        "Missing tile feedback shader");
}

TEST_F(TextureStreaming, FeedbackPassReadsBackBehindAFence) {
    for(const bool multiDraw: {false, true}) {
        SCOPED_TRACE(multiDraw);
        StreamingFrame f{multiDraw};
        if(multiDraw && !f.renderer.multiDrawEnabled) continue;
        f.build(5);
        ASSERT_TRUE(f.renderer.needsTileFeedback(f.scene.views));
        f.renderer.updateTextureStreaming(f.scene.views);
        EXPECT_TRUE(f.buffers()._tileFeedbackFence.isInserted());
        EXPECT_FALSE(f.renderer.needsTileFeedback(f.scene.views));
        EXPECT_EQ(f.renderer.maxSamplerCount(), 2u);

        /* Every object has the bounds of texture 1, then of texture 2 */
        ASSERT_EQ(f.renderer.tileFeedbackBoundsTextures().size(), 1u);
        EXPECT_EQ(f.renderer.tileFeedbackBoundsTextures()[0].size(), Vector2i(int(f.renderer.textureBoundsWidth()), 16));
        const std::span<const Bounds> table = f.renderer.textureBounds();
        std::vector<Bounds> expected;
        for(int o = 0; o != 5; ++o) expected.insert(expected.end(), {table[1], table[2]});
        EXPECT_EQ(f.uploadedBounds(0, 10), expected);
        /* The feedback image holds the program's texture count in every pixel */
        const std::vector<Vector4ui> pixels = f.feedback();
        ASSERT_EQ(pixels.size(), 16u);
        for(const Vector4ui& pixel: pixels) EXPECT_EQ(pixel, Vector4ui(2, NoRequest, NoRequest, NoRequest));
        /* The coarsest tile of both images is locked, and only that */
        for(std::uint32_t image = 0; image != 2; ++image) {
            EXPECT_TRUE(f.atlas().lockedTiles()[f.tile(image, 4)]);
            EXPECT_FALSE(f.atlas().lockedTiles()[f.tile(image, 0)]);
        }

        /* The read-back is consumed the next frame */
        f.renderer.evalTextureStreaming(f.scene.views);
        EXPECT_FALSE(f.buffers()._tileFeedbackFence.isInserted());
        EXPECT_TRUE(f.renderer.needsTileFeedback(f.scene.views));
    }
}

TEST_F(TextureStreaming, FeedbackDepthIsClearedWhateverTheLastDrawLeft) {
    StreamingFrame f{false};
    f.build(1);
    /* A depth of 0 left in the target, and a depth mask that the mirror does not send while the
       last record has depth testing off */
    GL::Framebuffer& target = f.buffers()._tileFeedbackBuffer;
    glDepthMask(GL_TRUE);
    target.bind();
    target.clearDepth(0.0f);
    Frames::leaveDepthMaskOff(f.renderer);

    /* The quad passes the depth test only against a cleared depth */
    f.renderer.updateTextureStreaming(f.scene.views);
    for(const Vector4ui& pixel: f.feedback()) EXPECT_EQ(pixel.x, 2u);
}

TEST_F(TextureStreaming, InvisibleObjectsKeepTheirNumberOnlyWithoutMultiDraw) {
    for(const bool multiDraw: {false, true}) {
        SCOPED_TRACE(multiDraw);
        StreamingFrame f{multiDraw};
        if(multiDraw && !f.renderer.multiDrawEnabled) continue;
        f.build(5);
        /* Objects 1 and 3 hidden */
        BitSet& visibility = f.scene.meshes.visibility();
        const std::size_t first = f.scene.meshes.groupStart(1, 0);
        visibility.reset(first + 1);
        visibility.reset(first + 3);
        f.renderer.updateCulling();

        const std::vector<Bounds> list = f.renderer.computeTextureBoundsList(f.renderer.batch(1), std::vector<std::uint32_t>{0, 1});
        const std::span<const Bounds> table = f.renderer.textureBounds();
        const Bounds zero{0};
        const std::vector<Bounds> expected = multiDraw ?
            std::vector<Bounds>{table[1], table[2], table[1], table[2], table[1], table[2]} :
            std::vector<Bounds>{table[1], table[2], zero, zero, table[1], table[2], zero, zero, table[1], table[2]};
        EXPECT_EQ(list, expected);
    }
}

TEST_F(TextureStreaming, OddListGetsOneZeroEntry) {
    StreamingFrame f{false, 1};
    f.build(3);
    f.renderer.updateTextureStreaming(f.scene.views);
    glFinish();
    f.renderer.evalTextureStreaming(f.scene.views);
    f.scribble(0);
    f.renderer.updateTextureStreaming(f.scene.views);
    const Bounds one = f.renderer.textureBounds()[1];
    EXPECT_EQ(f.uploadedBounds(0, 5), (std::vector<Bounds>{one, one, one, Bounds{0}, Bounds{0xffff}}));
}

TEST_F(TextureStreaming, ZeroViewportDrawsNothingButTilesStillUpload) {
    StreamingFrame f{false};
    f.build(1);
    /* Two tiles of image 0 wanted and their data there */
    static const char data[8]{};
    const CompressedImageView2D tileData{CompressedPixelFormat::Bc1RGBAUnorm, {4, 4}, data};
    for(int n: {0, 4}) ASSERT_TRUE(f.atlas().uploadTile(f.tile(0, n), tileData));
    f.atlas().activateTile({0, 0}, 0);
    f.atlas().update();
    ASSERT_FALSE(f.atlas().toCache().empty());

    f.scene.views.viewport(0) = Vector4i{0};
    EXPECT_FALSE(f.renderer.needsTileFeedback(f.scene.views));
    f.renderer.updateTextureStreaming(f.scene.views);
    EXPECT_FALSE(f.buffers()._tileFeedbackFence.isInserted());
    EXPECT_TRUE(f.renderer.tileFeedbackBoundsTextures().empty());
    f.renderer.evalTextureStreaming(f.scene.views);
    EXPECT_NE(f.atlas().tileSlot(f.tile(0, 0)), 0xffff);
    EXPECT_NE(f.atlas().tileSlot(f.tile(0, 4)), 0xffff);
}

/* A frame caches at most ten wanted tiles: the renderer has more to cache for as many frames as
   that takes, and no longer, so that an idle window draws just the frames that finish the view's
   textures */
TEST_F(TextureStreaming, CachingLastsTheFramesItTakes) {
    StreamingFrame f{false, 2, 3};
    f.build(1);
    static const char data[8]{};
    const CompressedImageView2D tileData{CompressedPixelFormat::Bc1RGBAUnorm, {4, 4}, data};
    for(std::uint32_t image = 0; image != 3; ++image) {
        for(int n = 0; n != 5; ++n) ASSERT_TRUE(f.atlas().uploadTile(f.tile(image, n), tileData));
        f.atlas().activateImage(int(image));
    }
    f.atlas().update();
    ASSERT_EQ(f.atlas().toCache().size(), 15u);
    EXPECT_FALSE(f.renderer.cachingStreamedTiles());

    f.scene.views.viewport(0) = Vector4i{0};
    f.renderer.evalTextureStreaming(f.scene.views);
    EXPECT_TRUE(f.renderer.cachingStreamedTiles());
    f.renderer.evalTextureStreaming(f.scene.views);
    EXPECT_FALSE(f.renderer.cachingStreamedTiles());
    for(std::uint32_t image = 0; image != 3; ++image)
        for(int n = 0; n != 5; ++n) EXPECT_NE(f.atlas().tileSlot(f.tile(image, n)), 0xffff) << image << " " << n;
}

TEST_F(TextureStreaming, PendingReadBackHoldsTheNextPassBack) {
    StreamingFrame f{false};
    f.build(2);
    f.renderer.updateTextureStreaming(f.scene.views);
    {
        /* The GPU has not caught up: the fence stays and the next pass does nothing */
        Frames::FenceResult slow{GL_TIMEOUT_EXPIRED};
        f.renderer.evalTextureStreaming(f.scene.views);
        EXPECT_TRUE(f.buffers()._tileFeedbackFence.isInserted());
        f.scribble(0);
        f.renderer.updateTextureStreaming(f.scene.views);
        EXPECT_EQ(f.uploadedBounds(0, 1)[0], Bounds{0xffff});
    }
    glFinish();
    f.renderer.evalTextureStreaming(f.scene.views);
    EXPECT_FALSE(f.buffers()._tileFeedbackFence.isInserted());
    f.renderer.updateTextureStreaming(f.scene.views);
    EXPECT_EQ(f.uploadedBounds(0, 1)[0], f.renderer.textureBounds()[1]);
}

TEST_F(TextureStreaming, FailedWaitDropsTheReadBackAndStreamingGoesOn) {
    StreamingFrame f{false};
    f.build(1, hex(request(0, 0)) + ", 0xffffffffu, 0xffffffffu, 0xffffffffu");
    f.renderer.updateTextureStreaming(f.scene.views);
    {
        Frames::FenceResult failed{GL_WAIT_FAILED};
        CapturedOutput output;
        f.renderer.evalTextureStreaming(f.scene.views);
        EXPECT_EQ(output.warnings(), "WebGL2Renderer::evalTextureStreaming(): waiting for the tile feedback read-back "
            "failed, it is dropped\n");
    }
    /* Nothing was evaluated, and the next frame draws feedback again */
    EXPECT_FALSE(f.buffers()._tileFeedbackFence.isInserted());
    EXPECT_FALSE(f.atlas().activeTiles()[f.tile(0, 0)]);
    EXPECT_TRUE(f.renderer.needsTileFeedback(f.scene.views));
    f.renderer.updateTextureStreaming(f.scene.views);
    EXPECT_TRUE(f.buffers()._tileFeedbackFence.isInserted());
    glFinish();
    f.renderer.evalTextureStreaming(f.scene.views);
    EXPECT_TRUE(f.atlas().activeTiles()[f.tile(0, 0)]);
}

TEST_F(TextureStreaming, FeedbackLayersAreTheSamplerCountUpToFour) {
    struct Case {
        std::uint32_t samplers;
        int activeRequests;
    };
    /* One request in each channel: image 0's level-0 tiles (0, 0), (1, 0), (0, 1), (1, 1) */
    const Case cases[]{{1, 1}, {3, 3}, {6, 4}};
    for(const Case& c: cases) {
        SCOPED_TRACE(c.samplers);
        StreamingFrame f{false, c.samplers};
        f.build(1, hex(request(0, 0)) + ", " + hex(request(1, 0)) + ", " + hex(request(0, 1)) + ", " +
            hex(request(1, 1)));
        const Math::Range2D<std::uint16_t>& tiles = f.atlas().imageTileRanges()[0];
        ASSERT_EQ(tiles.min(), (Math::Vector<2, std::uint16_t>{0, 0}));
        f.renderer.updateTextureStreaming(f.scene.views);
        EXPECT_EQ(f.renderer.maxSamplerCount(), c.samplers);
        glFinish();
        f.renderer.evalTextureStreaming(f.scene.views);
        /* Tiles 0 to 3 of image 0 are its level 0, row by row */
        for(int n = 0; n != 4; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(f.atlas().activeTiles()[f.tile(0, n)], n < c.activeRequests);
        }
    }
}

TEST_F(TextureStreaming, LongListEnlargesItsBoundsTexture) {
    StreamingFrame f{false, 1};
    /* Four objects a row: 70 objects need 18 of the texture's 16 rows */
    f.renderer.setObjectsPerRow(4);
    f.build(70);
    f.renderer.updateTextureStreaming(f.scene.views);
    ASSERT_EQ(f.renderer.tileFeedbackBoundsTextures().size(), 1u);
    EXPECT_EQ(f.renderer.tileFeedbackBoundsTextures()[0].size().y, 32);
    const std::vector<Bounds> uploaded = f.uploadedBounds(0, 70);
    EXPECT_EQ(uploaded, std::vector<Bounds>(70, f.renderer.textureBounds()[1]));
}

TEST_F(TextureStreaming, SkyDrawLocksAndRequestsItsTexture) {
    StreamingFrame f{false, 1};
    /* A full-screen draw of pipeline 2 with material 1, whose sampler names texture 2 */
    f.addPipeline(2, Data::Pipeline{}, Frames::colorFragmentSource("0.0, 0.0, 0.0, 1.0"), Frames::FullScreenVertexSource);
    const std::uint32_t texture = 2;
    f.materials[1].setParamValue(0, std::span<const std::uint32_t>{&texture, 1});
    f.Frame::build({Data::FullscreenDraw{2, 1}});
    f.renderer.updateMaterials(f.materials, f.alphaMaterials);
    f.renderer.addTileFeedbackShader(Frames::PlacedVertexSource, feedbackFragmentSource("0u, 0u, 0u, 0u"), false);
    f.renderer.addTileFeedbackShader(Frames::FullScreenVertexSource,
        feedbackFragmentSource("textureCount, 0xffffffffu, 0xffffffffu, 0xffffffffu"), true);
    f.renderer.updateTextureStreaming(f.scene.views);
    EXPECT_EQ(f.renderer.maxSamplerCount(), 1u);
    EXPECT_TRUE(f.atlas().lockedTiles()[f.tile(1, 4)]);
    EXPECT_FALSE(f.atlas().lockedTiles()[f.tile(0, 4)]);
    for(const Vector4ui& pixel: f.feedback()) EXPECT_EQ(pixel.x, texture);
    /* No mesh draw with samplers: no bounds texture */
    EXPECT_TRUE(f.renderer.tileFeedbackBoundsTextures().empty());
}
