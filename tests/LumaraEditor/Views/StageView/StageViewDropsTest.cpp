/* Drag and drop into the viewport in headless frames: material and texture previews that follow
   the cursor, are taken back when the payload leaves and stay where it is dropped; file imports */

#include <gmock/gmock.h>

#include "StageViewFrameFixture.h"
#include "LumaraEditor/SceneLoader.h"
#include "LumaraEditor/Tools/FileImports.h"

using namespace LumaraEngine;

namespace {

// Three cubes in a row (A, B, C), D with two meshes, E with one mesh whose material's pipeline
// was never compiled and one with a compiled one; materials red and blue.
constexpr const char* DropProject = R"({
    "settings": {
        "project": {"name": "Stage", "version": [1, 1, 0]},
        "rendering": {"clearColor": [0.1, 0.2, 0.3, 1.0]},
        "editor": {"camera": {"near": 0.1, "far": 100.0}}
    },
    "meshes": {"cube": {"link": {"name": "PrimitiveCube", "file": "default"}}},
    "pipelines": {"phong": {"link": {"name": "Phong Opaque", "file": "default"}}},
    "materials": {
        "red": {"name": "Red", "pipeline": "phong", "Phong": {"diffuseColor": [1.0, 0.0, 0.0, 1.0]}},
        "blue": {"name": "Blue", "pipeline": "phong", "Phong": {"diffuseColor": [0.0, 0.0, 1.0, 1.0]}},
        "stray": {"name": "Stray", "pipeline": "nowhere"}
    },
    "objects": {
        "a": {"name": "A", "translation": [-1.5, 0.0, 0.0], "scaling": [0.4, 0.4, 0.4],
              "components": [{"type": "mesh", "mesh": {"mesh": "cube", "material": "red"}}]},
        "b": {"name": "B", "translation": [0.0, 0.0, 0.0], "scaling": [0.4, 0.4, 0.4],
              "components": [{"type": "mesh", "mesh": {"mesh": "cube", "material": "red"}}]},
        "c": {"name": "C", "translation": [1.5, 0.0, 0.0], "scaling": [0.4, 0.4, 0.4],
              "components": [{"type": "mesh", "mesh": {"mesh": "cube", "material": "red"}}]},
        "d": {"name": "D", "translation": [0.0, 0.0, -1.5], "scaling": [0.4, 0.4, 0.4],
              "components": [{"type": "mesh", "mesh": {"mesh": "cube", "material": "red"}},
                             {"type": "mesh", "mesh": {"mesh": "cube", "material": "red"}}]},
        "e": {"name": "E", "translation": [0.0, 0.0, 1.5], "scaling": [0.4, 0.4, 0.4],
              "components": [{"type": "mesh", "mesh": {"mesh": "cube", "material": "stray"}},
                             {"type": "mesh", "mesh": {"mesh": "cube", "material": "blue"}}]}
    }
})";

struct StageViewDrops: StageViewFrameFixture {
    void SetUp() override {
        StageViewFrameFixture::SetUp();
        editor->_sceneLoader = SceneLoader::create(*editor->_jobSystem);
        load(DropProject);
        framesUntilPickable();
        source = harness.itemCenter(Harness::id({"drag-source"}));
    }

    std::string material(std::string_view key, int component = 0) {
        return json(format("/objects/{}/components/{}/mesh/material", key, component));
    }
    std::string path(const std::string& relative) const { return (projectRoot.path()/relative).string(); }
    // The screen position of an object's centre.
    ImVec2 at(std::string_view key) {
        return screen(editor->_editorData.projectFile.sections().objects[key]["translation"].asVector3());
    }

    // Presses on the drag source with `payload` of `type` and moves past the drag threshold; the
    // payload then hovers wherever moveTo() takes it until release().
    void startDrag(std::string_view type, std::string payload) {
        dragType = type;
        dragPayload = std::move(payload);
        harness.mouseMove(source);
        harness.frame();
        harness.mouseDown();
        harness.frame();
        harness.mouseMove({source.x + 10.0f, source.y + 2.0f});
        harness.frame(2);
    }
    void moveTo(ImVec2 position) {
        harness.mouseMove(position);
        harness.frame(2);
    }
    void release() {
        harness.mouseUp();
        harness.frame(2);
        dragType.clear();
        harness.frame(2);
    }

    ImVec2 source;
};

TEST_F(StageViewDrops, MaterialPreviewFollowsTheCursorAndStaysWhereDropped) {
    const std::int32_t before = changes().lastChangeIndex();
    startDrag("DND_MATERIAL", "blue");
    moveTo(at("a"));
    EXPECT_EQ(material("a"), "\"blue\"");
    moveTo(at("b"));
    EXPECT_EQ(material("a"), "\"red\"");
    EXPECT_EQ(material("b"), "\"blue\"");
    moveTo(at("c"));
    release();
    EXPECT_EQ(material("a"), "\"red\"");
    EXPECT_EQ(material("b"), "\"red\"");
    EXPECT_EQ(material("c"), "\"blue\"");
    /* One undo step */
    EXPECT_EQ(changes().lastChangeIndex(), before + 1);
    changes().undoLast();
    EXPECT_EQ(material("c"), "\"red\"");
}

TEST_F(StageViewDrops, PreviewLeavesNothingBehindOutsideObjects) {
    const struct {
        const char* name;
        bool emptySpace;
    } cases[]{
        {"back out of the window", false},
        {"dropped on empty space", true},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t before = changes().lastChangeIndex();
        startDrag("DND_MATERIAL", "blue");
        moveTo(at("a"));
        EXPECT_EQ(material("a"), "\"blue\"");
        /* Empty space: near the window's lower right corner */
        moveTo(c.emptySpace ? ImVec2{DisplayWidth - 60.0f, DisplayHeight - 40.0f} : source);
        release();
        EXPECT_EQ(material("a"), "\"red\"");
        EXPECT_EQ(changes().lastChangeIndex(), before);
        /* The preview, taken back, is the one change left to redo */
        ASSERT_EQ(changes().changes().size(), std::size_t(before + 2));
        EXPECT_EQ(changes().changes().back().path, "/objects/a/components/0/mesh/material");
    }
}

TEST_F(StageViewDrops, EveryMeshComponentGetsTheMaterialAsOneStep) {
    startDrag("DND_MATERIAL", "blue");
    moveTo(at("d"));
    release();
    EXPECT_EQ(material("d", 0), "\"blue\"");
    EXPECT_EQ(material("d", 1), "\"blue\"");
    changes().undoLast();
    EXPECT_EQ(material("d", 0), "\"red\"");
    EXPECT_EQ(material("d", 1), "\"red\"");
}

TEST_F(StageViewDrops, PreviewFollowedByAnotherEditIsKept) {
    TestSupport::CapturedOutput captured;
    startDrag("DND_MATERIAL", "blue");
    moveTo(at("a"));
    /* Another edit lands while the preview stands: leaving must not undo that edit */
    ASSERT_TRUE(changes().pushChange("/objects/b/name", "Bee", false));
    moveTo(source);
    release();
    EXPECT_EQ(json("/objects/b/name"), "\"Bee\"");
    EXPECT_EQ(material("a"), "\"blue\"");
    EXPECT_THAT(captured.warnings(), testing::HasSubstr("the drop preview is kept"));
    /* Both remain ordinary undo steps */
    changes().undoLast();
    EXPECT_EQ(json("/objects/b/name"), "\"B\"");
    changes().undoLast();
    EXPECT_EQ(material("a"), "\"red\"");
}

TEST_F(StageViewDrops, ImageFileAndSceneCellsAreImported) {
    projectRoot.write("red.png", TestSupport::readFile(TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data/skinned.png"));
    TestSupport::CapturedOutput captured;
    startDrag("DND_ASSET_CELL", path("red.png") + '\0');
    moveTo(at("a"));
    release();
    const std::string texture{editor->_editorData.projectFile.sections().textures.resourceByName("red.png")};
    ASSERT_FALSE(texture.empty());
    EXPECT_EQ(json("/materials/red/Phong/diffuseTexture"), "\"" + texture + "\"");
    EXPECT_THAT(captured.debug(), testing::HasSubstr("Dropped file " + path("red.png") + "\n"));

    /* A scene file dropped anywhere */
    std::filesystem::copy_file(TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data/skinned.glb",
        projectRoot.path()/"skinned.glb");
    startDrag("DND_ASSET_CELL", path("skinned.glb") + '\0');
    moveTo({DisplayWidth - 60.0f, DisplayHeight - 40.0f});
    release();
    EXPECT_THAT(captured.debug(), testing::HasSubstr("Dropped file " + path("skinned.glb") + "\n"));
    EXPECT_THAT(captured.debug(), testing::HasSubstr("Loaded scene file"));
}

TEST_F(StageViewDrops, TextureSkipsMaterialsWithoutACompiledPipeline) {
    projectRoot.write("red.png", TestSupport::readFile(TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data/skinned.png"));
    ASSERT_TRUE(loadImage(path("red.png"), *editor, false));
    const std::string texture{editor->_editorData.projectFile.sections().textures.resourceByName("red.png")};
    ASSERT_FALSE(texture.empty());
    const std::int32_t before = changes().lastChangeIndex();
    startDrag("DND_TEXTURE", texture);
    moveTo(at("e"));
    release();
    /* The stray material has no parameter layout and stays untouched; blue gets the texture */
    EXPECT_EQ(json("/materials/stray/Phong/diffuseTexture"), "null");
    EXPECT_EQ(json("/materials/blue/Phong/diffuseTexture"), "\"" + texture + "\"");
    EXPECT_EQ(changes().lastChangeIndex(), before + 1);
}

}
