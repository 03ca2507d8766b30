#include <cmath>

#include "StageViewFixture.h"
#include "LumaraEngine/Renderer/WebGL2Renderer.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"

using namespace LumaraEngine;

namespace {

struct StageViewScene: StageViewFixture {
    // A's id, its centre pixel and the first pixel left of it that shows no part of A.
    struct Edge { Vector2i centre, outside; };
    Edge leftEdge(Data::Id a) {
        const Vector2i centre = project({-1.0f, 0.0f, 0.0f});
        Vector2i p = centre;
        while(p.x > 0 && view->objectsInRange(Range2Di{p, p + Vector2i{1}}) == std::vector<Data::Id>{a}) --p.x;
        return {centre, p};
    }

    static void expectColor(const Vector4ub& actual, const Vector3& expected) {
        for(int i = 0; i != 3; ++i) EXPECT_NEAR(float(actual[i]), expected[i]*255.0f, 3.0f) << i;
    }
};

/* A view whose streamed textures are still caching the tiles they want asks for the next frame, as a
   camera in flight does: an idle window would leave them coarse until the next input */
TEST_F(StageViewScene, CachingStreamedTilesAsksForFrames) {
    load();
    framesUntilPickable();
    EXPECT_FALSE(view->movesByItself());

    std::vector<std::string> names;
    for(int n = 0; n != 15; ++n) names.push_back("streamed" + std::to_string(n));
    ASSERT_TRUE(view->_renderer->reserveImage(0, {1024, 1024}, names));
    TileStackTextureAtlas& atlas = view->_renderer->compressedTextureAtlas();
    static const char data[8]{};
    for(const std::string& name: names)
        ASSERT_TRUE(atlas.uploadTile(name, CompressedImageView2D{CompressedPixelFormat::Bc1RGBAUnorm, {4, 4}, data}));
    atlas.activateImage(0);
    atlas.update();
    atlas.upload(10);
    EXPECT_TRUE(view->movesByItself());
    atlas.upload(10);
    EXPECT_FALSE(view->movesByItself());
}

TEST_F(StageViewScene, PickingFindsTheObjectUnderAPixel) {
    load();
    framesUntilPickable();
    const Data::Id a = object("a"), b = object("b");
    ASSERT_NE(std::uint16_t(a), 0);
    EXPECT_EQ(view->objectsInRange(Range2Di{project({-1.0f, 0.0f, 0.0f}), project({-1.0f, 0.0f, 0.0f}) + Vector2i{1}}),
        std::vector<Data::Id>{a});
    EXPECT_EQ(view->objectsInRange(Range2Di{project({1.0f, 0.0f, 0.0f}), project({1.0f, 0.0f, 0.0f}) + Vector2i{1}}),
        std::vector<Data::Id>{b});
    /* Empty space, and a box over both cubes in order of appearance, each once */
    EXPECT_EQ(view->objectsInRange(Range2Di{{0, 0}, {1, 1}}), std::vector<Data::Id>{});
    const Vector2i size = view->_framebuffer.viewport().size();
    const std::vector<Data::Id> all = view->objectsInRange(Range2Di{{0, 0}, size});
    EXPECT_EQ(all.size(), 2u);
    EXPECT_NE(std::find(all.begin(), all.end(), a), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), b), all.end());
}

TEST_F(StageViewScene, TargetsFollowTheTruncatedContentRegion) {
    load();
    /* A content region of zero size still gives 1 × 1 targets */
    harness.setDraw([this] {
        ImGui::SetCursorPos(ImGui::GetWindowContentRegionMax());
        view->drawScene();
    });
    view->reloadRuntime();
    harness.frame();
    EXPECT_EQ(view->_viewportSize, (Vector2i{1, 1}));
    EXPECT_EQ(view->_framebuffer.viewport().size(), (Vector2i{1, 1}));
    EXPECT_EQ(view->_colorTexture.size(), (Vector2i{1, 1}));

    /* A fractional resize that keeps the truncated size keeps the GL objects */
    float width = 100.3f;
    harness.setDraw([this, &width] {
        ImGui::BeginChild("viewport", {width, 80.0f});
        view->drawScene();
        ImGui::EndChild();
    });
    harness.frame();
    EXPECT_EQ(view->_viewportSize, (Vector2i{100, 80}));
    const GLuint color = view->_colorTexture.id(), ids = view->_objectIdTexture.id();
    width = 100.6f;
    harness.frame();
    EXPECT_EQ(view->_colorTexture.id(), color);
    EXPECT_EQ(view->_objectIdTexture.id(), ids);
    width = 90.0f;
    harness.frame();
    EXPECT_EQ(view->_viewportSize, (Vector2i{90, 80}));
}

TEST_F(StageViewScene, SelectionGetsAnOutline) {
    load();
    framesUntilPickable();
    const Data::Id a = object("a");
    const Edge edge = leftEdge(a);
    ASSERT_GT(edge.centre.x - edge.outside.x, 2);
    const Vector3 background{0.1f, 0.2f, 0.3f};
    /* Unselected: the background, no outline */
    expectColor(color(edge.outside), background);

    editor->_editorData.selectObject(a, false);
    frame();
    /* The outline colour (0.9, 0, 0.53) at 0.9 over the background */
    expectColor(color(edge.outside), Vector3{0.9f, 0.0f, 0.53f}*0.9f + background*0.1f);
    /* Far from A nothing changes */
    expectColor(color({0, 0}), background);

    editor->_editorData.deselectObject(a);
    frame();
    expectColor(color(edge.outside), background);
}

TEST_F(StageViewScene, TextObjectsArePickedAndOutlined) {
    /* A text above the cubes, in the font of the "greeting" material */
    std::string text = TwoCubesProject;
    text.replace(text.find("\"objects\": {") + 12, 0, R"(
        "t": {"name": "T", "translation": [-0.5, 1.0, 0.0],
              "components": [{"type": "text", "text": {"text": "HHH", "material": "greeting"}}]},)");
    load(text);
    framesUntilPickable();
    const Data::Id t = object("t");
    ASSERT_NE(std::uint16_t(t), 0);
    ASSERT_EQ(scene().textManager.numActiveComponents(), 1);

    /* Its glyphs are in the id attachment: some pixels pick the text's object alone */
    const Vector2i size = view->_framebuffer.viewport().size();
    const std::vector<Data::Id> all = view->objectsInRange(Range2Di{{0, 0}, size});
    EXPECT_NE(std::find(all.begin(), all.end(), t), all.end());
    const auto pixelsOf = [&](const auto& predicate) {
        std::vector<Vector2i> found;
        view->_framebuffer.mapForRead(GL::Framebuffer::ColorAttachment{0});
        const Image2D image = view->_framebuffer.read(Range2Di{{0, 0}, size}, PixelFormat::RGBA8Unorm);
        for(int y = 0; y != size.y; ++y) for(int x = 0; x != size.x; ++x)
            if(predicate(at(image, x, y))) found.push_back({x, y});
        return found;
    };
    const Vector2i textPixel = project({-0.2f, 1.2f, 0.0f});
    bool picked = false;
    for(int dy = -6; dy <= 6 && !picked; ++dy) for(int dx = -6; dx <= 6 && !picked; ++dx) {
        const Vector2i p = textPixel + Vector2i{dx, dy};
        picked = view->objectsInRange(Range2Di{p, p + Vector2i{1}}) == std::vector<Data::Id>{t};
    }
    EXPECT_TRUE(picked);

    /* Selected, it gets the outline colour (0.9, 0, 0.53) at 0.9 over the background */
    const Vector3 outline = Vector3{0.9f, 0.0f, 0.53f}*0.9f + Vector3{0.1f, 0.2f, 0.3f}*0.1f;
    const auto isOutline = [&](const Vector4ub& c) {
        for(int i = 0; i != 3; ++i) if(std::abs(float(c[i]) - outline[i]*255.0f) > 3.0f) return false;
        return true;
    };
    EXPECT_TRUE(pixelsOf(isOutline).empty());
    editor->_editorData.selectObject(t, false);
    frame();
    const std::vector<Vector2i> outlined = pixelsOf(isOutline);
    EXPECT_GT(outlined.size(), 20u);
    editor->_editorData.deselectObject(t);
    frame();
    EXPECT_TRUE(pixelsOf(isOutline).empty());
}

TEST_F(StageViewScene, LightGizmosShowInTheLightsColour) {
    load();
    frame();
    Scene& s = scene();
    ASSERT_EQ(s.lightManager.numActiveComponents(), 1);
    const Data::Id lamp = s.lightManager.object((unsigned short)0);
    s.sceneGraph.localTransformation(lamp) = DualQuaternion{};
    s.sceneGraph.setDirty(lamp);
    /* The camera close to the light at the origin, so the gizmo covers a few pixels */
    view->_cameraScene.localTransformation(view->_cameraObject) = DualQuaternion::translation({-0.3f, 0.3f, 0.3f});

    const struct {
        Data::LightType type;
        Color4 color;
    } cases[]{
        {Data::LightType::Point, {0.0f, 1.0f, 0.0f, 1.0f}},
        {Data::LightType::Spot, {1.0f, 0.0f, 1.0f, 1.0f}},
        {Data::LightType::Sun, {1.0f, 1.0f, 0.0f, 1.0f}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(int(c.type));
        const unsigned short index = s.lightManager.setLightType((unsigned short)0, c.type);
        s.lightManager.color(index) = c.color;
        frame();
        const Vector2i origin = project({0.0f, 0.0f, 0.0f});
        expectColor(color(origin), Vector3{c.color});
        /* And the light batch makes it pickable */
        EXPECT_EQ(view->objectsInRange(Range2Di{origin, origin + Vector2i{1}}), std::vector<Data::Id>{lamp});
    }
}

}
