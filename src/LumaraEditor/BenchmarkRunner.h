#pragma once
// The benchmark runner: measures the packaged project's frame timings on a client. For each
// preset of project overrides it packages the project, opens it on a device (the desktop or a
// phone or headset over adb), moves the camera through the poses, collects the frame timings the
// runtime reports over the preview server and writes per-section means and standard deviations
// to "bench.csv" in the working directory. Runs from the command line ("--benchmark", blocking,
// then exit) or from the performance-test view; everything runs as a chain of jobs, so the editor
// keeps updating while the client renders.
//
// Every preset is measured against the project as loaded: its overrides are undone after its
// poses. A failing job (no server, a client that never loads the scene, disconnects or stops
// sending frames, failed packaging) fails the rest of the chain and no results are written.

#include <string>
#include <string_view>

#include "LumaraEditor/ClientPlatform.h"

namespace LumaraEngine {

class LumaraEditor;
struct BenchmarkState;

// Reads the configuration at `path` into `state` (which keeps its browser and time limit), with
// "includes" merged leaf by leaf and the project relative to the configuration unless `project`
// is given. With `commandLine` a project is required and is loaded, waiting for the load. False
// with an error line when the file, an include or a pose is broken or the project is missing or
// failed to load; with `commandLine` it also requests exit code 1.
bool loadBenchmark(LumaraEditor& editor, BenchmarkState& state, std::string_view path, ClientPlatform platform,
    std::string_view project, bool commandLine);

// Replaces the editor's benchmark state with `BenchmarkState::createDefault()`.
void loadDefaultBenchmark(LumaraEditor& editor);

// Dispatches the whole chain for `state` (which must outlive it) on the first device of its
// platform and a final job that writes "bench.csv" and turns the headset's switches back on.
// With `wait` it returns once the chain has ended and requests exit code 0 when every job
// succeeded, else 1 (also when there is no device of the platform).
void startBenchmark(LumaraEditor& editor, BenchmarkState& state, bool wait);

// Dispatches the measuring jobs of preset `preset` after job `previous` (-1: none): wait for the
// preview server, open the preview on the device (or reload its clients), then per pose wait for
// the scene, begin the pose, collect its frames and evaluate them. Returns the last job's id.
int runBenchmark(LumaraEditor& editor, BenchmarkState& state, unsigned preset, int previous);

// The text of "bench.csv" for the state's results: a header line, then per preset its name and
// per pose a line of the means and a "Delta" line of the deviations, three decimals each.
std::string benchmarkResultsCsv(const BenchmarkState& state);

}
