#pragma once
// The context that code of a project the user has not trusted runs in: a fresh V8 context holding
// only the language's own globals and a `console` that writes to a Node.js environment's output.
// The metadata run of the JavaScript service evaluates the component bundle of an untrusted
// project here, in an isolate of its own (JS::BareIsolate), instead of in the Node.js context.
//
// Nothing of Node.js is reachable from it: no `require`, `process`, `Buffer`, `module`, timers,
// files or network, and no object of the environment's own context is ever handed in (an object's
// constructor chain would lead back to that context's `Function`).
//
// Its WebAssembly memories count against a budget as large as the isolate's array buffer limit,
// each with its largest size, which is bounded to fit: V8 reserves them itself, outside the
// isolate's allocator. A memory that does not fit is refused as an allocation of the allocator
// would be. The streaming compiles, which need a fetch, are not there.

#include <string_view>

#include <v8.h>

#include "Base/Function.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"

namespace LumaraEngine::JS {

class BareIsolate;
class NodeJs;

// A new bare context in the isolate of `bare`, which the calling thread has entered. Its
// `console.log`, `info`, `debug` and `trace` write a line to the stdout of `output`, `warn` and
// `error` to its stderr (the values as text, separated by spaces); `output` and `bare` must
// outlive the context. Empty, with an error, when V8 cannot create the context.
v8::Local<v8::Context> createBareContext(BareIsolate& bare, NodeJs& output);

// Where a bare context's console writes instead: the stream and the text of one call, its line
// break included.
using ConsoleOutput = Function<void(NodeJs::OutputStream stream, std::string_view text)>;
// The same context with its console writing to `output`, which must outlive the context.
v8::Local<v8::Context> createBareContext(BareIsolate& bare, const ConsoleOutput& output);

}
