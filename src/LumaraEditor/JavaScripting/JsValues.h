#pragma once
// Small helpers that move strings in and out of V8, read and define properties, and print
// JavaScript exceptions on the error stream. Used by the Node.js host and everything in the
// JavaScript integration that talks to V8 directly.

#include <string>
#include <string_view>
#include <vector>

#include <v8.h>

namespace LumaraEngine::JS {

// The UTF-8 text of `value`, or "<string conversion failed>" when there is none.
std::string fromv8(v8::Isolate* isolate, v8::Local<v8::String> value);

// A (not internalised) V8 string of exactly the bytes of `text`, read as UTF-8.
v8::Local<v8::String> tov8(v8::Isolate* isolate, std::string_view text);

// Property `name` of `value` read in the isolate's current context; empty when `value` is empty or
// no object, the read throws, or the property is undefined (a null property is returned).
v8::Local<v8::Value> get(v8::Isolate* isolate, std::string_view name, v8::Local<v8::Value> value);

// Defines on `objectTemplate` a property `name` holding a function of `callback`.
void set(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate, std::string_view name,
    v8::FunctionCallback callback);

// A frame of a stack trace: the name of its script and its line (1-based).
struct ScriptFrame {
    std::string script;
    int line;
};
// The frames of `trace` whose script has a name, innermost first; none for an empty trace.
std::vector<ScriptFrame> scriptFrames(v8::Isolate* isolate, v8::Local<v8::StackTrace> trace);
// The line of the innermost of `frames` in the script named `script`; 0 when none is.
int innermostLine(const std::vector<ScriptFrame>& frames, std::string_view script);

// Prints the exception on the error stream: "<resource>:<line>: <exception>", then the source
// line with a "^" marker under the failing range and the stack trace, as far as `message` has
// them (only the exception text without a message). Runs in the isolate's current context.
void reportException(v8::Isolate* isolate, v8::Local<v8::Message> message, v8::Local<v8::Value> exception);
// As above for a thrown value; a value that is no Error is reported as an Error of its text.
void reportException(v8::Isolate* isolate, v8::Local<v8::Value> exception);
// As above for what `tryCatch` caught.
void reportException(v8::Isolate* isolate, const v8::TryCatch& tryCatch);

}
