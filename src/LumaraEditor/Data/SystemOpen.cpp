#include "LumaraEditor/Data/SystemOpen.h"

#include <chrono>
#include <string>

#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEditor/Data/ShellEnvironment.h"

namespace LumaraEngine {

namespace {

/* xdg-open returns at once with most desktops, but in a session it does not recognise it may run
   the application itself until that ends; the editor must not hang that long. */
constexpr std::chrono::milliseconds OpenerWaitLimit{5000};

/* The opener starts the user's applications, which get what the login shell adds */
void runOpener(std::string_view target, std::string_view directory) {
    runProgram({"xdg-open", target}, directory, OpenerWaitLimit, shellEnvironmentForPrograms());
}

}

void openBrowser(std::string_view url) {
    runOpener(url, {});
}

void openWithSystemFilebrowser(std::string_view path) {
    runOpener(path, {});
}

void openWithSystemDefault(std::string_view path, std::string_view directory) {
    runOpener(path, directory);
}

}
