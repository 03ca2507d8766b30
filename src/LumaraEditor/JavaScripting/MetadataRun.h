#pragma once
// The steps of the metadata run that the JavaScript service and the metadata program
// (LumaraScriptMetadata) share: the injection script that installs the registration function, the
// reading of what the component bundle left, and where in the bundle a line comes from. A trusted
// project's bundle runs in the service's Node.js context; any other's in the program, in a bare
// context. Internal to libLumaraEditorJavaScripting and the program.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <v8.h>

namespace LumaraEngine::JS {

class ScriptLimits;

// One line the bundle printed and what entry i of its registration entries (for line i) holds.
struct Registration {
    std::string line;
    // False when the line has no entry.
    bool found = false;
    std::int32_t source = 0;
    std::string import, registration;
};

// The injection script's globals: `window` and its registration entries.
struct Injection {
    v8::Local<v8::Value> window, metadata;
};

// Runs the injection script in `context`, which is entered: fresh globals for every run, the
// registration function, the result text and entries. Nothing, logged, when it fails.
std::optional<Injection> injectRegistration(v8::Isolate* isolate, v8::Local<v8::Context> context,
    v8::TryCatch& tryCatch);

// How the reading of the registrations ended.
enum class RegistrationsRead: std::uint8_t {
    // Every line read (or a limit stopped the bundle, see `readRegistrations()`)
    Complete,
    // The result text is gone (a script replaced the injection's globals)
    NoResult,
    // More lines than the bound on entries
    TooManyEntries,
    // More bytes of lines and entry texts than the bound on bytes
    TooManyBytes,
};

// What the bundle left, read before anything changes: the result lines and, for line i, entry i
// of the metadata array (a script may have changed either), appended to `registrations`. The
// reads stop once `limits` (when given) were exceeded, and past `entryLimit` lines or
// `byteLimit` bytes of lines and entry texts, which are then not read.
RegistrationsRead readRegistrations(v8::Isolate* isolate, v8::Local<v8::Context> context, const Injection& injection,
    v8::TryCatch& tryCatch, const ScriptLimits* limits, std::size_t entryLimit, std::size_t byteLimit,
    std::vector<Registration>& registrations);

// The source file that line `line` (1-based) of an esbuild bundle comes from: the path of the
// last "// <path>" line esbuild wrote before it (it keeps no other line comments); empty when none.
std::string bundledSourceAt(std::string_view bundle, int line);

// The line (1-based) of the bundle at `bundlePath` that the exception of `message` was thrown at:
// the message's own, or, for one thrown in the editor's own script of the context (by a
// WebAssembly wrapper), the innermost line of the bundle on its stack; 0 when it has none.
int exceptionLineInBundle(v8::Isolate* isolate, v8::Local<v8::Context> context, v8::Local<v8::Message> message,
    std::string_view bundlePath);

}
