/*
 * Prepares a V8 context for a component bundle and, once the caller has run the bundle, copies
 * what it left into plain C++ values. The injection comes first and yields handles that the later
 * reading needs; both use the caller's TryCatch. The reading treats each value as possibly altered
 * by scripts and stops at given bounds. Two further functions trace an exception to a line of the
 * bundle and a line to its source file.
 */
#include "LumaraEditor/JavaScripting/MetadataRun.h"

#include "Base/Debug.h"
#include "Base/Resource.h"
#include "LumaraEditor/JavaScripting/JsValues.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"
#include "LumaraEditor/JavaScripting/ScriptLimits.h"

namespace LumaraEngine::JS {

namespace {

constexpr const char* ScriptGroup = "LumaraEditorJS";
constexpr const char* InjectionScript = "EditorTopLevelInjection.js";

/* Property `name` of `object` as text; "<string conversion failed>" when it is missing or cannot
   be converted */
std::string stringProperty(v8::Isolate* isolate, v8::Local<v8::Context> context, std::string_view name,
    v8::Local<v8::Value> object)
{
    // A null property becomes the text "null". The conversion may call a script's own toString(),
    // which can throw, hence the fallback.
    const v8::Local<v8::Value> value = get(isolate, name, object);
    v8::Local<v8::String> text;
    if(value.IsEmpty() || !value->ToString(context).ToLocal(&text)) return "<string conversion failed>";
    return fromv8(isolate, text);
}

}

std::optional<Injection> injectRegistration(v8::Isolate* isolate, v8::Local<v8::Context> context,
    v8::TryCatch& tryCatch)
{
    NodeJs::runScript(context, Resource{ScriptGroup}.getString(InjectionScript), InjectionScript);
    if(tryCatch.HasCaught()) {
        reportException(isolate, tryCatch);
        Error{} << "\nPlease raise the issue to the Lumara Engine team";
        return {};
    }
    const v8::Local<v8::Value> window = get(isolate, "window", context->Global());
    // The array is fetched before the bundle runs, so the handle still refers to it if the bundle
    // later assigns something else to the property. Both handles are local and last only as long
    // as the caller's handle scope.
    return Injection{window, get(isolate, "__LM_componentMetadata", window)};
}

RegistrationsRead readRegistrations(v8::Isolate* isolate, v8::Local<v8::Context> context, const Injection& injection,
    v8::TryCatch& tryCatch, const ScriptLimits* limits, std::size_t entryLimit, std::size_t byteLimit,
    std::vector<Registration>& registrations)
{
    const v8::Local<v8::Value> result = get(isolate, "__LM_result", injection.window);
    v8::Local<v8::String> resultText;
    if(result.IsEmpty() || !result->ToString(context).ToLocal(&resultText)) return RegistrationsRead::NoResult;
    /* The text past the bound on bytes is never copied out of the isolate */
    if(std::size_t(resultText->Length()) > byteLimit) return RegistrationsRead::TooManyBytes;
    const std::string lines = fromv8(isolate, resultText);
    // The check before counts UTF-16 units, of which there are never more than UTF-8 bytes. Text
    // that passed it can still be too long here: 100 euro signs are 100 units but 300 bytes.
    if(lines.size() > byteLimit) return RegistrationsRead::TooManyBytes;

    v8::Local<v8::Array> entries;
    std::uint32_t entryCount = 0;
    // If this is no array, the count stays 0 and each line is recorded without an entry.
    if(!injection.metadata.IsEmpty() && injection.metadata->IsArray()) {
        entries = injection.metadata.As<v8::Array>();
        entryCount = entries->Length();
    }
    std::size_t bytes = lines.size();
    for(std::size_t begin = 0; begin < lines.size(); ) {
        /* Once a limit stopped the bundle, no more of it runs */
        if(limits && limits->exceeded() != ScriptLimits::Exceeded::None) break;
        std::size_t end = lines.find('\n', begin);
        if(end == std::string::npos) end = lines.size();
        const std::string_view line = std::string_view{lines}.substr(begin, end - begin);
        begin = end + 1;
        // Empty lines use up no index: in "a\n\nb", a belongs to entry 0 and b to entry 1.
        if(line.empty()) continue;
        if(registrations.size() == entryLimit) return RegistrationsRead::TooManyEntries;
        // The size doubles as the entry's index, so `registrations` must be empty when the
        // function is called.
        const std::uint32_t i = std::uint32_t(registrations.size());

        Registration& registration = registrations.emplace_back(Registration{std::string{line}, false, 0, {}, {}});
        v8::Local<v8::Value> value;
        // Reading an element can run a getter that throws. The exception is dropped so that it
        // isn't taken for one of the bundle, and the line stays with `found` false.
        if(i >= entryCount || !entries->Get(context, i).ToLocal(&value) || !value->IsObject()) {
            tryCatch.Reset();
            continue;
        }
        registration.found = true;
        const v8::Local<v8::Value> source = get(isolate, "source", value);
        registration.source = source.IsEmpty() ? 0 : source->Int32Value(context).FromMaybe(0);
        registration.import = stringProperty(isolate, context, "import", value);
        registration.registration = stringProperty(isolate, context, "registration", value);
        tryCatch.Reset();
        // `bytes` began with the size of all lines, so lines and entry texts share one bound.
        bytes += registration.import.size() + registration.registration.size();
        if(bytes > byteLimit) return RegistrationsRead::TooManyBytes;
    }
    return RegistrationsRead::Complete;
}

std::string bundledSourceAt(std::string_view bundle, int line) {
    std::string_view source;
    std::size_t begin = 0;
    for(int number = 1; number <= line && begin < bundle.size(); ++number) {
        std::size_t end = bundle.find('\n', begin);
        if(end == std::string_view::npos) end = bundle.size();
        std::string_view text = bundle.substr(begin, end - begin);
        begin = end + 1;
        const std::size_t first = text.find_first_not_of(' ');
        if(first == std::string_view::npos || text.substr(first, 3) != "// ") continue;
        text.remove_prefix(first + 3);
        // A comment such as "// @x" is no path and leaves the last source in place.
        if(!text.empty() && text.front() != '@') source = text;
    }
    return std::string{source};
}

int exceptionLineInBundle(v8::Isolate* isolate, v8::Local<v8::Context> context, v8::Local<v8::Message> message,
    std::string_view bundlePath)
{
    if(message.IsEmpty()) return 0;
    const v8::Local<v8::Value> resource = message->GetScriptResourceName();
    if(resource->IsString() && fromv8(isolate, resource.As<v8::String>()) == bundlePath)
        return message->GetLineNumber(context).FromMaybe(0);
    return innermostLine(scriptFrames(isolate, message->GetStackTrace()), bundlePath);
}

}
