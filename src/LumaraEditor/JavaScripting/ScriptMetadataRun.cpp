#include "LumaraEditor/JavaScripting/ScriptMetadataRun.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Base/Debug.h"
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

/* Writes all of `text` to the standard output; the editor reading it may have gone */
void writeOut(std::string_view text) {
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

void onOutOfMemory(const char*, bool) {
    ::_exit(MetadataOutOfMemoryExit);
}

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

/* The parts of the Landlock interface past the system header's: the rights of the later
   versions and the ruleset attribute's later fields */
constexpr std::uint64_t AccessFsTruncate = 1ull << 14;
constexpr std::uint64_t AccessFsIoctlDev = 1ull << 15;
constexpr std::uint64_t AccessNetBindTcp = 1ull << 0;
constexpr std::uint64_t AccessNetConnectTcp = 1ull << 1;
constexpr std::uint64_t ScopeAbstractUnixSocket = 1ull << 0;
constexpr std::uint64_t ScopeSignal = 1ull << 1;
struct RulesetAttributes {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet;
    std::uint64_t scoped;
};

/* The file system rights that version `abi` handles */
std::uint64_t handledFileRights(int abi) {
    std::uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if(abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
    if(abi >= 3) rights |= AccessFsTruncate;
    if(abi >= 5) rights |= AccessFsIoctlDev;
    return rights;
}

/* Lets the ruleset read beneath `path`; nothing when it does not exist */
void allowReading(int ruleset, const std::string& path, std::uint64_t handled) {
    const int folder = ::open(path.c_str(), O_PATH|O_CLOEXEC);
    if(folder == -1) return;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = (LANDLOCK_ACCESS_FS_READ_FILE|LANDLOCK_ACCESS_FS_READ_DIR|LANDLOCK_ACCESS_FS_EXECUTE) & handled;
    rule.parent_fd = folder;
    ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    ::close(folder);
}

/* The folder of the running program */
std::string programFolder() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
}

}

void confineMetadataProgram() {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if(abi < 1) return;
    RulesetAttributes attributes{handledFileRights(int(abi)), 0, 0};
    if(abi >= 4) attributes.handledAccessNet = AccessNetBindTcp|AccessNetConnectTcp;
    if(abi >= 6) attributes.scoped = ScopeAbstractUnixSocket|ScopeSignal;
    const std::size_t size = abi >= 6 ? sizeof(RulesetAttributes) : abi >= 4 ? 2*sizeof(std::uint64_t) : sizeof(std::uint64_t);
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if(ruleset == -1) return;
    /* The editor's own files: the program's folder, where its libraries lie too, and the system's
       libraries and data */
    for(const std::string& folder: {programFolder(), std::string{"/usr"}, std::string{"/lib"},
        std::string{"/etc/ssl"}})
        allowReading(ruleset, folder, attributes.handledAccessFs);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    ::syscall(SYS_landlock_restrict_self, ruleset, 0);
    ::close(ruleset);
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
