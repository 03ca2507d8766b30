/*
 * Tests the paths and names that ProjectData derives from a project's location, and the selection
 * flags and starting state of EditorData. The ProjectData tests each build their own objects,
 * while the EditorData tests share a fixture that gives each one new data. The selection is a set
 * of flags indexed by object id that grows on demand, so several tests check its size as well as
 * its content.
 */
#include <filesystem>
#include <string>

#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEngine/Path.h"
#include "TestSupport.h"

using namespace LumaraEngine;

// setRoot() accepts the project file or its folder and must arrive at the same root. The other
// paths are that root plus a fixed name.
TEST(ProjectData, RootIsTheFolderOfAFileOrTheFolderItself) {
    TestSupport::TemporaryFolder folder;
    const std::string root = folder.path().string();
    const std::string file = folder.write("game.lmp", "{}").string();

    ProjectData fromFile;
    fromFile.setRoot(file);
    EXPECT_EQ(fromFile.root(), root);
    ProjectData fromFolder;
    fromFolder.setRoot(root);
    EXPECT_EQ(fromFolder.root(), root);

    EXPECT_EQ(fromFile.packageJsonPath(), root + "/package.json");
    EXPECT_EQ(fromFile.nodeModulesPath(), root + "/node_modules");
    EXPECT_EQ(fromFile.shadersPath(), root + "/shaders");
    EXPECT_EQ(fromFile.deployPath(), root + "/deploy");
    EXPECT_EQ(fromFile.cachePath(), root + "/cache");
}

// Nothing exists at this path, so the last component has to be dropped by its form alone:
// "some/missing/game.lmp" gives the absolute form of "some/missing".
TEST(ProjectData, RelativeRootIsMadeAbsolute) {
    ProjectData data;
    data.setRoot("some/missing/game.lmp");
    EXPECT_EQ(data.root(), Path::absolute("some/missing"));
    EXPECT_FALSE(Path::isRelative(data.root()));
}

// Folders are cut off and ".lmp" is added unless the name already ends with it. The comparison is
// case-sensitive, so "game.LMP" becomes "game.LMP.lmp".
TEST(ProjectData, FilenameTakesTheLastComponentAndTheExtension) {
    const struct { const char* name; const char* stored; } cases[]{
        {"a/b/game", "game.lmp"}, {"game.lmp", "game.lmp"}, {"game.LMP", "game.LMP.lmp"}, {"x/y.lmp", "y.lmp"}};
    for(const auto& c: cases) {
        ProjectData data;
        data.setFilename(c.name);
        EXPECT_EQ(data.filename(), c.stored) << c.name;
    }
}

namespace {

struct EditorDataTest: testing::Test {
    // Declared before data, so it exists while data is constructed and until after it is
    // destroyed.
    Debug quiet{nullptr};
    EditorData data;
};

}

TEST_F(EditorDataTest, NewDataStartsClosedWithDefaults) {
    EXPECT_EQ(data.selectedFlags.size(), 128u);
    EXPECT_FALSE(data.selectedFlags.any());
    EXPECT_EQ(data.cameraPitch, -25.0f);
    EXPECT_EQ(data.cameraYaw, -45.0f);
    EXPECT_FALSE(data.projectOpen);
    EXPECT_EQ(data.timeSinceStart, 0.0f);
    EXPECT_TRUE(data.fileWatches.empty());
    EXPECT_TRUE(data.localizationData->terms.empty());
    EXPECT_TRUE(data.projectData->root().empty());
    EXPECT_EQ(data.resources->meshes.capacity(), 0u);
    EXPECT_EQ(data.sceneData->main().nameManager.nameOf(Data::Id{0}), "root");
    /* The project file starts from the compiled-in defaults */
    EXPECT_TRUE(data.projectFile.defaults().IsObject());
    EXPECT_FALSE(data.projectFile.parseFailed());
}

TEST_F(EditorDataTest, SelectingBeyondTheSetGrowsIt) {
    data.selectObject(3, true);
    // False replaces the selection and true adds to it: this call drops 3, while selecting 5 below
    // keeps 300.
    data.selectObject(300, false);
    // Id 300 needs flags 0 to 300, hence at least 301. The set may grow further than that.
    EXPECT_GE(data.selectedFlags.size(), 301u);
    EXPECT_TRUE(data.isSelected(300));
    EXPECT_FALSE(data.isSelected(3));

    data.selectObject(Data::Id{5}, true);
    EXPECT_TRUE(data.isSelected(Data::Id{5}));
    EXPECT_TRUE(data.isSelected(300));

    data.setSelected(300, false);
    // Selected through a Data::Id above and cleared here by a plain number: both forms address the
    // same flag.
    data.deselectObject(5);
    EXPECT_FALSE(data.selectedFlags.any());
}

// A query for an id past the end enlarges the set before it answers, so isSelected() can change
// the size. Resizing only ever grows: asking for 10 leaves the 65536 flags in place.
TEST_F(EditorDataTest, IsSelectedOfAnUnseenIdIsFalseAndGrows) {
    EXPECT_FALSE(data.isSelected(65535));
    EXPECT_EQ(data.selectedFlags.size(), 65536u);
    data.resizeSelectedFlags(10);
    EXPECT_EQ(data.selectedFlags.size(), 65536u);
}
