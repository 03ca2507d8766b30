#pragma once
// Debian's Chromium, headless, showing one page for the web runtime's tests: started with a
// temporary profile, software WebGL (SwiftShader through ANGLE) and the DevTools port, stopped
// by its process id. What the page prints to its console is read from the browser's log, and a
// screenshot is taken through the DevTools protocol (devtools.cjs, with the npm `ws` client).

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "TestSupport.h"

namespace LumaraEngine::TestSupport {

// How long a test waits for an event of the page (loaded, a message, a screenshot): long enough
// for a browser starting on a loaded 2-core machine; waits end as soon as the event comes.
inline constexpr std::chrono::seconds PageEventTimeout{90};

// An RGB image read from a PNG screenshot.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // The pixel at (x, y), y from the top.
    const unsigned char* at(int x, int y) const { return rgb.data() + 3*(std::size_t(y)*width + x); }
};

class ChromiumPage {
public:
    // Starts Chromium on `url` in a window of `width` × `height` pixels, with `extraFlags` added.
    // `started()` tells whether the browser runs.
    explicit ChromiumPage(const std::string& url, int width, int height,
        const std::vector<std::string>& extraFlags = {});
    // Stops the browser (SIGTERM, then SIGKILL after a second) and waits for it.
    ~ChromiumPage();
    ChromiumPage(const ChromiumPage&) = delete;
    ChromiumPage& operator=(const ChromiumPage&) = delete;

    bool started() const { return _pid > 0; }

    // The lines the page printed to its console so far ("INFO:CONSOLE" and "ERROR:CONSOLE"
    // entries of the browser log), each as the browser logged it.
    std::vector<std::string> consoleLines() const;
    // The whole browser log, for failure messages.
    std::string log() const;

    // A screenshot of the page; empty (width 0) with a failure added when it could not be taken
    // within `timeout`.
    Screenshot screenshot(std::chrono::milliseconds timeout = PageEventTimeout) const;

private:
    TemporaryFolder _profile;
    std::filesystem::path _logPath;
    pid_t _pid = -1;
};

}
