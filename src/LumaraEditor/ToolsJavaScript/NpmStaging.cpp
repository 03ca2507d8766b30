/*
 * Runs npm's install for a project that is not trusted by letting npm see rewritten copies of the
 * package files instead of the project's own. Specs are first sorted by their text into registry
 * packages and refused ones; the refused ones are cut from the staged package.json and collected
 * in a list that also decides whether the lock file is used. The command is then redirected to a
 * fresh staging folder, stripped of inherited npm settings and given kernel rules before it
 * starts. On success the resulting node_modules is renamed into the project, the staging folder is
 * removed, and remaining refusals turn the result into an error.
 */
#include "LumaraEditor/ToolsJavaScript/NpmStaging.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <unistd.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Base/Format.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/ResolvedPaths.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Path.h"

// The process's own environment, walked in confineNpmCommand() to find npm settings that the
// prepared command does not list itself.
extern char** environ;

namespace LumaraEngine {

namespace {

/* Where npm fetches registry packages from when no configuration says otherwise */
constexpr std::string_view RegistryTarballs = "https://registry.npmjs.org/";
// These four lists are flat, name to spec, so one pass over each is enough. "overrides" is handled
// apart because its values can be objects.
constexpr const char* DependencyLists[]{"dependencies", "devDependencies", "optionalDependencies", "peerDependencies"};

/* npm's configuration for an untrusted install. "git" names a program that does not exist, so
   that a git dependency npm meets inside a registry package fails instead of running one. */
constexpr std::string_view UntrustedConfig = "ignore-scripts=true\naudit=false\nfund=false\nupdate-notifier=false\n"
    "git={}/no-git\n";

// Judges by characters alone, without parsing the range: "^1.2.0" and ">=1 <2 || 3" pass, "u/r"
// fails at the slash. An empty spec passes too, since no character speaks against it.
bool isRangeOrTag(std::string_view spec) {
    /* Ranges and tags are words of these characters; anything else (":", "/", "#", "@", "\") is
       a URL, a path, a host shorthand or an alias */
    for(const char c: spec)
        if(!(std::isalnum(static_cast<unsigned char>(c)) || std::string_view{" .-+^~<>=*|_"}.find(c) != std::string_view::npos))
            return false;
    /* A word that npm takes for a path or a tarball file */
    if(spec.starts_with('.')) return false;
    // "pkg-1.0.tgz" consists of permitted characters only, so the loop above lets it through and
    // the ending has to decide. The comparison ignores case, so "pkg-1.0.TGZ" is refused as well.
    for(const std::string_view suffix: {".tgz", ".tar", ".tar.gz"})
        if(spec.size() >= suffix.size() && strncasecmp(spec.data() + spec.size() - suffix.size(), suffix.data(), suffix.size()) == 0)
            return false;
    return true;
}

// Accepts "name" and "@scope/name". A scoped name is split at its first slash and both halves go
// through the same test, so "@a/b/c" fails: its second half "b/c" still holds a slash, which no
// plain name may contain.
bool isPackageName(std::string_view name) {
    if(name.starts_with('@')) {
        const std::size_t slash = name.find('/');
        if(slash == std::string_view::npos) return false;
        return isPackageName(name.substr(1, slash - 1)) && isPackageName(name.substr(slash + 1));
    }
    // An empty half, as in "@/x" or "@a/", ends here, and so does a name such as ".." that could
    // be read as a path.
    if(name.empty() || name.starts_with('.')) return false;
    for(const char c: name)
        if(!(std::isalnum(static_cast<unsigned char>(c)) || std::string_view{".-_~"}.find(c) != std::string_view::npos))
            return false;
    return true;
}

// The text shown to the user for a refused value: a string without its quotes, anything else, such
// as an object or a number, as JSON.
std::string stringOf(const rapidjson::Value& value) {
    if(value.IsString()) return {value.GetString(), value.GetStringLength()};
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    value.Accept(writer);
    return {buffer.GetString(), buffer.GetSize()};
}

/* Removes the members of the dependency list `list` whose spec is no registry package, naming
   them in `refused`. "overrides" nest: an object is a package's own overrides, "." its spec, and
   "$<name>" refers to a dependency's spec, which its own list checks. */
void removeRefused(rapidjson::Value& list, std::string_view path, std::vector<std::string>& refused, bool overrides) {
    if(!list.IsObject()) return;
    // The loop header does not advance the iterator: EraseMember() returns the position after the
    // erased member, so advancing there too would skip an entry unchecked.
    for(auto member = list.MemberBegin(); member != list.MemberEnd();) {
        const std::string name{member->name.GetString(), member->name.GetStringLength()};
        const std::string shown = path.empty() ? name : std::string{path} + " > " + name;
        // Only entries inside the nested object are removed; the object itself stays, even when it
        // ends up empty. The path grows with each level, so a refusal reads like "overrides > a >
        // b (file:../b)".
        if(overrides && member->value.IsObject()) {
            removeRefused(member->value, shown, refused, true);
            ++member;
            continue;
        }
        // "$" is not among the characters of a range, so a reference such as "$react" fails
        // isRegistrySpec() and needs the second test, which applies to overrides only.
        const bool registry = member->value.IsString() && (isRegistrySpec(member->value.GetString()) ||
            (overrides && member->value.GetString()[0] == '$' && isPackageName(member->value.GetString() + 1)));
        if(registry) {
            ++member;
            continue;
        }
        // The text has to be taken before the erase below, which destroys the value.
        refused.push_back(format("{} ({})", shown, stringOf(member->value)));
        member = list.EraseMember(member);
    }
}

/* The lock file's entries that are links or come from anywhere but the registry */
void refusedLockEntries(const rapidjson::Document& lock, std::vector<std::string>& refused) {
    const rapidjson::Value* packages = RapidJsonUtils::valueByPointer(lock, "/packages");
    if(packages && packages->IsObject()) for(const auto& entry: packages->GetObject()) {
        const std::string_view key{entry.name.GetString(), entry.name.GetStringLength()};
        // The entry with the empty key describes the project itself, not an installed package.
        if(key.empty() || !entry.value.IsObject()) continue;
        const rapidjson::Value* resolved = RapidJsonUtils::valueByPointer(entry.value, "/resolved");
        const rapidjson::Value* link = RapidJsonUtils::valueByPointer(entry.value, "/link");
        // An entry with neither field passes. One with "link": true is refused whatever it
        // resolves to, and is shown with its "resolved" value, or with the word "link" when it has
        // none.
        if((link && !link->IsFalse()) || (resolved && !(resolved->IsString() &&
            std::string_view{resolved->GetString(), resolved->GetStringLength()}.starts_with(RegistryTarballs))))
            refused.push_back(format("{} ({})", key, resolved ? stringOf(*resolved) : "link"));
    }
    /* The old lock format names each package's source as its version */
    const auto walk = [&](const auto& self, const rapidjson::Value& dependencies) -> void {
        // The lambda receives itself as `self` because it has no name to call itself by; it
        // descends into the "dependencies" nested under each package.
        if(!dependencies.IsObject()) return;
        for(const auto& entry: dependencies.GetObject()) {
            if(!entry.value.IsObject()) continue;
            const rapidjson::Value* version = RapidJsonUtils::valueByPointer(entry.value, "/version");
            if(version && !(version->IsString() && isRegistrySpec(version->GetString())))
                refused.push_back(format("{} ({})", std::string_view{entry.name.GetString(), entry.name.GetStringLength()},
                    stringOf(*version)));
            if(const rapidjson::Value* nested = RapidJsonUtils::valueByPointer(entry.value, "/dependencies"))
                self(self, *nested);
        }
    };
    if(const rapidjson::Value* dependencies = RapidJsonUtils::valueByPointer(lock, "/dependencies"))
        walk(walk, *dependencies);
}

std::string jsonText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    value.Accept(writer);
    return std::string{buffer.GetString(), buffer.GetSize()} + "\n";
}

/* Reads one package file that packageFileError() passed */
Utils::Result<rapidjson::Document, std::string> readPackageFile(const ConfinedFolder& project, std::string_view name) {
    // The metadata check comes before the file is opened, and the same size limit is given to the
    // read again, so the limit also holds for what is actually read.
    if(const std::optional<std::string> refused = packageFileError(project.root(), name)) return Utils::resultError(*refused);
    const std::string path = Path::join(project.root(), name);
    std::string error;
    const std::optional<std::string> text = project.readText(path, &error, PackageFileSizeLimit);
    std::optional<rapidjson::Document> document = text ? RapidJsonUtils::parseJson(*text, &error) : std::nullopt;
    // A file that parses but holds, say, an array leaves `error` empty, hence the separate wording
    // for that case.
    if(!document || !document->IsObject())
        return Utils::resultError(format("Cannot read {}: {}", path, error.empty() ? "not a JSON object" : error));
    return std::move(*document);
}

/* Swaps the staged node_modules into the project, the project's old one going into the staging
   folder (and with it, away). Neither rename follows a link: a node_modules that is a link is
   moved as the link. */
std::optional<std::string> moveNodeModules(const ConfinedFolder& project, const std::string& stagingFolder) {
    const std::string staged = Path::join(stagingFolder, "node_modules");
    const std::string installed = Path::join(project.root(), "node_modules");
    // An install that produced no packages leaves no folder to move, and the project's present
    // node_modules then stays where it is.
    if(project.kind(staged) == ConfinedFolder::Kind::Missing) return std::nullopt;
    const std::string old = Path::join(stagingFolder, "old-node_modules");
    std::string error;
    // symlink_status() looks at the link itself, so a node_modules link whose target is gone still
    // counts as present and is moved aside; otherwise it would stand in the way of the second
    // rename.
    if(std::filesystem::exists(std::filesystem::symlink_status(installed)) && !project.rename(installed, old, &error))
        return format("Cannot move {} aside: {}", installed, error);
    if(!project.rename(staged, installed, &error)) {
        const std::string message = format("Cannot move the installed packages to {}: {}", installed, error);
        // Moves the old folder back so that the project keeps its earlier packages. This has to
        // happen before the caller removes the staging folder, which holds them at this point.
        project.rename(old, installed);
        return message;
    }
    return std::nullopt;
}

}

// For "npm:@s/p@^1" the search starts at index 1 of "@s/p@^1" and finds the "@" at 4, giving the
// name "@s/p" and the range "^1". An alias without a version is accepted; an alias of an alias is
// not, since the version part may hold no colon.
bool isRegistrySpec(std::string_view spec) {
    if(spec.starts_with("npm:")) {
        const std::string_view aliased = spec.substr(4);
        /* The version part starts at the first "@" after a scope's own */
        const std::size_t at = aliased.find('@', aliased.starts_with('@') ? 1 : 0);
        if(!isPackageName(aliased.substr(0, at))) return false;
        return at == std::string_view::npos || isRangeOrTag(aliased.substr(at + 1));
    }
    return isRangeOrTag(spec);
}

Utils::Result<StagedPackageFiles, std::string> stagePackageFiles(std::string_view projectRoot) {
    const ConfinedFolder project{projectRoot};
    Utils::Result<rapidjson::Document, std::string> package = readPackageFile(project, "package.json");
    if(!package) return Utils::resultError(package.error());

    StagedPackageFiles staged;
    for(const char* list: DependencyLists)
        if(auto member = package->FindMember(list); member != package->MemberEnd())
            removeRefused(member->value, "", staged.refused, false);
    if(auto member = package->FindMember("overrides"); member != package->MemberEnd())
        removeRefused(member->value, "overrides", staged.refused, true);
    if(auto member = package->FindMember("workspaces"); member != package->MemberEnd()) {
        staged.refused.push_back(format("workspaces ({})", stringOf(member->value)));
        package->EraseMember(member);
    }
    // Written from the edited document, so this has to follow all the removals above.
    staged.packageJson = jsonText(*package);

    // A lock file that is a link with a missing target is not taken for an absent one; it goes on
    // to readPackageFile().
    if(!std::filesystem::exists(std::filesystem::symlink_status(Path::join(projectRoot, "package-lock.json"))))
        return staged;
    Utils::Result<rapidjson::Document, std::string> lock = readPackageFile(project, "package-lock.json");
    if(!lock) return Utils::resultError(lock.error());
    const std::size_t refusedBefore = staged.refused.size();
    refusedLockEntries(*lock, staged.refused);
    /* The lock file goes only when it names nothing that was refused */
    if(refusedBefore == 0 && staged.refused.empty()) staged.packageLock = jsonText(*lock);
    return staged;
}

std::string userNpmCache() {
    const char* home = std::getenv("HOME");
    // An unset and an empty HOME are treated alike and give "/.npm".
    return Path::join(home && *home ? home : "/", ".npm");
}

// Settings are emptied before the editor's own three are appended: those carry the same
// "npm_config_" prefix and would be blanked as well if they were added first.
void confineNpmCommand(PreparedCommand& command, std::string_view stagingFolder, std::string_view userConfigFile,
    std::string_view globalConfigFile, std::string_view userCache)
{
    command.workingDirectory = std::string{stagingFolder};
    command.arguments.push_back("--prefix=" + std::string{stagingFolder});
    /* npm reads every variable named so, in any case; an empty one it skips */
    const auto isNpmSetting = [](std::string_view entry) {
        // The prefix is 11 characters long, so an entry must have at least one more to count.
        return entry.size() > 11 && strncasecmp(entry.data(), "npm_config_", 11) == 0;
    };
    // Cuts the entry after its "=", so "npm_config_registry=x" becomes "npm_config_registry=".
    for(std::string& entry: command.environment)
        if(isNpmSetting(entry)) entry.resize(entry.find('=') + 1);
    // The command's entries can replace or add variables but not remove inherited ones, so each
    // inherited setting is overridden by an empty entry of the same name.
    for(char** variable = environ; *variable; ++variable) {
        const std::string_view entry{*variable};
        if(isNpmSetting(entry)) command.environment.emplace_back(entry.substr(0, entry.find('=') + 1));
    }
    command.environment.push_back("npm_config_userconfig=" + std::string{userConfigFile});
    command.environment.push_back("npm_config_globalconfig=" + std::string{globalConfigFile});
    command.environment.push_back("npm_config_cache=" + std::string{userCache});
}

void confineNpmByKernel(LumaraEditor& editor, PreparedCommand& command, std::string_view projectRoot,
    std::string_view stagingFolder)
{
    const std::string cache = userNpmCache();
    /* npm makes its cache when there is none, which it could not do beneath a folder it may not write */
    std::error_code error;
    // With the error_code argument a failure does not throw, and preparing the command goes on.
    std::filesystem::create_directories(cache, error);
    std::vector<std::string> programs{editor._executablesPath, installationFolder(command.arguments.front()),
        installationFolder(editor._preferences.useSystemNode ? "node" : Path::join(editor._executablesPath, "node"))};
    // The working directory is the staging folder by now, so the project has to be named
    // separately for the checks made before the run.
    command.projectRoot = std::string{projectRoot};
    // The project is readable as a whole, but of its folders only the staging folder is writable.
    // npm therefore cannot change the project's node_modules itself; the editor moves the result
    // there after npm has ended.
    command.confinement = projectProgramRules(projectRoot, editor._editorRoot, std::move(programs),
        {std::string{stagingFolder}, cache}, true);
}

// Once the staging folder exists there is no early return: each outcome is put in `result`, so
// that control reaches the removal below.
NpmResult untrustedNpmInstall(LumaraEditor& editor, std::string_view arguments) {
    PreparedCommandResult command = npmCommand(editor, arguments);
    if(!command) return Utils::resultError(Tools::CommandError{command.error()});
    // Taken now because the working directory is still the project root; confineNpmCommand() later
    // overwrites it with the staging folder.
    const ConfinedFolder project{command->workingDirectory};
    Utils::Result<StagedPackageFiles, std::string> staged = stagePackageFiles(project.root());
    if(!staged) return Utils::resultError(Tools::CommandError{1, staged.error()});

    /* A fresh name: nothing of the project's can stand there */
    std::string stagingFolder = Path::join(project.root(), ".npm-staging-XXXXXX");
    // mkdtemp() replaces the six X in place, so afterwards the string holds the real folder name.
    if(!mkdtemp(stagingFolder.data()))
        return Utils::resultError(Tools::CommandError{1, format("Cannot make a staging folder in {}: {}", project.root(),
            std::strerror(errno))});

    const std::string userConfig = Path::join(stagingFolder, "npmrc");
    const std::string globalConfig = Path::join(stagingFolder, "global-npmrc");
    const std::string stagedLock = Path::join(stagingFolder, "package-lock.json");
    std::string error;
    NpmResult result = Utils::resultError(Tools::CommandError{1, ""});
    // The first write that fails skips the rest and leaves its reason in `error`. Syncing to disk
    // is not needed for copies that are deleted at the end of the run.
    if(!project.writeFile(Path::join(stagingFolder, "package.json"), staged->packageJson, &error, AtomicWriteFlag::NoSync) ||
       (!staged->packageLock.empty() && !project.writeFile(stagedLock, staged->packageLock, &error, AtomicWriteFlag::NoSync)) ||
       !project.writeFile(userConfig, format(UntrustedConfig, stagingFolder), &error, AtomicWriteFlag::NoSync) ||
       !project.writeFile(globalConfig, "", &error, AtomicWriteFlag::NoSync))
    {
        result = Utils::resultError(Tools::CommandError{1, "Cannot write the staging folder: " + error});
    } else {
        confineNpmCommand(*command, stagingFolder, userConfig, globalConfig, userNpmCache());
        confineNpmByKernel(editor, *command, project.root(), stagingFolder);
        result = runPreparedCommand(*command);
    }

    /* The lock file npm wrote replaces the project's only when it covers all of package.json */
    if(result) {
        // The packages are moved first, and the lock file follows only if that worked, so the
        // project does not get a lock file for packages it did not receive. On an error npm's
        // output is kept in front of the error line.
        if(const std::optional<std::string> moveError = moveNodeModules(project, stagingFolder))
            result = Utils::resultError(Tools::CommandError{1, *result + *moveError});
        else if(staged->refused.empty() && project.kind(stagedLock) == ConfinedFolder::Kind::File &&
            !project.rename(stagedLock, Path::join(project.root(), "package-lock.json"), &error))
            result = Utils::resultError(Tools::CommandError{1, *result + "Cannot write package-lock.json: " + error});
    }
    // Comes after the moves, since it deletes whatever is still in the folder, including the
    // project's previous node_modules.
    project.removeRecursive(stagingFolder);

    // A failure of npm or of the moves keeps its own error. After a successful install the
    // refusals are still reported as status 1, with npm's output replaced by a line ending like "a
    // (github:u/r), b (file:../b)".
    if(result && !staged->refused.empty()) {
        std::string line = "[npm] Not installed for an untrusted project, since they are no registry packages:";
        for(std::size_t i = 0; i != staged->refused.size(); ++i)
            line += (i ? ", " : " ") + staged->refused[i];
        result = Utils::resultError(Tools::CommandError{1, line});
    }
    return result;
}

}
