#include <optional>

#include "LumaraEngine/Data/AssetData.h"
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

TEST_F(StageViewThumbnails, ImagesGetOneInRgbaWhateverTheirChannels) {
    load();
    view->reloadRuntime();
    EditorSceneData& s = sceneData();
    /* Images 3 pixels wide, so that rows of one to three bytes a pixel are padded to four; the
       padding bytes hold 0xee, which no pixel shows */
    const struct {
        const char* name;
        PixelFormat format;
        std::vector<unsigned char> pixel;
        std::optional<Vector4ub> expected;
    } cases[]{
        {"RGBA", PixelFormat::RGBA8Unorm, {10, 20, 30, 255}, Vector4ub{10, 20, 30, 255}},
        {"grey", PixelFormat::R8Unorm, {90}, Vector4ub{90, 90, 90, 255}},
        {"grey and alpha", PixelFormat::RG8Unorm, {90, 255}, Vector4ub{90, 90, 90, 255}},
        {"RGB", PixelFormat::RGB8Unorm, {200, 100, 50}, Vector4ub{200, 100, 50, 255}},
        {"16-bit", PixelFormat::RGBA16Unorm, {1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt},
    };
    const std::size_t first = s._images.size();
    for(const auto& c: cases) {
        const std::size_t row = (3*c.pixel.size() + 3)/4*4;
        std::vector<char> data(row*3, char(0xee));
        for(std::size_t y = 0; y != 3; ++y) for(std::size_t x = 0; x != 3; ++x)
            for(std::size_t i = 0; i != c.pixel.size(); ++i) data[y*row + x*c.pixel.size() + i] = char(c.pixel[i]);
        s._imageDatas.push_back(Data::createImageData(Vector3i{3, 3, 1}, std::string_view{c.name}));
        s._images.emplace_back(c.format, Vector2i{3, 3}, std::move(data));
        s._compressedImages.emplace_back();
    }
    s._basisDatas.resize(s._compressedImages.size());
    s._streamedImages.resize(s._imageDatas.size());
    s._imagesRevision = ++s._revision;
    thumbnails->reset();
    view->reloadRuntime();

    for(std::size_t i = 0; i != std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string key = format("{}", first + i);
        ASSERT_EQ(thumbnails->hasThumbnail(key), bool(c.expected));
        if(!c.expected) continue;
        const Image2D image = thumbnail(key);
        for(const Vector2i p: {Vector2i{2, 2}, Vector2i{64, 64}, Vector2i{125, 125}, Vector2i{125, 2}, Vector2i{2, 125}}) {
            const Vector4ub pixel = at(image, p.x, p.y);
            for(int channel = 0; channel != 4; ++channel)
                EXPECT_NEAR(int(pixel[channel]), int((*c.expected)[channel]), 2) << p.x << " " << p.y << " " << channel;
        }
    }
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
