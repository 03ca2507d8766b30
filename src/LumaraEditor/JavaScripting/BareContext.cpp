#include "LumaraEditor/JavaScripting/BareContext.h"

#include <node.h>

#include "Base/Debug.h"
#include "Base/Resource.h"
#include "LumaraEditor/JavaScripting/JsValues.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"

namespace LumaraEngine::JS {

namespace {

constexpr const char* ScriptGroup = "LumaraEditorJS";
constexpr const char* ConsoleScript = "BareContextConsole.js";

/* write(stream, text): the console's only way out of the context */
void writeOutput(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if(info.Length() < 2 || !info[1]->IsString()) return;
    auto* engine = static_cast<NodeJs*>(info.Data().As<v8::External>()->Value());
    const bool isStderr = info[0]->IsNumber() && info[0].As<v8::Number>()->Value() == 1;
    engine->write(isStderr ? NodeJs::OutputStream::Stderr : NodeJs::OutputStream::Stdout,
        fromv8(info.GetIsolate(), info[1].As<v8::String>()));
}

}

v8::Local<v8::Context> createBareContext(v8::Isolate* isolate, NodeJs& output) {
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
    const v8::Local<v8::Value> install = NodeJs::runScript(context, Resource{ScriptGroup}.getString(ConsoleScript),
        ConsoleScript);
    v8::Local<v8::Function> write;
    bool installed = !install.IsEmpty() && install->IsFunction() &&
        v8::FunctionTemplate::New(isolate, writeOutput, v8::External::New(isolate, &output))
            ->GetFunction(context).ToLocal(&write);
    if(installed) {
        v8::Local<v8::Value> argument = write;
        installed = !install.As<v8::Function>()->Call(context, context->Global(), 1, &argument).IsEmpty();
    }
    if(!installed) {
        if(tryCatch.HasCaught()) reportException(isolate, tryCatch);
        Error{} << "JS::createBareContext(): cannot install the console";
        return {};
    }
    return scope.Escape(context);
}

}
