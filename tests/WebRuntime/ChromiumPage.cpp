/*
 * Runs a headless Chromium as a child process and observes it through files under the temporary
 * folder: a log holding its stdout and stderr, and the file with its DevTools port. The
 * constructor returns right after the fork, so the page may still be loading. `consoleLines()`
 * therefore sees only what has been logged so far, and `screenshot()` polls for the port before a
 * Node script saves the image. `_pid` stays -1 when no browser was launched, and the destructor
 * depends on that.
 */
#include "ChromiumPage.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <stb_image.h>

#include "LumaraEditor/Data/CommandCapture.h"

namespace LumaraEngine::TestSupport {

namespace {

// Waits up to `timeout` for `pid` to end; whether it did.
bool waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for(;;) {
        int status;
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        // An error from waitpid also ends the wait, for example when the child has already been
        // reaped. The status is polled before the deadline is checked, so even a zero timeout
        // looks once.
        if(result == pid || result == -1) return true;
        if(std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
}

// The executable `name` found in PATH; empty when there is none.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders{path ? path : ""};
    for(std::string folder; std::getline(folders, folder, ':');) {
        // An empty PATH entry means the current folder: with "/usr/bin::/opt", the candidates for
        // "chromium" are /usr/bin/chromium, ./chromium and /opt/chromium, and the first executable
        // one wins.
        const std::string candidate = (folder.empty() ? std::string{"."} : folder) + "/" + name;
        if(::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}

// `_logPath` is built from `_profile`, so `_profile` has to stay declared before it in the class.
ChromiumPage::ChromiumPage(const std::string& url, int width, int height, const std::vector<std::string>& extraFlags):
    _logPath{_profile.path()/"chromium.log"}
{
    // The first entry is only the name the process sees as argv[0]; the path comes from
    // `findProgram()`. Logging to stderr is what brings console lines into the log, and port 0
    // lets the system pick a free port, so parallel browsers don't collide.
    std::vector<std::string> arguments{"chromium", "--headless", "--no-sandbox",
        "--user-data-dir=" + (_profile.path()/"profile").string(),
        "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist",
        "--enable-logging=stderr", "--v=0", "--remote-debugging-port=0",
        "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
        "--disable-renderer-backgrounding", "--disable-background-timer-throttling",
        "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
    arguments.insert(arguments.end(), extraFlags.begin(), extraFlags.end());
    arguments.push_back(url);

    /* Everything the child needs is ready before the fork: it only redirects and executes */
    const std::string program = findProgram("chromium");
    if(program.empty()) {
        ADD_FAILURE() << "chromium is not installed (scripts/setup installs Debian's)";
        return;
    }
    std::vector<char*> argv;
    // The pointers refer to the strings in `arguments`, which must not be changed or grown from
    // here until the exec.
    for(std::string& argument: arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string logPath = _logPath.string();

    _pid = ::fork();
    if(_pid == 0) {
        const int log = ::open(logPath.c_str(), O_WRONLY|O_CREAT|O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDWR);
        if(log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        if(null >= 0) ::dup2(null, STDIN_FILENO);
        /* The browser keeps none of this process's other descriptors, such as the preview
           server's listening socket, which would otherwise outlive the server */
        ::close_range(3, ~0u, 0);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
}

ChromiumPage::~ChromiumPage() {
    // This check matters beyond saving work: kill() with -1 would signal every process the user
    // may signal.
    if(_pid <= 0) return;
    ::kill(_pid, SIGTERM);
    if(!waitForExit(_pid, std::chrono::seconds{1})) {
        ::kill(_pid, SIGKILL);
        // SIGKILL can't be ignored, but the child still has to be reaped; the limit keeps a stuck
        // process from hanging the test run.
        waitForExit(_pid, std::chrono::seconds{5});
    }
}

std::string ChromiumPage::log() const {
    return readFile(_logPath);
}

std::vector<std::string> ChromiumPage::consoleLines() const {
    std::vector<std::string> lines;
    std::istringstream text{log()};
    for(std::string line; std::getline(text, line);)
        if(line.find(":CONSOLE") != std::string::npos) lines.push_back(line);
    return lines;
}

Screenshot ChromiumPage::screenshot(std::chrono::milliseconds timeout) const {
    Screenshot result;
    /* The browser writes its DevTools port into the profile once it listens */
    const std::filesystem::path portFile = _profile.path()/"profile"/"DevToolsActivePort";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string port;
    while(port.empty() && std::chrono::steady_clock::now() < deadline) {
        // Extraction stops at whitespace, so only the first word of the file is taken as the port;
        // an empty file leaves `port` empty and the loop tries again.
        std::istringstream{readFile(portFile)} >> port;
        if(port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    if(port.empty()) {
        ADD_FAILURE() << "Chromium published no DevTools port; its log:\n" << log();
        return result;
    }

    const std::filesystem::path png = _profile.path()/"screenshot.png";
    // Without this, a picture left by an earlier call could be decoded as the new one. Removing a
    // file that doesn't exist is no error.
    std::filesystem::remove(png);
    const std::string script = (sourceDirectory()/"tests/WebRuntime/devtools.cjs").string();
    std::string output;
    // The script gets what the wait for the port left over, but at least a second: a port found
    // after 89.8 of 90 seconds leaves 200 ms, which is raised to 1000 ms.
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if(runProgramCapture({"node", script, port, png.string()}, output, {}, std::max(remaining, std::chrono::milliseconds{1000}),
        {}, true) != 0)
    {
        ADD_FAILURE() << "The screenshot failed: " << output;
        return result;
    }

    const std::string bytes = readFile(png);
    int channels = 0;
    // The final 3 makes stb_image convert to RGB whatever the file holds; `channels` receives the
    // file's own count and isn't used for the size.
    unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
        &result.width, &result.height, &channels, 3);
    if(!pixels) {
        ADD_FAILURE() << "The screenshot is no PNG image: " << output;
        // Decoding may have set the size before it failed, and width 0 is how callers recognize an
        // empty result.
        result.width = result.height = 0;
        return result;
    }
    // The cast comes first so that the whole product is computed in size_t; an 800 × 600 image
    // gives 1,440,000 bytes. The copy must precede the free below.
    result.rgb.assign(pixels, pixels + std::size_t(result.width)*result.height*3);
    stbi_image_free(pixels);
    return result;
}

}
