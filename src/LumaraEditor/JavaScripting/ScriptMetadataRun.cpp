#include "LumaraEditor/JavaScripting/ScriptMetadataRun.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <filesystem>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Base/Debug.h"
#include "LumaraEditor/Data/Landlock.h"
#include "LumaraEditor/JavaScripting/BareContext.h"
#include "LumaraEditor/JavaScripting/BareIsolate.h"
#include "LumaraEditor/JavaScripting/JsValues.h"
#include "LumaraEditor/JavaScripting/MetadataChild.h"
#include "LumaraEditor/JavaScripting/MetadataRun.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"
#include "LumaraEditor/JavaScripting/ScriptLimits.h"

namespace LumaraEngine::JS {

namespace {

/* ---------------------------------------------------------------- records */

/* Held while a record is written: the guard of a stuck evaluation writes from a thread of its own */
std::mutex OutputMutex;

/* Writes all of `text` to the standard output; the editor reading it may have gone */
void writeOut(std::string_view text) {
    std::lock_guard<std::mutex> lock{OutputMutex};
    while(!text.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if(written == -1 && errno == EINTR) continue;
        if(written <= 0) return;
        text.remove_prefix(std::size_t(written));
    }
}

void writeString(rapidjson::Writer<rapidjson::StringBuffer>& writer, std::string_view text) {
    writer.String(text.data(), rapidjson::SizeType(text.size()));
}

/* One record as it is written: a JSON array of the values `write` adds, on one line */
template<class Write> std::string record(std::string_view kind, Write&& write) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    writer.StartArray();
    writer.String(kind.data(), rapidjson::SizeType(kind.size()));
    write(writer);
    writer.EndArray();
    buffer.Put('\n');
    return std::string{buffer.GetString(), buffer.GetSize()};
}

/* The console of the bare context: one record per line as it is written, until the records
   take MetadataConsoleBytes; the lines past that are counted in one more line at the end */
struct Console {
    void operator()(NodeJs::OutputStream stream, std::string_view text) {
        std::string& buffer = pending[std::size_t(stream)];
        for(std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
            if(buffer.size() < MetadataConsoleBytes) buffer += text.substr(0, std::min(end, MetadataConsoleBytes));
            line(stream, buffer);
            buffer.clear();
        }
        if(buffer.size() < MetadataConsoleBytes) buffer += text.substr(0, MetadataConsoleBytes - buffer.size());
    }

    void line(NodeJs::OutputStream stream, std::string_view text) {
        if(dropped) {
            ++dropped;
            return;
        }
        const std::string written = record("console", [&](auto& writer) {
            writer.Int(int(stream));
            writeString(writer, text);
        });
        if(bytes + written.size() > MetadataConsoleBytes) {
            ++dropped;
            return;
        }
        bytes += written.size();
        writeOut(written);
    }

    /* The unfinished last lines, and how many lines were dropped */
    void finish() {
        for(std::size_t i = 0; i != 2; ++i) if(!pending[i].empty()) line(NodeJs::OutputStream(i), std::exchange(pending[i], {}));
        if(!dropped) return;
        const std::string note = std::to_string(dropped) + " more lines of console output were dropped";
        writeOut(record("console", [&](auto& writer) {
            writer.Int(int(NodeJs::OutputStream::Stderr));
            writeString(writer, note);
        }));
    }

    std::string pending[2];
    std::size_t bytes = 0, dropped = 0;
};

/* ---------------------------------------------------------------- evaluation */

/* How the evaluation ended, and the script a limit stopped */
struct Outcome {
    std::string_view status;
    std::string script;
};

/* The evaluation under way, for the ends that come from outside the script limits */
struct Current {
    std::string_view bundlePath, bundle;
    const ScriptLimits* limits;
};
std::atomic<const Current*> CurrentEvaluation{nullptr};

/* The end record of `status` naming the bundle's source file where the script last was, then the
   process's end with `exitCode`; the output is left as it is when a record is being written */
[[noreturn]] void endEvaluation(std::string_view status, int exitCode) {
    const Current* const current = CurrentEvaluation.load();
    if(current && OutputMutex.try_lock()) {
        const std::string source = bundledSourceAt(current->bundle, current->limits->lastLine());
        const std::string text = record("end", [&](auto& writer) {
            writeString(writer, status);
            writeString(writer, source.empty() ? current->bundlePath : std::string_view{source});
        });
        for(std::string_view rest = text; !rest.empty(); ) {
            const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
            if(written <= 0) break;
            rest.remove_prefix(std::size_t(written));
        }
    }
    ::_exit(exitCode);
}

/* Past the kernel's bound on the data segment: the bound is lifted for the last record's few
   allocations */
void onOutOfMemory(const char*, bool) {
    rlimit limit{};
    ::getrlimit(RLIMIT_DATA, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_DATA, &limit);
    endEvaluation(MetadataHeap, MetadataOutOfMemoryExit);
}

/* Ends the process with its report once an evaluation runs a second past its time limit: one
   builtin call that serves no interrupt (the script limits stop everything else) */
class StuckGuard {
public:
    explicit StuckGuard(std::chrono::steady_clock::time_point deadline): _thread{[this, deadline] {
        std::unique_lock<std::mutex> lock{_mutex};
        if(!_ended.wait_until(lock, deadline + std::chrono::seconds{1}, [this] { return _done; }))
            endEvaluation(MetadataTime, 0);
    }} {}
    ~StuckGuard() {
        {
            std::lock_guard<std::mutex> lock{_mutex};
            _done = true;
        }
        _ended.notify_all();
        _thread.join();
    }

private:
    std::mutex _mutex;
    std::condition_variable _ended;
    bool _done = false;
    std::thread _thread;
};

/* The status of the reads of the registrations */
std::string_view readStatus(RegistrationsRead read) {
    switch(read) {
        case RegistrationsRead::Complete: return MetadataDone;
        case RegistrationsRead::NoResult: return MetadataNoResult;
        case RegistrationsRead::TooManyEntries: return MetadataEntries;
        case RegistrationsRead::TooManyBytes: return MetadataBytes;
    }
    return MetadataFailed;
}

/* Evaluates the bundle as a classic script in a bare context of an isolate of its own, under the
   time and heap limits; its console writes to `console`. Every callback and platform task the
   bundle queued runs under the limits or never. Its errors are printed; what it registered goes
   to `registrations` */
Outcome evaluate(std::string_view bundlePath, std::string_view bundle, std::chrono::milliseconds timeLimit,
    std::size_t heapLimit, const ConsoleOutput& console, std::vector<Registration>& registrations)
{
    BareIsolate bare{heapLimit};
    v8::Isolate* const isolate = bare.isolate();
    /* Past the kernel's bound on the data segment, V8 ends the process here */
    isolate->SetOOMErrorHandler(onOutOfMemory);
    v8::HandleScope handleScope{isolate};
    const v8::Local<v8::Context> context = createBareContext(bare, console);
    if(context.IsEmpty()) return {MetadataFailed, {}};
    v8::Context::Scope contextScope{context};
    v8::TryCatch tryCatch{isolate};

    const std::optional<Injection> injection = injectRegistration(isolate, context, tryCatch);
    if(!injection) return {MetadataFailed, {}};

    /* The bundle runs under the limits from here up to the reads of what it left and the tasks it
       queued */
    std::optional<ScriptLimits> limits{std::in_place, isolate, bundlePath, timeLimit, heapLimit, &bare.allocator()};
    const Current current{bundlePath, bundle, &*limits};
    CurrentEvaluation = &current;
    std::optional<StuckGuard> guard{std::in_place, limits->deadline()};
    /* Its promise callbacks run before the results are read, as they do after a Node.js require */
    v8::Local<v8::Context> scriptContext = context;
    NodeJs::runScript(scriptContext, bundle, bundlePath);
    if(!tryCatch.HasCaught()) isolate->PerformMicrotaskCheckpoint();

    /* The line of the exception, for a bundle whose refused allocation went uncaught */
    const int exceptionLine = exceptionLineInBundle(isolate, context, tryCatch.Message(), bundlePath);
    const bool threw = tryCatch.HasCaught() && limits->exceeded() == ScriptLimits::Exceeded::None;
    if(threw) {
        Error{} << "Error executing editor components bundle:\n";
        reportException(isolate, tryCatch);
        const std::string source = bundledSourceAt(bundle, exceptionLine);
        Error{} << (source.empty() ? std::string{bundlePath} : source) << "failed: the components of a project "
            "that is not trusted are evaluated without Node.js (no require, process, Buffer or module)";
    }
    RegistrationsRead read = RegistrationsRead::Complete;
    if(!tryCatch.HasCaught())
        read = readRegistrations(isolate, context, *injection, tryCatch, &*limits, MetadataEntryLimit,
            MetadataByteLimit, registrations);

    /* What is still queued (callbacks left by a bundle that threw or by the reads, WebAssembly
       compiles and their callbacks) runs now, under the limits, its failures dropped */
    {
        v8::TryCatch drainCatch{isolate};
        bare.runQueuedTasks(*limits);
    }
    const ScriptLimits::Exceeded exceeded = limits->exceeded();
    /* A WebAssembly memory refused names the line that asked for it, also when the script went on
       to other lines before the limits stopped it */
    const int memoryLine = exceeded == ScriptLimits::Exceeded::Heap ? bare.refusedMemoryLine(bundlePath) : 0;
    const int line = memoryLine ? memoryLine : limits->line() ? limits->line() : exceptionLine;
    guard.reset();
    CurrentEvaluation = nullptr;
    limits.reset();
    /* The exception is the one error of a bundle that threw */
    if(threw) return {MetadataFailed, {}};
    if(exceeded != ScriptLimits::Exceeded::None)
        return {exceeded == ScriptLimits::Exceeded::Time ? MetadataTime : MetadataHeap, bundledSourceAt(bundle, line)};
    return {readStatus(read), {}};
}

}

/* ---------------------------------------------------------------- confinement */

namespace {

/* The folder of the running program */
std::string programFolder() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
}

}

void confineMetadataProgram() {
    /* The editor's own files: the program's folder, where its libraries lie too, and the system's
       libraries and data, which V8 and Node.js read as they start */
    LandlockRules rules;
    rules.readableFolders = {programFolder(), "/usr", "/lib", "/etc/ssl"};
    if(const std::optional<LandlockRuleset> ruleset = LandlockRuleset::create(rules)) ruleset->restrictSelf();
}

void runMetadataProgram(std::string_view bundlePath, std::string_view bundle, std::chrono::milliseconds timeLimit,
    std::size_t heapLimit)
{
    Console console;
    const ConsoleOutput output = [&console](NodeJs::OutputStream stream, std::string_view text) { console(stream, text); };
    std::vector<Registration> registrations;
    std::ostringstream errors;
    Outcome outcome;
    {
        /* What the evaluation prints goes to the editor as one record */
        Error errorOutput{&errors};
        Warning warningOutput{&errors};
        Debug debugOutput{nullptr};
        outcome = evaluate(bundlePath, bundle, timeLimit, heapLimit, output, registrations);
    }
    console.finish();
    if(!errors.view().empty()) writeOut(record("errors", [&](auto& writer) {
        writeString(writer, errors.view().substr(0, MetadataErrorBytes));
    }));
    for(const Registration& registration: registrations) writeOut(record("entry", [&](auto& writer) {
        writeString(writer, registration.line);
        writer.Bool(registration.found);
        writer.Int(registration.source);
        writeString(writer, registration.import);
        writeString(writer, registration.registration);
    }));
    writeOut(record("end", [&](auto& writer) {
        writeString(writer, outcome.status);
        writeString(writer, outcome.script);
    }));
}

}
