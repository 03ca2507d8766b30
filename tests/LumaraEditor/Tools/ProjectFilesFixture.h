#pragma once
// The set-up of the project reset, loading and change handler tests: an editor object with the
// fakes of the editor's own tests, whose JavaScript runtime also records what project files do with
// the script set and the plug-ins; an editor root holding the default font, the npm template and a
// small stand-in of the editor's @lumaraengine/api package; a stand-in npm that records its
// arguments; a dialog backend that answers from the test; and a trash of its own.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/Tools/ProjectScripting.h"

namespace LumaraEngine {

// The JavaScript runtime of the editor's tests that also takes project files' calls.
class RecordingScripting: public FakeJavaScripting, public ProjectScripting {
public:
    explicit RecordingScripting(Calls& calls): FakeJavaScripting{calls}, _log{calls} {}

    void resetForProject(Data::JavaScriptManager<unsigned short>& manager, rapidjson::Document& defaults) override {
        _log.push_back("scripting.reset");
        this->manager = &manager;
        this->defaults = &defaults;
        isWatching = false;
    }
    void clear() override { _log.push_back("scripting.clear"); }
    void addPath(std::string_view path) override { _log.push_back(format("scripting.addPath {}", path)); }
    void setRuntimeEntryPath(std::string_view path) override { _log.push_back(format("scripting.entry {}", path)); }
    bool watching() const override { return isWatching; }
    void startWatching(FileWatch& fileWatch) override {
        FakeJavaScripting::startWatching(fileWatch);
        isWatching = true;
    }
    void stopWatching() override { _log.push_back("scripting.stopWatching"); isWatching = false; }
    bool update(bool force) override { return FakeJavaScripting::update(force); }
    void addPlugins(std::string_view path) override { _log.push_back(format("plugins.add {}", path)); }
    void setPluginEnabled(std::string_view id, bool enabled) override {
        _log.push_back(format("plugins.enable {} {}", id, enabled));
    }
    void watchPlugins(FileWatch&) override { _log.push_back("plugins.watch"); }

    Data::JavaScriptManager<unsigned short>* manager = nullptr;
    rapidjson::Document* defaults = nullptr;
    bool isWatching = false;

private:
    Calls& _log;
};

// The preview server of the editor's tests that also stops when shut down.
class StoppingWebServer: public FakeWebServer {
public:
    explicit StoppingWebServer(Calls& calls): FakeWebServer{calls}, _log{calls} {}
    void shutdown(bool wait) override {
        _log.push_back(format("server.shutdown {}", wait));
        wasStarted = false;
    }

private:
    Calls& _log;
};

// Answers the file dialogs with `chosenFiles` (open) and `chosenSave` (save), recording each call.
class AnsweringDialogs: public DialogBackend {
public:
    std::string chooseFolder(std::string_view, std::string_view) override { return {}; }
    std::vector<std::string> chooseFiles(std::string_view title, std::string_view defaultPath,
        StringIterable filters, bool multiple) override
    {
        std::string call = format("open '{}' {} {}", title, defaultPath, multiple);
        for(const std::string_view filter: filters) call += format(" '{}'", filter);
        calls.push_back(call);
        return chosenFiles;
    }
    std::string chooseSaveFile(std::string_view title, std::string_view, StringIterable) override {
        calls.push_back(format("save '{}'", title));
        return chosenSave;
    }
    void notify(std::string_view title, std::string_view message, NotificationIcon) override {
        calls.push_back(format("notify '{}' '{}'", title, message));
    }

    std::vector<std::string> chosenFiles;
    std::string chosenSave;
    std::vector<std::string> calls;
};

// A stand-in npm next to the editor: appends its arguments to $FAKE_NPM_LOG and succeeds.
constexpr const char* RecordingNpm = R"(#!/bin/sh
printf '%s\n' "$*" >> "$FAKE_NPM_LOG"
)";

struct ProjectFilesFixture: EditorFixture {
    ProjectFilesFixture():
        /* The stand-in npm logs into the npm cache of a home of the test's own: an untrusted
           project's npm is confined to writing there and beneath the project */
        homeEnvironment{"HOME", home.path().string()},
        npmLogEnvironment{"FAKE_NPM_LOG", npmLog().string()},
        dataHomeEnvironment{"XDG_DATA_HOME", dataHome.path().string()}
    {
        std::filesystem::create_directories(npmLog().parent_path());
        std::filesystem::path font = TestSupport::sourceDirectory()/"data"/"fonts"/"DejaVuSans.ttf";
        if(!std::filesystem::exists(font)) font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        std::filesystem::copy_file(font, root.path()/"fonts"/"DejaVuSans.ttf");
        root.write("templates/package/package.json", "{\n  \"name\": \"{{ name }}\",\n  \"version\": \"1.0.0\"\n}\n");
        root.write("templates/package/js/index.js", "// the default entry\n");
        root.write("templates/package/node_modules/@lumaraengine/api/package.json",
            "{\"name\": \"@lumaraengine/api\", \"version\": \"1.1.0\"}\n");
        root.write("templates/package/node_modules/@lumaraengine/api/index.js", "export const api = 1;\n");
        std::filesystem::permissions(programs.write("npm", RecordingNpm), std::filesystem::perms::owner_all);

        EditorServices editorServices = services();
        editorServices.createJavaScripting = [this](LumaraEditor&) {
            calls.push_back("create js");
            auto js = std::make_unique<RecordingScripting>(calls);
            javaScripting = scripting = js.get();
            return std::unique_ptr<AbstractJavaScripting>{std::move(js)};
        };
        editorServices.createWebServer = [this](LumaraEditor&) {
            calls.push_back("create server");
            auto server = std::make_unique<StoppingWebServer>(calls);
            webServer = server.get();
            return std::unique_ptr<WebServer>{std::move(server)};
        };
        editor = std::make_unique<LumaraEditor>(std::string_view{}, std::move(editorServices));
        editor->_executablesPath = programs.path().string();
        /* Nothing starts by preference unless a test asks for it */
        editor->_preferences.watchJavaScript = editor->_preferences.startServer = editor->_preferences.startAdb = false;
        setDialogBackend(&dialogs);
    }

    ~ProjectFilesFixture() override {
        if(editor) editor->_jobSystem->waitForIdle();
        setDialogBackend(nullptr);
    }

    // Writes a project file into the project folder; its path.
    std::string writeProject(const std::string& name, const std::string& text) {
        return projectRoot.write(name, text).string();
    }
    // A minimal project of `version` with extra members of the settings' "project" record.
    static std::string projectText(std::string_view version, std::string_view sections = {}) {
        return format(R"({{"settings": {{"project": {{"name": "P", "version": {}}}}}{}}})", version, sections);
    }

    // Runs the after-load job to its end.
    void finish(const std::optional<int>& job) {
        ASSERT_TRUE(job);
        editor->_jobSystem->waitForTermination(*job);
    }

    ProjectFile& project() { return editor->_editorData.projectFile; }
    std::string projectPath() const { return projectRoot.path().string(); }

    // The lines the stand-in npm was started with.
    std::vector<std::string> npmRuns() const {
        std::vector<std::string> lines;
        std::ifstream in{npmLog()};
        for(std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The calls recorded since the last call of this function.
    std::vector<std::string> newCalls() {
        std::vector<std::string> out(calls.begin() + std::ptrdiff_t(callsSeen), calls.end());
        callsSeen = calls.size();
        return out;
    }

    // Where the stand-in npm logs its runs
    std::filesystem::path npmLog() const { return home.path()/".npm"/"npm.log"; }

    TestSupport::TemporaryFolder programs, home;
    // The user's data folder, which holds the trash
    TestSupport::TemporaryFolder dataHome;
    TestSupport::ScopedEnvironment homeEnvironment, npmLogEnvironment, dataHomeEnvironment;
    AnsweringDialogs dialogs;
    RecordingScripting* scripting = nullptr;
    std::size_t callsSeen = 0;
};

}
