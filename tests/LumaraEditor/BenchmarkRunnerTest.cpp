/*
 * Tests loading a benchmark configuration and running it to a results file. The real runner works
 * on a real editor whose web server, device control and packaging are replaced through its
 * services. BenchmarkRunnerTest builds that editor, run() loads a configuration and waits for its
 * end, and opening the preview connects the one simulated client. The server then makes up frame
 * times by a fixed formula, from which expectedCsv computes the file to compare with. The runner
 * writes bench.csv by a relative name, so the fixture moves the process into a temporary folder
 * while a test runs.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EditorFixture.h"
#include "FakeAdb.h"
#include "LogLines.h"
#include "LumaraEditor/BenchmarkRunner.h"
#include "LumaraEditor/BenchmarkState.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

namespace {

// One runtime connected to a preview server, as the benchmark sees it: it loads `scene` when the
// preview opens (or reloads) and then sends frames of the pose of the last settings block, 30 per
// query of its frame data. Frame k of pose p has 1000 ms in every section during the first 50
// frames and s + 1 + 10 p + k % 4 / 4 ms afterwards (section s).
class SimulatedServer: public WebServer {
public:
    // Static, so that expectedCsv can use the same formula without a server. Section 0 of pose 0
    // cycles through 1.0, 1.25, 1.5 and 1.75 ms from frame 52 on. The 1000 ms frames expose a
    // wrong warm-up: a single one among 100 measured frames would raise the mean by about 10 ms.
    // The step of 10 ms per pose likewise exposes results stored under the wrong pose.
    static float frameValue(int pose, std::size_t section, std::uint64_t frame) {
        if(frame < 50) return 1000.0f;
        return float(section + 1) + 10.0f*float(pose) + 0.25f*float(frame % 4);
    }

    bool start() override { _started = true; return true; }
    bool started() const override { return _started; }
    // Kept apart from started(): with neverRuns set, the server has been started but does not come
    // up, which is the case the runner has to time out on.
    bool running() const override { return _started && !neverRuns; }
    void update() override {}
    void shutdown(bool) override {}
    // Only counts. The client stays connected and keeps its last pose and frames, so new frames
    // begin only after the next sendSettings.
    void reload() override {
        std::lock_guard lock{_mutex};
        ++reloads;
    }
    // Takes the pose to simulate from the settings block. Without a lag the new batch starts at
    // once; with one, clientFrameData starts it later, and until then the old batch number and
    // frame count are still reported, so a reader has to check batchId before it uses the frames.
    void sendSettings(const Settings& settings) override {
        std::lock_guard lock{_mutex};
        sent.push_back(settings);
        _nextBatch = settings.benchmarkPose;
        _lagLeft = batchLag;
        if(_lagLeft == 0) startBatch();
    }
    // Hands the caller the held lock together with the log. The log has a mutex of its own, so
    // that holding it does not block the client queries, which lock _mutex.
    Locked<CappedLog> log() override { return {std::unique_lock<std::mutex>{_logMutex}, _log}; }
    Locked<const CappedLog> log() const override { return {std::unique_lock<std::mutex>{_logMutex}, _log}; }
    Settings& settings() override { return _settings; }
    const Settings& settings() const override { return _settings; }
    int clientCount() const override {
        std::lock_guard lock{_mutex};
        return _connected ? 1 : 0;
    }
    // Takes no lock itself, because clientCount locks _mutex and that mutex is not recursive.
    // Client 0 is ready as soon as it is connected.
    bool clientReady(int i) const override { return clientCount() > i; }
    std::optional<std::string> clientScene(int i) const override {
        std::lock_guard lock{_mutex};
        if(!_connected || i != 0) return std::nullopt;
        return scene;
    }
    // Each call moves the simulation on, so the number of queries drives it and not the clock:
    // after the pose is sent, 150 frames take five queries, at 30, 60, 90, 120 and 150. The method
    // is const in the interface, which is why the state it advances is mutable.
    std::optional<ClientFrameData> clientFrameData(int i) const override {
        std::lock_guard lock{_mutex};
        if(!_connected || i != 0) return std::nullopt;
        /* The runtime takes `batchLag` queries to switch to the new pose; then each query sees
           one more message of 30 frames */
        if(_lagLeft > 0) {
            // With batchLag 3, the first two queries still report the old batch, the third reports
            // the new one with 0 frames and the fourth has 30. Before the first pose _batch is -1,
            // and the frame count stays at 0.
            if(--_lagLeft == 0) startBatch();
        } else if(_batch >= 0 && _frames < framesPerPose) _frames = std::min<std::uint64_t>(_frames + 30, framesPerPose);
        // Checked after the advance, so a limit of 90 cuts the connection on the third query of a
        // pose. The client then stays away until connect() is called again.
        if(_frames >= disconnectAfter) {
            _connected = false;
            return std::nullopt;
        }
        ClientFrameData data;
        // Frames are stored from index 0 without wrapping around, so framesPerPose must not exceed
        // FrameRingSize.
        data.frames.resize(FrameRingSize);
        for(std::uint64_t k = 0; k != _frames; ++k)
            for(std::size_t s = 0; s != SectionCount; ++s) data.frames[k][s] = frameValue(_batch, s, k);
        data.start = 0;
        data.end = _frames;
        data.batchId = _batch;
        return data;
    }
    int port() const override { return 8123; }
    int portSSL() const override { return -1; }
    bool hasSSL() const override { return false; }

    // The runtime opens the preview.
    void connect() {
        // Needs the lock, since clientCount, clientScene and clientFrameData read the flag under
        // it.
        std::lock_guard lock{_mutex};
        _connected = true;
    }

    // Has to fit the name "bench" in Project, as the runner waits for a client that shows
    // bench.bin. Another value gives a client that is connected but never has the right scene.
    std::string scene = "bench.bin";
    // Enough for the usual pose of 50 warm-up and 100 measured frames. A smaller value makes the
    // client fall silent: with 60, the count stops there while the runner still waits for 150.
    std::uint64_t framesPerPose = 150;
    // The largest value, which the frame count cannot reach, so by default the client stays
    // connected.
    std::uint64_t disconnectAfter = ~std::uint64_t{};
    int batchLag = 0;
    bool neverRuns = false;
    std::vector<Settings> sent;
    int reloads = 0;

private:
    // The caller must hold _mutex; locking it here would deadlock, as both callers already have
    // it.
    void startBatch() const {
        _batch = _nextBatch;
        _frames = 0;
    }

    mutable std::mutex _mutex, _logMutex;
    CappedLog _log;
    Settings _settings;
    bool _started = false;
    mutable bool _connected = false;
    mutable int _batch = -1;
    int _nextBatch = -1;
    mutable int _lagLeft = 0;
    mutable std::uint64_t _frames = 0;
};

// The real device control on a fake adb, whose preview opening also connects the simulated
// runtime (the desktop's browser is not started).
class SimulatedDevices: public RemoteDevices {
public:
    // Keeps a reference to the fixture's pointer and not the pointer's value, so it sees the
    // server whichever of the two services the editor creates first.
    explicit SimulatedDevices(SimulatedServer*& server): _server{server} {}
    // Records the URL for each platform, but passes only devices other than the desktop on to the
    // real implementation and so to the fake adb. The client connects last, after the adb commands
    // have been issued.
    void openBrowser(unsigned index, std::string_view url, Browser browser) override {
        opened.push_back(std::string{url});
        if(index < devices.size() && devices[index].platform != ClientPlatform::Desktop)
            RemoteDevices::openBrowser(index, url, browser);
        if(_server) _server->connect();
    }
    std::vector<std::string> opened;

private:
    SimulatedServer*& _server;
};

// The values a = 1 and b = 2 are the baseline: presets override them, and the tests check that
// they are back after a run.
constexpr const char* Project = R"({"settings": {"project": {"name": "bench"}, "runtime": {"a": 1, "b": 2}}})";

// Builds the JSON of one pose. Translation and rotation are inserted as raw text, so a test can
// pass a malformed array such as "[1, 2]". The rotation has its scalar part last, which makes the
// default the identity. Doubled braces are literal braces to format.
std::string pose(int warmup, int frames, const char* translation = "[0, 0, 0]", const char* rotation = "[0, 0, 0, 1]") {
    return format(R"({{"viewTransform": {{"translation": {}, "rotation": {}}}, "warmup": {}, "frames": {}}})",
        translation, rotation, warmup, frames);
}

std::string threeDecimals(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

struct BenchmarkRunnerTest: EditorFixture {
    // The current directory is saved by the initializer, before the body changes it.
    BenchmarkRunnerTest(): previousDirectory{std::filesystem::current_path()} {
        std::filesystem::current_path(workingDirectory.path());
        projectText = Project;
    }
    // The editor goes first, because its services hold pointers to this fixture and the base class
    // would destroy it only after the members here. The old directory is restored before
    // workingDirectory is destroyed, so the process is not left in a folder that is being removed.
    ~BenchmarkRunnerTest() override {
        editor.reset();
        std::filesystem::current_path(previousDirectory);
    }

    // The editor with the simulated server and devices, the real benchmark runner and a
    // packaging that records the project settings it would package.
    LumaraEditor& makeBenchmarkEditor() {
        // Call this before using simulatedServer or simulatedDevices. Both are plain pointers into
        // objects the editor owns, set when it creates its services, and they are valid only until
        // that editor is reset.
        EditorServices services = this->services();
        services.createWebServer = [this](LumaraEditor&) {
            auto server = std::make_unique<SimulatedServer>();
            simulatedServer = server.get();
            return std::unique_ptr<WebServer>{std::move(server)};
        };
        services.createRemoteDevices = [this] {
            auto devices = std::make_unique<SimulatedDevices>(simulatedServer);
            simulatedDevices = devices.get();
            return std::unique_ptr<RemoteDevices>{std::move(devices)};
        };
        // The destination is copied into a string because the job may run after the view has
        // expired. The project settings are read when the job runs, so the record shows which
        // preset was in force at packaging time. The job's result is packagingSucceeds, which lets
        // a test make this step fail.
        services.dispatchPackage = [this](LumaraEditor& editor, std::string_view destination, bool xr, int dependency) {
            return editor._jobSystem->dispatch([this, &editor, destination = std::string{destination}, xr](JobSystem&, int) {
                packaged.push_back(format("'{}' {} {}", destination, xr,
                    *RapidJsonUtils::jsonToString(*editor._editorData.projectFile["settings/runtime"].value())));
                return packagingSucceeds;
            }, std::span<const int>{&dependency, 1}, JobFlag::MainThread);
        };
        // The real functions are put behind the services too, because a run started through the
        // command line in init() reaches them this way, while run() calls them directly.
        services.loadBenchmark = [](LumaraEditor& editor, BenchmarkState& state, std::string_view path,
                ClientPlatform platform, std::string_view project, bool commandLine) {
            return loadBenchmark(editor, state, path, platform, project, commandLine);
        };
        services.startBenchmark = [](LumaraEditor& editor, BenchmarkState& state, bool wait) {
            startBenchmark(editor, state, wait);
        };
        editor = std::make_unique<LumaraEditor>(std::string_view{}, std::move(services));
        editor->_remoteDevices->adbPath = adb.program;
        // Makes the project as loaded the reference for change tracking, so that hasUnsavedChanges
        // tells after a run whether a preset's override was left behind.
        editor->_changeManager->reset(editor->_editorData.projectFile);
        return *editor;
    }

    // Writes a configuration into the working directory and returns its path.
    std::string writeConfig(const std::string& name, const std::string& text) {
        return workingDirectory.write(name, text).string();
    }

    // Loads `config` as the command line does and runs it to its end.
    void run(const std::string& config, ClientPlatform platform = ClientPlatform::Desktop) {
        // A fresh state for each run, with the time limit set before anything starts. The project
        // path is passed because a command-line load without one fails. If loading fails nothing
        // is started, and the test sees only the exit request and code. The last argument of
        // startBenchmark makes it wait, so results can be checked as soon as this returns.
        editor->_benchmark = std::make_unique<BenchmarkState>(platform, Browser::Default);
        editor->_benchmark->timeLimit = timeLimit;
        if(loadBenchmark(*editor, *editor->_benchmark, writeConfig("bench.json", config), platform,
                projectRoot.path().string(), true))
            startBenchmark(*editor, *editor->_benchmark, true);
    }

    // Every error line, of the main thread and of the workers.
    std::string errors() const {
        // Lines from the workers get a newline each, so a search text ending in a newline matches
        // in either source.
        std::string out = output.errors();
        for(const std::string& line: logLines.errors()) out += line + "\n";
        return out;
    }

    bool resultsWritten() const { return std::filesystem::exists(workingDirectory.path()/"bench.csv"); }

    // The results file expected for the simulated frames: per preset and pose the mean and
    // deviation over frames warmup to warmup + frames - 1.
    static std::string expectedCsv(const std::vector<std::string>& presets, int poses, int warmup, int frames) {
        std::string out = "Config";
        for(const char* name: SectionNames) out += std::string{","} + name;
        out += "\n";
        for(const std::string& preset: presets) {
            out += preset;
            for(int p = 0; p != poses; ++p) {
                std::string deviations = "Delta";
                for(std::size_t s = 0; s != SectionCount; ++s) {
                    double sum = 0.0, squares = 0.0;
                    for(int k = warmup; k != warmup + frames; ++k) sum += SimulatedServer::frameValue(p, s, k);
                    const double mean = sum/frames;
                    for(int k = warmup; k != warmup + frames; ++k)
                        squares += (SimulatedServer::frameValue(p, s, k) - mean)*(SimulatedServer::frameValue(p, s, k) - mean);
                    out += "," + threeDecimals(mean);
                    deviations += "," + threeDecimals(std::sqrt(squares/frames));
                }
                out += "\n" + deviations + "\n";
            }
        }
        return out;
    }

    TestSupport::TemporaryFolder workingDirectory;
    std::filesystem::path previousDirectory;
    TestSupport::FakeAdb adb;
    TestSupport::LogLines logLines;
    SimulatedServer* simulatedServer = nullptr;
    SimulatedDevices* simulatedDevices = nullptr;
    std::vector<std::string> packaged;
    bool packagingSucceeds = true;
    // Generous, so that slow machines do not fail runs that should succeed. Tests that wait for a
    // timeout lower it before they call run().
    std::chrono::milliseconds timeLimit{10000};
};

// Results are sized in advance as presets by poses, here one by one, and start at zero. The
// progress has no value until a run begins.
TEST(BenchmarkState, DefaultMeasuresOnePoseAfterFiftyFrames) {
    const BenchmarkState state = BenchmarkState::createDefault();
    EXPECT_EQ(state.platform, ClientPlatform::Desktop);
    EXPECT_EQ(state.browser, Browser::Default);
    EXPECT_FALSE(state.vrEnabled);
    ASSERT_EQ(state.presets.size(), 1u);
    EXPECT_EQ(state.presets[0].name, "Default");
    EXPECT_TRUE(state.presets[0].overrides.IsNull());
    ASSERT_EQ(state.poses.size(), 1u);
    EXPECT_EQ(state.poses[0].warmup, 50u);
    EXPECT_EQ(state.poses[0].frames, 100u);
    EXPECT_EQ(state.poses[0].viewTransform, Math::DualQuaternion{});
    ASSERT_EQ(state.results.size(), 1u);
    ASSERT_EQ(state.results[0].size(), 1u);
    EXPECT_EQ(state.results[0][0].means[0], 0.0f);
    EXPECT_FALSE(state.progress.has());
}

TEST_F(BenchmarkRunnerTest, LoadDefaultBenchmarkReplacesTheState) {
    LumaraEditor& editor = makeBenchmarkEditor();
    editor._benchmark = std::make_unique<BenchmarkState>(ClientPlatform::MetaQuest, Browser::Firefox);
    loadDefaultBenchmark(editor);
    ASSERT_TRUE(editor._benchmark);
    EXPECT_EQ(editor._benchmark->platform, ClientPlatform::Desktop);
    EXPECT_EQ(editor._benchmark->poses.size(), 1u);
}

// The project path is resolved against the folder of the configuration, not the current directory,
// and its ".." is kept as written. A missing warm-up counts as 0, a frame count written as 3.0 is
// accepted as 3, and a preset without overrides keeps them null.
TEST_F(BenchmarkRunnerTest, LoadReadsPosesPresetsAndProject) {
    LumaraEditor& editor = makeBenchmarkEditor();
    BenchmarkState state{ClientPlatform::Android, Browser::Chrome};
    /* 90 degrees about z, then 1, 2, 3 */
    const std::string path = writeConfig("configs/bench.json", R"({
        "project": "../projects/p.lmp",
        "presets": [{"name": "Low", "preset": {"settings": {"runtime": {"a": 5}}}}, {"name": "Plain"}],
        "poses": [)" + pose(10, 20, "[1, 2, 3]", "[0, 0, 0.7071067811865476, 0.7071067811865476]") +
        R"(, {"viewTransform": {"translation": [0.5, 0, 0], "rotation": [0, 0, 0, 1]}, "frames": 3.0}]})");
    ASSERT_TRUE(loadBenchmark(editor, state, path, ClientPlatform::Android, {}, false));

    EXPECT_EQ(state.platform, ClientPlatform::Android);
    EXPECT_EQ(state.browser, Browser::Chrome);
    EXPECT_EQ(state.file, path);
    EXPECT_EQ(state.project, (workingDirectory.path()/"configs/../projects/p.lmp").string());
    ASSERT_EQ(state.presets.size(), 2u);
    EXPECT_EQ(state.presets[0].name, "Low");
    EXPECT_EQ(*RapidJsonUtils::jsonToString(state.presets[0].overrides), R"({"settings":{"runtime":{"a":5}}})");
    EXPECT_EQ(state.presets[1].index, 1u);
    EXPECT_TRUE(state.presets[1].overrides.IsNull());
    ASSERT_EQ(state.poses.size(), 2u);
    EXPECT_EQ(state.poses[0].warmup, 10u);
    EXPECT_EQ(state.poses[0].frames, 20u);
    EXPECT_EQ(state.poses[1].warmup, 0u);
    EXPECT_EQ(state.poses[1].frames, 3u);
    /* Rotation, then translation: the real part is the rotation, the origin lands on t */
    const Math::DualQuaternion& view = state.poses[0].viewTransform;
    EXPECT_TRUE(Math::equals(view.real, Quaternion{0.70710678f, 0.0f, 0.0f, 0.70710678f}));
    EXPECT_TRUE(Math::equals(view.transformPoint(Vector3{0.0f, 0.0f, 0.0f}), Vector3{1.0f, 2.0f, 3.0f}));
    // Tells the order of the two steps: (1, 0, 0) turns to (0, 1, 0) and then moves to (1, 3, 3).
    // Translating first would give (-2, 2, 3).
    EXPECT_TRUE(Math::equals(view.transformPoint(Vector3{1.0f, 0.0f, 0.0f}), Vector3{1.0f, 3.0f, 3.0f}));
    ASSERT_EQ(state.results.size(), 2u);
    EXPECT_EQ(state.results[1].size(), 2u);
    EXPECT_FALSE(editor._exitRequested);

    /* A project given by the caller wins */
    ASSERT_TRUE(loadBenchmark(editor, state, path, ClientPlatform::Android, "/given.lmp", false));
    EXPECT_EQ(state.project, "/given.lmp");
}

// Only a missing member or a literal true enables VR; the number 1 and the text "true" turn it
// off. Each member text brings its own trailing comma, so the empty case still gives valid JSON.
TEST_F(BenchmarkRunnerTest, VrEnabledUnlessPresentAndNotTrue) {
    const struct {
        const char* member;
        bool expected;
    } cases[]{
        {"", true},
        {R"("vrEnabled": true,)", true},
        {R"("vrEnabled": false,)", false},
        {R"("vrEnabled": 1,)", false},
        {R"("vrEnabled": "true",)", false},
    };
    LumaraEditor& editor = makeBenchmarkEditor();
    for(const auto& c: cases) {
        SCOPED_TRACE(c.member);
        BenchmarkState state{ClientPlatform::Desktop, Browser::Default};
        ASSERT_TRUE(loadBenchmark(editor, state, writeConfig("b.json", std::string{"{"} + c.member + R"("poses": []})"),
            ClientPlatform::Desktop, {}, false));
        EXPECT_EQ(state.vrEnabled, c.expected);
    }
}

// Included files win over the file that includes them, and later includes over earlier ones.
// Arrays are merged by index: the warm-up of pose 0 goes from 5 to 7 to 8 and its frames from 10
// to 99, while its translation and the whole of pose 1 stay, as no include mentions them.
TEST_F(BenchmarkRunnerTest, IncludesOverrideLeafByLeaf) {
    LumaraEditor& editor = makeBenchmarkEditor();
    writeConfig("inc/frames.json", R"({"poses": [{"frames": 99}]})");
    writeConfig("inc/more.json", R"({"poses": [{"warmup": 7}], "presets": [{"name": "Added"}]})");
    writeConfig("inc/later.json", R"({"poses": [{"warmup": 8}]})");
    const std::string path = writeConfig("bench.json", R"({"includes": ["inc/frames.json", "inc/more.json", "inc/later.json"],
        "poses": [)" + pose(5, 10, "[4, 5, 6]") + ", " + pose(1, 2) + "]}");
    BenchmarkState state{ClientPlatform::Desktop, Browser::Default};
    ASSERT_TRUE(loadBenchmark(editor, state, path, ClientPlatform::Desktop, {}, false));
    ASSERT_EQ(state.poses.size(), 2u);
    EXPECT_EQ(state.poses[0].frames, 99u);
    EXPECT_EQ(state.poses[0].warmup, 8u);
    EXPECT_TRUE(Math::equals(state.poses[0].viewTransform.translation(), Vector3{4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(state.poses[1].warmup, 1u);
    EXPECT_EQ(state.poses[1].frames, 2u);
    ASSERT_EQ(state.presets.size(), 1u);
    EXPECT_EQ(state.presets[0].name, "Added");
}

// On a command-line load each of these must return false and also request the exit with code 1.
// The frame limit applies to the sum: 9000 + 9000 = 18000 is one more than the 17999 allowed,
// though either number alone would pass.
TEST_F(BenchmarkRunnerTest, BrokenConfigurationsAreErrors) {
    const struct {
        const char* name;
        std::string config;
        const char* error;
    } cases[]{
        {"not JSON", "{", "Failed to load benchmark configuration"},
        {"not an object", "[]", "Failed to load benchmark configuration"},
        {"missing include", R"({"includes": ["nothing.json"]})", "nothing.json"},
        {"pose without view transform", R"({"poses": [{"frames": 3}]})", "Benchmark pose 0 needs"},
        {"translation of two numbers", R"({"poses": [)" + pose(0, 1, "[1, 2]") + "]}", "Benchmark pose 0 needs"},
        {"rotation with a text", R"({"poses": [)" + pose(0, 1, "[1, 2, 3]", R"([0, 0, "0", 1])") + "]}",
            "Benchmark pose 0 needs"},
        {"negative frames", R"({"poses": [)" + pose(0, -1) + "]}", "not a frame count"},
        {"more frames than a client keeps", R"({"poses": [)" + pose(9000, 9000) + "]}",
            "Benchmark pose 0 has more than 17999 warm-up and measured frames"},
        {"preset that is no object", R"({"presets": [3]})", "has a preset 0"},
    };
    LumaraEditor& editor = makeBenchmarkEditor();
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // The editor is shared by the cases, so the outcome of the previous one is cleared first.
        editor._exitRequested = false;
        editor._exitCode = 0;
        BenchmarkState state{ClientPlatform::Desktop, Browser::Default};
        EXPECT_FALSE(loadBenchmark(editor, state, writeConfig("broken.json", c.config), ClientPlatform::Desktop,
            projectRoot.path().string(), true));
        EXPECT_TRUE(editor._exitRequested);
        EXPECT_EQ(editor._exitCode, 1);
        EXPECT_NE(output.errors().find(c.error), std::string::npos) << output.errors();
    }

    /* A command-line run needs a project */
    editor._exitRequested = false;
    BenchmarkState state{ClientPlatform::Desktop, Browser::Default};
    EXPECT_FALSE(loadBenchmark(editor, state, writeConfig("b.json", "{}"), ClientPlatform::Desktop, {}, true));
    EXPECT_EQ(editor._exitCode, 1);
    EXPECT_NE(output.errors().find("Benchmark project must be specified either with --project argument or in the "
        "benchmark configuration"), std::string::npos);
    /* Without the command-line flag loading goes on */
    editor._exitRequested = false;
    EXPECT_TRUE(loadBenchmark(editor, state, writeConfig("b.json", "{}"), ClientPlatform::Desktop, {}, false));
    EXPECT_FALSE(editor._exitRequested);
}

// The configuration leaves VR enabled and the package is built with it, yet the settings sent to
// the desktop client have it off; compare QuestRunEntersVrForEachPose, where they have it on.
TEST_F(BenchmarkRunnerTest, OnePoseWritesMeansAfterTheWarmUp) {
    makeBenchmarkEditor();
    run(R"({"presets": [{"name": "Default"}], "poses": [)" + pose(50, 100) + "]}");
    EXPECT_EQ(errors(), "");
    EXPECT_TRUE(editor->_exitRequested);
    EXPECT_EQ(editor->_exitCode, 0);
    EXPECT_EQ(TestSupport::readFile(workingDirectory.path()/"bench.csv"), expectedCsv({"Default"}, 1, 50, 100));
    EXPECT_EQ(simulatedDevices->opened, std::vector<std::string>{"http://localhost:8123/index.html"});
    EXPECT_EQ(packaged, std::vector<std::string>{R"('' true {"a":1,"b":2})"});
    ASSERT_EQ(simulatedServer->sent.size(), 1u);
    EXPECT_EQ(simulatedServer->sent[0].benchmarkPose, 0);
    EXPECT_EQ(simulatedServer->sent[0].vrEnabled, 0);
    EXPECT_EQ(editor->_benchmark->progress.value(), 1.0f);
    const std::string debug = output.debug();
    for(const char* line: {
        "[benchmark] Start benchmark with file ",
        "[benchmark] Benchmark device Local Device Desktop\n",
        "[benchmark] Running benchmark ( 1 / 1 ) with preset Default: null\n",
        "[benchmark] Begin benchmark pose ( 1 / 1 )\n",
        "[benchmark] Benchmark results ( 1 / 1 ):\n",
        "[benchmark] Writing benchmark results to bench.csv\n"})
        EXPECT_NE(debug.find(line), std::string::npos) << line;
    // Names shorter than six characters get a second tab to keep the columns aligned. With tab
    // stops of eight and the name at a stop, 5 + 2 characters end before the next stop and 6 + 2
    // reach it, so one tab less leads to the same column.
    EXPECT_NE(debug.find(std::string{SectionNames[0]} + ": " + (std::strlen(SectionNames[0]) < 6 ? "\t\t" : "\t") +
        "1.375 +/- 0.280 ms\n"), std::string::npos) << debug;
    // The final count must be logged exactly once, however often the runner polls.
    EXPECT_EQ(logLines.count("[benchmark] Progress ( 1 / 1 ): 150 / 150"), 1u);
}

// A pose without measured frames is not an error: the run ends with code 0 and has NaN for each
// section. expectedCsv gets no presets and so returns just the header; the rows are spelled out
// here because a NaN computed as 0/0 may print with a minus sign.
TEST_F(BenchmarkRunnerTest, ZeroMeasuredFramesGiveNaN) {
    makeBenchmarkEditor();
    run(R"({"presets": [{"name": "Empty"}], "poses": [)" + pose(0, 0) + "]}");
    EXPECT_EQ(editor->_exitCode, 0);
    std::string nans;
    for(std::size_t s = 0; s != SectionCount; ++s) nans += ",nan";
    EXPECT_EQ(TestSupport::readFile(workingDirectory.path()/"bench.csv"),
        expectedCsv({}, 0, 0, 0) + "Empty" + nans + "\nDelta" + nans + "\n");
    EXPECT_TRUE(std::isnan(editor->_benchmark->results[0][0].means[0]));
}

// The two poses have equal settings and differ only in the index sent to the client, which adds 10
// ms to the second: section 0 has a mean of 1.375 and then 11.375.
TEST_F(BenchmarkRunnerTest, PresetsAreMeasuredAgainstTheProjectAsLoaded) {
    makeBenchmarkEditor();
    run(R"({"presets": [{"name": "A", "preset": {"settings": {"runtime": {"a": 10}}}},
                        {"name": "B", "preset": {"settings": {"runtime": {"b": 20, "c": [1]}}}}],
            "poses": [)" + pose(50, 100) + ", " + pose(50, 100) + "]}");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(editor->_exitCode, 0);
    EXPECT_EQ(TestSupport::readFile(workingDirectory.path()/"bench.csv"), expectedCsv({"A", "B"}, 2, 50, 100));
    /* The second preset runs without the first one's override, and the project ends as loaded */
    EXPECT_EQ(packaged, (std::vector<std::string>{R"('' true {"a":10,"b":2})", R"('' true {"a":1,"b":20,"c":[1]})"}));
    EXPECT_EQ(*RapidJsonUtils::jsonToString(*editor->_editorData.projectFile["settings/runtime"].value()), R"({"a":1,"b":2})");
    EXPECT_FALSE(editor->_changeManager->hasUnsavedChanges());
    /* The clients that were open reload for the second preset */
    EXPECT_EQ(simulatedServer->reloads, 1);
    EXPECT_EQ(simulatedDevices->opened.size(), 1u);
}

TEST_F(BenchmarkRunnerTest, FailuresEndTheRunWithExitCodeOne) {
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture and get the fixture as their
        // argument.
        void (*setUp)(BenchmarkRunnerTest&);
        const char* error;
    } cases[]{
        {"packaging fails", [](BenchmarkRunnerTest& t) { t.packagingSucceeds = false; },
            "[benchmark] Benchmark failed, no results written\n"},
        {"client disconnects while collecting", [](BenchmarkRunnerTest& t) { t.simulatedServer->disconnectAfter = 90; },
            "[benchmark] Failed to process benchmark results: Client disconnected.\n"},
        {"client stops sending frames", [](BenchmarkRunnerTest& t) { t.simulatedServer->framesPerPose = 60; },
            "[benchmark] Failed to process benchmark results: The client stopped sending frames.\n"},
        {"client never loads the scene", [](BenchmarkRunnerTest& t) { t.simulatedServer->scene = "other.bin"; },
            "[benchmark] No client loaded bench.bin in time\n"},
        {"server never runs", [](BenchmarkRunnerTest& t) { t.simulatedServer->neverRuns = true; },
            "[benchmark] Web server did not start\n"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        editor.reset();
        logLines.clear();
        // This flag lives in the fixture and would carry over from the first case. The server's
        // switches need no reset, as each new editor gets a new server.
        packagingSucceeds = true;
        // The cases with a silent client, a wrong scene or a server that does not run end only
        // when the limit expires, so it is kept short.
        timeLimit = std::chrono::milliseconds{300};
        makeBenchmarkEditor();
        // Must follow makeBenchmarkEditor, because most of these functions change the server that
        // it has just created.
        c.setUp(*this);
        run(R"({"presets": [{"name": "A", "preset": {"settings": {"runtime": {"a": 10}}}}], "poses": [)" + pose(50, 100) + "]}");
        EXPECT_TRUE(editor->_exitRequested);
        EXPECT_EQ(editor->_exitCode, 1);
        EXPECT_NE(errors().find(c.error), std::string::npos) << errors();
        EXPECT_FALSE(resultsWritten());
        /* The preset's override is undone all the same */
        EXPECT_EQ(*RapidJsonUtils::jsonToString(*editor->_editorData.projectFile["settings/runtime"].value()), R"({"a":1,"b":2})");
        EXPECT_FALSE(editor->_changeManager->hasUnsavedChanges());
    }
}

// Packaging sleeps 500 ms against a limit of 300 ms. Were the limit counted from the start of the
// run, it would be used up before the client is even opened. The lag of 3 also makes the runner
// read batches that are not yet the pose it asked for, which it must not take for a failure.
TEST_F(BenchmarkRunnerTest, TimeLimitsCountFromTheirOwnStep) {
    /* Packaging takes longer than the limit, and the runtime is slow to switch to the pose */
    timeLimit = std::chrono::milliseconds{300};
    makeBenchmarkEditor();
    editor->_services.dispatchPackage = [](LumaraEditor& editor, std::string_view, bool, int dependency) {
        return editor._jobSystem->dispatch([](JobSystem&, int) {
            std::this_thread::sleep_for(std::chrono::milliseconds{500});
            return true;
        }, std::span<const int>{&dependency, 1}, JobFlag::MainThread);
    };
    simulatedServer->batchLag = 3;
    run(R"({"presets": [{"name": "Default"}], "poses": [)" + pose(50, 100) + "]}");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(editor->_exitCode, 0);
    EXPECT_TRUE(resultsWritten());
}

// An attached Android phone does not pass for a Quest. The search comes before packaging, so
// nothing has been packaged when the run ends.
TEST_F(BenchmarkRunnerTest, NoDeviceOfThePlatformEndsTheRun) {
    makeBenchmarkEditor();
    adb.respond("devices", "List of devices attached\nXYZ device product:phone model:Pixel_7\n");
    run(R"({"poses": [)" + pose(50, 100) + "]}", ClientPlatform::MetaQuest);
    EXPECT_TRUE(editor->_exitRequested);
    EXPECT_EQ(editor->_exitCode, 1);
    EXPECT_NE(errors().find("[benchmark] Could not find device for requested platform 3\n"), std::string::npos);
    EXPECT_TRUE(packaged.empty());
    EXPECT_FALSE(resultsWritten());
}

// The fake adb's answers are set before run(), which looks for the device. The reverse command
// makes port 8123 on the headset lead to the server on this machine, so it has to come before the
// page is used.
TEST_F(BenchmarkRunnerTest, QuestRunEntersVrForEachPose) {
    makeBenchmarkEditor();
    adb.respond("devices", "List of devices attached\nQ1 device product:hollywood model:Quest_2\n");
    adb.respond("guardian", "0\n");
    run(R"({"presets": [{"name": "Default"}], "poses": [)" + pose(50, 100) + "]}", ClientPlatform::MetaQuest);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(editor->_exitCode, 0);
    EXPECT_EQ(editor->_benchmark->device, 2u);
    ASSERT_EQ(simulatedServer->sent.size(), 1u);
    EXPECT_EQ(simulatedServer->sent[0].vrEnabled, 1);
    const std::vector<std::string> calls = adb.joinedCalls();
    // Gives the number of calls when the command is not found. The last comparison with that size,
    // together with the strict order of the others, therefore also proves that the four commands
    // were issued.
    const auto position = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    const std::ptrdiff_t reverse = position("-s Q1 reverse tcp:8123 tcp:8123");
    const std::ptrdiff_t enter = position("-s Q1 shell input keyevent 66");
    const std::ptrdiff_t exit = position("-s Q1 shell input keyevent 111");
    const std::ptrdiff_t restore = position("-s Q1 shell am broadcast -a com.oculus.vrpowermanager.automation_disable");
    EXPECT_LT(reverse, enter);
    EXPECT_LT(enter, exit);
    EXPECT_LT(exit, restore);
    EXPECT_LT(restore, std::ptrdiff_t(calls.size()));
    EXPECT_NE(output.debug().find("[benchmark] Benchmark device MetaQuest (hollywood) MetaQuest\n"), std::string::npos);
}

// Goes through init(), so the arguments are parsed and the services called as in a real start. The
// first case fails on loading, the second on finding a device, and the third completes; the run is
// already over when init() returns.
TEST_F(BenchmarkRunnerTest, CommandLineRunsEndWithTheirOutcome) {
    const struct {
        const char* name;
        std::string config;
        std::vector<std::string> arguments;
        int exitCode;
    } cases[]{
        {"broken configuration", "{", {}, 1},
        {"no Quest", R"({"poses": [)" + pose(50, 100) + "]}", {"--client-platform", "meta-quest"}, 1},
        {"desktop", R"({"presets": [{"name": "Default"}], "poses": [)" + pose(50, 100) + "]}", {}, 0},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // The old editor is destroyed before the next is built, so two of them never share the
        // fixture.
        editor.reset();
        makeBenchmarkEditor();
        std::vector<std::string> arguments{"--windowless", "--project", (projectRoot.path()/"p.lmp").string(),
            "--benchmark", writeConfig("config.json", c.config)};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        init(arguments);
        EXPECT_TRUE(editor->_exitRequested);
        EXPECT_EQ(editor->_exitCode, c.exitCode);
    }
}

}

}
