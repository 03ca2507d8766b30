// The headless frame of the scene and resource panels on a large project. The anchor is the budget
// of 4 ms per view and frame; each row prints the median and the worst frame of one view in one
// state, divided by it (the goal: below 1.0).
//
// The project, compiled: 10,000 objects in 100 groups of nine parts of ten objects each (every
// tenth object's name holds "Target"), with group 0 and its parts expanded, and 5,000 records of
// every resource kind. Each frame is a whole ImGui frame (new frame, the view's content in a
// 300 × 800 window, render) on a 1280 × 800 display, without GL drawing; the resources' thumbnail
// atlas lives on a windowless GL context.
//
// The editor root is the tree's data folder (shaders and the default font placed by scripts/setup);
// the project lives in a temporary folder.
//
// A view's row is one call of `printViewRow(name, draw, prepare)`.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <rapidjson/document.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "Base/GL/WindowlessContext.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Tools/ProjectReset.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Views/HierarchyView/HierarchyView.h"
#include "LumaraEditor/Views/ResourceListView/ResourceListView.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

#include "BenchmarkEditor.h"
#include "HeadlessImGui.h"

namespace {

using namespace LumaraEngine;
using namespace LumaraEngine::Benchmarks;
using Clock = std::chrono::steady_clock;

constexpr double BudgetMs = 4.0;
constexpr std::size_t Groups = 100, PartsPerGroup = 9, ObjectsPerPart = 10;
constexpr std::size_t ResourcesPerKind = 5000;
// The window every view draws into
constexpr const char* ViewWindow = "View";

int frames = 200;

/* Members of a new record of each resource kind ("{}" is the record's number) */
struct ResourceKind {
    const char* section;
    const char* prefix;
    const char* members;
};
constexpr ResourceKind ResourceKinds[]{
    {"meshes", "me", R"("name": "Mesh {}", "importScaling": 1.0)"},
    {"images", "im", R"("name": "Image {}", "maxSize": [1024, 1024], "compression": "none")"},
    {"textures", "te", R"("name": "Texture {}", "image": "im{}")"},
    {"shaders", "sh", R"("name": "Shader {}", "stage": "fragment")"},
    {"materials", "ma", R"("name": "Material {}", "pipeline": "pi{}")"},
    {"animations", "an", R"("name": "Animation {}")"},
    {"skins", "sk", R"("name": "Skin {}", "joints": [])"},
    {"pipelines", "pi", R"("name": "Pipeline {}")"},
    {"fonts", "fo", R"("name": "Font {}")"},
};

// The objects section: groups "g<g>" at the root, their parts "g<g>p<p>", the parts' objects
// "g<g>p<p>o<o>"; the name of every tenth object in this order holds "Target".
std::string objectsJson() {
    std::string json = "{";
    std::size_t index = 0;
    const auto add = [&](const std::string& key, const std::string& parent) {
        json += format(R"({}"{}": {{"name": "{} {}")", index ? ", " : "", key, index % 10 == 0 ? "Target" : "Object", index);
        if(!parent.empty()) json += format(R"(, "parent": "{}")", parent);
        json += "}";
        ++index;
    };
    for(std::size_t g = 0; g != Groups; ++g) {
        const std::string group = format("g{}", g);
        add(group, {});
        for(std::size_t p = 0; p != PartsPerGroup; ++p) {
            const std::string part = format("{}p{}", group, p);
            add(part, group);
            for(std::size_t o = 0; o != ObjectsPerPart; ++o)
                add(format("{}o{}", part, o), part);
        }
    }
    return json + "}";
}

// Replaces the project's section `section` with the parsed `json`.
void setSection(ProjectFile& project, const char* section, const std::string& json) {
    rapidjson::Document parsed;
    parsed.Parse(json.data(), json.size());
    rapidjson::Document& document = project.project();
    if(!document.HasMember(section))
        document.AddMember(rapidjson::Value{section, document.GetAllocator()}, rapidjson::Value{rapidjson::kObjectType}, document.GetAllocator());
    document[section].CopyFrom(parsed, document.GetAllocator());
}

// The benchmark project in the editor, compiled.
void makeViewProject(LumaraEditor& editor, const std::filesystem::path& folder) {
    std::ostringstream discard;
    Debug quiet{&discard};
    Warning quietWarnings{&discard};
    Error quietErrors{&discard};
    initProject(editor, "", "");
    ProjectFile& project = editor._editorData.projectFile;
    setSection(project, "objects", objectsJson());
    for(const ResourceKind& kind: ResourceKinds) {
        std::string json = "{";
        for(std::size_t i = 0; i != ResourcesPerKind; ++i)
            json += format(R"({}"{}{}": {{{}}})", i ? ", " : "", kind.prefix, i, format(kind.members, i, i));
        setSection(project, kind.section, json + "}");
    }
    project.resetSections();
    editor._editorData.projectData->setRoot(folder.string());
    editor._changeManager->reset(project);
    editor._assetCompiler->compileAll();
    editor._jobSystem->waitForIdle();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size()/2];
}

// Prints the row `name`: the median and the worst of `frames` headless frames in which `draw`
// fills the view window, after two warm-up frames (and `prepare`, with the window drawn once).
void printViewRow(const char* name, const std::function<void()>& draw, const std::function<void()>& prepare = {}) {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<double> times;
    for(int frame = -2; frame != frames; ++frame) {
        if(frame == -1 && prepare) prepare();
        io.DeltaTime = 1.0f/60.0f;
        const Clock::time_point start = Clock::now();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0.0f, 0.0f});
        ImGui::SetNextWindowSize({300.0f, 800.0f});
        ImGui::Begin(ViewWindow, nullptr, ImGuiWindowFlags_NoSavedSettings);
        draw();
        ImGui::End();
        ImGui::Render();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if(frame >= 0) times.push_back(ms);
    }
    const double worst = *std::max_element(times.begin(), times.end());
    std::printf("%-44s median %7.3f ms (%.3f of %.0f ms), worst %7.3f ms (%.3f)\n", name, median(times),
        median(times)/BudgetMs, BudgetMs, worst, worst/BudgetMs);
    std::fflush(stdout);
}

// The ID of the hierarchy row of the object `key` below the rows of `ancestors` (outermost first).
ImGuiID hierarchyRow(std::initializer_list<std::string> ancestors, const std::string& key) {
    ImGuiID seed = ImHashStr("root", 0, ImHashStr(ViewWindow));
    for(const std::string& ancestor: ancestors) seed = ImHashStr(ancestor.c_str(), 0, seed);
    return ImHashStr(key.c_str(), 0, seed);
}

}

int main(int argc, char** argv) {
    for(int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if(argument == "--frames" && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--frames F]\n", argv[0]);
            return 2;
        }
    }

    std::string error;
    const std::unique_ptr<GL::WindowlessContext> context = GL::WindowlessContext::create({}, &error);
    if(!context) {
        std::fprintf(stderr, "no windowless GL context: %s\n", error.c_str());
        return 1;
    }

    BenchmarkEditor& instance = benchmarkEditor();
    LumaraEditor& editor = *instance.editor;
    const Clock::time_point setupStart = Clock::now();
    makeViewProject(editor, instance.projectFolder);
    std::printf("project of %zu objects and %zu resources of each of %zu kinds compiled in %.1f s\n",
        Groups*(1 + PartsPerGroup*(1 + ObjectsPerPart)), ResourcesPerKind, std::size(ResourceKinds),
        std::chrono::duration<double>(Clock::now() - setupStart).count());

    ImGuiContext* const imgui = createHeadlessImGui({1280.0f, 800.0f});

    ThumbnailManager thumbnails;
    Ui ui{editor._editorData.projectFile, *editor._changeManager, thumbnails, editor};
    HotReload host{std::span<const std::string_view>{}, instance.projectFolder.string()};
    Debug quiet{nullptr};
    Warning quietWarnings{nullptr};

    /* The hierarchy with group 0 and its parts expanded */
    HierarchyView hierarchy{host, "HierarchyView"};
    hierarchy.bind(editor, ui);
    const auto expandGroup = [] {
        ImGuiStorage& storage = ImGui::FindWindowByName(ViewWindow)->StateStorage;
        storage.SetInt(hierarchyRow({}, "g0"), 1);
        for(std::size_t p = 0; p != PartsPerGroup; ++p) storage.SetInt(hierarchyRow({"g0"}, format("g0p{}", p)), 1);
    };
    printViewRow("hierarchy", [&] { hierarchy.drawContent(); }, expandGroup);
    printViewRow("hierarchy searching (one match in ten)", [&] { hierarchy.drawContent(); }, [&] {
        std::snprintf(hierarchy._search.data(), hierarchy._search.size(), "target");
        hierarchy._sceneRevision = ~0u;
    });

    /* The resource list on four tabs, each chosen through the tab bar before its warm-up frame */
    ResourceListView resources{host, "ResourceListView"};
    resources.bind(editor, ui, thumbnails);
    for(const char* tab: {"Meshes", "Materials", "Pipelines", "Fonts"})
        printViewRow(format("resource list on {}", tab).c_str(), [&] { resources.drawContent(); }, [tab] {
            const ImGuiID bar = ImHashStr("ResourceTabs", 0, ImHashStr(ViewWindow));
            if(ImGuiTabBar* tabBar = ImGui::GetCurrentContext()->TabBars.GetByKey(bar))
                tabBar->NextSelectedTabId = ImHashStr(tab, 0, bar);
        });

    ImGui::DestroyContext(imgui);
    return 0;
}
