#pragma once
// One embedded Node.js environment (V8 isolate, context, Node.js environment and its event loop),
// on libnode 18 (ABI 108). The JavaScript service runs the metadata engine and the plug-in engine
// on two of them; the process-wide start (Node.js, the V8 platform, V8) is done once, by the first
// environment that initialises.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <node.h>

#include "Base/Function.h"

namespace LumaraEngine::JS {

class NodeJs {
public:
    // Which of the environment's process streams a line of output was written to.
    enum class OutputStream: std::uint8_t { Stdout = 0, Stderr = 1 };
    // Receives every line (without its line break) that the environment writes to its
    // process.stdout or process.stderr, console output included, on the thread running the script.
    using OutputSink = Function<void(OutputStream stream, std::string_view line)>;

    // How long `runScriptES6()` spins the event loop for a module to settle.
    static constexpr std::chrono::milliseconds ImportTimeout{2500};

    // The V8 platform of the process; non-null once the per-process start is done.
    static std::unique_ptr<node::MultiIsolatePlatform> Platform;
    // The result of Node.js's one-time initialisation (its argument lists).
    static std::unique_ptr<node::InitializationResult> NodeInitResult;
    // One NUL-terminated string, the executable's path, kept until `teardownPerProcess()`.
    static char** Argv;

    // Starts Node.js and V8 for the process with a platform of 4 worker threads. Called by the
    // first `init()`. Aborts when the process was started already or a start step fails.
    static void initPerProcess();
    // Begins `initPerProcess()` on a thread of its own, so that the program sets up other things
    // (its GL context, its window) meanwhile; nothing when the process was started already or a
    // start is under way. The start step's thread changes the process's signal handling as
    // `initPerProcess()` does. Called on the thread that later calls `ensurePerProcess()`.
    static void startPerProcessEarly();
    // Waits for a start begun by `startPerProcessEarly()`, or starts the process here when none
    // was begun; nothing when the process was started already. The first `init()` calls it.
    static void ensurePerProcess();
    // Disposes V8, the platform and Node.js's per-process state; nothing when never started.
    // V8 cannot be started again in the same process afterwards.
    static void teardownPerProcess();

    // An empty environment; `init()` creates it.
    NodeJs();
    // Drains one pass of the event loop, stops and frees the environment (nothing for an empty one).
    ~NodeJs();
    NodeJs(const NodeJs&) = delete;
    NodeJs& operator=(const NodeJs&) = delete;

    // Creates the environment and runs the editor's initialisation script in it; afterwards the
    // environment is not entered. Aborts when called twice or when Node.js fails to start.
    void init();

    // Locks the isolate for this thread and enters it and its context; nothing when this thread
    // has it entered already. Blocks while another thread has the environment entered.
    void enter();
    // Leaves the context and the isolate and unlocks it; nothing when this thread has not entered.
    void exit();

    // One pass of the event loop that does not wait for events, then the isolate's pending
    // platform tasks. The environment must be entered.
    void spin();
    // Runs the event loop until it has nothing left to do. The environment must be entered.
    void spinAll();

    // Compiles and runs `source` as a classic script in `context` under the resource name (no
    // origin when empty). The completion value, or empty when compiling or running failed;
    // reports nothing (wrap the call in a v8::TryCatch).
    static v8::Local<v8::Value> runScript(v8::Local<v8::Context>& context, std::string_view source,
        std::string_view resourceName);

    // Evaluates `source` as an ES module with the URL "file:" + `path` (undefined for an empty
    // path), spinning the event loop up to `ImportTimeout` while it is pending. The loader's result
    // object (its "namespace" is the module namespace), or empty after reporting the module's
    // exception, a timeout or a source that is no module. The environment must be entered.
    v8::Local<v8::Value> runScriptES6(std::string_view source, std::string_view path);
    // `runScriptES6()`'s module namespace, or empty (logged) when there is none.
    v8::Local<v8::Value> importES6(std::string_view source, std::string_view path);
    // The default export of the module (note the argument order), or empty (logged) when it has
    // none.
    v8::Local<v8::Value> importDefaultES6(std::string_view path, std::string_view source);

    // Requires `path` with the global `require` and returns the module's exports; with `force`,
    // drops the module from the require cache first, runs it again and returns undefined. Empty
    // when the module threw; the exception is then left to the caller's v8::TryCatch. The
    // isolate must be entered.
    v8::Local<v8::Value> requireScript(std::string_view path, bool force = false);
    // Makes the global `require` resolve modules from the folder `path`. The isolate must be entered.
    void setRequireBasePath(std::string_view path);

    // Calls `function` on the context's global object as a Node.js callback, so that microtasks
    // and process.nextTick callbacks run afterwards. The result, or empty when the call threw.
    static v8::Local<v8::Value> callAsync(v8::Isolate* isolate, v8::Local<v8::Function> function,
        std::span<v8::Local<v8::Value>> arguments);

    // The process's "uncaughtException" handler: reports the error and lets the process go on.
    // Aborts when called with fewer than two arguments.
    static void handleTopLevelException(const v8::FunctionCallbackInfo<v8::Value>& info);

    // Where the environment's output lines go besides the process's own streams (nothing when
    // empty). May be set before `init()`; the environment need not be entered.
    void setOutputSink(OutputSink sink);
    // Writes `text` to the process's stream and hands it to the output sink as if a script of the
    // environment had written it to process.stdout or process.stderr (the bare contexts' console
    // writes this way). Any thread; the environment need not be entered.
    void write(OutputStream stream, std::string_view text);

    // The environment's isolate and context; the environment must be initialised.
    v8::Isolate* isolate() const;
    v8::Local<v8::Context> context() const;

    // Whether `init()` ran and whether this thread has the environment entered.
    bool isInitialized() const { return _setup != nullptr; }
    bool isEntered() const { return _holder.load() == std::this_thread::get_id(); }

private:
    struct OutputForwarder;

    std::unique_ptr<v8::Locker> _locker;
    std::unique_ptr<node::CommonEnvironmentSetup> _setup;
    std::unique_ptr<v8::Global<v8::Function>> _loadModuleESM;
    std::unique_ptr<v8::Global<v8::Function>> _updateRequirePath;
    std::unique_ptr<OutputForwarder> _output;
    /* The thread that has the environment entered; `_locker` is only touched by it */
    std::atomic<std::thread::id> _holder;
};

}
