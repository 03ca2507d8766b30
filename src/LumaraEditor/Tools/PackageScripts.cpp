/* The index script and the bundle of packaging: the generated parts of the project's script entry
   (imports and registrations of the component types the scene uses, the runtime options and
   constants, the benchmark key handler) between their marker comments, and the bundling run. */

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/ResolvedPaths.h"
#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Tools/Package.h"
#include "LumaraEditor/Tools/PackageSnapshot.h"
#include "LumaraEditor/ToolsJavaScript/Bundle.h"
#include "LumaraEditor/Utils/Utils.h"
#include "LumaraEngine/Path.h"
#include "LumaraEngine/Time.h"
#include "LumaraEngine/Utils/StringWriter.h"

namespace LumaraEngine {

namespace {

// Each pair holds the start and end marker of one generated block in the entry script.
// packageJsIndex builds the text for all four blocks and hands it over with its markers in a
// single replacement, so script text outside the markers belongs to the project. The template and
// existing scripts carry these exact strings, so changing one here would orphan the blocks already
// written.
constexpr std::string_view ImportTag[2]{"/* lme:auto-imports:start */", "/* lme:auto-imports:end */"};
constexpr std::string_view RegisterTag[2]{"/* lme:auto-register:start */", "/* lme:auto-register:end */"};
constexpr std::string_view ConstantsTag[2]{"/* lme:auto-constants:start */", "/* lme:auto-constants:end */"};
constexpr std::string_view BenchmarkTag[2]{"/* lme:auto-benchmark:start */", "/* lme:auto-benchmark:end */"};

// Each name serves both as the key of a switch in the settings and as the string put into the
// script, so the two can't differ. The order here is the order of the output. The size must match
// the number of names: a larger one would add empty names at the end.
constexpr std::array<std::string_view, 11> WebXRFeatures{"local", "local-floor", "bounded-floor", "unbounded",
    "hand-tracking", "hit-test", "plane-detection", "light-estimation", "anchors", "occlusion", "marker-tracking"};

/* The index script's template in the editor root */
constexpr std::string_view IndexTemplate = "templates/package/js/index.js";
/* The entry script is a generated file of imports and settings: far below this */
constexpr std::size_t MaxIndexScriptSize = std::size_t{16} << 20;

// Expects a start value taken from now(), in microseconds: a difference of 2500000 gives 2.5.
double secondsSince(std::int64_t start) { return double(now() - start)/1.0e6; }

/* `text` as the content of a single-quoted JavaScript string */
std::string javaScriptStringContent(std::string_view text) {
    // Works byte by byte, so the name It's becomes It\'s, and UTF-8 text passes through unchanged.
    std::string out;
    out.reserve(text.size());
    for(const char c: text) {
        switch(c) {
            // Without this, a name ending in a backslash would escape the closing quote of the
            // string literal it is put into.
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                // The cast matters where char is signed: the bytes of a UTF-8 letter such as 0xC3
                // would count as negative, pass the test and be escaped one by one. The two-digit
                // width is needed because a JavaScript \x escape takes exactly two digits, so byte
                // 1 becomes \x01.
                if(std::uint8_t(c) < 0x20) out += format("\\x{:.2X}", unsigned(std::uint8_t(c)));
                else out += c;
        }
    }
    return out;
}

/* "'local','hit-test'," and so on, then the group's extra features */
void writeFeatures(Utils::StringWriter& out, const RecordAccess& group) {
    // Every name is followed by a comma, the last one too. JavaScript ignores one trailing comma
    // in an array literal, so ['local',] has one element, and the extra features can follow
    // directly.
    for(const std::string_view feature: WebXRFeatures)
        if(std::as_const(group).subValue(feature).asBool()) Utils::formatWrite(out, "'{}',", feature);
    Utils::formatWrite(out, "{}", group["extraFeatures"].asString());
}

/* The imports and registrations of the component types the main scene uses, in type order; false,
   with an error line, for a type without metadata */
bool writeComponentTypes(LumaraEditor& editor, std::string_view indexFolder, Utils::StringWriter& imports,
    Utils::StringWriter& registrations)
{
    const Data::JavaScriptManager<unsigned short>& scripts = editor._editorData.sceneData->main().jsManager;
    const std::size_t typeCount = scripts.jsHeader().componentTypeCount;
    // One flag per type, so a type used by many components still gets a single import and a single
    // registration.
    std::vector<bool> used(typeCount);
    for(std::uint16_t i = 0; i != scripts.size(); ++i) {
        const unsigned type = scripts.componentType(i);
        /* Components of a type that vanished from the scripts get no import */
        if(type < typeCount) used[type] = true;
    }

    const JavaScripting* javaScripting = JavaScripting::of(editor);
    // Going through the types rather than the components keeps the output order independent of the
    // order of components in the scene, so an unchanged set of types gives the same text.
    for(unsigned short type = 0; type != typeCount; ++type) {
        if(!used[type]) continue;
        const std::string_view name = scripts.typeName(type);
        // A missing JavaScripting instance gives -1 here and so no metadata below. It is therefore
        // an error only once a used type is met; a scene without components still succeeds.
        const int index = javaScripting ? javaScripting->componentTypeIndex(name) : -1;
        const std::span<const std::string> sources = javaScripting ?
            javaScripting->_importManager.entries() : std::span<const std::string>{};
        const ComponentMetadata* metadata = index < 0 ? nullptr : &javaScripting->componentTypeInfo(index);
        // Past this test javaScripting is not null and the source index is within the entries,
        // which the lines below rely on.
        if(!metadata || metadata->source() < 0 || std::size_t(metadata->source()) >= sources.size()) {
            Error{} << "JavaScript component type" << name << "has no metadata; its scripts did not load";
            return false;
        }

        const std::string& source = sources[std::size_t(metadata->source())];
        // The entries hold the dependencies first and the project's script files after them. A
        // dependency is imported by its entry as it stands, a script file by its path relative to
        // the entry script's folder.
        if(std::size_t(metadata->source()) < javaScripting->_importManager.dependencyCount()) {
            // In the format string a doubled brace prints one brace, so the three in a row give a
            // literal brace next to the inserted value, as in import {Name} from 'package';
            Utils::formatWrite(imports, "import {{{}}} from '{}';\n", metadata->import(), source);
        } else {
            std::string relative = Path::relativeTo(source, indexFolder);
            // Turns the t of the extension into a j, so a.ts is imported as ./a.js. Other
            // extensions stay as they are.
            if(relative.ends_with(".ts")) relative[relative.size() - 2] = 'j';
            Utils::formatWrite(imports, "import {{{}}} from './{}';\n", metadata->import(), relative);
        }
        Utils::formatWrite(registrations, "engine.registerComponent({});\n", metadata->registration());
    }
    return true;
}

}

// Joins the entry point to the project root and refuses a result outside the root or one that
// resolves to the root folder itself, which names no file. The returned path is the joined one,
// with its links not resolved.
std::optional<std::string> indexScriptPath(LumaraEditor& editor) {
    const RecordAccess& settings = editor._editorData.projectFile.sections().settings;
    const std::string_view entryPoint = settings["scripting/entryPoint"].asString();
    const std::string& projectRoot = editor._editorData.projectData->root();
    std::string path = Path::join(projectRoot, entryPoint);
    const ConfinedFolder project{projectRoot};
    if(!project.contains(path) || resolvedPath(path) == project.realRoot()) {
        Error{} << "The setting 'scripting/entryPoint'" << entryPoint << "leads out of the project root" << projectRoot;
        return std::nullopt;
    }
    return path;
}

// Prepares all blocks in memory first and writes last, so a failure in the settings, the component
// types, the template or the markers leaves the script on disk untouched. True also covers a
// script that needed no change. takePackageSnapshot calls this before it prepares the bundling
// command, so that the bundler reads the current imports.
bool packageJsIndex(LumaraEditor& editor, bool benchmark) {
    const std::int64_t start = now();
    const RecordAccess& settings = editor._editorData.projectFile.sections().settings;
    const std::optional<std::string> script = indexScriptPath(editor);
    if(!script) return false;
    const std::string& indexPath = *script;
    const std::size_t slash = indexPath.rfind('/');
    // For /project/js/index.js this is /project/js. It is the base of the relative imports and the
    // folder created before writing.
    const std::string indexFolder = slash == std::string::npos ? std::string{} : indexPath.substr(0, slash);

    const std::size_t sourceCount = [&editor] {
        const JavaScripting* javaScripting = JavaScripting::of(editor);
        return javaScripting ? javaScripting->_importManager.entries().size() : 0;
    }();
    /* Formatted writes grow the buffers where the first guess is short */
    Utils::StringWriter imports{64*sourceCount};
    Utils::StringWriter registrations{64*sourceCount};
    // Each block opens with a line break and each entry ends with one, which keeps both markers on
    // lines of their own, even around an empty block.
    Utils::formatWrite(imports, "\n");
    Utils::formatWrite(registrations, "\n");
    if(!writeComponentTypes(editor, indexFolder, imports, registrations)) return false;

    const RecordAccess webxr = settings["runtime/webxr"];
    Utils::StringWriter required{512};
    Utils::StringWriter optional{512};
    writeFeatures(required, webxr["requiredFeatures"]);
    writeFeatures(optional, webxr["optionalFeatures"]);

    Utils::StringWriter constants{1024};
    // Doubled braces print as single ones, here and in the closing line below. The project name is
    // the one value that goes between quotes, hence its escaping.
    Utils::formatWrite(constants,
        "\n"
        "const RuntimeOptions = {{\n"
        "    physx: {},\n"
        "    loader: {},\n"
        "    xrFramebufferScaleFactor: {},\n"
        "    canvas: 'canvas',\n"
        "}};\n"
        "const Constants = {{\n"
        "    ProjectName: '{}',\n"
        "    RuntimeBaseName: 'LumaraRuntime',\n"
        "    WebXRRequiredFeatures: [{}],\n"
        "    WebXROptionalFeatures: [{}],\n",
        settings["physx/enable"].asBool() ? "true" : "false",
        settings["runtime/enableRuntimeGltf"].asBool() ? "true" : "false",
        settings["vr/framebufferScaleFactor"].asFloat(1.0f),
        javaScriptStringContent(settings["project/name"].asString()),
        required.view(), optional.view());
    Utils::formatWrite(constants, "}};\n");

    /* A missing or empty script starts from the template, so that it sets up the engine and keeps
       its markers for the next packaging. The script is read and written beneath the project
       root; one that cannot be read is an error, never replaced by the template */
    const ConfinedFolder project{editor._editorData.projectData->root()};
    std::string error;
    std::optional<std::string> text;
    if(project.kind(indexPath) != ConfinedFolder::Kind::Missing) {
        text = project.readText(indexPath, &error, MaxIndexScriptSize);
        if(!text) {
            Error{} << "Failed to write '" << Debug::nospace << indexPath << Debug::nospace << "': " << Debug::nospace
                << error;
            return false;
        }
    }
    // Text is unset here only when the script is missing, since a failed read has already
    // returned.
    const bool fromTemplate = !text || text->empty();
    if(fromTemplate) {
        const std::string templatePath = Path::join(editor._editorRoot, IndexTemplate);
        text = readFileText(templatePath);
        if(!text) {
            Error{} << "Failed to write '" << Debug::nospace << indexPath << Debug::nospace
                << "': the index script template" << templatePath << "can't be read";
            return false;
        }
    }

    // The views point into the writers, so nothing may be written to those until this call is
    // done. Without the benchmark its block is reduced to a line break, which also removes a
    // handler left by an earlier benchmark packaging.
    const std::optional<std::string> replaced = Utils::replaceTagContent(*text, {
        {ImportTag[0], ImportTag[1], imports.view()},
        {RegisterTag[0], RegisterTag[1], registrations.view()},
        {ConstantsTag[0], ConstantsTag[1], constants.view()},
        {BenchmarkTag[0], BenchmarkTag[1], benchmark ? BenchmarkHandler : std::string_view{"\n"}},
    }, &error);
    if(!replaced) {
        Error{} << "Failed to write '" << Debug::nospace << indexPath << Debug::nospace << "': " << Debug::nospace
            << error;
        return false;
    }

    // Skipping the write keeps the file's modification time. A script started from the template is
    // always written, because equal text there only means that the template needed no change,
    // while the project's own file is still missing or empty.
    if(!fromTemplate && *replaced == *text) {
        Debug{} << indexPath << "is up to date";
        return true;
    }
    // The conditions run in order: the folder is created only if there is one to create, and the
    // file is written only once its folder is there.
    if((!indexFolder.empty() && project.kind(indexFolder) != ConfinedFolder::Kind::Folder &&
        !project.createFolders(indexFolder, &error)) || !project.writeFile(indexPath, *replaced, &error, AtomicWriteFlag::FollowLinks))
    {
        Error{} << "Failed to write '" << Debug::nospace << indexPath << Debug::nospace << "': " << Debug::nospace
            << error;
        return false;
    }
    Debug{} << indexPath << "overwritten in" << secondsSince(start) << "s";
    return true;
}

// Bundles at once and waits for the result, whereas takePackageSnapshot only prepares the command.
// The type none succeeds without doing anything, npm runs the project's build script, and every
// other value goes to esbuild.
bool bundleJs(LumaraEditor& editor, std::string_view deployFolder) {
    const std::int64_t start = now();
    ProjectFile& project = editor._editorData.projectFile;
    const std::string_view type = project["/settings/scripting/bundlingType"].asString();
    if(type == "none") return true;

    /* The name becomes part of a file name: it must not lead out of the deploy folder */
    const std::string_view name = project["settings/project/name"].asString();
    if(!isPackageNameValid(name)) {
        Error{} << "Error bundling JavaScript sources:";
        Error{} << "The project name" << name << "can't name the bundle file";
        return false;
    }
    /* The build script is the project's own code, which runs only for a project the user trusts */
    if(type == "npm" && !editor._editorState.pluginsEnabled) {
        Error{} << "Error bundling JavaScript sources: the project must be trusted first to run its npm build "
            "script (Project Config > Plugins)";
        return false;
    }
    const std::string output = Path::join(deployFolder, format("{}-bundle.js", name));
    const BundleResult result = type == "npm" ? bundleNpm(editor) : bundleEsbuild(editor, output);
    if(!result) {
        Error{} << "Error bundling JavaScript sources:";
        Error{} << result.error();
        return false;
    }
    std::error_code error;
    // A bundler can report success and still leave no file, so the output is checked too. This
    // doesn't apply to npm, whose build is not told the output path. The error_code overload makes
    // a failed lookup count as no file instead of throwing.
    if(type != "npm" && !std::filesystem::is_regular_file(output, error)) {
        Error{} << "Error bundling JavaScript sources: the bundler ended without writing" << output;
        return false;
    }
    Debug{} << "Bundled JavaScript sources in" << secondsSince(start) << "s";
    return true;
}

}
