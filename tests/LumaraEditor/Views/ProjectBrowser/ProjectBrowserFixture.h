#pragma once
// The set-up of the project browser's tests: the widget kit's headless frames and editor with its
// project root in a temporary folder, the user's trash under a temporary XDG_DATA_HOME, and a
// `ProjectBrowser` bound to the editor whose content each frame draws after the editor's update.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogLines.h"
#include "LumaraEditor/Views/ViewFixture.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEditor/Views/ProjectBrowser/ProjectBrowser.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

namespace LumaraEngine {

// Keeps every worker thread of a job system busy while it lives, so that the jobs dispatched
// meanwhile stay queued; `started` says whether every worker took its busy job within a minute.
struct BusyWorkers {
    explicit BusyWorkers(JobSystem& jobs): jobs{jobs} {
        for(std::size_t i = 1; i < jobs.workerCount(); ++i)
            ids.push_back(jobs.dispatch([this](JobSystem&, int) {
                while(!released.load()) std::this_thread::yield();
                return true;
            }));
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes{1};
        while(jobs.runningJobCount() != ids.size() && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        started = jobs.runningJobCount() == ids.size();
    }
    ~BusyWorkers() { release(); }
    // Lets the workers go and waits for their busy jobs to end.
    void release() {
        released = true;
        for(const int id: ids) jobs.waitForTermination(id);
        ids.clear();
    }

    JobSystem& jobs;
    std::atomic<bool> released{false};
    std::vector<int> ids;
    bool started = false;
};

struct ProjectBrowserFixture: ViewFixture<ProjectBrowser> {
    using Harness = TestSupport::ImGuiHarness;

    ProjectBrowserFixture(): ViewFixture{"ProjectBrowser"}, dataHome{"XDG_DATA_HOME", userData.path().string()} {
        if(ui) view->bind(*editor, nullptr);
        draw([this] {
            editor->update();
            /* What other views and the application drag, from a button before the view */
            ImGui::Button("drag-source");
            if(!dragType.empty() && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
                ImGui::SetDragDropPayload(dragType.c_str(), dragPayload.data(), dragPayload.size());
                ImGui::EndDragDropSource();
            }
            view->drawContent();
        });
    }

    // The project root (the browser's tree root), as the browser names it.
    std::string root() const { return editor->_editorData.projectData->root(); }
    std::string path(const std::string& relative) const { return root() + "/" + relative; }
    // Creates the folders (names ending in "/") and files (empty unless given) below the root.
    void make(std::initializer_list<std::string> entries) {
        for(const std::string& entry: entries) {
            if(entry.back() == '/') std::filesystem::create_directories(path(entry));
            else TestSupport::writeFile(path(entry), "");
        }
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(std::filesystem::symlink_status(path(relative))); }
    std::string read(const std::string& relative) const { return TestSupport::readFile(path(relative)); }

    // The names the trash holds.
    std::vector<std::string> trashed() const {
        std::vector<std::string> names;
        std::error_code error;
        for(const auto& entry: std::filesystem::directory_iterator{userData.path()/"Trash"/"files", error})
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The grid's entry names, "." and ".." left out.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for(const ProjectBrowser::File& file: view->_files)
            if(file.name != "." && file.name != "..") names.push_back(file.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    int entryIndex(std::string_view name) const {
        for(std::size_t i = 0; i != view->_files.size(); ++i)
            if(view->_files[i].name == name) return int(i);
        return -1;
    }

    // The child window of the browser whose label is `label` ("Directory Column", "File Column").
    static ImGuiWindow* child(std::string_view label) {
        const std::string part = "/" + std::string{label} + "_";
        for(ImGuiWindow* window: ImGui::GetCurrentContext()->Windows)
            if(std::string_view{window->Name}.find(part) != std::string_view::npos) return window;
        return nullptr;
    }
    // The ID of the grid cell of entry `name`.
    static ImGuiID cellId(std::string_view name) {
        ImGuiWindow* column = child("File Column");
        return column ? Harness::id({name, "##cell"}, column->ID) : 0;
    }
    // The ID of an item `label` in the window named `window` (a modal popup's title).
    static ImGuiID itemIn(std::string_view window, std::string_view label) {
        return Harness::id({label}, Harness::windowId(window));
    }
    // The ID of the menu item `label` of the context menu `menu` of the column `column`.
    static ImGuiID menuItem(std::string_view column, std::string_view menu, std::string_view label) {
        ImGuiWindow* window = child(column);
        if(!window) return 0;
        const std::string popup = Harness::popupWindowName(Harness::id({menu}, window->ID));
        return Harness::id({label}, Harness::windowId(popup));
    }

    // Whether `node` is a node of the browser's current tree (not a discarded one).
    static bool isNodeOfTree(const ProjectBrowser& browser, const ProjectBrowser::Directory* node) {
        std::vector<const ProjectBrowser::Directory*> pending{browser._root.get()};
        while(!pending.empty()) {
            const ProjectBrowser::Directory* current = pending.back();
            pending.pop_back();
            if(current == node) return true;
            for(const ProjectBrowser::Directory& child: current->subdirectories) pending.push_back(&child);
        }
        return false;
    }

    // Drags `payload` of `type` from the drag source to `to` and drops it there.
    void dragAndDrop(std::string type, std::string payload, ImVec2 to) {
        dragType = std::move(type);
        dragPayload = std::move(payload);
        imgui.frame();
        imgui.dragAndDrop(imgui.itemCenter(id({"drag-source"})), to);
        dragType.clear();
        imgui.frame();
    }

    // Runs the jobs the browser started until every one has ended.
    void finishJobs() {
        for(std::vector<int> ids = view->jobIds(); !ids.empty(); ids = view->jobIds()) {
            for(const int id: ids) editor->_jobSystem->waitForTermination(id);
            imgui.frame();
        }
    }

    TestSupport::TemporaryFolder userData;
    TestSupport::ScopedEnvironment dataHome;
    std::string dragType, dragPayload;
};

}
