/*
 * Fills an EditorServices object with small forwarding lambdas, so that the editor reaches the
 * preview server, npm, packaging and the other tools through callables it holds. The factories
 * hand back a new object through a smart pointer or the tool's own create function, while the
 * operations receive the editor as an argument and work on that. Gathering strings is the one
 * place that also converts data on its way through.
 */
#include "LumaraEditor/ProgramServices.h"

#include "LumaraEditor/BenchmarkRunner.h"
#include "LumaraEditor/Core/SystemSecretStore.h"
#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/RemoteDevices.h"
#include "LumaraEditor/SceneLoader.h"
#include "LumaraEditor/Tools/FileImports.h"
#include "LumaraEditor/Tools/LocalizationTools.h"
#include "LumaraEditor/Tools/Package.h"
#include "LumaraEditor/Tools/ProjectFiles.h"
#include "LumaraEditor/Tools/ProjectLoading.h"
#include "LumaraEditor/Tools/ProjectNpm.h"
#include "LumaraEditor/WebServer.h"

namespace LumaraEngine {

// No lambda captures anything, so the returned object refers to nothing local and can outlive this
// call.
EditorServices makeEditorServices() {
    EditorServices services;

    /* Services the editor owns */
    services.createRemoteDevices = [] { return std::make_unique<RemoteDevices>(); };
    services.createSceneLoader = [](JobSystem& jobSystem) { return SceneLoader::create(jobSystem); };
    services.createWebServer = [](LumaraEditor& editor) { return WebServer::create(editor); };
    // The declared return type makes the conversion from JavaScripting to its abstract base happen
    // inside the lambda, so callers see just the interface.
    services.createJavaScripting = [](LumaraEditor& editor) -> std::unique_ptr<AbstractJavaScripting> {
        return std::make_unique<JavaScripting>(editor);
    };
    // The unqualified name in the body finds the free function; the member of the same name would
    // need an object in front.
    services.openSecretStore = [] { return openSecretStore(); };

    /* Project files */
    services.loadProject = [](std::string_view path, LumaraEditor& editor) { return loadProject(path, editor); };
    services.loadFile = [](std::string_view path, LumaraEditor& editor, LoadMode mode, bool skipCompile) {
        return loadFile(path, editor, mode, skipCompile);
    };
    services.loadShaders = [](LumaraEditor& editor) { loadShaders(editor); };
    /* The editor's flag asks npm to prefer what it has cached */
    services.npmInstall = [](LumaraEditor& editor, bool preferOffline) { npmInstall(editor, preferOffline); };

    /* Packaging */
    services.package = [](LumaraEditor& editor, std::string_view destination, bool benchmark) {
        return package(editor, destination, benchmark);
    };
    services.dispatchPackage = [](LumaraEditor& editor, std::string_view destination, bool benchmark, int dependency) {
        return dispatchPackage(editor, destination, benchmark, dependency);
    };

    /* Localization: the tools gather record paths with their terms, the editor takes them ordered */
    services.gatherStrings = [](LumaraEditor& editor, EditorServices::TermMap& terms) {
        LocalizationTools::TermsByPath termsByPath;
        LocalizationTools::gatherStrings(editor, termsByPath);
        // Whatever the caller's map already held would otherwise stay next to the fresh terms.
        terms.clear();
        // The terms can be moved out because termsByPath is local and not read again.
        for(auto& [path, term]: termsByPath) terms.emplace(path, std::move(term));
    };
    services.importTerms = [](LumaraEditor& editor) { return LocalizationTools::importTerms(editor); };

    /* Benchmarks */
    services.loadBenchmark = [](LumaraEditor& editor, BenchmarkState& state, std::string_view path, ClientPlatform platform,
            std::string_view project, bool commandLine) {
        return loadBenchmark(editor, state, path, platform, project, commandLine);
    };
    services.startBenchmark = [](LumaraEditor& editor, BenchmarkState& state, bool wait) {
        startBenchmark(editor, state, wait);
    };

    return services;
}

}
