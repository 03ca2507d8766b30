#include <chrono>
#include <thread>

#include "EditorFixture.h"

using namespace LumaraEngine;

namespace {

// An asset compiler that records the object lists the editor hands it, and may run something
// inside the call (as a main-thread job would).
class RecordingCompiler: public AssetCompiler {
public:
    explicit RecordingCompiler(Calls& calls): _calls{calls} {}

    bool compileObjects(const StringIterable& keys, bool components) override {
        std::string line = "compileObjects";
        for(const std::string_view key: keys) line += format(" {}", key);
        _calls.push_back(format("{} {}", line, components));
        if(onCompile) onCompile();
        return true;
    }

    Function<void()> onCompile;

private:
    Calls& _calls;
};

struct LumaraEditorUpdateTest: EditorFixture {
    // Replaces the editor's asset compiler with a recording one.
    RecordingCompiler& recordCompiles() {
        auto compiler = std::make_unique<RecordingCompiler>(calls);
        RecordingCompiler& out = *compiler;
        editor->_assetCompiler = std::move(compiler);
        return out;
    }
};

TEST_F(LumaraEditorUpdateTest, ExecAfterAnExitRequestReturnsAtOnce) {
    makeEditor();
    editor->_javaScriptReady = true;
    editor->requestExit(1);
    EXPECT_EQ(editor->exec(), 1);
    /* No update ran: the runtime was not spun and the time was not taken */
    EXPECT_FALSE(called("js.spin"));
    EXPECT_EQ(editor->_editorData.timeSinceStart, 0.0f);
}

TEST_F(LumaraEditorUpdateTest, ExecUpdatesUntilAnExitIsRequested) {
    makeEditor();
    int runs = 0;
    editor->_jobSystem->dispatch([&](JobSystem&, int) {
        if(++runs < 3) return JobResult::Again;
        editor->requestExit(4);
        return JobResult::Success;
    }, {}, JobFlag::MainThread);
    EXPECT_EQ(editor->exec(), 4);
    EXPECT_EQ(runs, 3);
    EXPECT_GT(editor->_editorData.timeSinceStart, 0.0f);
}

TEST_F(LumaraEditorUpdateTest, MainThreadJobsGetTheirTimeBudget) {
    makeEditor();
    /* Each job takes longer than the 50 µs budget, so one update runs one of them */
    int runs = 0;
    for(int i = 0; i != 3; ++i)
        editor->_jobSystem->dispatch([&runs](JobSystem&, int) {
            std::this_thread::sleep_for(std::chrono::microseconds{200});
            ++runs;
            return true;
        }, {}, JobFlag::MainThread);
    editor->update();
    EXPECT_EQ(runs, 1);
    editor->update();
    EXPECT_EQ(runs, 2);
    editor->update();
    EXPECT_EQ(runs, 3);
}

TEST_F(LumaraEditorUpdateTest, JavaScriptRunsOnceAProjectHasLoaded) {
    makeEditor();
    editor->update();
    EXPECT_FALSE(called("js.spin"));
    EXPECT_FALSE(called("js.update false"));

    openProject(projectRoot.path());
    calls.clear();
    editor->update();
    const std::string packageJson = (projectRoot.path()/"package.json").string();
    EXPECT_EQ(calls, (Calls{"js.dependencies " + packageJson, "js.spin", "js.update false"}));
    EXPECT_FALSE(editor->_dependenciesChanged);
    EXPECT_FALSE(editor->_packageRequested);

    /* Pending script changes that the update rebuilt request packaging */
    javaScripting->pendingChanges = true;
    calls.clear();
    editor->_packaging = true;
    editor->update();
    EXPECT_EQ(calls, (Calls{"js.spin"}));
    editor->_packaging = false;
    editor->_npmInstalling = true;
    editor->update();
    EXPECT_EQ(calls, (Calls{"js.spin", "js.spin"}));
    EXPECT_FALSE(editor->_packageRequested);
    editor->_npmInstalling = false;

    javaScripting->updateSucceeds = false;
    editor->update();
    EXPECT_FALSE(editor->_packageRequested);
    javaScripting->updateSucceeds = true;
    calls.clear();
    editor->update();
    /* The request is served in the same update, after the runtime's rebuild */
    EXPECT_EQ(calls, (Calls{"js.spin", "js.update false", "package '' false"}));
}

TEST_F(LumaraEditorUpdateTest, DependenciesChangedByAWorkerAreReadOnTheMainThread) {
    makeEditor();
    openProject(projectRoot.path());
    editor->update();
    calls.clear();

    /* The npm install job sets the flag from a worker and goes on working while the main thread
       updates and reads it */
    std::atomic<bool> seen{false};
    const int job = editor->_jobSystem->dispatch([this, &seen](JobSystem&, int) {
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
        editor->_dependenciesChanged = true;
        while(!seen) std::this_thread::sleep_for(std::chrono::microseconds{100});
        return true;
    });
    const std::string read = "js.dependencies " + (projectRoot.path()/"package.json").string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
    while(!called(read) && std::chrono::steady_clock::now() < deadline) editor->update();
    seen = true;
    editor->_jobSystem->waitForTermination(job);
    editor->update();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), read), 1);
    EXPECT_FALSE(editor->_dependenciesChanged);
}

TEST_F(LumaraEditorUpdateTest, ServerUpdatesWhileRunning) {
    makeEditor();
    editor->update();
    EXPECT_FALSE(called("server.update"));
    webServer->start();
    editor->update();
    EXPECT_TRUE(called("server.update"));
}

TEST_F(LumaraEditorUpdateTest, TransformEditsCompileBeforeOtherEdits) {
    makeEditor();
    recordCompiles();
    editor->_objectsToCompile.add("5");
    editor->_transformsToCompile.add("5");
    editor->_transformsToCompile.add("6");
    editor->_filesToLoad.add("/p/a.png");
    editor->_npmInstallRequested = true;
    editor->_packageRequested = true;
    calls.clear();
    editor->update();
    EXPECT_EQ(calls, (Calls{"compileObjects 5 6 false", "compileObjects 5 true", "loadFile /p/a.png 1 false",
                            "npmInstall false", "package '' false"}));
    EXPECT_TRUE(editor->_objectsToCompile.empty());
    EXPECT_TRUE(editor->_transformsToCompile.empty());
    EXPECT_TRUE(editor->_filesToLoad.empty());
    EXPECT_FALSE(editor->_npmInstallRequested);
    EXPECT_FALSE(editor->_packageRequested);

    calls.clear();
    editor->update();
    EXPECT_EQ(calls, Calls{});
}

TEST_F(LumaraEditorUpdateTest, QueuedObjectsCompileIntoTheScene) {
    projectText = R"({"objects": {"5": {"name": "Box", "translation": [1, 2, 3]}}})";
    makeEditor();
    init({"--windowless", "--project", "p.lmp"});
    editor->_transformsToCompile.add("5");
    editor->update();
    EXPECT_NE(editor->_assetCompiler->objectInstance("5"), 0);
}

TEST_F(LumaraEditorUpdateTest, NestedUpdateHandlesNoEntryTwice) {
    makeEditor();
    RecordingCompiler& compiler = recordCompiles();
    bool nested = false;
    /* The first compile, re-import and npm install each run an update from inside, as a
       main-thread job run while they wait would; that one queues new work */
    compiler.onCompile = [&] {
        if(std::exchange(nested, true)) return;
        editor->_transformsToCompile.add("9");
        editor->update();
    };
    bool nestedLoad = false;
    onLoadFile = [&](LumaraEditor& editor) {
        if(std::exchange(nestedLoad, true)) return;
        editor._filesToLoad.add("/p/c.png");
        editor.update();
    };
    editor->_transformsToCompile.add("1");
    editor->_objectsToCompile.add("2");
    editor->_filesToLoad.add("/p/a.png");
    editor->_filesToLoad.add("/p/b.png");
    calls.clear();
    editor->update();
    /* The update run inside the first compile does everything else; the one inside the first
       load only what that queued */
    EXPECT_EQ(calls, (Calls{
        "compileObjects 1 false",
        "compileObjects 9 false",
        "compileObjects 2 true",
        "loadFile /p/a.png 1 false",
        "loadFile /p/c.png 1 false",
        "loadFile /p/b.png 1 false",
    }));
}

TEST_F(LumaraEditorUpdateTest, PackageRequestWaitsForTheRunningChain) {
    makeEditor();
    editor->_packaging = true;
    editor->_packageRequested = true;
    editor->update();
    EXPECT_FALSE(called("package '' false"));
    EXPECT_TRUE(editor->_packageRequested);

    /* The chain's last job clears the flag; the next update serves the request */
    editor->_jobSystem->dispatch([this](JobSystem&, int) { editor->_packaging = false; return true; }, {}, JobFlag::MainThread);
    editor->update();
    EXPECT_TRUE(called("package '' false"));
    EXPECT_FALSE(editor->_packageRequested);

    /* A refused start drops the request too */
    calls.clear();
    packagingStarts = false;
    editor->_packageRequested = true;
    editor->update();
    EXPECT_EQ(calls, Calls{"package '' false"});
    EXPECT_FALSE(editor->_packageRequested);
}

TEST_F(LumaraEditorUpdateTest, FinishedProgressEntriesGo) {
    const struct {
        const char* name;
        std::vector<int> references;
        std::vector<std::string> left; // titles, in any order
    } cases[]{
        {"0, 2, 0", {0, 2, 0}, {"1"}},
        {"all finished", {0, 0}, {}},
        {"none finished", {1, 3}, {"0", "1"}},
        {"2, 0, 1, 0", {2, 0, 1, 0}, {"0", "2"}},
    };
    makeEditor();
    static const char* Titles[]{"0", "1", "2", "3"};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        for(std::size_t i = 0; i != c.references.size(); ++i) {
            editor->_progresses.push_back(std::make_unique<Progress>(Titles[i]));
            editor->_progresses.back()->references = c.references[i];
        }
        editor->update();
        std::vector<std::string> left;
        for(const auto& progress: editor->_progresses) {
            left.emplace_back(progress->title);
            progress->references = 0;
        }
        EXPECT_THAT(left, testing::UnorderedElementsAreArray(c.left));
        editor->_progresses.clear();
    }
}

TEST_F(LumaraEditorUpdateTest, TimeSinceStartGrows) {
    makeEditor();
    editor->update();
    const float first = editor->_editorData.timeSinceStart;
    std::this_thread::sleep_for(std::chrono::milliseconds{2});
    editor->update();
    EXPECT_GE(editor->_editorData.timeSinceStart - first, 2.0f);
}

}
