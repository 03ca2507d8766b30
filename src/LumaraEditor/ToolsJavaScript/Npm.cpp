/*
 * Prepares and runs the programs started for a project, and holds the checks on the project's
 * files that come before a start. `npmCommand()` turns the editor's state into a
 * `PreparedCommand`, and `runPreparedCommand()` carries out such a command, whoever prepared it:
 * it checks the project if the command names one, then runs the program plainly or under Landlock
 * rules. Those rules are put together by `projectProgramRules()`, with `installationFolder()`
 * finding where a program lives. The checks return an error line or nothing, and a refusal reaches
 * the caller as a `CommandError` with status 1, just as a failed run brings its own status and
 * output.
 */
#include "LumaraEditor/ToolsJavaScript/Npm.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/ResolvedPaths.h"
#include "LumaraEditor/Data/ShellEnvironment.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

// A missing file is no error here. The kind is settled first, so the size is only asked of a
// regular file inside the root.
std::optional<std::string> packageFileError(std::string_view projectRoot, std::string_view name) {
    const std::string path = Path::join(projectRoot, name);
    switch(ConfinedFolder{projectRoot}.kind(path)) {
        case ConfinedFolder::Kind::Missing: return std::nullopt;
        case ConfinedFolder::Kind::Outside: return format("{} leads out of the project root {}", path, projectRoot);
        case ConfinedFolder::Kind::Folder:
        case ConfinedFolder::Kind::Special: return format("{} is not a regular file", path);
        case ConfinedFolder::Kind::File: break;
    }
    std::error_code error;
    // When the size cannot be read, `file_size()` returns the largest value of its type, so the
    // file is refused here as well. The shift turns bytes into MiB: 3145728 >> 20 is 3.
    if(std::filesystem::file_size(path, error) > PackageFileSizeLimit)
        return format("{} is larger than {} MiB", path, PackageFileSizeLimit >> 20);
    return std::nullopt;
}

bool kernelConfinesPrograms() {
    static std::once_flag said;
    const bool confines = LandlockRuleset::abiVersion() > 0;
    // The kernel is asked on every call, but the warning appears once per process, even when
    // several threads get here together.
    if(!confines) std::call_once(said, [] {
        Warning{} << "The kernel" << LandlockRuleset::kernelName() << "has no Landlock: the programs started for "
            "projects (esbuild, npm, Node.js) run unconfined, held only by the editor's own checks";
    });
    return confines;
}

LandlockRules projectProgramRules(std::string_view projectRoot, std::string_view editorRoot,
    std::vector<std::string> programFolders, std::vector<std::string> writableFolders, bool systemConfiguration)
{
    LandlockRules rules;
    const auto add = [](std::vector<std::string>& to, std::string_view folder) {
        // Empty names are dropped, so a caller may pass on the empty result of a failed lookup.
        // Duplicates are found by exact text within one list; a folder may still be both readable
        // and writable.
        if(!folder.empty() && std::find(to.begin(), to.end(), folder) == to.end()) to.emplace_back(folder);
    };
    for(const std::string_view folder: {projectRoot, editorRoot}) add(rules.readableFolders, folder);
    for(const std::string& folder: programFolders) add(rules.readableFolders, folder);
    for(const char* folder: {"/usr", "/bin", "/sbin", "/lib", "/lib64"}) add(rules.readableFolders, folder);
    if(systemConfiguration) add(rules.readableFolders, "/etc");
    for(const std::string& folder: writableFolders) add(rules.writableFolders, folder);
    // Named one by one, since none of the system folders above covers them and /dev as a whole
    // stays closed.
    rules.files = {"/dev/null", "/dev/urandom"};
    return rules;
}

// Goes two levels up from the real file: a link /usr/local/bin/node to /opt/node/bin/node gives
// /opt/node. A bare name is first looked up on the PATH, where the first executable match wins.
// The result is empty when the path does not resolve.
std::string installationFolder(std::string_view program) {
    std::string path{program};
    if(program.find('/') == std::string_view::npos) {
        const char* const search = std::getenv("PATH");
        for(std::string_view rest = search ? search : ""; !rest.empty();) {
            const std::string_view folder = rest.substr(0, rest.find(':'));
            // The last entry has no colon after it, hence the minimum: "/a:/b" loses 3 characters,
            // then the remaining 2 rather than 3.
            rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
            const std::string candidate = Path::join(folder, program);
            if(access(candidate.c_str(), X_OK) == 0) {
                path = candidate;
                break;
            }
        }
    }
    const std::string real = resolvedPath(path);
    return real.empty() ? std::string{} : std::filesystem::path{real}.parent_path().parent_path().string();
}

namespace {

/* The first FIFO or device beneath the folder open as `fd` (which this closes), at `path`; links
   are not followed. The kind each entry has is what the folder listing says, so most need no
   look of their own. */
std::optional<std::string> specialFileBeneath(int fd, const std::string& path) {
    DIR* const folder = fdopendir(fd);
    // Only a successful `fdopendir()` takes over the descriptor, which `closedir()` then closes;
    // after a failure it must be closed here.
    if(!folder) {
        close(fd);
        return std::nullopt;
    }
    std::optional<std::string> found;
    while(const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if(name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        // Some file systems do not report the kind in the listing, so it is asked for, without
        // following a link.
        if(type == DT_UNKNOWN) {
            struct stat status;
            if(fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // Links and sockets end up as DT_REG too, which here only means that there is nothing
            // to report or descend into.
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISFIFO(status.st_mode) ? DT_FIFO :
                S_ISCHR(status.st_mode) ? DT_CHR : S_ISBLK(status.st_mode) ? DT_BLK : DT_REG;
        }
        if(type == DT_FIFO || type == DT_CHR || type == DT_BLK) {
            found = Path::join(path, name);
            break;
        }
        if(type != DT_DIR) continue;
        // Opened relative to the folder already held, and not through a link, so an entry swapped
        // for a link after the listing does not lead the walk elsewhere.
        const int child = openat(dirfd(folder), entry->d_name, O_RDONLY|O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC);
        if(child == -1) continue;
        // Each level keeps its descriptor open while it descends. The first find ends the loops on
        // all levels, and each still reaches its `closedir()`.
        if((found = specialFileBeneath(child, Path::join(path, name)))) break;
    }
    closedir(folder);
    return found;
}

}

std::optional<std::string> projectSpecialFileError(std::string_view projectRoot) {
    const int fd = open(std::string{projectRoot}.c_str(), O_RDONLY|O_DIRECTORY|O_CLOEXEC);
    if(fd == -1) return std::nullopt;
    // The descriptor now belongs to the walk and must not be closed here.
    const std::optional<std::string> found = specialFileBeneath(fd, std::string{projectRoot});
    if(!found) return std::nullopt;
    return format("{} is not a regular file: no program is started for the project while it holds a FIFO or a device",
        *found);
}

std::optional<std::string> projectConfigFileError(std::string_view projectRoot) {
    // The empty name stands for the project root itself, so six paths are looked at: three names
    // in the root and three in "js".
    const std::vector<std::string> folders{"", "js"};
    const ConfinedFolder project{projectRoot};
    for(const std::string& folder: folders)
        for(const char* name: {"package.json", "tsconfig.json", "jsconfig.json"}) {
            const std::string path = Path::join(project.root(), Path::join(folder, name));
            switch(project.kind(path)) {
                case ConfinedFolder::Kind::Outside:
                    return format("{} leads out of the project root {}", path, projectRoot);
                case ConfinedFolder::Kind::Folder:
                case ConfinedFolder::Kind::Special:
                    return format("{} is not a regular file", path);
                case ConfinedFolder::Kind::Missing:
                case ConfinedFolder::Kind::File:
                    break;
            }
        }
    return std::nullopt;
}

// Splits at blanks alone and knows no quoting: `--banner:js="a b"` becomes the two words
// `--banner:js="a` and `b"`. Runs of blanks give no empty words, and the words are added after
// those already there.
void appendWords(std::vector<std::string>& words, std::string_view text) {
    std::size_t position = 0;
    while(position < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t\n", position);
        if(start == std::string_view::npos) break;
        std::size_t end = text.find_first_of(" \t\n", start);
        if(end == std::string_view::npos) end = text.size();
        words.emplace_back(text.substr(start, end - start));
        position = end;
    }
}

std::string pathWithFolderFirst(std::string_view folder) {
    std::string path = "PATH=" + std::string{folder};
    // An empty PATH adds no colon, since an empty entry at the end would mean the current folder
    // to programs that search it.
    if(const char* inherited = std::getenv("PATH"); inherited && *inherited) {
        path += ':';
        path += inherited;
    }
    return path;
}

NpmResult runPreparedCommand(const PreparedCommand& command) {
    if(!command.projectRoot.empty()) {
        std::optional<std::string> refused = projectConfigFileError(command.projectRoot);
        // The walk through the whole project tree is only made once the few configuration files
        // have passed.
        if(!refused) refused = projectSpecialFileError(command.projectRoot);
        if(refused) return Utils::resultError(Tools::CommandError{1, *refused});
    }

    std::string output;
    // A run without confinement ends in this branch, and its failure is returned as it is, without
    // trying `failureExplanation`.
    if(!command.confinement || !kernelConfinesPrograms()) {
        const int status = runProgramCapture(command.arguments, output, command.workingDirectory, command.timeLimit,
            command.environment, true, command.memoryLimit);
        if(status != 0) return Utils::resultError(Tools::CommandError{status, std::move(output)});
        return output;
    }

    /* A temporary folder of its own, the one place outside its rules that it writes to */
    const char* const systemTemporary = std::getenv("TMPDIR");
    std::string temporary = Path::join(systemTemporary && *systemTemporary ? systemTemporary : "/tmp",
        "lumara-program-XXXXXX");
    // `mkdtemp()` replaces the six X in place, so they must stay at the end of the name and the
    // string must be writable.
    if(!mkdtemp(temporary.data()))
        return Utils::resultError(Tools::CommandError{1, format("Cannot make a temporary folder {}: {}", temporary,
            std::strerror(errno))});
    // The command is constant and may be run again, so the temporary folder goes into copies of
    // its rules and environment.
    LandlockRules rules = *command.confinement;
    rules.writableFolders.push_back(temporary);
    std::vector<std::string> environment = command.environment;
    environment.push_back("TMPDIR=" + temporary);

    std::string error;
    const std::optional<LandlockRuleset> ruleset = LandlockRuleset::create(rules, &error);
    // Stays 1 when the rules cannot be set up: the program is then not started at all, and this
    // counts as a failed run.
    int status = 1;
    if(ruleset) status = runProgramCapture(command.arguments, output, command.workingDirectory, command.timeLimit,
        environment, true, command.memoryLimit, &*ruleset);
    else output = "Cannot confine " + command.arguments.front() + ": " + error;
    std::error_code ignored;
    // Done before any of the returns below, so the folder goes after success and failure alike. An
    // error in removing it does not change the result.
    std::filesystem::remove_all(temporary, ignored);
    if(status == 0) return output;
    /* A run that failed on its own (not by its time limit) may have a second one that names why */
    if(status != CommandTimedOutStatus && !command.failureExplanation.empty())
        return runPreparedCommand(command.failureExplanation.front());
    // Reached after a timeout or when the command has no explanation; otherwise the second run's
    // result has replaced this one.
    return Utils::resultError(Tools::CommandError{status, std::move(output)});
}

PreparedCommandResult npmCommand(LumaraEditor& editor, std::string_view arguments) {
    const std::string& projectRoot = editor._editorData.projectData->root();
    /* An empty folder would mean the editor's working folder, where npm has no business */
    if(projectRoot.empty())
        return Utils::resultError(Tools::CommandError{1, "npm: no project is open\n"});
    if(const std::optional<std::string> refused = packageFileError(projectRoot, "package.json"))
        return Utils::resultError(Tools::CommandError{1, *refused});

    PreparedCommand command;
    command.workingDirectory = projectRoot;
    command.memoryLimit = ProgramMemoryLimit;
    command.timeLimit = NpmTimeLimit;
    if(editor._preferences.useSystemNode) {
        // The bare name leaves it to the PATH which npm runs; no PATH is set here, so the login
        // shell's may be added below.
        command.arguments.emplace_back("npm");
    } else {
        command.arguments.push_back(Path::join(editor._executablesPath, "npm"));
        command.environment.push_back(pathWithFolderFirst(editor._executablesPath));
    }
    appendWords(command.arguments, arguments);
    /* npm is the user's program: it runs with what the login shell adds, except where the command
       sets a variable itself (the PATH above) */
    const std::size_t own = command.environment.size();
    for(const std::string& entry: shellEnvironmentForPrograms()) {
        // The name keeps its "=", so that "PATH=" does not match a variable such as "PATHEXT=".
        // Only the first `own` entries are compared, those the command set itself.
        const std::string_view name = std::string_view{entry}.substr(0, entry.find('=') + 1);
        if(std::none_of(command.environment.begin(), command.environment.begin() + own,
            [&](const std::string& set) { return set.starts_with(name); }))
            command.environment.push_back(entry);
    }
    return command;
}

// Blocks until npm ends. A command that could not be prepared is returned as its error without
// starting anything.
NpmResult npm(LumaraEditor& editor, std::string_view arguments) {
    PreparedCommandResult command = npmCommand(editor, arguments);
    if(!command) return Utils::resultError(Tools::CommandError{command.error()});
    return runPreparedCommand(*command);
}

}
