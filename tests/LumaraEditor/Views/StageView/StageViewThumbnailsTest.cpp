#include "LumaraEngine/Tools/MeshLayout.h"
#include "StageViewFixture.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

struct StageViewThumbnails: StageViewFixture {
    // Whether every pixel of the image has alpha 0.
    static bool transparent(const Image2D& image) {
        for(std::size_t i = 3; i < image.data().size(); i += 4) if(image.data()[i] != 0) return false;
        return true;
    }
};

TEST_F(StageViewThumbnails, EveryMeshMaterialAndFontGetsOne) {
    load();
    view->reloadRuntime();
    const std::uint16_t label = editor->_assetCompiler->materialInstance("label");
    const std::uint16_t greeting = editor->_assetCompiler->materialInstance("greeting");
    const std::uint16_t red = editor->_assetCompiler->materialInstance("red");
    ASSERT_GT(sceneData()._fontDatas.size(), 1u) << "the font was not compiled";
    const struct {
        std::string key;
        bool empty;
    } cases[]{
        {"m1", false},
        {format("ma{}", red), false},
        {format("ma{}", greeting), false},
        /* A text material without font is drawn empty */
        {format("ma{}", label), true},
        {"font1", false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(thumbnails->hasThumbnail(c.key));
        EXPECT_EQ(transparent(thumbnail(c.key)), c.empty);
    }
    /* Index 0 of each kind is never rendered */
    EXPECT_FALSE(thumbnails->hasThumbnail("m0"));
    EXPECT_FALSE(thumbnails->hasThumbnail("ma0"));
    EXPECT_FALSE(thumbnails->hasThumbnail("font0"));
}

TEST_F(StageViewThumbnails, MeshesWithoutNormalsAreLitByAmbientLight) {
    load();
    view->reloadRuntime();
    /* The darkest covered pixel: the face turned away from the light */
    const auto darkest = [](const Image2D& image) {
        int out = 255, covered = 0;
        for(std::size_t i = 0; i + 4 <= image.data().size(); i += 4) {
            if(std::uint8_t(image.data()[i + 3]) != 255) continue;
            ++covered;
            for(int c = 0; c != 3; ++c) out = std::min(out, int(std::uint8_t(image.data()[i + c])));
        }
        return covered ? out : -1;
    };
    /* The cube fills the middle of its thumbnail whatever its size */
    EXPECT_EQ(at(thumbnail("m1"), 64, 64).a, 255);
    EXPECT_LT(darkest(thumbnail("m1")), 191);

    sceneData()._layoutFlags = MeshDataFlags{MeshDataFlag::Position} | MeshDataFlag::TextureCoordinates;
    view->renderMeshThumbnails();
    EXPECT_GE(darkest(thumbnail("m1")), 190);
}

/* A material of a pipeline the renderer lacks used to end the editor in the pipeline look-up;
   now it gets no thumbnail and one warning */
TEST_F(StageViewThumbnails, MaterialWithoutPipelineGetsNoThumbnail) {
    load();
    view->reloadRuntime();
    EditorSceneData& s = sceneData();
    const std::uint16_t red = editor->_assetCompiler->materialInstance("red");
    /* A definition no pipeline of the renderer is named after */
    s._materialDefinitions.push_back(Shaders::MaterialDefinition{"Vanished", StringArray{24}, Array<Shaders::MaterialDefinition::MaterialParamType>{}});
    s._materials[red] = SceneMaterial{std::uint32_t(s._materialDefinitions.size() - 1), s._materialDefinitions.back()};
    thumbnails->reset();

    TestSupport::CapturedOutput captured;
    view->renderMaterialThumbnails();
    EXPECT_FALSE(thumbnails->hasThumbnail(format("ma{}", red)));
    EXPECT_EQ(captured.warnings(), format("StageView::renderMaterialThumbnails(): no pipeline Vanished for material {}, "
        "not rendering its thumbnail\n", red));
    /* The other materials still get theirs */
    EXPECT_TRUE(thumbnails->hasThumbnail(format("ma{}", editor->_assetCompiler->materialInstance("greeting"))));
}

}
