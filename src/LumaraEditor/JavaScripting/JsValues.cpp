/*
 * Converts between V8 values and UTF-8 text, reads properties, and prints exceptions as error
 * lines. The reportException overloads all end in the one taking a message and an exception: the
 * TryCatch form unpacks its two parts, the form with a bare value first builds a message. A failed
 * conversion to text gives a fixed placeholder, while functions returning handles give an empty
 * one. No state is kept here, but the isolate needs an entered context and an open handle scope.
 */
#include "LumaraEditor/JavaScripting/JsValues.h"

#include <cstdint>

#include "Base/Debug.h"
#include "Base/Format.h"

namespace LumaraEngine::JS {

namespace {

constexpr std::string_view ConversionFailed = "<string conversion failed>";

/* The string form of any value; a throwing toString() is swallowed */
std::string toText(v8::Isolate* isolate, v8::Local<v8::Context> context, v8::Local<v8::Value> value) {
    // ToString() can run script code. Without this catch its exception would reach the caller's
    // TryCatch.
    v8::TryCatch tryCatch{isolate};
    v8::Local<v8::String> text;
    if(value.IsEmpty() || !value->ToString(context).ToLocal(&text))
        return std::string{ConversionFailed};
    return fromv8(isolate, text);
}

}

std::string fromv8(v8::Isolate* isolate, v8::Local<v8::String> value) {
    if(value.IsEmpty()) return std::string{ConversionFailed};
    const v8::String::Utf8Value utf8{isolate, value};
    if(!*utf8) return std::string{ConversionFailed};
    // The explicit length keeps text after an embedded NUL.
    return std::string{*utf8, std::size_t(utf8.length())};
}

v8::Local<v8::String> tov8(v8::Isolate* isolate, std::string_view text) {
    return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, int(text.size()))
        .FromMaybe(v8::Local<v8::String>{});
}

// Gives an empty handle for a non-object, a missing or undefined property and a throwing getter,
// whose exception stays with the caller's TryCatch. A null property is returned as a value.
v8::Local<v8::Value> get(v8::Isolate* isolate, std::string_view name, v8::Local<v8::Value> value) {
    if(value.IsEmpty() || !value->IsObject()) return {};
    v8::EscapableHandleScope scope{isolate};
    v8::Local<v8::Value> property;
    if(!value.As<v8::Object>()->Get(isolate->GetCurrentContext(), tov8(isolate, name)).ToLocal(&property) ||
       property->IsUndefined())
        return {};
    return scope.Escape(property);
}

void set(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate, std::string_view name,
    v8::FunctionCallback callback)
{
    objectTemplate->Set(tov8(isolate, name),
        v8::FunctionTemplate::New(isolate, callback, {}, {}, 0, v8::ConstructorBehavior::kAllow),
        v8::PropertyAttribute::None);
}

void reportException(v8::Isolate* isolate, v8::Local<v8::Message> message, v8::Local<v8::Value> exception) {
    v8::HandleScope scope{isolate};
    const v8::Local<v8::Context> context = isolate->GetCurrentContext();
    const std::string exceptionText = toText(isolate, context, exception);

    if(message.IsEmpty()) {
        Error{} << exceptionText;
        return;
    }

    const std::string resourceName = toText(isolate, context, message->GetScriptResourceName());
    const int line = message->GetLineNumber(context).FromMaybe(-1);
    Error{} << format("{}:{}: {}", resourceName, line, exceptionText);

    /* A message made without a script location has an empty source line */
    v8::Local<v8::String> sourceLine;
    if(message->GetSourceLine(context).ToLocal(&sourceLine) && sourceLine->Length() != 0) {
        Error{} << fromv8(isolate, sourceLine);
        const int start = message->GetStartColumn(context).FromMaybe(0);
        const int end = message->GetEndColumn(context).FromMaybe(0);
        // Columns count from 0: start 4 and end 7 give four spaces and "^^^". A negative start
        // would turn into a huge size.
        std::string marker(std::size_t(start > 0 ? start : 0), ' ');
        if(end > start) marker.append(std::size_t(end - start), '^');
        Error{} << marker;
    }

    // Reading the stack can run a script's getter, which may throw, and a script can set the
    // property to something other than a string.
    v8::TryCatch tryCatch{isolate};
    v8::Local<v8::Value> stackTrace;
    if(v8::TryCatch::StackTrace(context, exception).ToLocal(&stackTrace) && stackTrace->IsString())
        Error{} << fromv8(isolate, stackTrace.As<v8::String>());
}

void reportException(v8::Isolate* isolate, v8::Local<v8::Value> exception) {
    v8::HandleScope scope{isolate};
    if(exception.IsEmpty()) {
        reportException(isolate, v8::Local<v8::Message>{}, exception);
        return;
    }

    v8::Local<v8::Message> message;
    if(exception->IsObject()) message = v8::Exception::CreateMessage(isolate, exception);
    // Errors and values with a recorded stack trace are reported as they are. A thrown 42 goes on
    // and is printed as "Error: 42".
    if(exception->IsNativeError() || (!message.IsEmpty() && !message->GetStackTrace().IsEmpty())) {
        reportException(isolate, message, exception);
        return;
    }

    /* Anything else thrown is reported as an Error of its text */
    std::string text;
    {
        v8::TryCatch tryCatch{isolate};
        v8::Local<v8::String> string;
        text = exception->ToString(isolate->GetCurrentContext()).ToLocal(&string) ?
            fromv8(isolate, string) : std::string{"Unhandled Exception"};
    }
    const v8::Local<v8::Value> error = v8::Exception::Error(tov8(isolate, text));
    // The message comes from the value thrown; only the text and the stack are those of the new
    // Error.
    reportException(isolate, v8::Exception::CreateMessage(isolate, exception), error);
}

void reportException(v8::Isolate* isolate, const v8::TryCatch& tryCatch) {
    reportException(isolate, tryCatch.Message(), tryCatch.Exception());
}

// Copies the frames into plain structs, innermost first as V8 orders them. Frames without a script
// name are left out.
std::vector<ScriptFrame> scriptFrames(v8::Isolate* isolate, v8::Local<v8::StackTrace> trace) {
    std::vector<ScriptFrame> frames;
    for(int i = 0, count = trace.IsEmpty() ? 0 : trace->GetFrameCount(); i != count; ++i) {
        const v8::Local<v8::StackFrame> frame = trace->GetFrame(isolate, std::uint32_t(i));
        const v8::Local<v8::String> name = frame->GetScriptName();
        if(!name.IsEmpty()) frames.push_back({fromv8(isolate, name), frame->GetLineNumber()});
    }
    return frames;
}

// Relies on that order: the first match is the innermost. V8 lines start at 1, so 0 means not
// found.
int innermostLine(const std::vector<ScriptFrame>& frames, std::string_view script) {
    for(const ScriptFrame& frame: frames)
        if(frame.script == script) return frame.line;
    return 0;
}

}
