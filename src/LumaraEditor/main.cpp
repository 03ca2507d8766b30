/* The editor program: parses the command line, answers --version, opens the log in the per-user
   application folder and runs the editor windowless (--windowless) or as the window application.
   The process ends with the exit code the editor finishes with. */

#include <filesystem>

#include "Base/Debug.h"
#include "LumaraEditor/Arguments.h"
#include "LumaraEditor/Data/UserFolders.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/LumaraEditorCLI.h"
#include "LumaraEditor/ProgramServices.h"
#include "LumaraEditor/SceneLoader/ObjPrefetch.h"
#include "LumaraEditor/Tools/ProjectLoading.h"
#include "LumaraEditor/Tools/ProjectSaving.h"
#include "LumaraEditor/Version.h"
#include "LumaraEngine/Logging/Logging.h"
#include "LumaraEngine/Logging/LoggingScope.h"
#include "LumaraEngine/Path.h"

using namespace LumaraEngine;

namespace {

/* The window application: opens the window and runs its event loop; its result is the exit code.
   The application is destroyed before the log closes. */
int runWindowed(int argc, char** argv, const Arguments& arguments) {
    LumaraEditorApplication::Setup setup;
    setup.services = makeEditorServices();
    setup.newProject = [](LumaraEditor& editor, std::string_view name, std::string_view path) {
        return newProject(editor, name, path, true);
    };
    setup.newTemplateProject = [](LumaraEditor& editor, std::string_view name, std::string_view path, std::string_view templatePath) {
        return newTemplateProject(editor, name, path, templatePath);
    };
    setup.saveProject = [](LumaraEditor& editor) { return saveProject(editor, false); };
    setup.drawPlugins = [](LumaraEditor& editor) {
        if(JavaScripting* javaScripting = JavaScripting::of(editor)) javaScripting->draw();
    };
    auto application = std::make_unique<LumaraEditorApplication>(argc, argv, arguments, std::move(setup));
    return application->exec();
}

}

int main(int argc, char** argv) {
    /* 1. The command line; --help and parse errors end here as the parser says */
    Arguments arguments = LumaraEditor::setupArguments();
    if(!arguments.tryParse(argc, argv)) return arguments.exitCode();

    /* 2. The version, and nothing else */
    if(arguments.isSet("version")) {
        Debug{} << "Lumara Editor version" << EditorVersion;
        return 0;
    }

    /* Node.js and V8 start while the GL context or the window is made; the editor's JavaScript
       service waits for them */
    JS::NodeJs::startPerProcessEarly();

    int exitCode;
    {
        /* 3. Every stream line goes to the log from here on */
        LoggingScope loggingScope;

        /* 4. The application folder and its log folder; a failure leaves the log without a file,
           which openLogFile() reports */
        const std::string logs = Path::join(appDirectory(), "logs");
        std::error_code error;
        std::filesystem::create_directories(logs, error);
        Logging::openLogFile(logs);

        /* 5. */
        Debug{} << "Lumara Engine" << EditorVersion;

        if(arguments.isSet("windowless")) {
            /* 6. The runner and its editor are gone before the log closes */
            Debug{} << "Running in windowless mode";
            /* The project's OBJ files are imported while the GL context and the JavaScript runtime
               start; the project load takes those imports */
            if(const std::string& project = arguments.value("project"); !project.empty()) prefetchProjectObjFiles(project);
            std::unique_ptr<LumaraEditorCLI> runner = LumaraEditorCLI::create(makeEditorServices());
            if(!runner) exitCode = 1;
            else {
                runner->editor().init(arguments);
                exitCode = runner->exec();
            }
        } else {
            /* 7. */
            Debug{} << "Running in windowed mode";
            exitCode = runWindowed(argc, argv, arguments);
        }
        /* 8. The logging scope ends here, closing the log file */
    }
    /* A run that ended before its editor waited for Node.js's start (no GL context, say) waits
       here: the start must not run on while the process's statics are destroyed */
    JS::NodeJs::ensurePerProcess();
    return exitCode;
}
