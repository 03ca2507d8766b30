/*
 * Checks which stages reloadRuntime() runs when the scene data changes, and what they leave in the
 * renderer. The tests load a project through the fixture, bring the view up to date and then edit
 * the scene data. To announce an edit they raise the scene's _revision and usually copy the new
 * value to the stamp of the part that changed. The result shows in the bits of _lastReload, in the
 * renderer's own state or in the objects that can be picked. Some tests damage the data or a
 * program on purpose and expect the rest to go on working.
 */
#include <cstring>
#include <functional>

#include <rapidjson/pointer.h>

#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/Shaders/BloomPass.h"
#include "StageViewFixture.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

using Stage = StageView::ReloadStage;

// Combines the stages to a mask, with 0 for an empty list. The tests that compare _lastReload with
// the whole mask fail on an extra stage just as on a missing one.
constexpr std::uint32_t stages(std::initializer_list<Stage> list) {
    std::uint32_t out = 0;
    for(const Stage stage: list) out |= std::uint32_t(stage);
    return out;
}

struct StageViewReload: StageViewFixture {};

TEST_F(StageViewReload, RebuildsWhatTheMovedStampsNeed) {
    load();
    /* The first frame after init rebuilds everything, whenever the project was loaded */
    view->reloadRuntime();
    EXPECT_EQ(view->_lastReload, stages({Stage::Settings, Stage::Images, Stage::Lights, Stage::Shaders, Stage::Fonts,
        Stage::Batches, Stage::Draws, Stage::Materials}));
    EXPECT_EQ(view->_runtimeRevision, sceneData()._revision);
    EXPECT_EQ(sceneData()._materialsRevision, sceneData()._revision);
    EXPECT_NE(view->_componentId, nullptr);

    // The cases run in this order on one loaded project and their changes stay, so the light and
    // the vertex layout added early are still there for the later ones.
    const struct {
        const char* name;
        std::function<void(EditorSceneData&)> change;
        std::uint32_t expected;
    } cases[]{
        {"only the materials", [](EditorSceneData& s) { s._materialsRevision = ++s._revision; },
            stages({Stage::Materials})},
        {"a new light", [](EditorSceneData& s) {
            // No stamp of a single part moves here, just the overall revision, so the expected
            // stages have to follow from the additional active light.
            auto& lights = s.main().lightManager;
            lights.activate(lights.addComponent(s.main().sceneGraph.addObject(Data::Id{0})));
            ++s._revision;
        }, stages({Stage::Shaders, Stage::Draws, Stage::Materials})},
        {"a new vertex layout", [](EditorSceneData& s) {
            // Again the overall revision alone moves. The project must not have this flag yet,
            // otherwise the layout would stay the same and the batches would have no reason to
            // rebuild.
            s._layoutFlags |= MeshDataFlag::Colors;
            ++s._revision;
        }, stages({Stage::Shaders, Stage::Batches, Stage::Draws, Stage::Materials})},
        {"the draws", [](EditorSceneData& s) { s._drawsRevision = ++s._revision; }, stages({Stage::Draws})},
        {"the objects", [](EditorSceneData& s) { s._objectsRevision = ++s._revision; }, stages({Stage::Lights})},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Drops the thumbnails of earlier reloads, so that the checks below see what this one
        // made. Otherwise those of the first full reload would still be there.
        thumbnails->reset();
        c.change(sceneData());
        view->reloadRuntime();
        EXPECT_EQ(view->_lastReload, c.expected);
        /* Material thumbnails come with the materials stage, mesh thumbnails with the batches */
        EXPECT_EQ(thumbnails->hasThumbnail("ma1"), bool(c.expected & std::uint32_t(Stage::Materials)));
        EXPECT_EQ(thumbnails->hasThumbnail("m1"), bool(c.expected & std::uint32_t(Stage::Batches)));
        EXPECT_EQ(view->_runtimeRevision, sceneData()._revision);
    }
}

TEST_F(StageViewReload, SettingsStageAppliesTheProjectSettings) {
    bool multiDrawAvailable;
    {
        TestSupport::CapturedOutput quiet;
        // Multi-draw depends on the GL context, so the value a fresh renderer starts with tells
        // whether it can be expected below. The temporary is gone again before load() runs.
        multiDrawAvailable = WebGL2Renderer{}.multiDrawEnabled;
    }
    load();
    view->reloadRuntime();
    WebGL2Renderer& r = *view->_renderer;
    // The two cases set opposite switches, so the second one shows that a reload also turns off
    // what the first turned on. It has no bloom parameters, as those are compared just for enabled
    // bloom.
    const struct {
        const char* name;
        const char* rendering;
        const char* camera;
        Color4 clearColor;
        float near, far;
        bool bloom, preZ, multiDraw, culling;
    } cases[]{
        {"everything on", R"({"clearColor": [0.25, 0.5, 0.75, 1.0], "usePreZ": true, "useMultiDraw": true, "useFrustumCulling": true,
            "hdr": {"exposure": 2.5},
            "bloom": {"enabled": true, "kernelSize": 5, "passes": 3, "threshold": 0.75, "intensity": 1.5}})",
            R"({"near": 0.5, "far": 50.0})", {0.25f, 0.5f, 0.75f, 1.0f}, 0.5f, 50.0f, true, true, true, true},
        {"everything off", R"({"clearColor": [1.0, 0.0, 0.5, 0.5], "usePreZ": false, "useMultiDraw": false, "useFrustumCulling": false,
            "bloom": {"enabled": false}})",
            R"({"near": 0.01, "far": 2000.0})", {1.0f, 0.0f, 0.5f, 0.5f}, 0.01f, 2000.0f, false, false, false, false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document& project = editor->_editorData.projectFile.project();
        rapidjson::Document rendering, camera;
        rendering.Parse(c.rendering);
        camera.Parse(c.camera);
        // The copy is made with the project's allocator because the parsed documents free their
        // memory at the end of the iteration, while the project keeps the value. Set() replaces
        // the whole object, so nothing of the previous case is left in it.
        rapidjson::Pointer{"/settings/rendering"}.Set(project, rapidjson::Value{rendering, project.GetAllocator()});
        rapidjson::Pointer{"/settings/editor/camera"}.Set(project, rapidjson::Value{camera, project.GetAllocator()});
        sceneData()._settingsRevision = ++sceneData()._revision;
        view->reloadRuntime();
        EXPECT_TRUE(view->_lastReload & std::uint32_t(Stage::Settings));
        EXPECT_EQ(r.clearColor(), c.clearColor);
        EXPECT_FLOAT_EQ(view->_cameraViews.near(view->_cameraView), c.near);
        EXPECT_FLOAT_EQ(view->_cameraViews.far(view->_cameraView), c.far);
        // Neither case gives a field of view, so it has to stay the same in both.
        EXPECT_FLOAT_EQ(view->_cameraViews.fov(view->_cameraView), 90.0f);
        EXPECT_EQ(r.bloomEnabled(), c.bloom);
        if(c.bloom) {
            ASSERT_NE(r.bloomPass(), nullptr);
            EXPECT_EQ(r.bloomPass()->kernelSize(), 5u);
            EXPECT_EQ(r.bloomPass()->numberOfFilterPasses(), 3u);
            EXPECT_FLOAT_EQ(r.bloomPass()->threshold(), 0.75f);
            EXPECT_FLOAT_EQ(r.bloomPass()->intensity(), 1.5f);
            EXPECT_FLOAT_EQ(r.bloomPass()->exposure(), 2.5f);
        }
        EXPECT_EQ(r.preZEnabled, c.preZ);
        EXPECT_EQ(r.multiDrawEnabled, c.multiDraw && multiDrawAvailable);
        EXPECT_EQ(r.frustumCullingEnabled, c.culling);
    }

    /* The frame clears to the clear colour */
    harness.setDraw([this] { view->drawScene(); });
    // The settings of the last case are still in force, so the corner, which no object covers,
    // should show (1.0, 0.0, 0.5).
    harness.frame();
    view->_framebuffer.mapForRead(GL::Framebuffer::ColorAttachment{0});
    const Image2D corner = view->_framebuffer.read(Range2Di{{0, 0}, {1, 1}}, PixelFormat::RGBA8Unorm);
    EXPECT_EQ(at(corner, 0, 0).r, 255);
    EXPECT_EQ(at(corner, 0, 0).g, 0);
    // 0.5 · 255 = 127.5 can end up as 127 or 128 in an 8-bit channel, hence the tolerance.
    EXPECT_NEAR(at(corner, 0, 0).b, 128, 1);
}

TEST_F(StageViewReload, FontsShadowsAndTheIdProgramRebuildWhenTheyChange) {
    load();
    view->reloadRuntime();
    EditorSceneData& s = sceneData();
    WebGL2Renderer& r = *view->_renderer;
    /* The project's font after the empty slot 0 */
    ASSERT_EQ(s._fontDatas.size(), 2u);
    EXPECT_EQ(r.fontCount(), 2u);

    /* Fewer than two fonts: the renderer's fonts go back to the empty slot */
    s._fontDatas.resize(1);
    s._fontsRevision = ++s._revision;
    view->reloadRuntime();
    EXPECT_TRUE(view->_lastReload & std::uint32_t(Stage::Fonts));
    EXPECT_EQ(r.fontCount(), 1u);

    /* A light that starts or stops casting shadows changes the shadow maps the programs sample:
       the shaders are rebuilt without any stamp moving */
    auto& lights = s.main().lightManager;
    ASSERT_EQ(lights.numActiveComponents(), 1);
    // The order matters: the light has to start without shadows, so that 1 is a change and 0 is
    // the change back. Writing a value it already has would run no stage.
    for(const float flag: {1.0f, 0.0f}) {
        SCOPED_TRACE(flag);
        lights.parameters(0).z = flag;
        view->reloadRuntime();
        EXPECT_EQ(view->_lastReload, stages({Stage::Shaders, Stage::Draws, Stage::Materials}));
        // A second reload with the same flag has to do nothing, which shows that the view
        // remembers the shadow state it last built for.
        view->reloadRuntime();
        EXPECT_EQ(view->_lastReload, 0u);
    }
}

TEST_F(StageViewReload, IdPassWaitsForItsProgramToLink) {
    load();
    framesUntilPickable();
    const Vector2i size = view->_framebuffer.viewport().size();
    ASSERT_EQ(view->objectsInRange(Range2Di{{0, 0}, size}).size(), 2u);

    /* A program that never links: the frames go on without it, the attachment stays clear */
    {
        TestSupport::CapturedOutput quiet;
        // Takes the place of the working program. The second argument isn't valid GLSL, so
        // compilation fails, and the messages about it go to the capture above.
        view->_componentId = std::make_unique<Shaders::ComponentId>(view->_renderer->objectsPerRow(),
            "void main() { not glsl", Shaders::ComponentId::Flags{});
        for(int i = 0; i != 3; ++i) frame();
    }
    // The same range gave two objects before, so an empty result means that these frames cleared
    // the old ids and wrote no new ones.
    EXPECT_TRUE(view->objectsInRange(Range2Di{{0, 0}, size}).empty());

    /* The next shaders stage makes a working one */
    sceneData()._shadersRevision = ++sceneData()._revision;
    framesUntilPickable();
    EXPECT_EQ(view->objectsInRange(Range2Di{{0, 0}, size}).size(), 2u);
}

TEST_F(StageViewReload, MeshVisualizerMaterialIsTheGizmoMaterial) {
    load();
    view->reloadRuntime();
    const int pipeline = view->_renderer->pipelineIndex("MeshVisualizer");
    // The index is cast to std::size_t below, where a negative one would become a huge offset, so
    // the test can't go on without a valid pipeline.
    ASSERT_GT(pipeline, 0);
    EXPECT_NE(view->_colliderPipeline, 0u);
    const Shaders::MaterialDefinition& definition = sceneData()._materialDefinitions[std::size_t(pipeline)];

    /* Material 0xFFFF is the 2 × 2 block at (510, 510): data texels (510, 510), (511, 510), (510, 511) */
    const Image2D image = view->_renderer->materialsTexture().image(0, PixelFormat::RGBA32UI);
    // A row of 512 texels holds 256 blocks, so 0xFFFF = 255 · 256 + 255 is block (255, 255), which
    // starts at texel (510, 510). The offsets below rely on this width.
    ASSERT_EQ(image.size(), (Vector2i{512, 512}));
    char data[48];
    // An RGBA32UI texel is four 32-bit integers, 16 bytes. Texel (511, 510) thus starts at byte
    // (510 · 512 + 511) · 16 = 4186096, and three texels fill the 48 bytes of data.
    const auto texel = [&image](int x, int y) { return image.data().data() + (std::size_t(y)*512 + x)*16; };
    std::memcpy(data, texel(510, 510), 16);
    std::memcpy(data + 16, texel(511, 510), 16);
    std::memcpy(data + 32, texel(510, 511), 16);
    // Looks the offset up in the definition, so the check doesn't depend on the order of the
    // parameters. The four bytes read must lie within the 48 copied ones.
    const auto bytes = [&](const char* name) {
        const std::uint32_t offset = definition.paramOffset(std::size_t(definition.paramIndex(name)));
        return Vector4ub{std::uint8_t(data[offset]), std::uint8_t(data[offset + 1]), std::uint8_t(data[offset + 2]),
            std::uint8_t(data[offset + 3])};
    };
    EXPECT_EQ(bytes("wireframeColor"), (Vector4ub{170, 255, 170, 255}));
    EXPECT_EQ(bytes("color"), (Vector4ub{0, 0, 0, 0}));
}

/* A project shader of the gizmo's pipeline that declares its parameters otherwise used to end the
   editor on the next reload; now those parameters keep their initial values, with a warning each */
TEST_F(StageViewReload, GizmoParametersOfOtherTypesAreLeftWithAWarning) {
    load();
    view->reloadRuntime();
    const int pipeline = view->_renderer->pipelineIndex("MeshVisualizer");
    ASSERT_GT(pipeline, 0);
    using Param = Shaders::MaterialDefinition::MaterialParamType;
    using DataType = Shaders::MaterialDefinition::DataType;
    StringArray names;
    names.add("color");
    names.add("wireframeColor");
    // The types belong to the names by index. Each differs from the four floats the editor sets in
    // one respect: color in the number of components, wireframeColor in the data type.
    Array<Param> types{2};
    types[0] = Param{DataType::Float, 16, 0};
    types[1] = Param{DataType::Int, 4, 0};
    EditorSceneData& s = sceneData();
    s._materialDefinitions[std::size_t(pipeline)] = Shaders::MaterialDefinition{"MeshVisualizer", std::move(names), std::move(types)};

    // Capturing starts after the first reload, as the comparison below is with the complete
    // warning text and would fail on an additional line.
    TestSupport::CapturedOutput captured;
    s._materialsRevision = ++s._revision;
    view->reloadRuntime();
    EXPECT_EQ(view->_lastReload, std::uint32_t(Stage::Materials));
    EXPECT_EQ(captured.warnings(),
        "The MeshVisualizer pipeline's material parameter color is MaterialDefinition::DataType::Float with 16 components where the editor sets 4 float values, leaving it unset\n"
        "The MeshVisualizer pipeline's material parameter wireframeColor is MaterialDefinition::DataType::Int with 4 components where the editor sets 4 float values, leaving it unset\n");
}

/* A tile description whose tile count disagrees with its hashes used to end the editor; now
   that image is left out with an error and the others are still placed */
TEST_F(StageViewReload, TileDescriptionWithWrongCountSkipsTheImage) {
    load();
    view->reloadRuntime();
    EditorSceneData& s = sceneData();

    // Each hash has to be HashSize characters long. The list below holds views into these strings,
    // so they must stay alive until createImageData() has read them.
    const std::string hash(Data::ImageData::HashSize, 'a'), other(Data::ImageData::HashSize, 'b');
    const std::vector<std::string_view> hashes{hash, other};
    Array<char> damaged = Data::createImageData(Vector3i{256, 256, 1}, StringIterable{hashes});
    const std::uint32_t wrongCount = 3;
    // The tile count is in the first four bytes. It now says 3 while two hashes follow, which
    // gives the "3 != 2" in the expected error.
    std::memcpy(damaged.data(), &wrongCount, 4);
    const std::size_t first = s._imageDatas.size();
    // The image arrays of the scene data run in parallel, so a new image needs an entry at the
    // same index in each of them, even an empty one.
    s._imageDatas.push_back(std::move(damaged));
    s._images.emplace_back();
    s._compressedImages.emplace_back();
    // BC3 takes 16 bytes for a block of 4 × 4 pixels, one byte per pixel, so the tile has 64 · 64
    // · 16 = 256 · 256 bytes.
    s._compressedImages.back().emplace_back(CompressedPixelFormat::Bc3RGBAUnorm, Vector2i{256, 256},
        std::vector<char>(256*256, '\0'));
    s._basisDatas.resize(s._compressedImages.size());
    s._streamedImages.resize(s._imageDatas.size());

    /* A plain image after it */
    const std::size_t second = s._imageDatas.size();
    // Its place behind the damaged image is what counts: it gets bounds just if the reload goes on
    // after the error.
    s._imageDatas.push_back(Data::createImageData(Vector3i{4, 4, 1}, std::string_view{"plain.png"}));
    s._images.emplace_back(PixelFormat::RGBA8Unorm, Vector2i{4, 4}, std::vector<char>(4*4*4, char(200)));
    s._compressedImages.emplace_back();
    s._basisDatas.resize(s._compressedImages.size());
    s._streamedImages.resize(s._imageDatas.size());
    // One move of the stamp covers both images, so a single reload meets the damaged and the
    // intact one.
    s._imagesRevision = ++s._revision;

    TestSupport::CapturedOutput captured;
    view->reloadRuntime();
    EXPECT_THAT(captured.errors(), testing::HasSubstr(
        "StageView::reloadRuntime(): Tile count and tile hashes array were not equal size: 3 != 2"));
    // Bounds are looked up by image index, so the list must reach the second image before it's
    // indexed. The skipped image keeps its slot with zero bounds, and later indices don't shift.
    ASSERT_GT(view->_renderer->imageBounds().size(), second);
    EXPECT_EQ(view->_renderer->imageBounds()[first], Vector4us{0});
    EXPECT_NE(view->_renderer->imageBounds()[second], Vector4us{0});
    /* Its tiles stay with the scene data */
    EXPECT_EQ(s._compressedImages[first].size(), 1u);
}

}
