/*
 * Loads a benchmark configuration from JSON and builds a chain of jobs that measures timings for
 * each preset at each pose on a remote client. Per preset, the chain applies the overrides as
 * project changes, packages the project, has a client run it, collects the client's frame samples
 * pose by pose and undoes the changes. The jobs hold the benchmark state by reference and pass
 * data on through small shared structs, so the state must stay in place until the last job ends. A
 * final job writes means and deviations as CSV if the chain succeeded.
 */
#include "LumaraEditor/BenchmarkRunner.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/BenchmarkState.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/RemoteDevices.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/WebServer.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

using Clock = std::chrono::steady_clock;

// A relative path, so the file lands in the process's working directory and a later successful run
// replaces it.
constexpr const char* ResultsFile = "bench.csv";

// One step of the path to a leaf: a member name or an array index.
struct PathToken {
    // For an array index this holds its decimal text, so a JSON pointer can be built from the
    // names alone.
    std::string name;
    bool isIndex = false;
    rapidjson::SizeType index = 0;
};

// Calls `leaf(tokens, value)` for every leaf below `value`: every value that is neither an object
// nor an array, and every empty object or array below the root.
template<class F> void visitLeaves(const rapidjson::Value& value, std::vector<PathToken>& tokens, F&& leaf) {
    // The tokens are one stack for the whole recursion: empty marks the root, and each level pops
    // what it pushed, so the caller gets it back empty. For {"a":{"b":1,"c":[]}} the leaves are
    // a/b with 1 and a/c with the empty array, while an empty root gives none.
    const bool root = tokens.empty();
    if(value.IsObject() && (root || value.MemberCount() != 0)) {
        for(auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
            tokens.push_back({std::string{member->name.GetString(), member->name.GetStringLength()}, false, 0});
            visitLeaves(member->value, tokens, leaf);
            tokens.pop_back();
        }
    } else if(value.IsArray() && (root || !value.Empty())) {
        for(rapidjson::SizeType i = 0; i != value.Size(); ++i) {
            tokens.push_back({std::to_string(i), true, i});
            visitLeaves(value[i], tokens, leaf);
            tokens.pop_back();
        }
    } else if(!root) {
        leaf(tokens, value);
    }
}

// The JSON pointer of `tokens` ("/" before each, "~" and "/" in names escaped).
std::string jsonPointer(const std::vector<PathToken>& tokens) {
    // The leaf 5 in {"a":{"b/c":[5]}} gets the pointer /a/b~1c/0.
    std::string out;
    for(const PathToken& token: tokens) RapidJsonUtils::appendPointerToken(out, token.name);
    return out;
}

// The value at `tokens` below `root`, created with the objects, arrays and elements on the way
// (null elements pad an array; a value of another kind on the way becomes an object or array).
rapidjson::Value& createAt(rapidjson::Value& root, const std::vector<PathToken>& tokens,
    rapidjson::Document::AllocatorType& allocator)
{
    rapidjson::Value* value = &root;
    // Each pass steps one level down and turns the value there into the kind the token needs. From
    // an empty root, the path "a", 2 first adds "a" as null, then makes it an array, pads it with
    // three nulls and returns the third.
    for(const PathToken& token: tokens) {
        if(token.isIndex) {
            if(!value->IsArray()) value->SetArray();
            while(value->Size() <= token.index) value->PushBack(rapidjson::Value{}, allocator);
            // Taken after the padding, because PushBack can move the elements to a larger buffer.
            value = &(*value)[token.index];
        } else {
            // SetObject drops a scalar or array that stood here, so the deeper path wins over the
            // earlier value.
            if(!value->IsObject()) value->SetObject();
            rapidjson::Value* member = RapidJsonUtils::getMember(*value, token.name);
            if(!member) {
                value->AddMember(RapidJsonUtils::stringValue(token.name, allocator),
                    rapidjson::Value{}, allocator);
                // AddMember appends, and it can move the member storage, so the new member is
                // fetched from the end afterwards.
                member = &(value->MemberEnd() - 1)->value;
            }
            value = member;
        }
    }
    return *value;
}

// `count` numbers of the array `value` into `out`; false when it is not such an array.
bool readNumbers(const rapidjson::Value* value, unsigned count, float* out) {
    // Extra elements are ignored. On false, the output can already hold the numbers before the bad
    // one, so the caller must not use it.
    if(!value || !value->IsArray() || value->Size() < count) return false;
    for(unsigned i = 0; i != count; ++i) {
        if(!(*value)[i].IsNumber()) return false;
        out[i] = float((*value)[i].GetDouble());
    }
    return true;
}

// A frame count of a pose: absent is 0; otherwise a non-negative integer below 2^32.
std::optional<std::uint32_t> readFrameCount(const rapidjson::Value& pose, std::string_view key) {
    const rapidjson::Value* value = RapidJsonUtils::getMember(pose, key);
    if(!value) return 0u;
    if(value->IsUint()) return value->GetUint();
    // Whole numbers written as a fraction or with an exponent count too: 60.0 and 6e1 give 60,
    // while 60.5, -1 and 4294967296 give nothing. The range is tested before the cast, because
    // converting an out-of-range double to an integer is undefined.
    if(value->IsNumber()) {
        const double number = value->GetDouble();
        if(number >= 0.0 && number <= 4294967295.0 && number == std::floor(number)) return std::uint32_t(number);
    }
    return std::nullopt;
}

// Logs a configuration error; with `commandLine` the run ends with exit code 1.
bool configurationError(LumaraEditor& editor, bool commandLine) {
    // Prints nothing itself: the caller logs the reason first. The constant false lets
    // loadBenchmark set the exit code and leave in one return statement.
    if(commandLine) editor.requestExit(1);
    return false;
}

// A job that fails at once after `previous`, for a chain that cannot be built.
int dispatchFailure(JobSystem& jobSystem, int previous) {
    // Ignoring the dependency's result lets this job run in its place even after an earlier
    // failure. Callers get a job number either way and can wire the rest of the chain as usual.
    return jobSystem.dispatch([](JobSystem&, int) { return JobResult::Failure; },
        std::span<const int>{&previous, 1}, JobFlag::MainThread | JobFlag::IgnoreDependencyResult);
}

// The number of frame samples held in a client's ring.
std::uint64_t heldSamples(const WebServer::ClientFrameData& data) {
    // Equal indices mean an empty ring, so a ring can hold at most FrameRingSize - 1 frames. In a
    // ring of 10, start 8 and end 3 give 10 + 3 - 8 = 5 samples, at 8, 9, 0, 1 and 2.
    return data.end >= data.start ? data.end - data.start : WebServer::FrameRingSize + data.end - data.start;
}

// What the jobs of one preset share: whether its overrides were applied and in which change
// group, so that they can be undone.
struct PresetRun {
    // Stays false when no override was pushed as a change; the undo job then leaves the change
    // history alone.
    bool applied = false;
    std::int32_t group = -1;
};

// What the jobs of one pose share. Written by one job and read by the next, which the job
// system orders.
struct PoseRun {
    // Set when the pose begins and checked after its frames are collected, so that VR is left only
    // if this pose entered it.
    bool xrEntered = false;
    // Holds the measured frames only; the warm-up frames are skipped when copying from the ring.
    std::vector<WebServer::FrameSample> samples;
};

}

// Includes are merged before the project, presets and poses are read, because they can supply all
// three. With a command line run the project is loaded as well, which blocks until the job system
// is idle. The path and project texts must not point into the state, which is replaced while they
// are still needed.
bool loadBenchmark(LumaraEditor& editor, BenchmarkState& state, std::string_view path, ClientPlatform platform,
    std::string_view project, bool commandLine)
{
    Debug{} << "Load benchmark state from file" << path;

    /* A fresh state that keeps the browser and the time limit */
    {
        // The preset and pose lists are appended to below, with their size as the next index, so
        // loading into the old state would pile up entries.
        BenchmarkState fresh{platform, state.browser};
        fresh.timeLimit = state.timeLimit;
        fresh.file = std::string{path};
        state = std::move(fresh);
    }

    std::string error;
    std::optional<rapidjson::Document> parsed = RapidJsonUtils::parseJsonFile(path, rapidjson::kObjectType, &error);
    if(!parsed) {
        Error{} << "Failed to load benchmark configuration" << path << Debug::nospace << ":" << error;
        return configurationError(editor, commandLine);
    }
    rapidjson::Document& config = *parsed;
    // Includes and the configured project are relative to this folder: configs/a.json gives
    // "configs" and a.json gives ".". For /a.json the folder is empty, and the slash added later
    // restores the root.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string_view::npos ? std::string{"."} : std::string{path.substr(0, slash)};

    /* Anything but a present value other than true enables VR */
    const rapidjson::Value* vrEnabled = RapidJsonUtils::getMember(config, "vrEnabled");
    state.vrEnabled = !vrEnabled || (vrEnabled->IsBool() && vrEnabled->GetBool());

    if(const rapidjson::Value* includes = RapidJsonUtils::getMember(config, "includes")) {
        if(!includes->IsArray()) {
            Error{} << "Benchmark configuration" << path << "has \"includes\" that are not an array";
            return configurationError(editor, commandLine);
        }
        /* Read them all first: merging adds members to the configuration */
        std::vector<std::string> includePaths;
        for(const rapidjson::Value& include: includes->GetArray()) {
            if(!include.IsString()) {
                Error{} << "Benchmark configuration" << path << "has an include that is not a string";
                return configurationError(editor, commandLine);
            }
            includePaths.push_back(folder + "/" + std::string{include.GetString(), include.GetStringLength()});
        }
        // Files merge leaf by leaf in list order, so an include's value replaces the one in the
        // main file and a later include beats an earlier one. Arrays merge by index: an include
        // with a single preset changes presets/0 and leaves the others. Includes named inside an
        // included file are not followed, as the list is complete before merging starts.
        for(const std::string& includePath: includePaths) {
            std::optional<rapidjson::Document> included = RapidJsonUtils::parseJsonFile(includePath, rapidjson::kObjectType, &error);
            if(!included) {
                Error{} << "Failed to load benchmark configuration" << includePath << Debug::nospace << ":" << error;
                return configurationError(editor, commandLine);
            }
            std::vector<PathToken> tokens;
            visitLeaves(*included, tokens, [&](const std::vector<PathToken>& leafPath, const rapidjson::Value& leaf) {
                // The copy has to use the configuration's allocator, because the included document
                // and its memory go at the end of this pass.
                createAt(config, leafPath, config.GetAllocator()).CopyFrom(leaf, config.GetAllocator());
            });
        }
    }

    state.project = std::string{project};
    // The argument wins over the configuration and is used as given, not relative to the
    // configuration's folder.
    if(state.project.empty()) {
        const rapidjson::Value* configProject = RapidJsonUtils::getMember(config, "project");
        if(configProject && configProject->IsString())
            state.project = folder + "/" + std::string{configProject->GetString(), configProject->GetStringLength()};
    }
    // Without a command line run an empty project is accepted, since nothing is loaded here in
    // that case.
    if(state.project.empty() && commandLine) {
        Error{} << "Benchmark project must be specified either with --project argument or in the benchmark configuration";
        return configurationError(editor, commandLine);
    }

    if(rapidjson::Value* presets = RapidJsonUtils::getMember(config, "presets")) {
        if(!presets->IsArray()) {
            Error{} << "Benchmark configuration" << path << "has \"presets\" that are not an array";
            return configurationError(editor, commandLine);
        }
        for(rapidjson::Value& entry: presets->GetArray()) {
            const rapidjson::Value* name = RapidJsonUtils::getMember(entry, "name");
            if(!entry.IsObject() || (name && !name->IsString())) {
                Error{} << "Benchmark configuration" << path << "has a preset" << state.presets.size()
                    << "that is not an object with a \"name\" text";
                return configurationError(editor, commandLine);
            }
            BenchmarkPreset preset;
            preset.index = std::uint32_t(state.presets.size());
            if(name) preset.name.assign(name->GetString(), name->GetStringLength());
            // The moved value still uses memory of the configuration's allocator, and the
            // configuration keeps a null in its place. The document must therefore live as long as
            // the presets do.
            if(rapidjson::Value* overrides = RapidJsonUtils::getMember(entry, "preset")) preset.overrides = std::move(*overrides);
            state.presets.push_back(std::move(preset));
        }
    }

    if(const rapidjson::Value* poses = RapidJsonUtils::getMember(config, "poses")) {
        if(!poses->IsArray()) {
            Error{} << "Benchmark configuration" << path << "has \"poses\" that are not an array";
            return configurationError(editor, commandLine);
        }
        for(const rapidjson::Value& entry: poses->GetArray()) {
            const unsigned index = unsigned(state.poses.size());
            const rapidjson::Value* viewTransform = RapidJsonUtils::getMember(entry, "viewTransform");
            float translation[3];
            float rotation[4];
            if(!viewTransform ||
               !readNumbers(RapidJsonUtils::getMember(*viewTransform, "translation"), 3, translation) ||
               !readNumbers(RapidJsonUtils::getMember(*viewTransform, "rotation"), 4, rotation)) {
                Error{} << "Benchmark pose" << index << "needs a \"viewTransform\" with a \"translation\" of 3 numbers"
                    " and a \"rotation\" of 4 numbers";
                return configurationError(editor, commandLine);
            }
            const std::optional<std::uint32_t> warmup = readFrameCount(entry, "warmup");
            const std::optional<std::uint32_t> frames = readFrameCount(entry, "frames");
            if(!warmup || !frames) {
                Error{} << "Benchmark pose" << index << "has a \"warmup\" or \"frames\" that is not a frame count";
                return configurationError(editor, commandLine);
            }
            /* The server keeps the newest FrameRingSize - 1 frames of a client: a longer pose
               would never be complete */
            if(std::uint64_t(*warmup) + *frames > WebServer::FrameRingSize - 1) {
                Error{} << "Benchmark pose" << index << "has more than" << WebServer::FrameRingSize - 1
                    << "warm-up and measured frames";
                return configurationError(editor, commandLine);
            }
            BenchmarkPose pose;
            pose.index = index;
            pose.warmup = *warmup;
            pose.frames = *frames;
            /* glm's quaternion takes w first; the configuration stores x, y, z, w */
            pose.viewTransform = Math::DualQuaternion::fromRotationTranslation(
                Quaternion{rotation[3], rotation[0], rotation[1], rotation[2]},
                Vector3{translation[0], translation[1], translation[2]});
            state.poses.push_back(pose);
        }
    }

    // Indexed by preset, then by pose. The full size is set here, so the jobs can fill in their
    // entries without growing a list.
    state.results.assign(state.presets.size(), std::vector<BenchmarkResult>(state.poses.size()));

    if(commandLine) {
        // Stays empty when there is no loading service, which counts as a failure just like a load
        // job that did not succeed.
        std::optional<int> afterLoad;
        if(editor._services.loadProject) afterLoad = editor._services.loadProject(state.project, editor);
        else Error{} << "--benchmark: Project loading is not available";
        editor._jobSystem->waitForIdle();
        if(!afterLoad || !editor._jobSystem->hasSucceeded(*afterLoad)) {
            Error{} << "Benchmark project" << state.project << "could not be loaded";
            return configurationError(editor, commandLine);
        }
    }

    // The allocator moves along with the values, which keeps the overrides taken above valid while
    // the state holds this document.
    state.document = std::move(config);
    return true;
}

// Destroys the editor's previous state object, so no benchmark job that refers to it may still be
// pending.
void loadDefaultBenchmark(LumaraEditor& editor) {
    editor._benchmark = std::make_unique<BenchmarkState>(BenchmarkState::createDefault());
}

// Each pose of a preset gives two lines: the means, then the deviations after "Delta", in the
// column order of SectionNames. Only the preset's first pose follows its name; the mean line of a
// further pose starts with an empty cell. A preset "fast" with means 1.5 and 2 starts as
// fast,1.500,2.000.
std::string benchmarkResultsCsv(const BenchmarkState& state) {
    std::string out = "Config";
    for(const char* name: SectionNames) {
        out += ',';
        out += name;
    }
    out += '\n';
    for(std::size_t i = 0; i != state.presets.size(); ++i) {
        out += state.presets[i].name;
        for(const BenchmarkResult& result: state.results[i]) {
            for(const float mean: result.means) out += format(",{:.3f}", mean);
            out += "\nDelta";
            for(const float deviation: result.deviations) out += format(",{:.3f}", deviation);
            out += '\n';
        }
    }
    return out;
}

// Builds the whole chain up front; the work happens in the jobs. With waiting, the call blocks
// until the write job has ended and sets the exit code. Without it, the call returns while jobs
// still use the editor and the state by reference, so both must outlive them and the preset and
// pose lists must not change.
void startBenchmark(LumaraEditor& editor, BenchmarkState& state, bool wait) {
    JobSystem& jobSystem = *editor._jobSystem;
    Debug{} << "[benchmark] Start benchmark with file" << state.file;

    // The measuring jobs wait for a client that reports exactly this scene name, so it must match
    // the file that packaging produces.
    state.sceneFile = std::string{editor._editorData.projectFile["settings/project/name"].asString()} + ".bin";

    const auto noDevice = [&] {
        if(wait) editor.requestExit(1);
    };
    if(!editor._remoteDevices) {
        Error{} << "[benchmark] Device control is not available";
        return noDevice();
    }
    RemoteDevices& devices = *editor._remoteDevices;
    devices.updateDevices();
    const unsigned device = devices.findDeviceOfType(state.platform);
    if(device == RemoteDevices::NoDevice) {
        Error{} << "[benchmark] Could not find device for requested platform" << int(state.platform);
        return noDevice();
    }
    state.device = device;
    const RemoteDevices::DeviceData& deviceData = devices.devices[device];
    Debug{} << "[benchmark] Benchmark device" << deviceData.label << ClientPlatformNames[std::size_t(deviceData.platform)];
    if(deviceData.platform == ClientPlatform::MetaQuest) {
        Debug{} << "[benchmark] Proximity sensor enabled:" << bool(deviceData.modes & DeviceMode::ProximitySensor);
        Debug{} << "[benchmark] Guardian enabled:" << bool(deviceData.modes & DeviceMode::Guardian);
    }
    state.progress.reset();

    // Stands for no job yet. The write job treats it as success, so a configuration without
    // presets gives a file with just the header line.
    int previous = -1;
    const std::size_t presetCount = state.presets.size();
    // Each preset hangs on the undo job of the one before, so two presets never have their
    // overrides applied together.
    for(unsigned i = 0; i != presetCount; ++i) {
        auto presetRun = std::make_shared<PresetRun>();

        /* Apply the overrides as one group of changes, so that they undo as one */
        const int apply = jobSystem.dispatch([&editor, &state, i, presetRun](JobSystem&, int) {
            const rapidjson::Value& overrides = state.presets[i].overrides;
            if(overrides.IsObject()) {
                ChangeManager& changes = *editor._changeManager;
                changes.beginGroup();
                // Read while the group is open, because the undo job later compares it with the
                // group of the last change.
                const std::int32_t group = changes._group;
                bool pushed = false;
                std::vector<PathToken> tokens;
                visitLeaves(overrides, tokens, [&](const std::vector<PathToken>& path, const rapidjson::Value& leaf) {
                    // The call stands first so that it runs for every leaf; with the flag in
                    // front, the first success would short-circuit the others.
                    pushed = changes.pushChange(jsonPointer(path), leaf, false) || pushed;
                });
                changes.commit();
                presetRun->applied = pushed;
                presetRun->group = group;
            }
            editor.update();
            return JobResult::Success;
        }, std::span<const int>{&previous, 1}, JobFlag::MainThread);

        // The count includes this job itself, so 1 means that all other work, including any that
        // the update started, has finished before packaging begins.
        const int settle = jobSystem.dispatch([](JobSystem& jobs, int) {
            return jobs.runningJobCount() == 1 ? JobResult::Success : JobResult::Again;
        }, std::span<const int>{&apply, 1}, JobFlag::MainThread);

        int package;
        if(editor._services.dispatchPackage) {
            package = editor._services.dispatchPackage(editor, {}, true, settle);
        } else {
            Error{} << "[benchmark] Packaging is not available";
            package = dispatchFailure(jobSystem, settle);
        }

        // Waits once more until it is the only running job, so that nothing started during
        // packaging is still busy when the client is launched.
        const int announce = jobSystem.dispatch([&state, i, presetCount](JobSystem& jobs, int) {
            if(jobs.runningJobCount() != 1) return JobResult::Again;
            const BenchmarkPreset& preset = state.presets[i];
            Debug{} << "[benchmark] Running benchmark (" << i + 1 << "/" << presetCount << ") with preset"
                << preset.name + ":" << preset.overrides;
            return JobResult::Success;
        }, std::span<const int>{&package, 1}, JobFlag::MainThread);

        const int measured = runBenchmark(editor, state, i, announce);

        /* Undo the overrides whatever happened, so that presets never stack and the project is
           left as loaded; the job fails when the measuring did */
        previous = jobSystem.dispatch([&editor, measured, presetRun](JobSystem& jobs, int) {
            if(presetRun->applied) {
                ChangeManager& changes = *editor._changeManager;
                // The undo is right only while no group is open and the newest change belongs to
                // this preset's group; otherwise undoLast would take back a different edit.
                if(changes._group == -1 && changes.lastChangeIndex() >= 0 && changes.lastChange().group == presetRun->group) {
                    changes.undoLast();
                    editor.update();
                } else {
                    Warning{} << "[benchmark] The preset's overrides were not undone: the project was edited meanwhile";
                }
            }
            // This job runs even after a failure, so it has to pass on the measuring result
            // itself. Otherwise the next preset and the write job would see a success.
            return jobs.hasSucceeded(measured) ? JobResult::Success : JobResult::Failure;
        }, std::span<const int>{&measured, 1}, JobFlag::MainThread | JobFlag::IgnoreDependencyResult);
    }

    if(wait) jobSystem.waitForIdle();

    // Runs after a failure too, so both device modes are requested on either way. Results are
    // written only on success, and a failed measurement leaves an existing file untouched.
    const int write = jobSystem.dispatch([&editor, &state, previous](JobSystem& jobs, int) {
        bool success = previous == -1 || jobs.hasSucceeded(previous);
        if(success) {
            Debug{} << "[benchmark] Writing benchmark results to" << ResultsFile;
            std::string error;
            if(!writeFileAtomically(ResultsFile, benchmarkResultsCsv(state), &error)) {
                Error{} << "[benchmark] Could not write" << ResultsFile << Debug::nospace << ":" << error;
                success = false;
            }
        } else {
            Error{} << "[benchmark] Benchmark failed, no results written";
        }
        if(editor._remoteDevices) editor._remoteDevices->setDeviceModes(state.device, DeviceMode::ProximitySensor | DeviceMode::Guardian);
        return success ? JobResult::Success : JobResult::Failure;
    }, std::span<const int>{&previous, 1}, JobFlag::MainThread | JobFlag::IgnoreDependencyResult);

    if(wait) {
        // The write job's result covers both the measuring and the file, so it alone decides the
        // exit code.
        jobSystem.updateUntilTerminated(write);
        editor.requestExit(jobSystem.hasSucceeded(write) ? 0 : 1);
    }
}

// Appends the measuring of one preset to the given job and returns the last job without waiting.
// For each pose four jobs follow one another: wait for the scene, send the pose, collect frames,
// compute statistics. Poses are chained too, because the client is given one pose at a time.
// Without poses, the launch job is the last one.
int runBenchmark(LumaraEditor& editor, BenchmarkState& state, unsigned preset, int previous) {
    JobSystem& jobSystem = *editor._jobSystem;
    if(!editor._webServer) {
        Error{} << "[benchmark] The web server is not available";
        return dispatchFailure(jobSystem, previous);
    }
    WebServer& server = *editor._webServer;
    if(!server.started()) server.start();

    // The start time is part of the lambda and survives from one poll to the next. It is set on
    // the first poll, so time spent on packaging before this job does not count against the limit.
    const int serverRunning = jobSystem.dispatch([&server, &state, since = std::optional<Clock::time_point>{}](JobSystem&, int) mutable {
        if(server.running()) return JobResult::Success;
        if(!since) since = Clock::now();
        if(Clock::now() - *since > state.timeLimit) {
            Error{} << "[benchmark] Web server did not start";
            return JobResult::Failure;
        }
        return JobResult::Again;
    }, std::span<const int>{&previous, 1}, JobFlag::MainThread);

    const int launch = jobSystem.dispatch([&editor, &server, &state](JobSystem&, int) {
        if(server.clientCount() == 0) {
            if(!editor._remoteDevices) {
                Error{} << "[benchmark] Device control is not available";
                return JobResult::Failure;
            }
            RemoteDevices& devices = *editor._remoteDevices;
            const int port = server.port();
            // An empty set requests both modes off for the measurement; the write job of
            // startBenchmark requests them on again.
            devices.setDeviceModes(state.device, DeviceModes{});
            // On the device, localhost means the device itself, so the port has to be forwarded
            // before the browser opens the page.
            devices.forwardPort(state.device, port, port);
            devices.openBrowser(state.device, format("http://localhost:{}/index.html", port), state.browser);
        } else {
            // A client that is still connected, for example from the preset before, has to load
            // the page again to get the newly packaged scene.
            server.reload();
        }
        return JobResult::Success;
    }, std::span<const int>{&serverRunning, 1}, JobFlag::MainThread);

    int last = launch;
    const std::size_t poseCount = state.poses.size();
    const std::size_t presetCount = state.presets.size();
    for(const BenchmarkPose& pose: state.poses) {
        auto poseRun = std::make_shared<PoseRun>();

        /* Worker: wait until a client runs the packaged scene */
        const int sceneCheck = jobSystem.dispatch([&server, &state, since = std::optional<Clock::time_point>{}](JobSystem&, int) mutable {
            // A missing client only means waiting here, since a browser needs time to connect; the
            // collecting job treats it as a failure. The count is tested first, as client 0 must
            // exist before its scene is asked for.
            if(server.clientCount() > 0 && server.clientScene(0) == state.sceneFile) return JobResult::Success;
            if(!since) since = Clock::now();
            if(Clock::now() - *since > state.timeLimit) {
                Error{} << "[benchmark] No client loaded" << state.sceneFile << "in time";
                return JobResult::Failure;
            }
            return JobResult::Again;
        }, std::span<const int>{&last, 1});

        /* Main thread: the device control and the server's settings belong to it */
        const int begin = jobSystem.dispatch([&editor, &server, &state, &pose, preset, presetCount, poseCount, poseRun](JobSystem&, int) {
            if(state.platform == ClientPlatform::MetaQuest && state.vrEnabled) {
                editor._remoteDevices->enterVR(state.device);
                poseRun->xrEntered = true;
            }
            Debug{} << "[benchmark] Begin benchmark pose (" << pose.index + 1 << "/" << poseCount << ")";
            // Progress counts presets, not poses: with 4 presets, the second one sets 0.5 at each
            // of its poses.
            state.progress.set(float(preset + 1)/float(presetCount));
            // Starts from the current settings, so that fields not set here keep their values. The
            // collecting job expects the pose index back as the batch number of the client's
            // frames.
            WebServer::Settings settings = server.settings();
            settings.benchmarkPose = std::int32_t(pose.index);
            settings.vrEnabled = poseRun->xrEntered ? 1 : 0;
            settings.viewTransform = pose.viewTransform;
            server.sendSettings(settings);
            return JobResult::Success;
        }, std::span<const int>{&sceneCheck, 1}, JobFlag::MainThread);

        /* Worker: wait for warm-up and measured frames of this pose */
        const int collect = jobSystem.dispatch([&server, &state, &pose, poseCount, poseRun,
                logged = std::optional<std::uint64_t>{}, since = std::optional<Clock::time_point>{}](JobSystem&, int) mutable {
            /* The time limit counts from the first call, not from when the chain was built */
            if(!since) since = Clock::now();
            std::optional<WebServer::ClientFrameData> data;
            if(server.clientCount() > 0) data = server.clientFrameData(0);
            if(!data) {
                Error{} << "[benchmark] Failed to process benchmark results: Client disconnected.";
                return JobResult::Failure;
            }
            const std::uint64_t wanted = std::uint64_t(pose.warmup) + pose.frames;
            // Frames of another batch are ignored and do not renew the time limit, so a client
            // that never switches to this pose runs into it as well.
            if(data->batchId == std::int32_t(pose.index)) {
                const std::uint64_t count = heldSamples(*data);
                // The logged count starts out empty, which differs from any number, so even a
                // first count of 0 is printed. Each change restarts the limit, which therefore
                // bounds the time without new frames and not the length of the pose.
                if(count != logged) {
                    Debug{} << "[benchmark] Progress (" << pose.index + 1 << "/" << poseCount << "):" << count << "/" << wanted;
                    logged = count;
                    since = Clock::now();
                }
                if(count >= wanted) {
                    poseRun->samples.reserve(pose.frames);
                    // Counts from the oldest held frame, skips the warm-up and wraps at the ring's
                    // end. In a ring of 10 with start 8, 2 warm-up and 3 measured frames, k runs
                    // from 2 to 4 and takes indices 0, 1 and 2.
                    for(std::uint64_t k = pose.warmup; k != wanted; ++k)
                        poseRun->samples.push_back(data->frames[(data->start + k) % WebServer::FrameRingSize]);
                    return JobResult::Success;
                }
            }
            if(Clock::now() - *since > state.timeLimit) {
                Error{} << "[benchmark] Failed to process benchmark results: The client stopped sending frames.";
                return JobResult::Failure;
            }
            return JobResult::Again;
        }, std::span<const int>{&begin, 1});

        last = jobSystem.dispatch([&editor, &state, &pose, preset, poseCount, poseRun](JobSystem&, int) {
            if(poseRun->xrEntered) editor._remoteDevices->exitVR(state.device);
            Debug{} << "[benchmark] Benchmark results (" << pose.index + 1 << "/" << poseCount << "):";
            BenchmarkResult& result = state.results[preset][pose.index];
            const std::size_t frames = poseRun->samples.size();
            for(std::size_t s = 0; s != SectionCount; ++s) {
                double sum = 0.0;
                for(const WebServer::FrameSample& sample: poseRun->samples) sum += sample[s];
                // A pose with no measured frames gets NAN, since a 0 would read like a real
                // timing.
                const double mean = frames ? sum/double(frames) : NAN;
                double squares = 0.0;
                for(const WebServer::FrameSample& sample: poseRun->samples) squares += (sample[s] - mean)*(sample[s] - mean);
                // Divides by the number of frames, not by one less: samples 2 and 4 give a mean of
                // 3 and a deviation of 1.
                const double deviation = frames ? std::sqrt(squares/double(frames)) : NAN;
                result.means[s] = float(mean);
                result.deviations[s] = float(deviation);
                const std::string_view name = SectionNames[s];
                // With tab stops every 8 columns this lines up the numbers: a name of 5 letters
                // ends at column 7 with its colon and space and needs two tabs, one of 6 letters
                // ends at 8 and needs one.
                Debug{} << format("{}: {}{:.3f} +/- {:.3f} ms", name, name.size() < 6 ? "\t\t" : "\t",
                    result.means[s], result.deviations[s]);
            }
            return JobResult::Success;
        }, std::span<const int>{&collect, 1}, JobFlag::MainThread);
    }
    return last;
}

}
