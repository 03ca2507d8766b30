#include "LumaraEditor/Tools/ProjectSaving.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <rapidjson/document.h>

#include "Base/Debug.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/Data/UserFolders.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

constexpr std::string_view ProjectExtension = ".lmp";
constexpr std::string_view RecentProjectsFile = "recent_projects.txt";
constexpr std::string_view PluginEnabledProjectsFile = "plugin_enabled_projects.txt";

/* A list file of the application folder: `text` is set when it was read; `exists` without
   `text` means that it is there but cannot be read */
struct ListFile {
    std::string path;
    bool exists = false;
    std::optional<std::string> text;
};

/* The list file `name` in the application folder, which is created when missing */
ListFile readListFile(std::string_view name) {
    const std::string folder = appDirectory();
    std::error_code error;
    std::filesystem::create_directories(folder, error);

    ListFile file;
    file.path = Path::join(folder, name);
    const std::filesystem::file_status status = std::filesystem::symlink_status(file.path, error);
    file.exists = status.type() != std::filesystem::file_type::not_found;
    if(file.exists) file.text = readFileText(file.path);
    return file;
}

/* The text split at newline characters; empty lines stay, an empty text has no lines */
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    if(text.empty()) return lines;
    for(;;) {
        const std::size_t newline = text.find('\n');
        lines.push_back(text.substr(0, newline));
        if(newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for(std::size_t i = 0; i != lines.size(); ++i) {
        if(i) text += '\n';
        text += lines[i];
    }
    return text;
}

/* The lists hold one path a line: a path with a line break would add a line of its own (in the
   trust list, trust another project) */
bool fitsOnALine(std::string_view path, std::string_view list) {
    if(path.find_first_of("\n\r") == std::string_view::npos) return true;
    Warning{} << "Not adding a path with a line break to" << list << Debug::nospace << ":" << path;
    return false;
}

bool isTrustListEntry(std::string_view line) {
    if(!line.ends_with(ProjectExtension)) return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path{std::string{line}}, error);
}

/* Whether the file at `path` is there but holds no project that could be read: the text of a
   project whose file failed to parse must not replace it */
bool holdsUnreadableProject(const std::string& path) {
    std::error_code error;
    if(std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found) return false;
    const std::optional<std::string> text = ProjectFile::readFile(path);
    return !text || !ProjectFile::holdsProject(*text);
}

/* The error line and, when the preference asks for it, the system notification */
void reportSaveFailure(const LumaraEditor& editor, std::string_view target) {
    Error{} << "Failed saving project to" << target;
    if(editor._preferences.projectSaveFailure)
        notification("Lumara Engine", "Saving project failed", NotificationIcon::Error, ProjectSaveOutcome);
}

}

bool saveProject(std::string_view path, LumaraEditor& editor) {
    std::string target = Path::absolute(path);
    if(!target.ends_with(ProjectExtension)) target += ProjectExtension;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == 0 ? std::string{"/"} : target.substr(0, slash);
    const std::string_view fileName = std::string_view{target}.substr(slash + 1);
    ProjectData& projectData = *editor._editorData.projectData;
    ProjectFile& projectFile = editor._editorData.projectFile;

    /* Writing over the file that could not be parsed would replace the user's project with
       whatever is open now (an empty project) */
    if(projectFile.parseFailed() && !projectData.filename().empty() &&
       target == Path::absolute(Path::join(projectData.root(), projectData.filename())) &&
       holdsUnreadableProject(target))
    {
        reportSaveFailure(editor, target);
        Error{} << "The project file" << target << "could not be read when it was opened and is left as it is";
        return false;
    }

    /* The folder is the user's choice; the editor state goes beneath it, never through a link
       the project planted at ".editor" or its file */
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const ConfinedFolder projectFolder{folder};
    std::string failure;
    if(projectFolder.createFolders(Path::join(folder, ".editor"), &failure) &&
       projectFolder.writeFile(Path::join(folder, ".editor/state.json"), editor._editorState.serialize(), &failure))
        Debug{} << "Saved editor state";
    else
        Warning{} << "Failed to save editor state:" << failure;

    /* The folder when it is one; else the target, whose folder part is the same */
    projectData.setRoot(std::filesystem::is_directory(folder, error) ? std::string_view{folder} : std::string_view{target});
    projectData.setFilename(target);

    RecordAccess name = projectFile["settings/project/name"];
    if(name.asString().empty())
        name.setString(fileName.substr(0, fileName.size() - ProjectExtension.size()));
    constexpr int Version[]{1, 1, 0};
    projectFile["settings/project/version"].setArray(std::span<const int>{Version});

    const std::optional<std::string> text = RapidJsonUtils::jsonToString(projectFile.project(),
        RapidJsonUtils::JsonPretty|RapidJsonUtils::JsonFourSpaces|RapidJsonUtils::JsonShortArrays);
    if(!text || text->empty() || !writeFileAtomically(target, *text, nullptr, AtomicWriteFlag::FollowLinks)) {
        reportSaveFailure(editor, target);
        /* JSON has no form for them: say where one is, so that it can be found and undone */
        if(!text)
            if(const std::optional<std::string> number = RapidJsonUtils::nonFiniteNumberPath(projectFile.project()))
                Error{} << "The project holds a number that is not finite at" << *number;
        return false;
    }

    editor._changeManager->markSave();
    addToRecentProjects(target);
    Debug{} << "Saved project to" << target;
    /* By index: a callback may register further callbacks */
    for(std::size_t i = 0; i != editor._projectSaveCallbacks.size(); ++i)
        editor._projectSaveCallbacks[i](editor);
    return true;
}

bool saveProject(LumaraEditor& editor, bool saveAs) {
    const ProjectData& projectData = *editor._editorData.projectData;
    if(!saveAs && !projectData.filename().empty())
        return saveProject(Path::join(projectData.root(), projectData.filename()), editor);

    const std::string path = saveFileDialog("Save Project", editor._executablesPath,
        {"Lumara Engine Project", "*.lmp", "All Files", "*"});
    if(path.empty()) return false;
    return saveProject(path, editor);
}

void addToRecentProjects(std::string_view path) {
    const std::string absolute = Path::absolute(path);
    if(!fitsOnALine(absolute, "the recent projects")) return;
    const ListFile file = readListFile(RecentProjectsFile);
    if(file.exists && !file.text) {
        Error{} << "Cannot read" << file.path;
        return;
    }

    std::vector<std::string> lines{absolute};
    if(file.text) for(const std::string_view line: splitLines(*file.text))
        if(line != absolute) lines.emplace_back(line);
    writeFileAtomically(file.path, joinLines(lines), nullptr, AtomicWriteFlag::FollowLinks);
}

bool readPluginEnabledProjects(std::vector<std::string>& list) {
    const ListFile file = readListFile(PluginEnabledProjectsFile);
    if(!file.exists) return true;
    if(!file.text) {
        Error{} << "Cannot read" << file.path;
        return false;
    }
    for(const std::string_view line: splitLines(*file.text))
        if(isTrustListEntry(line)) list.emplace_back(line);
    return true;
}

void setPluginsEnabledForProject(std::string_view path, bool enabled) {
    const std::string absolute = Path::absolute(path);
    if(!fitsOnALine(absolute, "the projects with plugins enabled")) return;
    std::vector<std::string> entries;
    if(!readPluginEnabledProjects(entries)) return;

    std::vector<std::string> lines;
    if(enabled) lines.push_back(absolute);
    for(std::string& entry: entries)
        if(entry != absolute) lines.push_back(std::move(entry));
    writeFileAtomically(Path::join(appDirectory(), PluginEnabledProjectsFile), joinLines(lines), nullptr,
        AtomicWriteFlag::FollowLinks);
}

namespace Utils {

bool arrayContains(StringIterable array, std::string_view string) {
    for(const std::string_view element: array)
        if(element == string) return true;
    return false;
}

}

}
