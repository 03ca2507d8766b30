#pragma once
// The set-up of the packaging job tests: the packaging fixture's editor with an editor root that
// holds the tree's page templates, the index script template and stand-ins of the runtime files,
// a recording notification backend, compiled images (with tiles, and uncompressed ones with their
// cache files), and helpers that run packaging to its end and read the deploy folder back.

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PackageFixture.h"
#include "LogLines.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

namespace LumaraEngine {

// Records each notification as "title|message|icon"; the dialogs are cancelled.
class RecordingDialogs: public DialogBackend {
public:
    std::string chooseFolder(std::string_view, std::string_view) override { return {}; }
    std::vector<std::string> chooseFiles(std::string_view, std::string_view, StringIterable, bool) override { return {}; }
    std::string chooseSaveFile(std::string_view, std::string_view, StringIterable) override { return {}; }
    void notify(std::string_view title, std::string_view message, NotificationIcon icon) override {
        notes.push_back(format("{}|{}|{}", title, message, int(icon)));
    }

    std::vector<std::string> notes;
};

// What packaging logs while it lives, from every thread: the main thread's jobs through a
// redirection of that thread, the worker's job through the default outputs. Each accessor gives
// the lines of one level, main thread first, each ended by a line feed.
class PackageLog {
public:
    std::string errors() const { return _main.errors() + joined(_workers.errors()); }
    std::string warnings() const { return _main.warnings() + joined(_workers.warnings()); }
    std::string infos() const { return _main.debug() + joined(_workers.infos()); }

private:
    static std::string joined(const std::vector<std::string>& lines) {
        std::string out;
        for(const std::string& line: lines) out += line + "\n";
        return out;
    }

    TestSupport::CapturedOutput _main;
    TestSupport::LogLines _workers;
};

// The runtime file names packaging copies for `name` ("LumaraRuntime", "LumaraRuntime-loader-physx").
inline std::vector<std::string> runtimeFileNames(const std::string& name) {
    std::vector<std::string> files{"LumaraRuntime-LoadingScreen.bin"};
    for(const std::string variant: {"", "-simd", "-threads", "-simd-threads"}) {
        files.push_back(name + variant + ".wasm");
        files.push_back(name + variant + ".js");
        if(variant.ends_with("threads")) files.push_back(name + variant + ".worker.js");
    }
    return files;
}

// A project with a camera (VR and AR off) that bundles nothing.
inline constexpr const char* PlainProject = R"({
    "settings": {"project": {"name": "Demo"}, "vr": {"enable": false}, "scripting": {"bundlingType": "none"}},
    "objects": {"1": {"name": "camera", "components": [{"type": "view"}]}}
})";

struct PackageJobFixture: PackageFixture {
    PackageJobFixture() {
        const std::filesystem::path source = TestSupport::sourceDirectory()/"data";
        for(const char* page: {"index.html", "service-worker.js", "manifest.json"})
            root.write(std::string{"deploy/"} + page, TestSupport::readFile(source/"deploy"/page));
        root.write("templates/package/js/index.js", TestSupport::readFile(source/"templates/package/js/index.js"));
        for(const std::string& name: runtimeFileNames("LumaraRuntime")) root.write("deploy/" + name, "stand-in " + name);
        setDialogBackend(&dialogs);
    }
    ~PackageJobFixture() override { setDialogBackend(nullptr); }

    JobSystem& jobs() { return *editor->_jobSystem; }
    std::filesystem::path deploy() const { return projectRoot.path()/"deploy"; }
    RecordAccess settings() { return editor->_editorData.projectFile.sections().settings; }

    // Packages into `path` (empty: the project's deploy folder) and waits for the chain; whether
    // it succeeded (false also when refused).
    bool packageNow(std::string_view path = {}, bool benchmark = false) {
        const std::optional<int> report = package(*editor, path, benchmark);
        if(!report) return false;
        jobs().waitForIdle();
        return jobs().hasSucceeded(*report);
    }

    // Every file below `folder`, by its path relative to it, with its content.
    static std::map<std::string, std::string> filesIn(const std::filesystem::path& folder) {
        std::map<std::string, std::string> files;
        std::error_code error;
        for(const auto& entry: std::filesystem::recursive_directory_iterator{folder, error})
            if(entry.is_regular_file())
                files[std::filesystem::relative(entry.path(), folder).string()] = TestSupport::readFile(entry.path());
        return files;
    }
    std::map<std::string, std::string> deployFiles() const { return filesIn(deploy()); }
    std::string deployed(const std::string& relative) const { return TestSupport::readFile(deploy()/relative); }

    // A compressed image whose tiles are (key, bytes) in tile order; an empty key is made unique
    // from the bytes.
    void addCompressedImage(const std::vector<std::pair<std::string, std::string>>& tiles, bool stream) {
        EditorSceneData& data = sceneData();
        std::vector<std::string> keys;
        std::vector<Array<char>> blobs;
        for(const auto& [key, bytes]: tiles) {
            keys.push_back(key);
            keys.back().resize(Data::ImageData::HashSize, '_');
            blobs.push_back(Data::Test::copyOf(std::string_view{bytes}));
        }
        data._imageDatas.push_back(Data::createImageData({8, 8, 1}, keys));
        data._basisDatas.resize(data._imageDatas.size());
        data._basisDatas.back() = std::move(blobs);
        data._streamedImages.resize(data._imageDatas.size());
        data._streamedImages.set(data._imageDatas.size() - 1, stream);
    }

    // An uncompressed image shipped as `name`, its converted file in the project's cache folder.
    void addUncompressedImage(const std::string& name, const std::string& content) {
        EditorSceneData& data = sceneData();
        data._imageDatas.push_back(Data::createImageData({2, 2, 1}, name));
        data._basisDatas.resize(data._imageDatas.size());
        data._streamedImages.resize(data._imageDatas.size());
        projectRoot.write("cache/" + name, content);
    }

    RecordingDialogs dialogs;
};

}
