/* The benchmark run as the editor program does it from the command line: a copy of the example
   project, the system browser opened through BROWSER by a wrapper that starts Debian's headless
   Chromium (temporary profile, stopped by its process id), and the program's exit code. */

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "LumaraEditor/Data/CommandCapture.h"
#include "TestSupport.h"

namespace LumaraEngine {

namespace {

struct BenchmarkProgramTest: testing::Test {
    BenchmarkProgramTest() {
        /* The checked-in example without what an earlier editor run may have left in it */
        const std::filesystem::path example = TestSupport::sourceDirectory()/"examples/hello";
        std::filesystem::copy(example, project(), std::filesystem::copy_options::recursive);
        for(const char* left: {"cache", "deploy", "node_modules", ".editor", "js/index.js", "package-lock.json"})
            std::filesystem::remove_all(project()/left);
        std::filesystem::create_directories(folder.path()/"app");
    }

    ~BenchmarkProgramTest() override {
        /* The browser the wrapper started, if any */
        const std::string pid = TestSupport::readFile(folder.path()/"chromium.pid");
        if(!pid.empty()) {
            const pid_t browser = pid_t(std::stol(pid));
            ::kill(browser, SIGTERM);
            for(int i = 0; i != 20 && ::kill(browser, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds{50});
            ::kill(browser, SIGKILL);
        }
    }

    std::filesystem::path project() const { return folder.path()/"hello"; }

    // Runs the editor program windowless in the test folder with `arguments`; returns its exit
    // code (-1 when it did not exit normally within the time limit).
    int runEditor(std::vector<std::string> arguments, const std::string& browser = {}) {
        arguments.insert(arguments.begin(), {LUMARA_EDITOR_PROGRAM, "--windowless"});
        std::vector<std::string> environment{"LUMARA_APP_DIR=" + (folder.path()/"app").string()};
        /* The opener takes BROWSER only outside a desktop session, which a developer's run may have */
        if(!browser.empty())
            environment.insert(environment.end(), {"BROWSER=" + browser, "XDG_CURRENT_DESKTOP=X-Generic", "DISPLAY=",
                "WAYLAND_DISPLAY="});
        const int status = runProgramCapture(arguments, output, folder.path().string(), std::chrono::minutes{3},
            environment, true);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TestSupport::TemporaryFolder folder;
    std::string output;
};

constexpr const char* Pose = R"({"viewTransform": {"translation": [0, 1, 5], "rotation": [0, 0, 0, 1]}, "warmup": 30, "frames": 60})";

TEST_F(BenchmarkProgramTest, BrokenConfigurationExitsWithOne) {
    folder.write("broken.json", R"({"project": "hello/hello.lmp", "poses": [{"frames": 10}]})");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runEditor({"--benchmark", "broken.json"}), 1) << output;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{60});
    EXPECT_NE(output.find("Benchmark pose 0 needs"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(folder.path()/"bench.csv"));
}

TEST_F(BenchmarkProgramTest, NoDeviceOfThePlatformExitsWithOne) {
    folder.write("bench.json", std::string{R"({"presets": [{"name": "Default"}], "poses": [)"} + Pose + "]}");
    EXPECT_EQ(runEditor({"--project", (project()/"hello.lmp").string(), "--benchmark", "bench.json",
        "--client-platform", "meta-quest"}), 1) << output;
    EXPECT_NE(output.find("[benchmark] Could not find device for requested platform 3"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(folder.path()/"bench.csv"));
}

TEST_F(BenchmarkProgramTest, ExampleOnTheDesktopWritesTheResults) {
    const std::filesystem::path wrapper = folder.write("browser.sh",
        "#!/bin/sh\n"
        "chromium --headless --no-sandbox --user-data-dir=" + shellQuote((folder.path()/"profile").string()) +
        " --use-angle=swiftshader --enable-unsafe-swiftshader --ignore-gpu-blocklist --no-first-run"
        " --no-default-browser-check --disable-background-networking --disable-renderer-backgrounding"
        " --disable-background-timer-throttling --window-size=320,180 \"$1\" > " +
        shellQuote((folder.path()/"chromium.log").string()) + " 2>&1 &\n"
        "echo $! > " + shellQuote((folder.path()/"chromium.pid").string()) + "\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    folder.write("bench.json", std::string{R"({"presets": [{"name": "Default"}], "poses": [)"} + Pose + "]}");

    ASSERT_EQ(runEditor({"--project", (project()/"hello.lmp").string(), "--benchmark", "bench.json"}, wrapper.string()), 0)
        << output << TestSupport::readFile(folder.path()/"chromium.log");

    /* A header, the means and the deviations, each with 21 numbers */
    const std::string results = TestSupport::readFile(folder.path()/"bench.csv");
    std::vector<std::vector<std::string>> lines;
    std::size_t begin = 0;
    while(begin < results.size()) {
        const std::size_t end = results.find('\n', begin);
        ASSERT_NE(end, std::string::npos) << results;
        std::vector<std::string> fields;
        const std::string line = results.substr(begin, end - begin);
        std::size_t field = 0;
        for(;;) {
            const std::size_t comma = line.find(',', field);
            fields.push_back(line.substr(field, comma == std::string::npos ? std::string::npos : comma - field));
            if(comma == std::string::npos) break;
            field = comma + 1;
        }
        lines.push_back(std::move(fields));
        begin = end + 1;
    }
    ASSERT_EQ(lines.size(), 3u) << results;
    EXPECT_EQ(lines[0][0], "Config");
    EXPECT_EQ(lines[0][1], "Frame");
    ASSERT_EQ(lines[1].size(), 22u);
    EXPECT_EQ(lines[1][0], "Default");
    for(std::size_t s = 1; s != 22; ++s) {
        SCOPED_TRACE(lines[0][s]);
        const double mean = std::stod(lines[1][s]);
        EXPECT_TRUE(std::isfinite(mean));
        EXPECT_GE(mean, 0.0);
    }
    /* The page rendered frames: the frame section has a time */
    EXPECT_GT(std::stod(lines[1][1]), 0.0);
    EXPECT_EQ(lines[2][0], "Delta");
    EXPECT_EQ(lines[2].size(), 22u);
}

}

}
