#pragma once
// `EditorServices`: what the editor object reaches in the libraries built on top of it: the
// factories of the services it owns (preview server, JavaScript runtime, remote devices, scene
// loader, secret store) and the operations of the tool libraries that its start-up actions and
// per-frame update call (project loading and imports, shader reloads, npm install, packaging,
// localization, benchmarks). The program fills it in and hands it to the editor's constructor.
// A service left empty is absent: the editor logs an error when an action needs it and treats
// the action as failed, and skips it in its per-frame update.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Base/Function.h"
#include "LumaraEditor/ClientPlatform.h"
#include "LumaraEditor/SceneLoader.h"
#include "LumaraEngine/Utils/StringFunctors.h"

namespace LumaraEngine {

class AbstractJavaScripting;
class JobSystem;
class LumaraEditor;
class RemoteDevices;
class SecretStore;
class WebServer;
struct BenchmarkState;

struct EditorServices {
    // Translatable terms of the project, each to its text, as the localization tools gather them.
    using TermMap = std::map<std::string, std::string, StrLess>;

    /* Services the editor creates in its constructor, in this order */

    Function<std::unique_ptr<RemoteDevices>()> createRemoteDevices;
    Function<std::unique_ptr<SceneLoader>(JobSystem&)> createSceneLoader;
    // A preview server, created but not started.
    Function<std::unique_ptr<WebServer>(LumaraEditor&)> createWebServer;
    // The JavaScript runtime; Node.js starts with the environment the editor has set up by then.
    Function<std::unique_ptr<AbstractJavaScripting>(LumaraEditor&)> createJavaScripting;
    // Where the TLS key pass phrase is kept; empty: the system's store (openSecretStore()).
    Function<std::unique_ptr<SecretStore>()> openSecretStore;

    /* Operations of the tool libraries */

    // Loads the project file at `path` into the editor and returns the id of its after-load job
    // (a main-thread job), or nothing when loading failed before that job.
    Function<std::optional<int>(std::string_view path, LumaraEditor& editor)> loadProject;
    // Imports or re-imports one source file (image, font or scene) by its extension.
    Function<bool(std::string_view path, LumaraEditor& editor, LoadMode mode, bool skipCompile)> loadFile;
    // Reloads the editor's and the project's shaders and renews the shader watches.
    Function<void(LumaraEditor& editor)> loadShaders;
    // Starts an npm install job in the project root when it has a package.json.
    Function<void(LumaraEditor& editor, bool force)> npmInstall;
    // Packages the project into `destination` (empty: the project's deploy folder); the id of the
    // packaging chain's report job, or nothing when packaging refused to start.
    Function<std::optional<int>(LumaraEditor& editor, std::string_view destination, bool xrKeyboardControl)> package;
    // Dispatches the packaging chain into `destination` (empty: the project's deploy folder) after
    // job `dependency` (-1: none), without the refusals of `package`; the id of its report job.
    Function<int(LumaraEditor& editor, std::string_view destination, bool xrKeyboardControl, int dependency)> dispatchPackage;
    // Collects the project's translatable terms into `terms`.
    Function<void(LumaraEditor& editor, TermMap& terms)> gatherStrings;
    // Imports the terms of the project's language files into the translation data; false, with
    // an error line saying why, when the files could not be read.
    Function<bool(LumaraEditor& editor)> importTerms;
    // Reads the benchmark configuration at the absolute `path` into `state`; false when it could
    // not be loaded (with `commandLine`, the run's exit code is then 1).
    Function<bool(LumaraEditor& editor, BenchmarkState& state, std::string_view path, ClientPlatform platform,
        std::string_view project, bool commandLine)> loadBenchmark;
    // Dispatches the benchmark's jobs; with `wait`, returns once it has finished and requests
    // exit code 0.
    Function<void(LumaraEditor& editor, BenchmarkState& state, bool wait)> startBenchmark;
};

}
