#pragma once
// `BenchmarkState`: the benchmark that the editor runs from the command line or the
// performance-test view, owned by the editor: the client platform and browser it runs on, its
// configuration (presets of project overrides and camera poses) and the results the runner
// (BenchmarkRunner.h) fills in, one per preset and pose. The performance-test view reads it.

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Base/DualQuaternion.h"
#include "LumaraEditor/ClientPlatform.h"
#include "LumaraEngine/ProfileSections.h"

namespace LumaraEngine {

// One set of project overrides to measure.
struct BenchmarkPreset {
    // Position in the configuration's "presets".
    std::uint32_t index = 0;
    std::string name;
    // An object shaped like the project file whose leaves override project records, or null.
    // A value of the state's document.
    rapidjson::Value overrides;
};

// One camera pose to measure.
struct BenchmarkPose {
    // Position in the configuration's "poses".
    std::uint32_t index = 0;
    // Frames skipped before measuring, and frames measured.
    std::uint32_t warmup = 0;
    std::uint32_t frames = 0;
    // The view: rotation, then translation.
    Math::DualQuaternion viewTransform;
};

// The measurement of one preset at one pose, in milliseconds, per profiling section
// (SectionNames order): the means, then the standard deviations.
struct BenchmarkResult {
    std::array<float, SectionCount> means{};
    std::array<float, SectionCount> deviations{};
};

struct BenchmarkState {
    // A state for a run on `platform` in `browser`, with no presets or poses.
    BenchmarkState(ClientPlatform platform, Browser browser): platform{platform}, browser{browser} {}

    // The state for a run without configuration: on the desktop in the default browser, preset
    // "Default" without overrides, one pose at the identity with 50 warm-up and 100 measured
    // frames, a zeroed result.
    static BenchmarkState createDefault();

    BenchmarkState(const BenchmarkState&) = delete;
    BenchmarkState& operator=(const BenchmarkState&) = delete;
    BenchmarkState(BenchmarkState&&) noexcept = default;
    BenchmarkState& operator=(BenchmarkState&&) noexcept = default;

    // The run's progress: (preset + 1) / presets once a pose has begun; none before. Set by a
    // job while views read it, so it is kept atomically; NaN stands for none.
    class Progress {
    public:
        Progress() = default;
        Progress(Progress&& other) noexcept: _value{other._value.load()} {}
        Progress& operator=(Progress&& other) noexcept { _value = other._value.load(); return *this; }
        bool has() const { return !std::isnan(_value.load()); }
        float value() const { return _value.load(); }
        void set(float value) { _value = value; }
        void reset() { _value = NAN; }
    private:
        std::atomic<float> _value{NAN};
    };

    ClientPlatform platform;
    Browser browser;
    // On a Meta Quest, enter an XR session for each pose.
    bool vrEnabled = false;
    // The remote device used (set by startBenchmark()).
    std::uint32_t device = 0;
    // The configuration file and the project to benchmark.
    std::string file;
    std::string project;
    // The loaded configuration; owns the presets' override values.
    rapidjson::Document document;
    // The scene file the client must have loaded: the project name and ".bin".
    std::string sceneFile;
    std::vector<BenchmarkPreset> presets;
    std::vector<BenchmarkPose> poses;
    // One array per preset of one result per pose; zeroed at load.
    std::vector<std::vector<BenchmarkResult>> results;
    Progress progress;
    // How long the runner waits for the server to run, for a client to load the scene and for
    // the next frames of a pose before the run fails.
    std::chrono::milliseconds timeLimit{60000};
};

inline BenchmarkState BenchmarkState::createDefault() {
    BenchmarkState state{ClientPlatform::Desktop, Browser::Default};
    state.presets.push_back({0, "Default", rapidjson::Value{}});
    state.poses.push_back({0, 50, 100, Math::DualQuaternion{}});
    state.results.assign(1, std::vector<BenchmarkResult>(1));
    return state;
}

}
