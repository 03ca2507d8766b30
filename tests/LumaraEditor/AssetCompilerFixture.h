#pragma once
// The set-up the asset compiler tests share: editor data with a project parsed from JSON text and
// a compiler reset to it, plus access to the compiler's name maps, so that a test can stand in for
// the compiles of other resource kinds (pipelines, materials, meshes, skins, fonts) by entering
// their engine indices directly.

#include <memory>
#include <string>

#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/EditorData.h"
#include "TestSupport.h"

namespace LumaraEngine {

struct AssetCompilerTestAccess {
    static AssetCompiler::InternalMaps& maps(AssetCompiler& compiler) { return *compiler._maps; }
    // The collision-mesh cooking and the png converter, to take them away.
    static std::unique_ptr<Data::PhysXCooking>& cooking(AssetCompiler& compiler) { return compiler._cooking; }
    static std::unique_ptr<Trade::AbstractImageConverter>& pngConverter(AssetCompiler& compiler) { return compiler._pngConverter; }
    // The counters packaging reads before it starts: images still compressing, font builds running.
    static std::atomic<std::int32_t>& pendingImages(AssetCompiler& compiler) { return compiler._pendingImages; }
    static std::atomic<std::int32_t>& compilingFonts(AssetCompiler& compiler) { return compiler._compilingFonts; }
};

struct AssetCompilerFixture: testing::Test {
    using Graph = Data::DynamicSceneGraph<unsigned short>;

    AssetCompilerFixture() {
        /* The mesh optimiser is not registered in these tests; its construction error is expected */
        TestSupport::CapturedOutput quiet;
        compiler = std::make_unique<AssetCompiler>();
        compiler->reset(data);
    }

    // Parses the project text (which must be valid) and resets the compiler to the data.
    void load(const std::string& json) {
        ASSERT_TRUE(data.projectFile.parse(json)) << data.projectFile.parseError();
        compiler->reset(data);
    }

    AssetCompiler::InternalMaps& maps() { return AssetCompilerTestAccess::maps(*compiler); }
    EditorSceneData& sceneData() { return *data.sceneData; }
    Scene& scene() { return data.sceneData->main(); }
    Graph& graph() { return data.sceneData->main().sceneGraph; }
    // The object compiled for a record key (Id 0 when none).
    Data::Id object(const std::string& key) const { return Data::Id{compiler->objectInstance(key)}; }

    EditorData data;
    std::unique_ptr<AssetCompiler> compiler;
};

}
