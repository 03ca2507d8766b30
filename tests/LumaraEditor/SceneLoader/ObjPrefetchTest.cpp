/* OBJ files read ahead of their import: the import takes the read only for the same file under
   the same project, when nothing the read looked at has changed, and gives what it gives without
   the read ahead */

#include <filesystem>
#include <string>

#include <assimp/scene.h>

#include "Base/PluginRegistry.h"
#include "LumaraEditor/SceneLoader/ObjPrefetch.h"
#include "LumaraEditor/SceneLoader/SceneCacheFile.h"
#include "SceneFiles.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

/* A project "project" with "models/quad.obj" and its .mtl in a temporary folder */
struct ObjPrefetchTest: testing::Test {
    ObjPrefetchTest() {
        folder.write("project/models/quad.obj", TestSupport::objQuad());
        folder.write("project/models/quad.mtl", TestSupport::objMaterial());
        folder.write("project/models/quad.png", TestSupport::readFile(
            TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data/skinned.png"));
        folder.write("outside.obj", TestSupport::objQuad());
        folder.write("project/bench.lmp", R"({"files": {
            "a": {"fileName": "models/quad.obj", "importerName": ""},
            "b": {"fileName": "../outside.obj", "importerName": ""},
            "c": {"fileName": "models/quad.png", "importerName": ""},
            "d": 7}})");
    }
    ~ObjPrefetchTest() override {
        /* No read left over for the next test */
        Trade::takePrefetchedObj(obj(), root());
        Trade::takePrefetchedObj(root() + "/../outside.obj", root());
    }

    std::string root() const { return (folder.path()/"project").string(); }
    std::string obj() const { return (folder.path()/"project/models/quad.obj").string(); }
    void prefetch() const { Trade::prefetchProjectObjFiles((folder.path()/"project/bench.lmp").string()); }

    /* The mesh data and material names the importer gives */
    std::string imported() const {
        std::unique_ptr<Trade::AbstractImporter> importer = PluginRegistry::instantiateImporter("AssimpImporter");
        importer->configuration().setValue("projectRoot", root());
        if(!importer->openFile(obj())) return "not opened";
        std::string out;
        for(std::uint32_t i = 0; i != importer->meshCount(); ++i) {
            const std::optional<MeshData> mesh = importer->mesh(i);
            out += importer->meshName(i) + ":";
            out.append(mesh->vertexData().begin(), mesh->vertexData().end());
            out.append(mesh->indexData().begin(), mesh->indexData().end());
        }
        for(std::uint32_t i = 0; i != importer->materialCount(); ++i) out += importer->materialName(i) + ";";
        return out;
    }

    TestSupport::TemporaryFolder folder;
};

}

TEST_F(ObjPrefetchTest, ImportTakesTheReadOnce) {
    const std::string unprefetched = imported();
    prefetch();
    const std::optional<Trade::PrefetchedObj> read = Trade::takePrefetchedObj(obj(), root());
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->scene);
    EXPECT_EQ(read->scene->meshes.size(), 1u);
    EXPECT_EQ(read->scene->scene->mRootNode->mName.C_Str(), std::string{"quad.obj"});
    /* The material file, as the import reports it for the imported-scene cache */
    ASSERT_EQ(read->files.size(), 1u);
    EXPECT_EQ(read->files[0], std::make_pair((folder.path()/"project/models/quad.mtl").string(), true));
    EXPECT_FALSE(Trade::takePrefetchedObj(obj(), root()));

    /* The import with the read ahead gives what it gives without */
    prefetch();
    EXPECT_EQ(imported(), unprefetched);
    EXPECT_FALSE(Trade::takePrefetchedObj(obj(), root()));
}

/* A read is not taken for another project root, and not made for files outside the project or
   of other kinds */
TEST_F(ObjPrefetchTest, ReadsOnlyTheProjectsObjFiles) {
    prefetch();
    EXPECT_FALSE(Trade::takePrefetchedObj(obj(), (folder.path()/"other").string()));
    EXPECT_FALSE(Trade::takePrefetchedObj(root() + "/../outside.obj", root()));
    EXPECT_FALSE(Trade::takePrefetchedObj((folder.path()/"project/models/quad.png").string(), root()));
    EXPECT_TRUE(Trade::takePrefetchedObj(obj(), root()));
}

/* A file changed after the read ahead, the OBJ file or its material file, is read again */
TEST_F(ObjPrefetchTest, ChangedFilesAreReadAgain) {
    const struct {
        const char* name;
        const char* file;
        std::string contents;
        std::string expected;       /* in what the importer gives */
    } cases[]{
        {"OBJ file", "project/models/quad.obj", TestSupport::objQuad("quad.mtl", "f 1/1/1 2/2/1 3/3/1\n"), "Quad:"},
        {"material file", "project/models/quad.mtl", "newmtl Painted\nKd 0 0 1\n", "Painted;"},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        const std::string before = TestSupport::readFile(folder.path()/data.file);
        prefetch();
        /* The change comes after the read */
        Trade::waitForPrefetchedObjs();
        folder.write(data.file, data.contents);
        EXPECT_FALSE(Trade::takePrefetchedObj(obj(), root()));
        prefetch();
        Trade::waitForPrefetchedObjs();
        folder.write(data.file, data.contents + "\n# changed again\n");
        EXPECT_THAT(imported(), ::testing::HasSubstr(data.expected));
        folder.write(data.file, before);
    }
}

/* A file the imported-scene cache has an entry for is read from there by the load, not ahead */
TEST_F(ObjPrefetchTest, FilesInTheSceneCacheAreNotRead) {
    folder.write(std::filesystem::relative(sceneCacheEntryPath(root() + "/cache", obj()), folder.path()).string(), "entry");
    prefetch();
    EXPECT_FALSE(Trade::takePrefetchedObj(obj(), root()));
}
