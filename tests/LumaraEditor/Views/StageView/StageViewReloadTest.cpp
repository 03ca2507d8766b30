#include <cstring>
#include <functional>

#include "LumaraEngine/Data/AssetData.h"
#include "StageViewFixture.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

using Stage = StageView::ReloadStage;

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

    const struct {
        const char* name;
        std::function<void(EditorSceneData&)> change;
        std::uint32_t expected;
    } cases[]{
        {"only the materials", [](EditorSceneData& s) { s._materialsRevision = ++s._revision; },
            stages({Stage::Materials})},
        {"a new light", [](EditorSceneData& s) {
            auto& lights = s.main().lightManager;
            lights.activate(lights.addComponent(s.main().sceneGraph.addObject(Data::Id{0})));
            ++s._revision;
        }, stages({Stage::Shaders, Stage::Draws, Stage::Materials})},
        {"a new vertex layout", [](EditorSceneData& s) {
            s._layoutFlags |= MeshDataFlag::Colors;
            ++s._revision;
        }, stages({Stage::Shaders, Stage::Batches, Stage::Draws, Stage::Materials})},
        {"the draws", [](EditorSceneData& s) { s._drawsRevision = ++s._revision; }, stages({Stage::Draws})},
        {"the objects", [](EditorSceneData& s) { s._objectsRevision = ++s._revision; }, stages({Stage::Lights})},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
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

TEST_F(StageViewReload, MeshVisualizerMaterialIsTheGizmoMaterial) {
    load();
    view->reloadRuntime();
    const int pipeline = view->_renderer->pipelineIndex("MeshVisualizer");
    ASSERT_GT(pipeline, 0);
    EXPECT_NE(view->_colliderPipeline, 0u);
    const Shaders::MaterialDefinition& definition = sceneData()._materialDefinitions[std::size_t(pipeline)];

    /* Material 0xFFFF is the 2 × 2 block at (510, 510): data texels (510, 510), (511, 510), (510, 511) */
    const Image2D image = view->_renderer->materialsTexture().image(0, PixelFormat::RGBA32UI);
    ASSERT_EQ(image.size(), (Vector2i{512, 512}));
    char data[48];
    const auto texel = [&image](int x, int y) { return image.data().data() + (std::size_t(y)*512 + x)*16; };
    std::memcpy(data, texel(510, 510), 16);
    std::memcpy(data + 16, texel(511, 510), 16);
    std::memcpy(data + 32, texel(510, 511), 16);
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
    Array<Param> types{2};
    types[0] = Param{DataType::Float, 16, 0};
    types[1] = Param{DataType::Int, 4, 0};
    EditorSceneData& s = sceneData();
    s._materialDefinitions[std::size_t(pipeline)] = Shaders::MaterialDefinition{"MeshVisualizer", std::move(names), std::move(types)};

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

    const std::string hash(Data::ImageData::HashSize, 'a'), other(Data::ImageData::HashSize, 'b');
    const std::vector<std::string_view> hashes{hash, other};
    Array<char> damaged = Data::createImageData(Vector3i{256, 256, 1}, StringIterable{hashes});
    const std::uint32_t wrongCount = 3;
    std::memcpy(damaged.data(), &wrongCount, 4);
    const std::size_t first = s._imageDatas.size();
    s._imageDatas.push_back(std::move(damaged));
    s._images.emplace_back();
    s._compressedImages.emplace_back();
    s._compressedImages.back().emplace_back(CompressedPixelFormat::Bc3RGBAUnorm, Vector2i{256, 256},
        std::vector<char>(256*256, '\0'));
    s._basisDatas.resize(s._compressedImages.size());
    s._streamedImages.resize(s._imageDatas.size());

    /* A plain image after it */
    const std::size_t second = s._imageDatas.size();
    s._imageDatas.push_back(Data::createImageData(Vector3i{4, 4, 1}, std::string_view{"plain.png"}));
    s._images.emplace_back(PixelFormat::RGBA8Unorm, Vector2i{4, 4}, std::vector<char>(4*4*4, char(200)));
    s._compressedImages.emplace_back();
    s._basisDatas.resize(s._compressedImages.size());
    s._streamedImages.resize(s._imageDatas.size());
    s._imagesRevision = ++s._revision;

    TestSupport::CapturedOutput captured;
    view->reloadRuntime();
    EXPECT_THAT(captured.errors(), testing::HasSubstr(
        "StageView::reloadRuntime(): Tile count and tile hashes array were not equal size: 3 != 2"));
    ASSERT_GT(view->_renderer->imageBounds().size(), second);
    EXPECT_EQ(view->_renderer->imageBounds()[first], Vector4us{0});
    EXPECT_NE(view->_renderer->imageBounds()[second], Vector4us{0});
    /* Its tiles stay with the scene data */
    EXPECT_EQ(s._compressedImages[first].size(), 1u);
}

}
