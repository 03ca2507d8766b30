/*
 * Checks how the asset compiler loads its plug-ins, looks up keys, resets and runs its section
 * entry points. The construction tests change the global plug-in registry through guards that must
 * be in place before the compiler is built, since its constructor does the loading. The other
 * tests use the fixture's compiler and write into its index maps directly, so lookups and resets
 * can be checked without compiling every kind of asset.
 */
#include <functional>
#include <string>
#include <vector>

#include "AssetCompilerFixture.h"
#include "Base/AbstractSceneConverter.h"
#include "Base/PluginRegistry.h"
#include "Base/PngImageConverter.h"
#include "Base/PngImporter.h"

using namespace LumaraEngine;

namespace {

struct FakeMeshOptimizer: Trade::AbstractSceneConverter {};

/* Registers a fake mesh optimiser while it lives */
struct ScopedMeshOptimizer {
    ScopedMeshOptimizer() {
        PluginRegistry::registerSceneConverter("MeshOptimizerSceneConverter",
            []() -> std::unique_ptr<Trade::AbstractSceneConverter> { return std::make_unique<FakeMeshOptimizer>(); });
    }
    ~ScopedMeshOptimizer() { PluginRegistry::unregisterSceneConverter("MeshOptimizerSceneConverter"); }
};

/* Takes the PNG plug-ins away while it lives and registers them again afterwards */
struct ScopedNoPngPlugIns {
    // The registry outlives a single test, so without the destructor the plug-ins removed here
    // would stay missing for later tests in the same process.
    ScopedNoPngPlugIns() {
        PluginRegistry::unregisterImageConverter("PngImageConverter");
        PluginRegistry::unregisterImporter("PngImporter");
    }
    ~ScopedNoPngPlugIns() {
        PluginRegistry::registerImageConverter("PngImageConverter",
            []() -> std::unique_ptr<Trade::AbstractImageConverter> { return std::make_unique<Trade::PngImageConverter>(); });
        PluginRegistry::registerImporter("PngImporter",
            []() -> std::unique_ptr<Trade::AbstractImporter> { return std::make_unique<Trade::PngImporter>(); });
    }
};

using Lookup = std::uint16_t (AssetCompiler::*)(std::string_view) const;
using MapMember = AssetCompiler::InternalMaps::Map AssetCompiler::InternalMaps::*;

struct LookupCase {
    const char* name;
    Lookup lookup;
    MapMember map;
};

// Both map tests loop over this table, so a section without a row here gets neither the lookup nor
// the reset check. A row must pair a method with the map it reads, or a key planted in that map
// would not be found.
const LookupCase LookupCases[]{
    {"animation", &AssetCompiler::animationInstance, &AssetCompiler::InternalMaps::animations},
    {"object", &AssetCompiler::objectInstance, &AssetCompiler::InternalMaps::objects},
    {"mesh", &AssetCompiler::meshInstance, &AssetCompiler::InternalMaps::meshes},
    {"image", &AssetCompiler::imageInstance, &AssetCompiler::InternalMaps::images},
    {"texture", &AssetCompiler::textureInstance, &AssetCompiler::InternalMaps::textures},
    {"shader", &AssetCompiler::shaderInstance, &AssetCompiler::InternalMaps::shaders},
    {"shader include", &AssetCompiler::shaderIncludeInstance, &AssetCompiler::InternalMaps::shaderIncludes},
    {"material", &AssetCompiler::materialInstance, &AssetCompiler::InternalMaps::materials},
    {"skin", &AssetCompiler::skinInstance, &AssetCompiler::InternalMaps::skins},
    {"pipeline", &AssetCompiler::pipelineInstance, &AssetCompiler::InternalMaps::pipelines},
    {"draw", &AssetCompiler::drawInstance, &AssetCompiler::InternalMaps::draws},
    {"font", &AssetCompiler::fontInstance, &AssetCompiler::InternalMaps::fonts},
    {"language", &AssetCompiler::languageInstance, &AssetCompiler::InternalMaps::languages},
};

using AssetCompilerCore = AssetCompilerFixture;

}

// Guard, capture and compiler are declared in this order because the constructor both loads and
// logs. The exact string also fixes the loading order: mesh optimiser, PNG converter, PNG
// importer.
TEST(AssetCompilerConstruction, LogsThePlugInsItLoaded) {
    ScopedMeshOptimizer optimizer;
    TestSupport::CapturedOutput output;
    AssetCompiler compiler;
    EXPECT_EQ(output.debug(), "Loaded meshoptimizer\nLoaded png converter\nLoaded png importer\n");
    EXPECT_EQ(output.errors(), "");
}

// The mesh optimiser fails too, although the guard only removes the PNG plug-ins, because no fake
// one is registered here.
TEST(AssetCompilerConstruction, LogsEachPlugInItCouldNotLoad) {
    ScopedNoPngPlugIns noPng;
    TestSupport::CapturedOutput output;
    AssetCompiler compiler;
    EXPECT_EQ(output.debug(), "");
    for(const char* line: {"Loading meshoptimizer failed\n", "Loading png converter failed\n", "Loading png importer failed\n"}) {
        SCOPED_TRACE(line);
        EXPECT_THAT(output.errors(), testing::HasSubstr(line));
    }
}

// Missing PNG plug-ins are only logged, but without this converter the construction itself ends
// the program.
TEST(AssetCompilerConstruction, AbortsWithoutTheResizeConverter) {
    LUMARA_EXPECT_ABORT({
        PluginRegistry::unregisterImageConverter("StbResizeImageConverter");
        AssetCompiler compiler;
    }, "Couldn't load StbResizeImage converter");
}

TEST(AssetCompilerConstruction, CompilingBeforeAResetAborts) {
    const std::vector<std::pair<const char*, std::function<void(AssetCompiler&)>>> calls{
        {"compileAll", [](AssetCompiler& c) { c.compileAll(); }},
        {"compileObjects", [](AssetCompiler& c) { c.compileObjects(true); }},
        {"compileObjects by key", [](AssetCompiler& c) { c.compileObjects(std::string_view{"1"}, false); }},
        {"compileMeshes", [](AssetCompiler& c) { c.compileMeshes(); }},
        {"compileLanguages by key", [](AssetCompiler& c) { c.compileLanguages("en"); }},
        {"compileDraws", [](AssetCompiler& c) { c.compileDraws(); }},
        {"deleteObject", [](AssetCompiler& c) { c.deleteObject("1"); }},
    };
    for(const auto& [name, call]: calls) {
        SCOPED_TRACE(name);
        // EXPECT_DEATH runs the block in a child process, so the abort ends only the child and the
        // loop goes on to the next call. The pattern leaves the end of the source name open, as
        // the asserting methods need not share one source file.
        EXPECT_DEATH({
            AssetCompiler compiler;
            call(compiler);
        }, testing::ContainsRegex("Assertion _data != nullptr failed at src/LumaraEditor/AssetCompiler[A-Za-z]*\\.cpp:[0-9]+\n"));
    }
}

TEST_F(AssetCompilerCore, LookupsGiveZeroForEmptyAndUnknownKeysAndNeverInsert) {
    for(const LookupCase& c: LookupCases) {
        SCOPED_TRACE(c.name);
        AssetCompiler::InternalMaps::Map& map = maps().*c.map;
        map["known"] = 7;
        // The empty key is really present with 5, so the 0 expected below shows that the lookup
        // turns it away rather than failing to find it.
        map[""] = 5;
        // The outer parentheses are needed because a call binds tighter than .*, while the unary *
        // on compiler is applied before it.
        EXPECT_EQ((*compiler.*c.lookup)("known"), 7);
        EXPECT_EQ((*compiler.*c.lookup)(""), 0);
        EXPECT_EQ((*compiler.*c.lookup)("unknown"), 0);
        // Still the two planted keys: using operator[] in a lookup would have added "unknown" with
        // 0 and made it three.
        EXPECT_EQ(map.size(), 2u);
        EXPECT_EQ(map.count("unknown"), 0u);
        EXPECT_EQ(map.max_load_factor(), 1.0f);
    }
}

TEST_F(AssetCompilerCore, ResetEmptiesEveryMapAndKeepsTheRest) {
    load(R"({"objects": {"1": {"name": "Kept"}}})");
    compiler->compileObjects(false);
    compiler->setJavaScriptComponentSource(Data::Id{0}, "1", 2);
    // Every map in the table gets an entry, so none can pass the check below just by having been
    // empty all along.
    for(const LookupCase& c: LookupCases) (maps().*c.map)["k"] = 3;

    compiler->reset(data);
    for(const LookupCase& c: LookupCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((*compiler.*c.lookup)("k"), 0);
        EXPECT_TRUE((maps().*c.map).empty());
    }
    EXPECT_EQ(compiler->objectInstance("1"), 0);
    /* The scene and the JavaScript component sources stay */
    EXPECT_EQ(graph().size(), 2);
    ASSERT_EQ(compiler->javaScriptComponentSources().size(), 1u);
    EXPECT_EQ(compiler->javaScriptComponentSources()[0].first, "1");
}

TEST_F(AssetCompilerCore, CompileAllCompilesObjectsTwiceAndLeavesLanguages) {
    load(R"({"objects": {
        "1": {"name": "Camera", "components": [{"type": "view"}]},
        "2": {"name": "Other"}
    }})");
    maps().languages["en"] = 1;
    // Gives the index 1 planted for "en" an entry to refer to. The list then has two entries, the
    // other being slot 0, and the unchanged size afterwards shows that languages were not
    // compiled.
    sceneData()._languageDatas.emplace_back();

    EXPECT_TRUE(compiler->compileAll());
    EXPECT_NE(object("1"), Data::Id{});
    EXPECT_NE(object("2"), Data::Id{});
    /* Without components first, then with them */
    EXPECT_EQ(sceneData()._objectsRevision, 2u);
    EXPECT_EQ(scene().viewManager.size(), 1);
    EXPECT_EQ(compiler->languageInstance("en"), 1);
    EXPECT_EQ(sceneData()._languageDatas.size(), 2u);
    EXPECT_EQ(sceneData()._languagesRevision, 0u);
}

// True does not mean that the key was found: a missing key, an empty section and a section absent
// from the project all give it too.
TEST_F(AssetCompilerCore, SectionEntryPointsAcceptAnyKey) {
    load(R"({"meshes": {"m": {}}, "images": {}})");
    EXPECT_TRUE(compiler->compileMeshes("m"));
    EXPECT_TRUE(compiler->compileMeshes("missing"));
    EXPECT_TRUE(compiler->compileImages());
    EXPECT_TRUE(compiler->compileDraws("anything"));
    EXPECT_TRUE(compiler->compileSettings());
}
