#include "LumaraEditor/JavaScripting/BareContext.h"

#include <array>
#include <cstdint>

#include <node.h>

#include "Base/Debug.h"
#include "Base/Resource.h"
#include "LumaraEditor/JavaScripting/BareIsolate.h"
#include "LumaraEditor/JavaScripting/JsValues.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"

namespace LumaraEngine::JS {

namespace {

constexpr const char* ScriptGroup = "LumaraEditorJS";
constexpr const char* ConsoleScript = "BareContextConsole.js";
constexpr const char* WebAssemblyScript = "BareContextWebAssembly.js";
/* The size of a WebAssembly memory page */
constexpr std::size_t WasmPageSize = 65536;

/* write(stream, text): the console's only way out of the context */
void writeOutput(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if(info.Length() < 2 || !info[1]->IsString()) return;
    auto* engine = static_cast<NodeJs*>(info.Data().As<v8::External>()->Value());
    const bool isStderr = info[0]->IsNumber() && info[0].As<v8::Number>()->Value() == 1;
    engine->write(isStderr ? NodeJs::OutputStream::Stderr : NodeJs::OutputStream::Stdout,
        fromv8(info.GetIsolate(), info[1].As<v8::String>()));
}

/* The same to a console output of the owner's */
void writeConsoleOutput(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if(info.Length() < 2 || !info[1]->IsString()) return;
    const auto& output = *static_cast<const ConsoleOutput*>(info.Data().As<v8::External>()->Value());
    const bool isStderr = info[0]->IsNumber() && info[0].As<v8::Number>()->Value() == 1;
    output(isStderr ? NodeJs::OutputStream::Stderr : NodeJs::OutputStream::Stdout,
        fromv8(info.GetIsolate(), info[1].As<v8::String>()));
}

/* refused(): a WebAssembly memory did not fit the budget */
void memoryRefused(const v8::FunctionCallbackInfo<v8::Value>& info) {
    static_cast<BareIsolate*>(info.Data().As<v8::External>()->Value())->refuseMemory();
}

/* Runs the editor's script `name`, which evaluates to a function that installs something in the
   context, and calls that function with `arguments`; false when either throws */
template<std::size_t count> bool installScript(v8::Local<v8::Context> context, const char* name,
    std::array<v8::Local<v8::Value>, count> arguments)
{
    const v8::Local<v8::Value> installer = NodeJs::runScript(context, Resource{ScriptGroup}.getString(name), name);
    return !installer.IsEmpty() && installer->IsFunction() &&
        !installer.As<v8::Function>()->Call(context, context->Global(), int(count), arguments.data()).IsEmpty();
}

/* A native function of `callback` with `data`, for an installer to keep out of the scripts' reach */
v8::MaybeLocal<v8::Function> nativeFunction(v8::Local<v8::Context> context, v8::FunctionCallback callback, void* data) {
    v8::Isolate* const isolate = context->GetIsolate();
    return v8::FunctionTemplate::New(isolate, callback, v8::External::New(isolate, data))->GetFunction(context);
}

/* The context with its console's native `write` of `writeCallback` and `writeData` */
v8::Local<v8::Context> createContext(BareIsolate& bare, v8::FunctionCallback writeCallback, void* writeData) {
    v8::Isolate* const isolate = bare.isolate();
    v8::EscapableHandleScope scope{isolate};

    /* Node.js's form of a plain context: the isolate's callbacks that Node.js installed (dynamic
       import, code generation, stack traces) find the context data they expect and, finding no
       Node.js environment in it, refuse or fall back */
    v8::Local<v8::Context> context = node::NewContext(isolate);
    if(context.IsEmpty()) {
        Error{} << "JS::createBareContext(): cannot create a context";
        return {};
    }
    /* eval() and Function() are the language's own; left disallowed, V8 would ask Node.js's
       callback, which needs the environment this context has none of */
    context->AllowCodeGenerationFromStrings(true);

    v8::Context::Scope contextScope{context};
    v8::TryCatch tryCatch{isolate};
    v8::Local<v8::Function> write, refused;
    const bool installed =
        nativeFunction(context, writeCallback, writeData).ToLocal(&write) &&
        installScript<1>(context, ConsoleScript, {write}) &&
        nativeFunction(context, memoryRefused, &bare).ToLocal(&refused) &&
        installScript<2>(context, WebAssemblyScript,
            {v8::Number::New(isolate, double(bare.allocator().limit()/WasmPageSize)), refused});
    if(!installed) {
        if(tryCatch.HasCaught()) reportException(isolate, tryCatch);
        Error{} << "JS::createBareContext(): cannot install the console and the WebAssembly memory budget";
        return {};
    }
    return scope.Escape(context);
}

}

v8::Local<v8::Context> createBareContext(BareIsolate& bare, NodeJs& output) {
    return createContext(bare, writeOutput, &output);
}

v8::Local<v8::Context> createBareContext(BareIsolate& bare, const ConsoleOutput& output) {
    return createContext(bare, writeConsoleOutput, const_cast<ConsoleOutput*>(&output));
}

}
