/* Every file the editor reads, writes, creates, moves or removes for a project goes through the
   confined folder layer (LumaraEditor/Data/ConfinedFolder). This check finds the calls in src/
   that take a path instead of a folder's descriptor -- opens and streams, std::filesystem copies,
   renames, removals and folder creation, the editor's own path-based helpers -- and fails on each
   one the list below does not hold. A new such call needs a line there, with the reason it may
   take a path; a line that no longer matches a call fails too, so that the list stays true. */

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

/* One call that may take a path: the file below src/, a piece of the call's line that tells it
   apart from the file's other calls, and why */
struct Allowed {
    // The file is compared whole, with forward slashes. The call is searched for in a line whose
    // literals are already emptied, so a literal in it must be written as \"\", as in open(\"\",
    // O_RDONLY). Text around the call, such as a leading ": " or "!", may be part of the piece to
    // narrow it down to one place.
    std::string_view file, call, reason;
};

// Reasons that several entries share. The check does not compare reasons; they are there for
// whoever reads or extends the list.
constexpr std::string_view UserFile = "a file of the user's own, not of a project";
constexpr std::string_view EditorData = "the editor's own data, not a project's";
constexpr std::string_view UserChoice = "a path the user chose in a dialog or on the command line";

/* The layer itself and the path-based primitives it and the calls below are made of */
constexpr std::string_view Layer[]{
    "Base/RegularFile.cpp", "Base/RegularFile.h",
    "LumaraEditor/Data/ConfinedFolder.cpp", "LumaraEditor/Data/ConfinedFolder.h",
    "LumaraEditor/Data/FileText.cpp", "LumaraEditor/Data/FileText.h",
    "LumaraEditor/Data/FileOperations.cpp", "LumaraEditor/Data/FileOperations.h",
    "LumaraEditor/Utils/RapidJsonUtils.cpp", "LumaraEditor/Utils/RapidJsonUtils.h",
};

// The order of the entries does not matter to the check; they are grouped by the kind of path. A
// piece has to fit on a single source line, because calls are matched line by line, and it must
// follow the spacing of the source exactly. One entry covers every call whose line holds its
// piece, so a piece that is too short would also let through new calls of the same file.
const Allowed AllowedCalls[]{
    /* Programs and libraries of the build and the editor itself */
    {"Base/AbstractImageConverter.cpp", "std::ofstream file{path", "an image converter's output file, which its caller names (tests, tools)"},
    {"Base/GL/Shader.cpp", "std::ifstream file{path", EditorData},
    {"Base/Resource.cpp", "std::ifstream in{configurationFile", EditorData},
    {"Base/Resource.cpp", "std::ifstream in{overridden->second", EditorData},
    {"Base/tools/lumara-embed.cpp", "std::ifstream in{argv[i]", "a build tool's own input and output files"},
    {"Base/tools/lumara-embed.cpp", "std::ifstream existing{argv[1]", "a build tool's own input and output files"},
    {"Base/tools/lumara-embed.cpp", "std::ofstream file{argv[1]", "a build tool's own input and output files"},
    {"LumaraEditor/BasisImageConverter.cpp", "writeFileBytes(pngPath", "the editor's own work folder for basisu, made in the system's temporary folder"},
    {"LumaraEditor/BasisImageConverter.cpp", "readFileBytes(Path::join(_folder->path()", "the editor's own work folder for basisu, made in the system's temporary folder"},
    {"LumaraEditor/BasisImporter.cpp", "writeFileBytes(basisPath", "the editor's own work folder for basisu, made in the system's temporary folder"},
    {"LumaraEditor/BasisImporter.cpp", "readFileBytes(path)", "the editor's own work folder for basisu, made in the system's temporary folder"},
    {"LumaraEditor/BasisWorkFolder.cpp", "std::filesystem::remove_all(_path", "the editor's own work folder for basisu, made in the system's temporary folder"},
    {"LumaraEditor/BasisWorkFolder.cpp", "std::filesystem::remove_all(entry.path()", "the editor's own work folder for basisu, made in the system's temporary folder"},
    {"LumaraEditor/HotReload/HotReload.cpp", "std::filesystem::copy_file(path, copy", "the editor's own view modules, copied for reloading"},
    {"LumaraEditor/HotReload/HotReload.cpp", "std::filesystem::remove(copy", "the editor's own view modules, copied for reloading"},
    {"LumaraEditor/InterfaceFonts.cpp", "std::ifstream{path", EditorData},
    {"LumaraEditor/JavaScripting/JavaScriptingMetadata.cpp", "open(std::string{bundlePath}.c_str()", "the components bundle of a script service without an editor, which has no project root (tests, tools)"},
    {"LumaraEditor/JavaScripting/MetadataChild.cpp", "std::ifstream status{", "the system's own account of the metadata program"},
    {"LumaraEditor/JavaScripting/ScriptMetadataMain.cpp", "open(\"\", O_RDONLY|O_CLOEXEC)", "the system's own account of the process"},
    {"LumaraEditor/Tools/PackageDeploy.cpp", ": readFileText(path)", "the editor's own page templates (a project's own are read beneath its root)"},
    {"LumaraEditor/Tools/PackageScripts.cpp", "readFileText(templatePath)", "the editor's own index script template"},
    {"LumaraEditor/Tools/ProjectLoading.cpp", ": readFileText(path)", "the editor's own npm package files (a project's are read beneath its root)"},
    {"LumaraEditor/Tools/ProjectLoading.cpp", "readFileText(templateFile.string())", "a template of the editor's own or one the user chose"},
    {"LumaraEditor/Tools/ProjectReset.cpp", "readFileBytes(Path::join(editor._editorRoot", EditorData},
    {"LumaraEditor/Tools/ShaderLoading.cpp", "return readRegularFile(path)", "the editor's own shader library (a project's shaders are read beneath its root)"},
    {"LumaraEditor/main.cpp", "std::filesystem::create_directories(logs", "the editor's own log folder"},
    {"LumaraEditor/SceneLoader/SceneReadCheckMain.cpp", "std::ifstream statm{", "the system's own account of the process"},
    {"LumaraEditor/Data/CommandCapture.cpp", "open(\"\", O_RDONLY)", "the system's null device as a program's input"},
    {"LumaraEditor/Data/Landlock.cpp", "open(path.c_str(), O_PATH|O_CLOEXEC)", "a folder or file a program's Landlock rule names (O_PATH: nothing is read or written)"},
    {"LumaraEngine/Logging/Logging.cpp", "std::fopen(path.c_str()", "the editor's own log file"},
    {"LumaraEngine/Shaders/InternalShaders.cpp", "std::ifstream in{path", "the editor's own shaders"},
    {"LumaraEngine/Utils/Includes.cpp", "return readRegularFile(path.string())", "the includes of the editor's own shaders (a project's come from its loaded shaders)"},

    /* The user's own files */
    {"LumaraEditor/Core/PreferencesFile.cpp", "std::ifstream in{file", UserFile},
    {"LumaraEditor/Core/PreferencesFile.cpp", "writeFileAtomically(path, text, &reason, AtomicWriteFlag::FollowLinks)", UserFile},
    {"LumaraEditor/ProjectWizard.cpp", "readFileText(recent)", UserFile},
    {"LumaraEditor/Tools/ProjectSaving.cpp", "std::filesystem::create_directories(folder, error);", "the user's application folder for the lists, and the folder the user saves a project into"},
    {"LumaraEditor/Tools/ProjectSaving.cpp", "readFileText(file.path)", UserFile},
    {"LumaraEditor/Tools/ProjectSaving.cpp", "writeFileAtomically(file.path, joinLines(lines), nullptr, AtomicWriteFlag::FollowLinks)", UserFile},
    {"LumaraEditor/Tools/ProjectSaving.cpp", "writeFileAtomically(Path::join(appDirectory(), PluginEnabledProjectsFile)", UserFile},
    {"LumaraEditor/Views/SettingsView/SettingsView.cpp", "writeFileAtomically(file, text, &reason, AtomicWriteFlag::FollowLinks)", UserFile},
    {"LumaraEditor/BenchmarkRunner.cpp", "writeFileAtomically(ResultsFile", "the results file in the user's working folder"},
    {"LumaraEditor/Data/Trash.cpp", "mkdir(path.c_str(), 0700)", "the user's trash; what goes there the user asked to remove"},
    {"LumaraEditor/Data/Trash.cpp", "std::rename(from.c_str(), to.c_str())", "the user's trash; what goes there the user asked to remove"},
    {"LumaraEditor/Data/Trash.cpp", "open(infoPath.c_str()", "the user's trash; what goes there the user asked to remove"},
    {"LumaraEditor/Data/Trash.cpp", "unlink(infoPath.c_str())", "the user's trash; what goes there the user asked to remove"},
    {"LumaraEditor/Data/Trash.cpp", "mkdir(data->substr(0, slash).c_str(), 0700)", "the user's trash; what goes there the user asked to remove"},

    /* Paths the user chose */
    {"LumaraEditor/BenchmarkRunner.cpp", "parseJsonFile(path, rapidjson::kObjectType", UserChoice},
    {"LumaraEditor/BenchmarkRunner.cpp", "parseJsonFile(includePath", "a benchmark configuration that the one the user chose includes"},
    {"LumaraEditor/ProjectWizard.cpp", "fs::create_directories(folder, error)", UserChoice},
    {"LumaraEditor/ProjectWizard.cpp", "fs::remove_all(firstMadeFolder, error)", "the folders the wizard made for the project the user chose, when making it failed"},
    {"LumaraEditor/Tools/FileImports.cpp", "readRegularFileBytes(path, &error)", "a font file outside the project that the user chose to import (one inside is read beneath the root)"},
    {"LumaraEditor/Tools/PackageJob.cpp", "else std::filesystem::create_directories(deployFolder", "a deploy folder the user named on the command line"},
    {"LumaraEditor/Tools/ProjectLoading.cpp", "std::filesystem::create_directories(folder, error)", "the folder the user chose for a new project"},
    {"LumaraEditor/Tools/ProjectSaving.cpp", "writeFileAtomically(target, *text", "the project file the user opened or chose to save as (a link there is the user's and is followed)"},
    {"LumaraEditor/WebServerFiles.cpp", "::open(projectRoot.c_str()", "the descriptor of the project root that the preview server serves beneath"},
    {"LumaraEditor/WebServerFiles.cpp", "::open(folder.c_str(), O_PATH", "the descriptors of the folders that the preview server serves beneath"},

    /* Primitives of their own, whose callers hand them the layer's paths or their own folders */
    {"LumaraEditor/Data/PathListing.cpp", "opendir(path.c_str())", "Path::list(), which lists names and reads no file"},
    {"LumaraEditor/Data/PathListing.cpp", "std::remove(p.c_str())", "Path::remove(), for the editor's own files"},
    {"LumaraEditor/ToolsZip/Zip.cpp", "writeFileAtomically(path, std::string_view{archive.data()", "writeZip() by path, for callers outside a project (the editor writes a project's archive beneath its root)"},
    {"LumaraEditor/ToolsZip/Zip.cpp", "openRegularFile(std::string{path}", "readZip() by path, for callers outside a project (the editor reads a project's archive beneath its root)"},
    {"LumaraEditor/Tools/PackageLanguages.cpp", "!writeFileAtomically(file.path, bytes", "language files written where the caller says when it hands no folder (packaging hands its deploy folder)"},
    {"LumaraEditor/Tools/PackageScene.cpp", "writeFileAtomically(path, std::string_view{out.data()", "createSceneFile() writes where its caller says (tests, the web runtime's); packaging writes its scene file beneath the deploy folder"},

    /* Still by path: reads of a project's files that other work moves under the layer */
    {"Base/AbstractImporter.cpp", "readRegularFileBytes(path, &error)", "importers' openFile(): a project's images and fonts, opened by path after the load's check that they lie inside"},
    {"Base/AnyImageImporter.cpp", "readRegularFilePrefix(path, PrefixSize", "importers' openFile(): a project's images, opened by path after the load's check that they lie inside"},
    {"LumaraEditor/SceneLoader/SceneCacheFile.cpp", "openRegularFile(path)", "the stamps (size, time, digest) of an imported file for the scene cache; the import reads it beneath its folders"},
    {"LumaraEditor/JavaScripting/ImportManager.cpp", "return readRegularFile(path)", "the script runtime's reads of the project's scripts (the script work moves them)"},
    {"LumaraEditor/JavaScripting/ImportManager.cpp", "parseJsonFile(packageFile", "the script runtime's reads of the project's packages (the script work moves them)"},
    {"LumaraEditor/JavaScripting/PluginManagerJs.cpp", "readFileText(path)", "plug-ins, which run only for a project the user trusts"},
    {"LumaraEditor/JavaScripting/PluginManagerJs.cpp", "parseJsonFile(Path::join(module, PackageJson)", "plug-ins, which run only for a project the user trusts"},
    {"LumaraEditor/JavaScripting/PluginManagerJs.cpp", "readFileText(Path::join(pluginPath, PackageJson))", "plug-ins, which run only for a project the user trusts"},
    {"LumaraEditor/JavaScripting/PluginManagerJs.cpp", "readFileText(script)", "plug-ins, which run only for a project the user trusts"},
    {"LumaraEditor/ToolsJavaScript/Bundle.cpp", "std::filesystem::remove(Path::join(projectRoot, outputFile)", "the bundler's output and list of inputs (the program confinement work moves them)"},
    {"LumaraEditor/ToolsJavaScript/Bundle.cpp", "std::filesystem::remove(metafile", "the bundler's output and list of inputs (the program confinement work moves them)"},
    {"LumaraEditor/ToolsJavaScript/BundleInputs.cpp", "parseJsonFile(metafile", "the bundler's list of inputs (the program confinement work moves it)"},
    {"LumaraEditor/ToolsJavaScript/Bundle.cpp", "!std::filesystem::create_directories(outputFolder, error) && error)", "the folder of a bundle outside the project, which the user chose on the command line (one inside is made beneath the root)"},
    {"LumaraEditor/ToolsJavaScript/Npm.cpp", "open(std::string{projectRoot}.c_str(), O_RDONLY|O_DIRECTORY", "the project root itself, listed for FIFOs and devices without following a link (nothing is read)"},
    {"LumaraEditor/ToolsJavaScript/Npm.cpp", "std::filesystem::remove_all(temporary, ignored)", "a confined program's own temporary folder, made by the editor in the system's temporary folder"},
    {"LumaraEditor/ToolsJavaScript/NpmStaging.cpp", "std::filesystem::create_directories(cache, error)", "the user's npm cache, which an untrusted npm may write"},
    {"LumaraEditor/Views/ProjectBrowser/PackageArchive.cpp", "mkdir(path.c_str(), 0755)", "the project browser's unpacking of an archive the user picks, below the archive's folder"},
    {"LumaraEditor/Views/ProjectBrowser/PackageArchive.cpp", "open(target.c_str(), O_WRONLY|O_CREAT|O_NOFOLLOW", "the project browser's unpacking of an archive the user picks, below the archive's folder"},
    {"LumaraEditor/Views/ProjectBrowser/ProjectBrowser.cpp", "std::filesystem::create_directory(path, error)", "a folder the user names in the project browser"},
    {"LumaraEditor/Views/ProjectBrowser/ProjectBrowserJobs.cpp", "openRegularFile(path)", "the project browser's previews of the entries the user looks at"},
    {"LumaraEditor/Views/ProjectBrowser/ProjectBrowserJobs.cpp", "open(source.c_str(), O_RDONLY|O_NOFOLLOW", "files the user drops on the project browser"},
    {"LumaraEditor/Views/ProjectBrowser/ProjectBrowserJobs.cpp", "unlink(temporary.c_str())", "links recreated from a folder the user drops on the project browser"},
    {"LumaraEditor/Views/ProjectBrowser/ProjectBrowserJobs.cpp", "symlink(text.c_str(), temporary.c_str())", "links recreated from a folder the user drops on the project browser"},
    {"LumaraEditor/Views/ProjectBrowser/ProjectBrowserJobs.cpp", "rename(temporary.c_str(), target.c_str())", "links recreated from a folder the user drops on the project browser"},
    {"LumaraEditor/Views/ProjectBrowser/SafeFiles.cpp", "std::rename(from.c_str(), to.c_str())", "renames and new files the user asks for in the project browser, never replacing an entry"},
    {"LumaraEditor/Views/ProjectBrowser/SafeFiles.cpp", "open(path.c_str(), O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW", "renames and new files the user asks for in the project browser, never replacing an entry"},
    {"LumaraEditor/Views/ProjectBrowser/SafeFiles.cpp", "unlink(path.c_str())", "renames and new files the user asks for in the project browser, never replacing an entry"},
};

/* The editor's helpers that take a path */
constexpr std::string_view PathHelpers[]{
    "writeFileAtomically", "copyFileAtomically", "writeFileBytes", "readFileBytes", "readFileText", "readRegularFile",
    "readRegularFileBytes", "readRegularFilePrefix", "openRegularFile", "deleteRecursive", "copyRecursive",
    "removeStaleTemporaries", "parseJsonFile", "zip_open",
};
/* std::filesystem's operations that change the disk */
constexpr std::string_view FilesystemChanges[]{
    "copy", "copy_file", "copy_symlink", "rename", "remove", "remove_all", "create_directory", "create_directories",
    "create_symlink", "create_directory_symlink", "create_hard_link", "resize_file", "permissions", "last_write_time",
};
/* The C library's and the system's calls that take a path */
constexpr std::string_view SystemCalls[]{
    "open", "fopen", "freopen", "creat", "truncate", "mkdir", "rmdir", "unlink", "rename", "remove", "symlink", "link",
    "chmod", "chown", "opendir", "mkfifo", "mknod", "utime", "utimes",
};
// Searched for with their std:: and without a "(", since a stream is usually opened by a
// declaration with braces.
constexpr std::string_view Streams[]{"std::ifstream", "std::ofstream", "std::fstream"};

// The cast is needed because isalnum() is undefined for negative values, which the bytes of UTF-8
// text have where char is signed.
bool isIdentifier(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

/* `text` with comments, string and character literals emptied (their quotes kept, "" for a raw
   string), line breaks kept so that lines keep their numbers */
std::string codeOnly(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Puts back as many line breaks as the dropped piece held. A comment over three lines leaves
    // two, so code behind it keeps its line number. Both positions must lie within the text.
    const auto keepLines = [&](std::size_t from, std::size_t to) {
        out.append(std::size_t(std::count(text.begin() + std::ptrdiff_t(from), text.begin() + std::ptrdiff_t(to), '\n')), '\n');
    };
    // Every branch moves the position itself, past the whole piece it handled. That is why "//"
    // inside a string does not start a comment and a quote inside a comment does not start a
    // string: the scan does not stop within them.
    for(std::size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if(rest.starts_with("//")) {
            // Stops at the line break and not behind it, so that the next round copies it. On a
            // last line without one, find() gives npos and the minimum gives the end of the text.
            i = std::min(text.find('\n', i), text.size());
        } else if(rest.starts_with("/*")) {
            const std::size_t end = std::min(text.find("*/", i + 2), text.size() - 2) + 2;
            keepLines(i, end);
            i = end;
        } else if(rest.starts_with("R\"") && (i == 0 || !isIdentifier(text[i - 1]))) {
            // Between the quote and the "(" may stand a delimiter, which the end must repeat. For
            // R"js(fs::remove_all(x))js" the "(" is at 4, the delimiter is the two characters from
            // 2 on, and the closing text becomes )js".
            const std::size_t open = text.find('(', i);
            const std::string close = ")" + std::string{text.substr(i + 2, open - i - 2)} + "\"";
            // Searching for the whole closing text passes over brackets and quotes inside the
            // string: of the two ")" behind the x in that example, only the second is followed by
            // js". Without a match the string reaches to the end of the text.
            const std::size_t end = std::min(text.find(close, open), text.size() - close.size()) + close.size();
            out += "\"\"";
            keepLines(i, end);
            i = end;
        } else if(text[i] == '"' || (text[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
            // A single quote behind a hex digit does not get here: it is taken for a digit
            // separator, as in 1'000, and copied like other code.
            const char quote = text[i];
            // A backslash takes the character after it along, so an escaped quote does not end the
            // literal.
            std::size_t end = i + 1;
            while(end < text.size() && text[end] != quote && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
            // Both quotes stay, so f("x") becomes f("") and still shows that its argument is a
            // literal. rawCalls() relies on this to recognise a system call that is handed one.
            out += quote;
            out += quote;
            i = end + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

/* The first argument of the call whose "(" is at `open` */
std::string_view firstArgument(std::string_view line, std::size_t open) {
    // Counts the brackets opened within the argument; the call's own "(" is not included. In
    // open(p.c_str(), O_RDONLY) the bracket of c_str raises the depth to 1 and its partner lowers
    // it to 0, so the comma behind it ends the argument and p.c_str() is the result.
    int depth = 0;
    std::size_t end = open + 1;
    for(; end < line.size(); ++end) {
        if(line[end] == '(') ++depth;
        else if(line[end] == ')' && depth-- == 0) break;
        else if(line[end] == ',' && depth == 0) break;
    }
    // If the argument goes on in the next line, the loop ends at the end of this one and the part
    // up to there is returned, which is empty when the "(" is the last character.
    return line.substr(open + 1, end - open - 1);
}

/* Each occurrence of `name` as a whole word followed by "(" in `line`: what precedes it (up to
   two characters) and where its "(" is */
template<class F> void forEachCall(std::string_view line, std::string_view name, F&& found) {
    // Goes on one character behind each hit, whether it counted or not, so that several calls in a
    // line are all found.
    for(std::size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
        const std::size_t after = at + name.size();
        // Keeps "copy" from matching in copy_file and "open" in fopen or opendir; each of those
        // has an entry of its own. The test of the position comes first, since there is no
        // character before the start of the line.
        if((at && isIdentifier(line[at - 1])) || (after < line.size() && isIdentifier(line[after]))) continue;
        std::size_t open = after;
        while(open < line.size() && line[open] == ' ') ++open;
        // A name that is merely mentioned, without a bracket behind it, is no call. Spaces before
        // the bracket are allowed.
        if(open >= line.size() || line[open] != '(') continue;
        // Hands over the line up to the name, so that the caller can tell by its ending whether
        // the call is a member or in which namespace it lies.
        found(line.substr(0, at), open);
    }
}

/* The path-based file calls of one line of code */
std::vector<std::string> rawCalls(std::string_view line) {
    // The calls come out in the order of the tables, not in that of the line, with one entry for
    // each occurrence. Callers that compare them have to sort.
    std::vector<std::string> calls;
    // These names are the editor's own, so a call counts whatever its arguments are, with or
    // without a namespace before it.
    for(const std::string_view name: PathHelpers)
        forEachCall(line, name, [&](std::string_view before, std::size_t) {
            /* A member of the same name (the layer's own) is no path-based call */
            if(!before.ends_with('.') && !before.ends_with("->")) calls.emplace_back(name);
        });
    // Names such as copy or remove are too common to count by themselves, so the namespace has to
    // stand right before them, either in full or as the short form fs.
    for(const std::string_view name: FilesystemChanges)
        forEachCall(line, name, [&](std::string_view before, std::size_t) {
            // Both spellings are reported under the same full name, so fs::remove_all gives
            // std::filesystem::remove_all.
            if(before.ends_with("filesystem::") || before.ends_with("fs::")) calls.push_back("std::filesystem::" + std::string{name});
        });
    // Several of these names are also ordinary function names, so the text before the call and its
    // first argument decide together. remove and rename stand in the table above too, but are not
    // counted twice: with filesystem:: or fs:: before them they are turned away here.
    for(const std::string_view name: SystemCalls)
        forEachCall(line, name, [&](std::string_view before, std::size_t open) {
            if(before.ends_with('.') || before.ends_with("->")) return;
            /* "::name" is the system's; "std::name" and a bare name are when handed a C string or a
               literal (std::remove of <algorithm> takes iterators); "Type::name" is a member */
            const bool global = before.ends_with("::") && (before.size() == 2 || !isIdentifier(before[before.size() - 3]));
            // Leaves only three forms: the global "::name", "std::name" and the bare name. In "=
            // ::open(" a space stands before the colons, which makes it global; in "Font::open("
            // it is a letter, so the call is dropped.
            if(before.ends_with("::") && !global && !before.ends_with("std::")) return;
            const std::string_view first = firstArgument(line, open);
            // A global call counts with any argument. The others need a sign that a C string is
            // passed: std::rename(a.c_str(), b.c_str()) has a.c_str() first and counts, while
            // open(editor, path) does not. The pair of quotes is what codeOnly() leaves of a
            // literal.
            if(global || first.find(".c_str()") != std::string_view::npos || first == "\"\"")
                calls.emplace_back(name);
        });
    // Each mention of a stream type counts, be it a variable, a temporary or a parameter, as long
    // as the name does not go on behind it.
    for(const std::string_view stream: Streams)
        for(std::size_t at = line.find(stream); at != std::string_view::npos; at = line.find(stream, at + 1))
            if(at + stream.size() == line.size() || !isIdentifier(line[at + stream.size()])) calls.emplace_back(stream);
    return calls;
}

// One call as the failure message shows it. The line number counts from 1. The code is the line
// without its indentation and with its literals emptied; it is what the entries of AllowedCalls
// are matched against, while the name of the call serves the message alone.
struct Found {
    std::string file;
    std::size_t line;
    std::string call, code;
};

/* Every path-based file call in the sources below `src` outside the layer */
std::vector<Found> foundCalls(const std::filesystem::path& src) {
    std::vector<Found> found;
    // The order in which the folders are walked is not specified, which is why the result is
    // sorted at the end.
    for(const std::filesystem::directory_entry& entry: std::filesystem::recursive_directory_iterator{src}) {
        const std::string extension = entry.path().extension().string();
        // Restricts the scan to regular files with a C++ source or header ending, so folders and
        // data files below src are not read as code.
        if(!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".inc")) continue;
        // Relative to src and with forward slashes on every platform, the form in which Layer and
        // AllowedCalls name their files.
        const std::string file = entry.path().lexically_relative(src).generic_string();
        // The files of the layer may use paths freely, so they are left out as a whole and need no
        // entries.
        if(std::find(std::begin(Layer), std::end(Layer), file) != std::end(Layer)) continue;
        std::ifstream in{entry.path(), std::ios::binary};
        std::ostringstream text;
        text << in.rdbuf();
        // The literals are emptied in the text as a whole before it is split, because a comment or
        // a raw string can span lines and a single line does not show whether it lies within one.
        std::istringstream code{codeOnly(text.str())};
        std::size_t number = 0;
        for(std::string line; std::getline(code, line);) {
            ++number;
            // Taken by reference and not const, so that the name can be moved into the result.
            for(std::string& call: rawCalls(line)) {
                const std::size_t start = line.find_first_not_of(' ');
                // Two calls on one line give two results with the same code, so an entry whose
                // piece is in that line allows both.
                found.push_back({file, number, std::move(call), line.substr(start == std::string::npos ? 0 : start)});
            }
        }
    }
    // Gives the failures a fixed order by file and line, so two runs can be compared. Calls on the
    // same line may come in either order.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    return found;
}

}

TEST(RawFileCalls, TheScanSeesEveryKindOfCall) {
    // Each kind of call stands beside look-alikes that must not count: members of the same name, a
    // longer name such as openFile, a query such as is_directory, a function open() that gets no C
    // string, and std::remove over iterators.
    const struct {
        const char* code;
        std::vector<std::string> calls;
    } cases[]{
        {"writeFileAtomically(path, text);", {"writeFileAtomically"}},
        {"project.writeFile(path, text); deploy.removeStaleTemporaries(name);", {}},
        {"std::filesystem::create_directories(folder, error);", {"std::filesystem::create_directories"}},
        {"fs::remove_all(folder, error); fs::is_directory(folder);", {"std::filesystem::remove_all"}},
        {"const int fd = ::open(path.c_str(), O_RDONLY);", {"open"}},
        {"unlink(temporary.c_str()); std::rename(a.c_str(), b.c_str());", {"unlink", "rename"}},
        {"importer.openFile(path); open(editor, path); Font::open(blob);", {}},
        {"std::ifstream in{path};", {"std::ifstream"}},
        {"std::remove(names.begin(), names.end(), x);", {}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.code);
        // Takes the same two steps as the scan of the sources. The emptied text is a temporary,
        // which is fine because the calls are returned as strings of their own.
        std::vector<std::string> calls = rawCalls(codeOnly(c.code));
        // Both lists are sorted, since the calls are found in the order of the tables; the
        // expected one is copied first because the cases are const.
        std::sort(calls.begin(), calls.end());
        std::vector<std::string> expected = c.calls;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(calls, expected);
    }
    /* Comments and strings are no code */
    EXPECT_TRUE(rawCalls(codeOnly("/* ::open(path.c_str()) */ x = \"fs::remove(a)\"; // unlink(p.c_str())")).empty());
    // The delimiter js and the brackets inside check that the raw string is dropped up to its real
    // end. If it ended at the first ")", or if its content were kept, remove_all would be found or
    // leftovers would remain.
    EXPECT_TRUE(rawCalls(codeOnly("R\"js(fs::remove_all(x))js\"")).empty());
}

TEST(RawFileCalls, EveryPathBasedCallOutsideTheLayerIsListed) {
    // Reads the sources from disk when the test runs, so the result depends on the source folder
    // being there and not only on what was built.
    const std::vector<Found> found = foundCalls(TestSupport::sourceDirectory()/"src");
    // An empty result means that the sources were not found. The first loop would then pass
    // without checking anything, and the second would report every entry as outdated.
    ASSERT_FALSE(found.empty());
    // One flag for each entry, all false at first; an entry still unset at the end matched no
    // call.
    std::vector<bool> used(std::size(AllowedCalls));
    for(const Found& call: found) {
        bool allowed = false;
        // Does not stop at the first entry that fits. If the pieces of two entries are in the same
        // line, both must be marked, or the later one would be reported as outdated.
        for(std::size_t i = 0; i != std::size(AllowedCalls); ++i) {
            const Allowed& entry = AllowedCalls[i];
            // Both have to fit: the same piece in another file allows nothing.
            if(entry.file != call.file || call.code.find(entry.call) == std::string::npos) continue;
            allowed = used[i] = true;
        }
        // The message prints the file and the code in the form of an entry, to be shortened to a
        // telling piece and given a reason.
        EXPECT_TRUE(allowed) << "a path-based file call outside the confined folder layer; make it go through "
            "ConfinedFolder or add it to AllowedCalls with its reason:\n    {\"" << call.file << "\", \"" << call.code
            << "\", ...},  // " << call.call << ", line " << call.line;
    }
    // The opposite direction: an entry whose call was removed or reworded fails, so it cannot stay
    // behind and allow a later call that happens to hold the same piece.
    for(std::size_t i = 0; i != std::size(AllowedCalls); ++i)
        EXPECT_TRUE(used[i]) << "no call of " << AllowedCalls[i].file << " holds \""
            << AllowedCalls[i].call << "\" any more; remove its line from AllowedCalls";
}
