/* The project browser's file operations: renaming, deleting into the trash, creating files from
   the built-in templates, moving, exporting objects and showing entries in the file browser.
   None of them replaces an existing entry or leaves the folder it works in. */

#include "ProjectBrowser.h"

#include <cstdlib>
#include <cstring>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "ProjectBrowserTemplates.h"
#include "SafeFiles.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/PathListing.h"
#include "LumaraEditor/Data/ProjectData.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/SystemOpen.h"
#include "LumaraEditor/Data/Trash.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/SceneEditing.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Utils/Utils.h"
#include "LumaraEngine/Path.h"
#include "LumaraEngine/StringArray.h"

namespace LumaraEngine {

namespace {

// Renaming, deleting and creating from a template run in two steps: a start method records the
// pending target in members, and the matching commit method takes it, clears it and acts, while
// cancel only clears it. Moving and exporting act at once. Renames, moves and new files go through
// calls that refuse an existing target, and reportNoReplace() turns their result into a log line
// and a bool. Afterwards the folder tree or file list is read again, so paths are copied out of
// Directory nodes before cacheSubdirs() can discard them.
void copyToBuffer(std::string_view text, char (&buffer)[128]) {
    // At most 127 bytes are kept, which leaves room for the terminator.
    const std::size_t size = std::min(text.size(), sizeof(buffer) - 1);
    std::memcpy(buffer, text.data(), size);
    buffer[size] = '\0';
}

// An exact match, so hidden names such as ".git" are not caught.
bool isDotEntry(std::string_view name) {
    return name == "." || name == "..";
}

// Ends the program: the selection claims to exist but is neither a folder nor files, so no target
// can be chosen.
[[noreturn]] void unknownSelection() {
    Error{} << "Unknown selection type.";
    std::abort();
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a `to` that itself contains `from` is not
    // expanded again and the loop ends. `from` must not be empty, as an empty text is found at
    // every position.
    for(std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/* Whether the typed `name` may replace the last component of `path`; a warning when not */
bool acceptsName(std::string_view path, const std::string& name) {
    if(isSinglePathComponent(name)) return true;
    Warning{} << "Not renaming" << path << "to" << ("\"" + name + "\"") << Debug::nospace << ": a name is one path component";
    return false;
}

/* Logs what a no-replace operation that did not happen means; true when it happened */
bool reportNoReplace(NoReplaceResult result, std::string_view action, std::string_view target, const std::string& error) {
    // `error` is printed only for Failed; for the other results its content does not matter.
    if(result == NoReplaceResult::Exists)
        Warning{} << action << "would replace" << target << Debug::nospace << ", which exists already; nothing was changed";
    else if(result == NoReplaceResult::Failed)
        Warning{} << action << "failed:" << target << Debug::nospace << ":" << error;
    return result == NoReplaceResult::Done;
}

}

/* ---------------------------------------------------------------- renaming */

void ProjectBrowser::startRenaming() {
    if(!_hasSelection) return;
    // With several files selected, only the last clicked one is renamed.
    if(_selection.kind == Selection::Folder) startRenaming(*_selection.folder);
    else if(_selection.kind == Selection::Files) startRenaming(_lastClicked);
    else unknownSelection();
}

void ProjectBrowser::startRenaming(Directory& node) {
    // Only the root of the tree has no parent.
    if(!node.parent) {
        Warning{} << "The project folder" << node.path << "cannot be renamed";
        return;
    }
    // Setting one target clears the other: commitRenaming() looks at the folder first, so a stale
    // folder would win over a file chosen later.
    _renamingFolder = &node;
    _renamingIndex = -1;
    copyToBuffer(node.name, _renameBuffer);
}

void ProjectBrowser::startRenaming(int index) {
    // An index outside the list is ignored, and a renaming already under way stays as it was.
    if(index < 0 || std::size_t(index) >= _files.size()) return;
    const File& file = _files[std::size_t(index)];
    if(isDotEntry(file.name)) {
        Warning{} << "The entry" << file.path << "cannot be renamed";
        return;
    }
    _renamingIndex = index;
    _renamingFolder = nullptr;
    copyToBuffer(file.name, _renameBuffer);
}

void ProjectBrowser::commitRenaming() {
    const std::string name = _renameBuffer;
    if(_renamingFolder && _renamingFolder->parent) {
        Directory& node = *_renamingFolder;
        Directory& parent = *node.parent;
        // The pending state is cleared before the name is checked, so a refused name ends the
        // renaming too. The local references keep the nodes at hand.
        cancelRenaming();
        if(!acceptsName(node.path, name)) return;
        const std::string from = node.path;
        const std::string to = Path::join(parent.path, name);
        // An unchanged name ends here: nothing is renamed, logged or read again.
        if(from == to) return;
        std::string error;
        const bool renamed = reportNoReplace(renameNoReplace(from, to, error), format("Renaming {}", from), to, error);

        /* The renamed folder and everything below it is discarded by the re-read: the current
           folder is found again under its new path */
        std::optional<std::string> current;
        // The part of the current path below the renamed folder is kept. Renaming "/p/a" to "/p/b"
        // with "/p/a/x" current gives "/p/b" + "/x". This must be worked out before
        // cacheSubdirs(), while the old nodes still exist.
        if(renamed && isWithin(_currentFolder, node))
            current = to + _currentFolder->path.substr(from.size());
        cacheSubdirs(parent);
        if(current)
            if(Directory* found = findDirectory(*current)) _currentFolder = found;
        if(_currentFolder) updateFiles(*_currentFolder);
    } else if(_renamingIndex >= 0 && _currentFolder && std::size_t(_renamingIndex) < _files.size()) {
        const File file = _files[std::size_t(_renamingIndex)];
        cancelRenaming();
        if(!acceptsName(file.path, name)) return;
        const std::string to = Path::join(_currentFolder->path, name);
        if(to == file.path) return;
        std::string error;
        reportNoReplace(renameNoReplace(file.path, to, error), format("Renaming {}", file.path), to, error);
        refreshCurrentFolder();
    } else cancelRenaming();
}

void ProjectBrowser::cancelRenaming() {
    _renamingFolder = nullptr;
    _renamingIndex = -1;
}

/* ---------------------------------------------------------------- deleting */

void ProjectBrowser::startDeleting() {
    if(!_hasSelection) return;
    if(_selection.kind == Selection::Folder) startDeleting(*_selection.folder);
    else if(_selection.kind == Selection::Files) startDeleting(_selection.fileBounds());
    else unknownSelection();
}

void ProjectBrowser::startDeleting(Directory& node) {
    if(!node.parent) {
        Warning{} << "The project folder" << node.path << "cannot be deleted";
        return;
    }
    _deletingFolder = &node;
    _deletingRange = {0, 0};
}

void ProjectBrowser::startDeleting(std::pair<int, int> range) {
    // Clamps to the list: with 5 files, {-1, 9} becomes {0, 5}. A range that is empty after this
    // leaves the pending deletion unchanged.
    range.first = std::max(range.first, 0);
    range.second = std::min(range.second, int(_files.size()));
    if(range.first >= range.second) return;
    _deletingRange = range;
    _deletingFolder = nullptr;
}

void ProjectBrowser::commitDeleting() {
    // Taking the pointer out also resets it, so a second commit does not delete again.
    if(Directory* const node = std::exchange(_deletingFolder, nullptr)) {
        if(!node->parent) return;
        Directory& parent = *node->parent;
        /* Nothing may stay current inside what goes */
        if(isWithin(_currentFolder, *node)) {
            // Both steps come before cacheSubdirs(parent), as the current folder and a selected
            // folder are pointers into the tree that is about to be read again.
            _currentFolder = &parent;
            dropSelection();
        }
        const std::string path = node->path;
        Debug{} << "Deleting directory:" << path;
        if(!moveToTrash({std::string_view{path}})) Error{} << "Unable to delete directory:" << path;
        cacheSubdirs(parent);
        if(_currentFolder) updateFiles(*_currentFolder);
        return;
    }

    const auto [first, last] = std::exchange(_deletingRange, {0, 0});
    if(first >= last || !_currentFolder) return;
    std::vector<std::string> paths;
    // The end is clamped once more because the list may have shrunk since startDeleting(): a range
    // {2, 5} over 4 files visits 3, then 2.
    for(int i = std::min(last, int(_files.size())) - 1; i >= first; --i) {
        const File& file = _files[std::size_t(i)];
        /* "." and ".." are the current folder and its parent, not entries of it */
        if(isDotEntry(file.name)) Warning{} << "The entry" << file.path << "cannot be deleted";
        else paths.push_back(file.path);
    }
    if(!paths.empty()) moveToTrash(paths);
    dropSelection();
    refreshCurrentFolder();
}

void ProjectBrowser::cancelDeleting() {
    _deletingFolder = nullptr;
    _deletingRange = {0, 0};
}

/* ---------------------------------------------------------------- templates */

void ProjectBrowser::startCreatingTemplate(TemplateType type) {
    // The type serves as an index into the template tables below, so a value past Plugin must not
    // get through.
    if(type == TemplateType::None || int(type) > int(TemplateType::Plugin)) {
        Error{} << "ProjectBrowser::startCreatingTemplate(): invalid template type" << int(type);
        std::abort();
    }
    if(!_currentFolder) return;
    _creatingTemplate = type;
    const std::string_view defaultName = TemplateTypeDefaultNames[int(type)];
    const std::string_view extension = TemplateTypeExtensions[int(type)];
    const bool component = type == TemplateType::JavaScript || type == TemplateType::TypeScript;
    std::string name{defaultName};
    // Looks for a free name to suggest: if "Name" is taken, "Name0" and then "Name1" are tried, or
    // "Name-0" and "Name-1" for the two script types. The test includes the extension, but the
    // buffer receives the name without it.
    for(int i = 0; Path::exists(Path::join(_currentFolder->path, name + std::string{extension})); ++i)
        name = component ? format("{}-{}", defaultName, i) : format("{}{}", defaultName, i);
    copyToBuffer(name, _templateNameBuffer);
}

void ProjectBrowser::commitCreatingTemplate() {
    if(_creatingTemplate == TemplateType::None) return;
    const TemplateType type = std::exchange(_creatingTemplate, TemplateType::None);
    if(!_currentFolder) return;
    const std::string text = _templateNameBuffer;
    const std::string extension = TemplateTypeExtensions[int(type)];
    // The extension may be typed or left out. If it is ".js", both "foo" and "foo.js" give the
    // file "foo.js" and the base name "foo", while ".js" alone leaves an empty base name and is
    // refused below.
    const bool hasExtension = text.size() >= extension.size() && text.compare(text.size() - extension.size(), extension.size(), extension) == 0;
    const std::string fileName = hasExtension ? text : text + extension;
    const std::string baseName = hasExtension ? text.substr(0, text.size() - extension.size()) : text;
    if(baseName.empty()) {
        Warning{} << "No file was created: the name is empty";
        return;
    }
    if(!isSinglePathComponent(fileName)) {
        Warning{} << "No file was created:" << ("\"" + text + "\"") << "is not one path component";
        return;
    }

    std::string contents = projectBrowserTemplate(TemplateTypeResourceNames[int(type)]);
    // Shader text is written as stored, without filling in placeholders.
    if(type != TemplateType::Shader) {
        // The search is case-sensitive, so this pass leaves "##Name" for the next one.
        contents = replaceAll(std::move(contents), "##name", baseName);
        contents = replaceAll(std::move(contents), "##Name", Utils::toBigCamelCase(baseName));
    }
    const std::string path = Path::join(_currentFolder->path, fileName);
    std::string error;
    // The name may have been taken since it was suggested; writeNewFile() then reports Exists and
    // the existing file stays.
    const bool written = reportNoReplace(writeNewFile(path, contents, error), "Creating a file from a template", path, error);
    updateFiles(*_currentFolder);
    // The plugin path is added to the settings only if this call wrote the file, and relative to
    // the project root.
    if(written && type == TemplateType::Plugin)
        _editor->_changeManager->pushAppend("/settings/plugins/paths",
            Path::relativeTo(path, _editor->_editorData.projectData->root()));
}

void ProjectBrowser::cancelCreatingTemplate() {
    _creatingTemplate = TemplateType::None;
}

/* ---------------------------------------------------------------- moving and exporting */

void ProjectBrowser::moveFile(std::string_view path, std::string_view folder) {
    std::string_view name = path;
    while(name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    // Takes the last component: "/p/a/" gives "a", and a path without a slash is used whole. For
    // "/" nothing is left, which the next check refuses.
    name = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
    if(isDotEntry(name) || name.empty()) {
        Warning{} << "The entry" << path << "cannot be moved";
        return;
    }
    const std::string target = Path::join(folder, name);
    // Dropping an entry on the folder that already holds it does nothing.
    if(target == path) return;
    Debug{} << "Moving file" << path << "to" << folder;
    std::string error;
    reportNoReplace(renameNoReplace(std::string{path}, target, error), format("Moving {}", path), target, error);
}

void ProjectBrowser::moveSelection(std::string_view folder) {
    if(!_hasSelection || _selection.kind != Selection::Files) return;
    const auto [first, last] = _selection.fileBounds();
    std::vector<std::string> paths;
    for(int i = first; i < last && std::size_t(i) < _files.size(); ++i) paths.push_back(_files[std::size_t(i)].path);
    // A refused or failed move is logged by moveFile() and does not stop the others. moveFile()
    // refreshes nothing itself, so one refresh after the loop covers them all.
    for(const std::string& path: paths) moveFile(path, folder);
    dropSelection();
    refreshCurrentFolder();
}

void ProjectBrowser::exportObject(std::string_view key, std::string_view folder) {
    ProjectFile& project = _editor->_editorData.projectFile;
    const std::string name{project.sections().objects[RapidJsonUtils::pointerToken(key)]["name"].asString()};
    const std::string path = format("{}/{}.json", folder, exportFileName(name, key));
    Debug{} << "Exporting object" << name << "to" << path;
    // toString() supplies the value of "objects", so its result has to be a complete JSON value
    // for the file to parse.
    const std::string contents = "{\"objects\":" + toString(*_editor, "objects", {key}) + "}";
    std::string error;
    // If the file name is already taken, the earlier export stays and a warning is logged.
    reportNoReplace(writeNewFile(path, contents, error), format("Exporting object {}", name), path, error);
    refreshCurrentFolder();
}

/* ---------------------------------------------------------------- file browser */

void ProjectBrowser::openFileBrowser(const File& file) {
    Debug{} << "Opening file browser for " << Debug::nospace << file.path;
    // Opens the folder that holds the file: "/p/a/x.png" gives "/p/a". A path without a slash
    // gives an empty one.
    openWithSystemFilebrowser(file.path.substr(0, file.path.rfind('/') == std::string::npos ? 0 : file.path.rfind('/')));
}

void ProjectBrowser::openFileBrowser(Directory& node) {
    Debug{} << "Opening file browser for " << Debug::nospace << node.path;
    // Opens the folder around `node`, not `node` itself: "/p/a/b" gives "/p/a".
    openWithSystemFilebrowser(node.path.substr(0, node.path.rfind('/') == std::string::npos ? 0 : node.path.rfind('/')));
}

}
