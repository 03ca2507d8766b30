/*
 * Checks that what a bundle is built from stays inside the permitted folders, either on a list of
 * script paths or on the inputs in a finished run's metafile. A caller gets the resolved roots
 * from `bundleInputRoots()` and hands them to one of the two checks, which opens each root as a
 * `ConfinedFolder` and asks it about every path. Both stop at the first offender and return its
 * error line, so an empty optional means accepted. Nothing is kept between calls.
 */
#include "LumaraEditor/ToolsJavaScript/BundleInputs.h"

#include <algorithm>
#include <filesystem>

#include "Base/Format.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/ResolvedPaths.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

using RapidJsonUtils::parseJsonFile;
using RapidJsonUtils::valueByPointer;

std::vector<ConfinedFolder> openRoots(std::span<const std::string> roots) {
    std::vector<ConfinedFolder> folders;
    for(const std::string& root: roots) folders.emplace_back(root);
    return folders;
}

// Without roots this is false for every path, so a check given an empty list refuses instead of
// passing everything.
bool insideAny(std::string_view path, std::span<const ConfinedFolder> roots) {
    return std::any_of(roots.begin(), roots.end(), [&](const ConfinedFolder& root) { return root.contains(path); });
}

/* Inputs that esbuild made up rather than read: modules disabled by a package's "browser" field
   ("(disabled):fs") and data URLs ("<data:text/javascript,...>") */
bool isVirtualInput(std::string_view key, const std::string& path) {
    if(key.starts_with("(disabled):")) return true;
    std::error_code error;
    // The brackets alone exempt nothing: a file really named "<a>" exists and is checked like any
    // other. The link itself is looked at, so a dangling link counts as existing too.
    return key.starts_with('<') && key.ends_with('>') && !std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}

std::vector<std::string> bundleInputRoots(std::string_view projectRoot, std::string_view editorRoot) {
    std::vector<std::string> roots;
    for(const std::string_view folder: {projectRoot, editorRoot}) {
        if(folder.empty()) continue;
        const std::string real = resolvedPath(folder);
        // A folder that resolves to nothing is left out, which can only narrow what a bundle may
        // read.
        if(!real.empty()) roots.push_back(real);
    }
    return roots;
}

std::optional<std::string> scriptOutsideRoots(std::span<const std::string> scripts,
    std::span<const std::string> roots, std::string_view projectRoot)
{
    const std::vector<ConfinedFolder> folders = openRoots(roots);
    for(const std::string& script: scripts)
        if(!insideAny(script, folders)) return format("The script {} leads out of the project root {}", script, projectRoot);
    return std::nullopt;
}

std::optional<std::string> bundleInputOutsideRoots(std::string_view metafile, std::string_view workingDirectory,
    std::span<const std::string> roots, std::string_view projectRoot)
{
    std::string error;
    const std::optional<rapidjson::Document> meta = parseJsonFile(metafile, rapidjson::kObjectType, &error);
    // An unreadable metafile and one without an "inputs" object end in the same refusal; only the
    // former has a parser message to append.
    const rapidjson::Value* inputs = meta ? valueByPointer(*meta, "/inputs") : nullptr;
    if(!inputs || !inputs->IsObject())
        return format("The bundler's list of inputs {} cannot be read{}{}", metafile, error.empty() ? "" : ": ", error);
    const std::vector<ConfinedFolder> folders = openRoots(roots);

    for(const auto& input: inputs->GetObject()) {
        const std::string_view key{input.name.GetString(), input.name.GetStringLength()};
        // In the working directory /p, the key "src/a.js" is checked as /p/src/a.js.
        const std::string path = Path::join(workingDirectory, key);
        if(isVirtualInput(key, path) || insideAny(path, folders)) continue;

        /* Name the import as the importing file wrote it */
        for(const auto& importer: inputs->GetObject()) {
            const rapidjson::Value* imports = valueByPointer(importer.value, "/imports");
            if(!imports || !imports->IsArray()) continue;
            for(const rapidjson::Value& entry: imports->GetArray()) {
                if(!entry.IsObject() || !entry.HasMember("path") || !entry["path"].IsString() ||
                   std::string_view{entry["path"].GetString(), entry["path"].GetStringLength()} != key)
                    continue;
                const rapidjson::Value* original = valueByPointer(entry, "/original");
                // Without an "original" text the resolved key stands in for what the importer
                // wrote.
                const std::string_view written = original && original->IsString() ?
                    std::string_view{original->GetString(), original->GetStringLength()} : key;
                return format("The import '{}' in {} leads out of the project root {}: {}", written,
                    std::string_view{importer.name.GetString(), importer.name.GetStringLength()}, projectRoot, key);
            }
        }
        // Reached when no listed import leads to the input, as for an entry point.
        return format("The bundle input {} leads out of the project root {}", key, projectRoot);
    }
    return std::nullopt;
}

}
