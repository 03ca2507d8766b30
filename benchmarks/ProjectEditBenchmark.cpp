// One edit of a large project: a transform change committed through the change manager (its
// "objects" handler queues the object) and the editor's per-frame update that recompiles it, in a
// project of 10,000 objects with a mesh component each. The anchor is the edit budget of 1 ms;
// the ratio printed is the time per edit divided by it (the goal: below 1.0). The same edit in a
// project of 1,000 objects is measured too; their ratio is about 1.0 when an edit costs the same
// whatever the size of the project.
//
// One gizmo move of the viewport is measured the same way: a drag frame's move of one selected
// object (`StageView::moveObjects`: the scene-graph write, the merged transform changes of the
// drag's group, the commit with its handlers) and the editor's update that recompiles the object,
// again at 10,000 and 1,000 objects against the 1 ms budget. The viewport runs on a windowless GL
// context.
//
// The editor root is the tree's data folder (shaders and the default font placed by scripts/setup);
// the project lives in a temporary folder.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "Base/GL/WindowlessContext.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Tools/ProjectReset.h"
#include "LumaraEditor/Views/StageView/StageView.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

#include "BenchmarkEditor.h"
#include "FastestTimeReporter.h"

namespace {

using namespace LumaraEngine;
using namespace LumaraEngine::Benchmarks;

void transformEdit(benchmark::State& state) {
    BenchmarkEditor& instance = benchmarkEditor();
    LumaraEditor& editor = *instance.editor;
    const auto count = std::size_t(state.range(0));
    makeProject(editor, instance.projectFolder, count);
    std::size_t edit = 0;
    for(auto _: state) {
        const std::string key = format("/objects/o{}", (edit*7919) % count);
        editor._changeManager->pushChange(key + "/translation", Vector3{float(edit), 1.0f, 2.0f}, false);
        editor.update();
        ++edit;
    }
    if(!editor._transformsToCompile.empty()) state.SkipWithError("the edit was not compiled by the update");
}
BENCHMARK(transformEdit)->Name("ProjectEdit/Transform")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

/* The viewport over the benchmark editor on a windowless GL context, made once */
struct BenchmarkViewport {
    explicit BenchmarkViewport(BenchmarkEditor& instance) {
        std::string error;
        context = GL::WindowlessContext::create(&error);
        if(!context) {
            std::fprintf(stderr, "no windowless GL context: %s\n", error.c_str());
            return;
        }
        host = std::make_unique<HotReload>(std::span<const std::string_view>{}, instance.projectFolder.string());
        view = std::make_unique<StageView>(*host, "StageView");
        view->editorData = &instance.editor->_editorData;
        std::ostringstream discard;
        Debug quiet{&discard};
        view->initResources(*instance.editor, nullptr);
    }
    ~BenchmarkViewport() {
        view.reset();
        host.reset();
    }

    std::unique_ptr<GL::WindowlessContext> context;
    std::unique_ptr<HotReload> host;
    std::unique_ptr<StageView> view;
};

void gizmoMove(benchmark::State& state) {
    BenchmarkEditor& instance = benchmarkEditor();
    LumaraEditor& editor = *instance.editor;
    static BenchmarkViewport viewport{instance};
    if(!viewport.view) {
        state.SkipWithError("no GL context for the viewport");
        return;
    }
    StageView& view = *viewport.view;
    const auto count = std::size_t(state.range(0));
    makeProject(editor, instance.projectFolder, count);

    /* One selected object in the middle, dragged along X as by a translation gizmo */
    const std::string key = format("o{}", count/2);
    const Data::Id object{editor._assetCompiler->objectInstance(key)};
    editor._editorData.selectObject(object, false);
    const Data::Id objects[]{object};
    view._gizmoOperation = 0;
    view._manipulating = false;
    const std::uint32_t groupKey = view.gizmoGroupKey(objects);
    const Matrix4 delta = glm::translate(Matrix4{1.0f}, Vector3{0.001f, 0.0f, 0.0f});
    for(auto _: state) {
        view.moveObjects(objects, groupKey, delta);
        editor.update();
    }
    view._manipulating = false;
    if(!editor._transformsToCompile.empty()) state.SkipWithError("the move was not compiled by the update");
}
BENCHMARK(gizmoMove)->Name("ProjectEdit/GizmoMove")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

/* The ratios of one benchmark at 10,000 and 1,000 objects: against the 1 ms budget and to each
   other. Times are in microseconds (the benchmarks' unit). */
void printRatios(const FastestTimeReporter& reporter, const std::string& name) {
    const auto small = reporter.times.find(name + "/1000");
    const auto large = reporter.times.find(name + "/10000");
    if(large != reporter.times.end())
        std::printf("%s/10000 against the anchor, the 1 ms edit budget: ratio %.3f (goal below 1.0)\n", name.c_str(),
            large->second/1000.0);
    if(small != reporter.times.end() && large != reporter.times.end() && small->second > 0.0)
        std::printf("%s/10000 against %s/1000: ratio %.2f (1.0 when it costs the same at any project size)\n",
            name.c_str(), name.c_str(), large->second/small->second);
}

}

int main(int argc, char** argv) {
    FastestTimeReporter reporter;
    if(!runBenchmarks(argc, argv, reporter)) return 1;
    printRatios(reporter, "ProjectEdit/Transform");
    printRatios(reporter, "ProjectEdit/GizmoMove");
    return 0;
}
