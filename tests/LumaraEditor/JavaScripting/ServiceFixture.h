#pragma once
// A test fixture with one editor object and one JavaScript service per test suite (Node.js
// environments are costly to start), and per test a fresh project folder, defaults document,
// JavaScript component manager on its own scene graph, recompile list and JavaScript log. The
// executables folder is the build's, where esbuild and node are placed.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/JavaScriptManager.h"
#include "TestSupport.h"

namespace LumaraEngine::TestSupport {

class ServiceFixture: public testing::Test {
public:
    using Scripts = Data::JavaScriptManager<unsigned short>;
    using Graph = Data::DynamicSceneGraph<unsigned short>;

    static void SetUpTestSuite() {
        suite = new Suite;
    }
    static void TearDownTestSuite() {
        delete suite;
        suite = nullptr;
    }

protected:
    void SetUp() override {
        LumaraEditor& editor = *suite->editor;
        JavaScripting& js = *suite->service;
        editor._editorData.projectData->setRoot(project.path().string());
        ASSERT_TRUE(editor._editorData.projectFile.parse("{}"));
        editor._executablesPath = LUMARA_EXECUTABLES_DIR;
        /* Untrusted, as a project is until the user trusts it */
        editor._editorState.pluginsEnabled = false;
        editor._objectsToCompile = StringArray{24};
        js.reset();
        js._importManager.setDependencies({});
        js._runtimeEntryPath.clear();
        js._editorEntrySource.clear();
        js._dirty = false;
        js._lastChangeCounter = js._importManager.changeCounter();
        js._defaultsDocument = &defaults;
        js._scriptTimeLimit = JS::ScriptLimits::TimeLimit;
        js._scriptHeapLimit = JS::ScriptLimits::HeapLimit;
        js._javaScriptManager = &scripts;
        std::lock_guard<std::mutex> lock{js.logMutex()};
        js.log().clear();
        graph.setComponentManager(0, "js", &scripts);
    }
    void TearDown() override {
        suite->service->stopWatching();
    }

    LumaraEditor& editor() { return *suite->editor; }
    JavaScripting& js() { return *suite->service; }

    // Writes a file below the project root and returns its path.
    std::string write(const std::string& relativePath, const std::string& contents) const {
        return project.write(relativePath, contents).string();
    }
    std::string projectPath(const std::string& relativePath) const { return (project.path()/relativePath).string(); }

    // The recompile list and the JavaScript log as plain lists.
    std::vector<std::string> objectsToCompile() { return editor()._objectsToCompile.toVector(); }
    std::vector<std::string> logLines() {
        std::lock_guard<std::mutex> lock{js().logMutex()};
        return js().log().toVector();
    }

    // Names of the component types, in order.
    std::vector<std::string> typeNames() const {
        std::vector<std::string> names;
        for(const ComponentMetadata& type: suite->service->componentTypes()) names.emplace_back(type.name());
        return names;
    }

    TemporaryFolder project;
    // For tests that watch; the service stops watching before it goes.
    FileWatch watcher;
    rapidjson::Document defaults{rapidjson::kObjectType};
    Graph graph{8, 1, 8};
    Scripts scripts{8, 0, 0, 0, 0};

private:
    struct Suite {
        Suite():
            rootEnvironment{"LUMARA_EDITOR_ROOT", root.path().string()},
            appEnvironment{"LUMARA_APP_DIR", (root.path()/"app").string()},
            shellEnvironment{"SHELL", std::string{"/bin/sh"}}
        {
            for(const char* name: {"shaders", "deploy", "js", "fonts"})
                std::filesystem::create_directories(root.path()/name);
            Debug quiet{nullptr};
            editor = std::make_unique<LumaraEditor>(std::string_view{});
            service = std::make_unique<JavaScripting>(*editor);
        }
        ~Suite() {
            service.reset();
            editor.reset();
        }

        TemporaryFolder root;
        ScopedEnvironment rootEnvironment, appEnvironment, shellEnvironment;
        std::unique_ptr<LumaraEditor> editor;
        std::unique_ptr<JavaScripting> service;
    };

    inline static Suite* suite = nullptr;
};

}
