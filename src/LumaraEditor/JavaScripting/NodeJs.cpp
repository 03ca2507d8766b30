/*
 * Runs an embedded Node.js environment, from the one-time start of the process to its teardown. A
 * start may run ahead on its own thread; init() joins it, creates the isolate, context and event
 * loop, and runs the initialisation script, whose global functions are kept for loading modules.
 * Work on the environment goes between enter() and exit(), which hold the isolate's lock for one
 * thread at a time. Module loading starts a promise and calls spin() until it settles. Output from
 * scripts and from write() meets in one forwarder, which cuts it into lines for the sink.
 */
#include "LumaraEditor/JavaScripting/NodeJs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>
#include <uv.h>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "Base/Format.h"
#include "Base/Resource.h"
#include "LumaraEditor/JavaScripting/JsValues.h"

namespace LumaraEngine::JS {

std::unique_ptr<node::MultiIsolatePlatform> NodeJs::Platform;
std::unique_ptr<node::InitializationResult> NodeJs::NodeInitResult;
char** NodeJs::Argv = nullptr;

namespace {

/* The resource group with the scripts injected into every environment; it is registered when this
   library loads. */
constexpr const char* ScriptGroup = "LumaraEditorJS";
constexpr const char* InitializationScript = "NodeInitialization.js";

/* The per-process start begun by startPerProcessEarly(), joined by the first wait for it or when
   the process ends */
struct EarlyStart {
    std::thread thread;
    ~EarlyStart() {
        // Destroying a std::thread that is still joinable terminates the process, so a start that
        // nobody waited for is joined here.
        if(thread.joinable()) thread.join();
    }
} EarlyStartThread;

/* Node.js start flags: no stdio initialisation (16), V8 and its platform are set up here (64, 128) */
constexpr std::uint64_t ProcessInitializationFlags = 208;
constexpr int PlatformThreadCount = 4;

// Ends the process through std::abort(), so no destructors or exit handlers run; it also does so
// when called on the early start's thread.
[[noreturn]] void fatal(std::string_view message) {
    Error{} << message;
    std::abort();
}

std::string executablePath() {
    std::vector<char> buffer(4096);
    const ssize_t size = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink() adds no terminating NUL and cuts a longer path silently. A result that fills all
    // 4096 bytes may therefore be cut and counts as a failure, like an error; both give an empty
    // string.
    if(size <= 0 || std::size_t(size) >= buffer.size()) return {};
    return std::string{buffer.data(), std::size_t(size)};
}

void freeArgv() {
    if(!NodeJs::Argv) return;
    delete[] NodeJs::Argv[0];
    delete[] NodeJs::Argv;
    NodeJs::Argv = nullptr;
}

}

/* Splits what the environment writes to process.stdout and process.stderr into lines for the
   owner's sink. The initialisation script calls `forward` through a native function. */
struct NodeJs::OutputForwarder {
    std::mutex mutex;
    OutputSink sink;
    std::string pending[2];

    // Appends to the stream's unfinished text, hands on each complete line and keeps the rest.
    // With "ab" pending, the text "c\nd\ne" makes "abc\nd\ne": the sink gets "abc" and "d", begin
    // ends at 6, and "e" stays for the next call.
    void write(OutputStream stream, std::string_view text) {
        // The lock is held while the sink runs and is not recursive, so a sink must not call
        // write() or setOutputSink() on the same environment.
        std::lock_guard<std::mutex> lock{mutex};
        // Without a sink the text is dropped, not kept, so a sink set later starts with what is
        // written from then on.
        if(!sink) return;
        std::string& buffer = pending[std::size_t(stream)];
        buffer += text;
        std::size_t begin = 0;
        for(std::size_t end; (end = buffer.find('\n', begin)) != std::string::npos; begin = end + 1)
            sink(stream, std::string_view{buffer}.substr(begin, end - begin));
        buffer.erase(0, begin);
    }

    /* Hands on the unfinished last lines */
    void flush() {
        std::lock_guard<std::mutex> lock{mutex};
        for(std::size_t i = 0; i != 2; ++i) {
            if(sink && !pending[i].empty()) sink(OutputStream(i), pending[i]);
            pending[i].clear();
        }
    }

    // Expects a stream number and a string from the script; a call with fewer arguments or with a
    // second one that is no string is ignored. The number 1 selects stderr and anything else
    // stdout. The forwarder itself arrives as the raw pointer that init() stored in the function's
    // data.
    static void forward(const v8::FunctionCallbackInfo<v8::Value>& info) {
        if(info.Length() < 2 || !info[1]->IsString()) return;
        auto* self = static_cast<OutputForwarder*>(info.Data().As<v8::External>()->Value());
        const bool isStderr = info[0]->IsNumber() && info[0].As<v8::Number>()->Value() == 1;
        self->write(isStderr ? OutputStream::Stderr : OutputStream::Stdout,
            fromv8(info.GetIsolate(), info[1].As<v8::String>()));
    }
};

void NodeJs::initPerProcess() {
    if(Platform) fatal("NodeJs already initialized in this process");
    LUMARA_INTERNAL_ASSERT(Resource::hasGroup(ScriptGroup));

    const std::string executable = executablePath();
    freeArgv();
    Argv = new char*[1];
    Argv[0] = new char[executable.size() + 1];
    std::memcpy(Argv[0], executable.c_str(), executable.size() + 1);
    // Node.js is given the executable's path as its only argument, so the program's own command
    // line options do not reach it.
    const std::vector<std::string> arguments{executable};

    NodeInitResult = node::InitializeOncePerProcess(arguments,
        node::ProcessInitializationFlags::Flags(ProcessInitializationFlags));
    // An early return means that Node.js wants the process to finish instead of running scripts.
    // It is treated like a failed start, after its messages are logged.
    if(!NodeInitResult || NodeInitResult->early_return()) {
        if(NodeInitResult) for(const std::string& error: NodeInitResult->errors()) Error{} << error;
        fatal("failed to initialize node");
    }

    Platform = node::MultiIsolatePlatform::Create(PlatformThreadCount, nullptr, nullptr);
    if(!Platform) fatal("failed to create node platform");

    // V8 must know its platform before it is initialised, and its ICU and startup data are looked
    // up by the executable's path, so these four calls keep their order.
    v8::V8::InitializeICUDefaultLocation(Argv[0], nullptr);
    v8::V8::InitializeExternalStartupData(Argv[0]);
    v8::V8::InitializePlatform(Platform.get());
    v8::V8::Initialize();
}

void NodeJs::startPerProcessEarly() {
    if(Platform || EarlyStartThread.thread.joinable()) return;
    EarlyStartThread.thread = std::thread{initPerProcess};
}

void NodeJs::ensurePerProcess() {
    // The join comes before the test of Platform because the start thread writes that pointer;
    // once joined, its result is visible here and the second test cannot begin another start.
    if(EarlyStartThread.thread.joinable()) EarlyStartThread.thread.join();
    if(!Platform) initPerProcess();
}

void NodeJs::teardownPerProcess() {
    if(EarlyStartThread.thread.joinable()) EarlyStartThread.thread.join();
    if(!Platform) return;
    // V8 was given only a raw pointer to the platform, so V8 is disposed and lets go of the
    // platform before the owning pointer is reset. Environments have to be destroyed before this,
    // since they were created on that platform.
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
    node::TearDownOncePerProcess();
    Platform.reset();
    NodeInitResult.reset();
    freeArgv();
}

NodeJs::NodeJs(): _output{std::make_unique<OutputForwarder>()} {}

NodeJs::~NodeJs() {
    // An environment whose init() never ran has no isolate to enter or stop; its members free
    // themselves.
    if(!_setup) return;
    enter();
    spin();
    exit();
    // Stopped after the last pass of the event loop, so that callbacks already due could still run
    // and write output. The flush that follows hands on a last line without a line break while the
    // sink still exists.
    node::Stop(_setup->env());
    _output->flush();
    {
        // The two global handles belong to the isolate, so they are released under its lock and
        // before _setup frees the isolate.
        v8::Locker locker{_setup->isolate()};
        v8::Isolate::Scope isolateScope{_setup->isolate()};
        _loadModuleESM.reset();
        _updateRequirePath.reset();
    }
    // The environment goes before the forwarder because the native forward function holds a raw
    // pointer to it. The members' default destruction, in reverse order of declaration, would free
    // _output first.
    _setup.reset();
    _locker.reset();
    _output.reset();
}

void NodeJs::init() {
    if(_setup) fatal("The NodeJs instance is already initialized");
    ensurePerProcess();
    if(!Platform) fatal("NodeJs::initPerProcess must be called first");

    const std::string source{Resource{ScriptGroup}.getString(InitializationScript)};

    std::vector<std::string> errors;
    _setup = node::CommonEnvironmentSetup::Create(Platform.get(), &errors, NodeInitResult->args(),
        NodeInitResult->exec_args(), node::EnvironmentFlags::Flags(0));
    if(!_setup) {
        for(const std::string& error: errors) Error{} << error;
        fatal("failed to create node environment setup");
    }

    v8::Isolate* const isolate = _setup->isolate();
    // Locks with local scopes instead of enter(), so everything is left again on return and
    // isEntered() stays false while the initialisation script runs.
    v8::Locker locker{isolate};
    v8::Isolate::Scope isolateScope{isolate};
    v8::HandleScope handleScope{isolate};
    const v8::Local<v8::Context> context = _setup->context();
    v8::Context::Scope contextScope{context};

    /* A script calling process.exit() would end the editor with it */
    node::SetProcessExitHandler(_setup->env(), [](node::Environment*, int exitCode) {
        Error{} << "NodeJs: process.exit(" << Debug::nospace << exitCode << Debug::nospace
                << ") called by a script was ignored";
    });

    v8::Local<v8::Value> loaded;
    if(!node::LoadEnvironment(_setup->env(), source.c_str()).ToLocal(&loaded))
        fatal("failed to load node environment");

    const v8::Local<v8::Object> global = context->Global();
    // A global that is missing or no function gives an empty handle rather than a null pointer.
    // The users of these two members test for both, so a script without them still initialises.
    const auto storeFunction = [&](std::string_view name) {
        const v8::Local<v8::Value> value = get(isolate, name, global);
        return value.IsEmpty() || !value->IsFunction() ?
            std::make_unique<v8::Global<v8::Function>>() :
            std::make_unique<v8::Global<v8::Function>>(isolate, value.As<v8::Function>());
    };
    _loadModuleESM = storeFunction("_loadModuleESM");
    _updateRequirePath = storeFunction("_updateRequirePath");

    const v8::Local<v8::Value> process = get(isolate, "process", global);
    if(process.IsEmpty() || !process->IsObject())
        fatal("node environment must contain a global process object");
    const v8::Local<v8::Value> on = get(isolate, "on", process);
    if(on.IsEmpty() || !on->IsFunction()) fatal("node environment must contain process.on");

    v8::Local<v8::Value> arguments[2]{tov8(isolate, "uncaughtException"),
        v8::FunctionTemplate::New(isolate, handleTopLevelException, {}, {}, 0, v8::ConstructorBehavior::kAllow)
            ->GetFunction(context).ToLocalChecked()};
    // Guards both calls below. A failure of the first is reported and then reset, so that its
    // exception is not still recorded when the second call runs.
    v8::TryCatch tryCatch{isolate};
    if(on.As<v8::Function>()->Call(context, process, 2, arguments).IsEmpty()) {
        reportException(isolate, tryCatch);
        tryCatch.Reset();
    }

    /* The initialisation script evaluates to the installer of the output forwarding */
    if(loaded->IsFunction()) {
        v8::Local<v8::Value> forward = v8::FunctionTemplate::New(isolate, OutputForwarder::forward,
            v8::External::New(isolate, _output.get()))->GetFunction(context).ToLocalChecked();
        if(loaded.As<v8::Function>()->Call(context, global, 1, &forward).IsEmpty())
            reportException(isolate, tryCatch);
    }
}

void NodeJs::enter() {
    if(isEntered()) return;
    LUMARA_INTERNAL_ASSERT(_setup);
    v8::Isolate* const isolate = _setup->isolate();
    /* Waits here while another thread has the environment entered */
    auto locker = std::make_unique<v8::Locker>(isolate);
    // The lock is acquired into a local first: until it is held, _locker still belongs to the
    // thread that has the environment entered. The same goes for _holder, set after it.
    _locker = std::move(locker);
    _holder = std::this_thread::get_id();
    isolate->Enter();
    v8::HandleScope handleScope{isolate};
    _setup->context()->Enter();
}

void NodeJs::exit() {
    if(!isEntered()) return;
    v8::Isolate* const isolate = _setup->isolate();
    {
        // exit() undoes enter() in reverse: context, isolate, lock. The handle scope is needed
        // because context() creates a local handle.
        v8::HandleScope handleScope{isolate};
        _setup->context()->Exit();
    }
    isolate->Exit();
    // Cleared while the lock is still held. Once it is released another thread may enter and store
    // its own id, which a later clear would wipe out. A default id equals that of no running
    // thread.
    _holder = std::thread::id{};
    _locker.reset();
}

void NodeJs::spin() {
    v8::Isolate* const isolate = _setup->isolate();
    v8::HandleScope handleScope{isolate};
    // Sealed so that callbacks of the loop cannot leave handles in this scope; each has to open a
    // scope of its own.
    v8::SealHandleScope sealHandleScope{isolate};
    uv_run(_setup->event_loop(), UV_RUN_NOWAIT);
    /* Only what is due now: a frame must not wait for V8's background work */
    Platform->FlushForegroundTasks(isolate);
}

void NodeJs::spinAll() {
    static_cast<void>(node::SpinEventLoop(_setup->env()));
}

v8::Local<v8::Value> NodeJs::runScript(v8::Local<v8::Context>& context, std::string_view source,
    std::string_view resourceName)
{
    v8::Isolate* const isolate = context->GetIsolate();
    v8::EscapableHandleScope scope{isolate};
    const v8::Local<v8::String> code = tov8(isolate, source);
    // An empty handle here and below means failure with the exception still pending for the
    // caller; the escapable scope lets only the final result out.
    if(code.IsEmpty()) return {};

    v8::MaybeLocal<v8::Script> compiled;
    if(!resourceName.empty()) {
        v8::ScriptOrigin origin{isolate, tov8(isolate, resourceName)};
        compiled = v8::Script::Compile(context, code, &origin);
    } else compiled = v8::Script::Compile(context, code);

    v8::Local<v8::Script> script;
    v8::Local<v8::Value> result;
    if(!compiled.ToLocal(&script) || !script->Run(context).ToLocal(&result)) return {};
    return scope.Escape(result);
}

v8::Local<v8::Value> NodeJs::runScriptES6(std::string_view source, std::string_view path) {
    v8::Isolate* const isolate = _setup->isolate();
    v8::EscapableHandleScope scope{isolate};
    const v8::Local<v8::Context> context = isolate->GetCurrentContext();

    // The path becomes the module's URL by a plain prefix: "/p/a.js" gives "file:/p/a.js".
    v8::Local<v8::Value> arguments[2]{tov8(isolate, source),
        path.empty() ? v8::Local<v8::Value>{v8::Undefined(isolate)} :
            v8::Local<v8::Value>{tov8(isolate, "file:" + std::string{path})}};
    v8::Local<v8::Value> result;
    // A missing loader function or a source that could not be converted leaves the result empty,
    // which ends in the same error as a result that is no promise.
    if(_loadModuleESM && !_loadModuleESM->IsEmpty() && !arguments[0].IsEmpty())
        result = node::MakeCallback(isolate, context->Global(), _loadModuleESM->Get(isolate), 2, arguments,
            node::async_context{0, 0}).FromMaybe(v8::Local<v8::Value>{});
    if(result.IsEmpty() || !result->IsPromise()) {
        Error{} << format("NodeJs::import(): The script '{}' must be an ES6 module", path);
        return {};
    }

    const v8::Local<v8::Promise> promise = result.As<v8::Promise>();
    const auto start = std::chrono::steady_clock::now();
    while(promise->State() == v8::Promise::kPending) {
        // The time is checked before each pass, so a promise that is already settled costs no pass
        // and a single long pass can overrun the 2500 ms. After a timeout the promise is only
        // given up, not cancelled; the module may still finish in a later spin().
        if(std::chrono::steady_clock::now() - start >= ImportTimeout) {
            Error{} << "NodeJs::import(): Timeout of" << ImportTimeout.count() << Debug::nospace
                    << "ms exceeded for script '" << Debug::nospace << path << Debug::nospace << "'";
            return {};
        }
        spin();
    }
    // The loader has to fulfil its promise even when the module fails, with the error object as
    // the value, which is reported below. A rejected promise ends the process.
    if(promise->State() != v8::Promise::kFulfilled) fatal("import promise isn't fulfilled");

    const v8::Local<v8::Value> value = promise->Result();
    if(value->IsNativeError()) {
        reportException(isolate, value);
        return {};
    }
    return scope.Escape(value);
}

v8::Local<v8::Value> NodeJs::importES6(std::string_view source, std::string_view path) {
    v8::Isolate* const isolate = _setup->isolate();
    v8::EscapableHandleScope scope{isolate};
    const v8::Local<v8::Value> moduleNamespace = get(isolate, "namespace", runScriptES6(source, path));
    // Logged in addition to what runScriptES6() has already reported, so one failing module can
    // leave two messages.
    if(moduleNamespace.IsEmpty()) {
        Error{} << format("NodeJs::import(): The script '{}' must be an ES6 module", path);
        return {};
    }
    return scope.Escape(moduleNamespace);
}

v8::Local<v8::Value> NodeJs::importDefaultES6(std::string_view path, std::string_view source) {
    v8::Isolate* const isolate = _setup->isolate();
    v8::EscapableHandleScope scope{isolate};
    const v8::Local<v8::Value> defaultExport = get(isolate, "default",
        get(isolate, "namespace", runScriptES6(source, path)));
    if(defaultExport.IsEmpty()) {
        Error{} << format("NodeJs::import(): The script '{}' must be an ES6 module with a default export", path);
        return {};
    }
    return scope.Escape(defaultExport);
}

v8::Local<v8::Value> NodeJs::requireScript(std::string_view path, bool force) {
    v8::Isolate* const isolate = _setup->isolate();
    v8::EscapableHandleScope scope{isolate};
    const v8::Local<v8::Context> context = _setup->context();
    // Enters the context itself, which is why callers need only the isolate entered.
    v8::Context::Scope contextScope{context};

    const v8::Local<v8::Value> function = get(isolate, force ? "_forceRequire" : "require", context->Global());
    if(function.IsEmpty() || !function->IsFunction()) fatal("require()/_forceRequire() method not found.");

    /* Outside of any callback, MakeCallback() gives undefined instead of nothing when the call
       throws; the exception goes on to the caller */
    v8::Local<v8::Value> argument = tov8(isolate, path);
    v8::TryCatch tryCatch{isolate};
    v8::Local<v8::Value> result;
    if(!node::MakeCallback(isolate, context->Global(), function.As<v8::Function>(), 1, &argument,
        node::async_context{0, 0}).ToLocal(&result) || tryCatch.HasCaught())
    {
        // Passes the exception to the next outer TryCatch, which would otherwise not see it. When
        // execution is being terminated, CanContinue() is false and nothing is rethrown.
        if(tryCatch.HasCaught() && tryCatch.CanContinue()) tryCatch.ReThrow();
        return {};
    }
    return scope.Escape(result);
}

void NodeJs::setRequireBasePath(std::string_view path) {
    v8::Isolate* const isolate = _setup->isolate();
    v8::HandleScope scope{isolate};
    if(!_updateRequirePath || _updateRequirePath->IsEmpty()) return;
    const v8::Local<v8::Context> context = _setup->context();
    v8::Local<v8::Value> argument = tov8(isolate, path);
    if(_updateRequirePath->Get(isolate)->Call(context, context->Global(), 1, &argument).IsEmpty()) return;
}

v8::Local<v8::Value> NodeJs::callAsync(v8::Isolate* isolate, v8::Local<v8::Function> function,
    std::span<v8::Local<v8::Value>> arguments)
{
    v8::EscapableHandleScope scope{isolate};
    // Uses the isolate's current context, so a context must be entered by the caller.
    const v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Value> result;
    if(!node::MakeCallback(isolate, context->Global(), function, int(arguments.size()), arguments.data(),
        node::async_context{0, 0}).ToLocal(&result))
        return {};
    return scope.Escape(result);
}

void NodeJs::handleTopLevelException(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if(info.Length() < 2) fatal("uncaught exception handler triggered with wrong number of args");
    v8::Isolate* const isolate = info.GetIsolate();
    v8::HandleScope scope{isolate};
    Error{} << "NodeJs: Unhandled exception:\n";
    reportException(isolate, info[0]);
}

void NodeJs::setOutputSink(OutputSink sink) {
    // The sink is called only under this lock, so the old one is not running any more once this
    // returns. Pending text is cleared so that a half line meant for the old sink does not start
    // the new one's first line.
    std::lock_guard<std::mutex> lock{_output->mutex};
    _output->sink = std::move(sink);
    _output->pending[0].clear();
    _output->pending[1].clear();
}

void NodeJs::write(OutputStream stream, std::string_view text) {
    std::FILE* const file = stream == OutputStream::Stderr ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), file);
    // Flushed at once, so text without a line break appears immediately, while the sink gets it
    // only when its line is complete.
    std::fflush(file);
    _output->write(stream, text);
}

v8::Isolate* NodeJs::isolate() const {
    return _setup->isolate();
}

v8::Local<v8::Context> NodeJs::context() const {
    return _setup->context();
}

}
