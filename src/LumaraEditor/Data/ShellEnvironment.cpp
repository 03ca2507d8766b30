#include "LumaraEditor/Data/ShellEnvironment.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

#include "Base/Debug.h"
#include "LumaraEditor/Data/CommandCapture.h"

namespace LumaraEngine {

EnvironmentVariables parseEnvironmentList(std::string_view text) {
    EnvironmentVariables variables;
    for(std::size_t end = text.find('\0'); end != std::string_view::npos; end = text.find('\0')) {
        const std::string_view record = text.substr(0, end);
        text.remove_prefix(end + 1);

        const std::size_t equals = record.find('=');
        if(equals == std::string_view::npos || equals == 0) continue;
        const std::string_view name = record.substr(0, equals);
        if(name == "_") continue;
        variables.emplace_back(name, record.substr(equals + 1));
    }
    return variables;
}

namespace {

using ShellResult = Utils::Result<EnvironmentVariables, Tools::CommandError>;

ShellResult runLoginShell() {
    /* `env -0` writes to descriptor 3, which is our pipe; the profile's own chatter on standard
       output goes to /dev/null. "-l" rather than "--login", which dash does not take. */
    std::string output;
    const int status = runRawCommandCapture("\"$SHELL\" -l -c 'env -0 >&3' 3>&1 >/dev/null", output,
        std::chrono::seconds{10});
    if(status != 0) return Utils::resultError(Tools::CommandError{status, std::move(output)});
    return parseEnvironmentList(output);
}

/* The run startShellEnvironment() started and no call has taken yet. A run never taken is waited
   for when the program ends */
std::mutex startedRunMutex;
std::optional<std::future<ShellResult>> startedRun;

}

ShellResult getShellEnvironment() {
    std::optional<std::future<ShellResult>> started;
    {
        std::lock_guard<std::mutex> lock{startedRunMutex};
        started = std::exchange(startedRun, std::nullopt);
    }
    return started ? started->get() : runLoginShell();
}

const std::vector<std::string>& shellEnvironmentForPrograms() {
    static std::once_flag once;
    static std::vector<std::string> entries;
    std::call_once(once, [] {
        Debug{} << "Loading shell profile";
        const ShellResult environment = getShellEnvironment();
        if(!environment) {
            Error{} << "Failed to read shell environment. Error code:" << environment.error();
            return;
        }
        /* Variables the process has keep their values, as they would in the process itself */
        for(const auto& [name, value]: *environment)
            if(!std::getenv(name.c_str())) entries.push_back(name + "=" + value);
    });
    return entries;
}

void startShellEnvironment() {
    std::lock_guard<std::mutex> lock{startedRunMutex};
    if(!startedRun) startedRun = std::async(std::launch::async, runLoginShell);
}

int setShellEnvironment(std::span<const std::pair<std::string, std::string>> variables) {
    int result = 0;
    for(const auto& [name, value]: variables) {
        const int status = setenv(name.c_str(), value.c_str(), 0);
        if(status != 0) result = status;
    }
    return result;
}

}
