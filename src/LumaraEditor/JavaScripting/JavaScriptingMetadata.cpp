/* The metadata run of the JavaScript service: evaluating the editor bundle in the metadata engine
   after "EditorTopLevelInjection.js" has installed the registration function, and validating the
   JSON line it prints for every component class. A trusted project's bundle runs in the engine's
   Node.js context; any other's in a bare context of an isolate of its own, without Node.js. */

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <rapidjson/pointer.h>

#include "Base/Debug.h"
#include "Base/Resource.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/JavaScripting/BareContext.h"
#include "LumaraEditor/JavaScripting/BareIsolate.h"
#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/JavaScripting/JsValues.h"
#include "LumaraEditor/JavaScripting/ScriptLimits.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Time.h"

namespace LumaraEngine {

namespace {

using Data::ParamType;

constexpr const char* ScriptGroup = "LumaraEditorJS";
constexpr const char* InjectionScript = "EditorTopLevelInjection.js";

/* Names a parameter cannot have: the members every component has in the runtime */
constexpr std::array<std::string_view, 11> BuiltInNames{
    "type", "active", "_manager", "_id", "object", "start", "init", "update", "onActivate", "onDeactivate",
    "onDestroy"};

/* "<lead>"<key>"<tail>", the form of the parameter messages */
std::string parameterMessage(std::string_view lead, std::string_view key, std::string_view tail) {
    std::string message;
    message.reserve(lead.size() + key.size() + tail.size() + 2);
    message += lead;
    message += '"';
    message += key;
    message += '"';
    message += tail;
    return message;
}

/* The defaults object of type `name` in the defaults document, as one member name whatever the name
   holds ("/" and "~" included) */
rapidjson::Pointer componentPointer(std::string_view name) {
    return RapidJsonUtils::appendToken(rapidjson::Pointer{}.Append("objects", 7).Append("components", 10), name);
}

bool isResourceType(ParamType type) {
    return type == ParamType::Object || type == ParamType::Mesh || type == ParamType::Texture ||
        type == ParamType::Material || type == ParamType::Animation || type == ParamType::Skin;
}

/* Why `value` is no valid default of a parameter of `type` with the enumeration `values`; nothing
   when it is valid (also for types without a check) */
std::optional<std::string_view> invalidDefault(ParamType type, const rapidjson::Value& value,
    const std::vector<std::string>& values)
{
    switch(type) {
        case ParamType::Bool:
            if(!value.IsBool()) return "param expected boolean constant";
            return {};
        case ParamType::Int:
        case ParamType::Float:
            if(!value.IsNumber()) return "param expected number constant";
            return {};
        case ParamType::String:
            if(!value.IsString()) return "param expected string constant";
            return {};
        case ParamType::Enum:
            if(value.IsString()) {
                const std::string_view text{value.GetString(), value.GetStringLength()};
                if(std::find(values.begin(), values.end(), text) == values.end())
                    return "param is not a string found in values";
                return {};
            }
            if(value.IsInt()) {
                if(value.GetInt() < 0 || std::size_t(value.GetInt()) >= values.size())
                    return "param is out of range for values";
                return {};
            }
            /* Integers beyond 32 bits are out of range as well; fractions are no integers */
            if(value.IsInt64() || value.IsUint64()) return "param is out of range for values";
            return "param expected string or integer constant";
        case ParamType::Color:
            if(!value.IsArray() || value.Size() != 4 ||
               !std::all_of(value.Begin(), value.End(), [](const rapidjson::Value& v) { return v.IsNumber(); }))
                return "param expected array of 4 numbers";
            return {};
        default:
            return {};
    }
}

/* The built-in default of a parameter of `type`; nothing for types without one */
std::optional<rapidjson::Value> builtInDefault(ParamType type, const std::vector<std::string>& values,
    rapidjson::Document::AllocatorType& allocator)
{
    switch(type) {
        case ParamType::Bool: return rapidjson::Value{false};
        case ParamType::Int: return rapidjson::Value{0};
        case ParamType::Float: return rapidjson::Value{0.0};
        case ParamType::String: return rapidjson::Value{rapidjson::kStringType};
        case ParamType::Enum:
            return RapidJsonUtils::stringValue(values.front(), allocator);
        case ParamType::Color: {
            rapidjson::Value color{rapidjson::kArrayType};
            for(const double channel: {0.0, 0.0, 0.0, 1.0}) color.PushBack(channel, allocator);
            return color;
        }
        default:
            if(isResourceType(type)) return rapidjson::Value{rapidjson::kNullType};
            return {};
    }
}

/* One member of "params": the parameter, with its default added to `defaults`, or nothing (logged)
   when it is left out */
std::optional<Param> parseParameter(std::string_view componentName, const rapidjson::Value& keyValue,
    const rapidjson::Value& value, rapidjson::Document& defaults)
{
    const std::string_view key{keyValue.GetString(), keyValue.GetStringLength()};
    if(!value.IsObject()) {
        Error{} << parameterMessage("Value of parameter ", key, " is expected to be an object, e.g.: {type: LM.Type.Int}");
        return {};
    }
    if(std::find(BuiltInNames.begin(), BuiltInNames.end(), key) != BuiltInNames.end()) {
        Error{} << parameterMessage("Parameter name ", key, " conflicts with built-in name, choose a different name.");
        return {};
    }

    const auto typeMember = value.FindMember("type");
    if(typeMember == value.MemberEnd()) {
        Error{} << parameterMessage("Parameter ", key, " is missing a type argument.");
        return {};
    }
    /* IntType is the mask of the integer types, which no parameter can be */
    if(!typeMember->value.IsInt() || ParamType(std::uint16_t(typeMember->value.GetInt())) == ParamType::IntType) {
        Error{} << parameterMessage("Parameter ", key, " has an invalid type.");
        return {};
    }
    const ParamType type = ParamType(std::uint16_t(typeMember->value.GetInt()));

    std::vector<std::string> values;
    if(type == ParamType::Enum) {
        const auto valuesMember = value.FindMember("values");
        if(valuesMember == value.MemberEnd()) {
            Error{} << parameterMessage("Enum parameter ", key, " is missing 'values' property.");
            return {};
        }
        const rapidjson::Value& list = valuesMember->value;
        if(!list.IsArray() ||
           !std::all_of(list.Begin(), list.End(), [](const rapidjson::Value& v) { return v.IsString(); }))
        {
            Error{} << parameterMessage("Enum parameter ", key, " 'values' property is expected to be an array of strings.");
            return {};
        }
        if(list.Empty()) {
            Error{} << parameterMessage("Enum parameter ", key, " has no values.");
            return {};
        }
        for(const rapidjson::Value& name: list.GetArray()) values.emplace_back(name.GetString(), name.GetStringLength());
    }

    rapidjson::Document::AllocatorType& allocator = defaults.GetAllocator();
    std::optional<rapidjson::Value> defaultValue;
    if(const auto given = value.FindMember("default"); given != value.MemberEnd()) {
        bool valid = true;
        if(isResourceType(type)) {
            if(!given->value.IsNull()) {
                Error{} << BaseComponentMetaError << type << "params can only have null as default";
                valid = false;
            }
        } else if(const std::optional<std::string_view> problem = invalidDefault(type, given->value, values)) {
            Error{} << BaseComponentMetaError << "default for" << type << *problem;
            valid = false;
        }
        if(valid) defaultValue.emplace(given->value, allocator);
        else Error{} << BaseComponentMetaError << "invalid default value for" << type << "parameter" << key
            << "on component" << componentName;
    }
    if(!defaultValue) defaultValue = builtInDefault(type, values, allocator);
    if(defaultValue)
        defaults.AddMember(RapidJsonUtils::stringValue(key, allocator),
            *defaultValue, allocator);

    return Param{key, type, std::move(values)};
}

/* Property `name` of `object` as text; "<string conversion failed>" when it is missing or cannot
   be converted */
std::string stringProperty(v8::Isolate* isolate, v8::Local<v8::Context> context, std::string_view name,
    v8::Local<v8::Value> object)
{
    const v8::Local<v8::Value> value = JS::get(isolate, name, object);
    v8::Local<v8::String> text;
    if(value.IsEmpty() || !value->ToString(context).ToLocal(&text)) return "<string conversion failed>";
    return JS::fromv8(isolate, text);
}

/* The source file that line `line` (1-based) of an esbuild bundle comes from: the path of the last
   "// <path>" line esbuild wrote before it (it keeps no other line comments); empty when none */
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
        if(!text.empty() && text.front() != '@') source = text;
    }
    return std::string{source};
}


/* One line the bundle printed and what entry i of its registration entries (for line i) holds */
struct Registration {
    std::string line;
    /* False when the line has no entry */
    bool found;
    std::int32_t source;
    std::string import, registration;
};

/* The injection script's globals: `window` and its registration entries */
struct Injection {
    v8::Local<v8::Value> window, metadata;
};

/* Runs the injection script in `context`, which is entered: fresh globals for every run, the
   registration function, the result text and entries. Nothing, logged, when it fails */
std::optional<Injection> injectRegistration(v8::Isolate* isolate, v8::Local<v8::Context> context,
    v8::TryCatch& tryCatch)
{
    JS::NodeJs::runScript(context, Resource{ScriptGroup}.getString(InjectionScript), InjectionScript);
    if(tryCatch.HasCaught()) {
        JS::reportException(isolate, tryCatch);
        Error{} << "\nPlease raise the issue to the Lumara Engine team";
        return {};
    }
    const v8::Local<v8::Value> window = JS::get(isolate, "window", context->Global());
    return Injection{window, JS::get(isolate, "__LM_componentMetadata", window)};
}

/* What the bundle left, read before anything changes: the result lines and, for line i, entry i of
   the metadata array (a script may have changed either). The reads stop once `limits` (when
   given) were exceeded. Nothing, not logged, when the result text is gone */
std::optional<std::vector<Registration>> readRegistrations(v8::Isolate* isolate, v8::Local<v8::Context> context,
    const Injection& injection, v8::TryCatch& tryCatch, const JS::ScriptLimits* limits)
{
    const v8::Local<v8::Value> result = JS::get(isolate, "__LM_result", injection.window);
    v8::Local<v8::String> resultText;
    if(result.IsEmpty() || !result->ToString(context).ToLocal(&resultText)) return {};
    const std::string lines = JS::fromv8(isolate, resultText);

    v8::Local<v8::Array> entries;
    std::uint32_t entryCount = 0;
    if(!injection.metadata.IsEmpty() && injection.metadata->IsArray()) {
        entries = injection.metadata.As<v8::Array>();
        entryCount = entries->Length();
    }
    std::vector<Registration> registrations;
    for(std::size_t begin = 0; begin < lines.size(); ) {
        /* Once a limit stopped the bundle, no more of it runs */
        if(limits && limits->exceeded() != JS::ScriptLimits::Exceeded::None) break;
        std::size_t end = lines.find('\n', begin);
        if(end == std::string::npos) end = lines.size();
        const std::string_view line = std::string_view{lines}.substr(begin, end - begin);
        begin = end + 1;
        if(line.empty()) continue;
        const std::uint32_t i = std::uint32_t(registrations.size());

        Registration& registration = registrations.emplace_back(Registration{std::string{line}, false, 0, {}, {}});
        v8::Local<v8::Value> value;
        if(i >= entryCount || !entries->Get(context, i).ToLocal(&value) || !value->IsObject()) {
            tryCatch.Reset();
            continue;
        }
        registration.found = true;
        const v8::Local<v8::Value> source = JS::get(isolate, "source", value);
        registration.source = source.IsEmpty() ? 0 : source->Int32Value(context).FromMaybe(0);
        registration.import = stringProperty(isolate, context, "import", value);
        registration.registration = stringProperty(isolate, context, "registration", value);
        tryCatch.Reset();
    }
    return registrations;
}

/* Evaluates the bundle at `bundlePath` in the Node.js context of `engine`, as a Node.js module.
   What it registered, or nothing (logged) when it failed */
std::optional<std::vector<Registration>> evaluateTrustedBundle(JS::NodeJs& engine, std::string_view bundlePath) {
    /* The engine is left as it was found on every way out */
    struct Entry {
        explicit Entry(JS::NodeJs& engine): engine{engine}, wasEntered{engine.isEntered()} { engine.enter(); }
        ~Entry() { if(!wasEntered) engine.exit(); }
        JS::NodeJs& engine;
        bool wasEntered;
    } entry{engine};
    v8::Isolate* const isolate = engine.isolate();
    v8::HandleScope handleScope{isolate};
    const v8::Local<v8::Context> context = engine.context();
    v8::Context::Scope contextScope{context};
    v8::TryCatch tryCatch{isolate};

    const std::optional<Injection> injection = injectRegistration(isolate, context, tryCatch);
    if(!injection) return {};
    engine.requireScript(bundlePath, true);
    if(tryCatch.HasCaught()) {
        Error{} << "Error executing editor components bundle:\n";
        JS::reportException(isolate, tryCatch);
        return {};
    }
    std::optional<std::vector<Registration>> registrations = readRegistrations(isolate, context, *injection,
        tryCatch, nullptr);
    if(!registrations) Error{} << "\nInternal Lumara Engine `window` properties overwritten";
    return registrations;
}

/* The one error of a bundle that a limit stopped, naming the source file of its line `line` (the
   bundle's path when that is unknown) */
void reportExceededLimit(JS::ScriptLimits::Exceeded exceeded, std::string_view bundle, int line,
    std::string_view bundlePath, std::chrono::milliseconds timeLimit, std::size_t heapLimit)
{
    const std::string source = bundledSourceAt(bundle, line);
    const std::string_view name = source.empty() ? bundlePath : std::string_view{source};
    if(exceeded == JS::ScriptLimits::Exceeded::Time)
        Error{} << name << "did not finish within" << double(timeLimit.count())/1000.0 << "s";
    else
        Error{} << name << "exceeded the heap limit of" << double(heapLimit)/double(1 << 20) << "MiB";
}

/* The line (1-based) of the bundle at `bundlePath` that the exception of `message` was thrown
   at: the message's own, or, for one thrown in the editor's own script of the context (by a
   WebAssembly wrapper), the innermost line of the bundle on its stack; 0 when it has none */
int exceptionLineInBundle(v8::Isolate* isolate, v8::Local<v8::Context> context, v8::Local<v8::Message> message,
    std::string_view bundlePath)
{
    if(message.IsEmpty()) return 0;
    const v8::Local<v8::Value> resource = message->GetScriptResourceName();
    if(resource->IsString() && JS::fromv8(isolate, resource.As<v8::String>()) == bundlePath)
        return message->GetLineNumber(context).FromMaybe(0);
    return JS::innermostLine(JS::scriptFrames(isolate, message->GetStackTrace()), bundlePath);
}

/* Evaluates the bundle at `bundlePath` as a classic script in a bare context of an isolate of its
   own, under the time and heap limits; its console writes to `output`. Every callback and platform
   task the bundle queued runs under the limits or never: what is left when they end goes with
   the isolate. What it registered, or nothing (logged) when it failed */
std::optional<std::vector<Registration>> evaluateUntrustedBundle(JS::NodeJs& output, std::string_view bundlePath,
    std::chrono::milliseconds timeLimit, std::size_t heapLimit)
{
    JS::BareIsolate bare{heapLimit};
    v8::Isolate* const isolate = bare.isolate();
    v8::HandleScope handleScope{isolate};
    const v8::Local<v8::Context> context = JS::createBareContext(bare, output);
    if(context.IsEmpty()) return {};
    v8::Context::Scope contextScope{context};
    v8::TryCatch tryCatch{isolate};

    const std::optional<Injection> injection = injectRegistration(isolate, context, tryCatch);
    if(!injection) return {};
    const std::optional<std::string> bundle = readFileText(bundlePath);
    if(!bundle) {
        Error{} << "Cannot read the editor components bundle" << bundlePath;
        return {};
    }

    /* The bundle runs under the limits from here up to the reads of what it left and the tasks it
       queued */
    std::optional<JS::ScriptLimits> limits{std::in_place, isolate, bundlePath, timeLimit, heapLimit, &bare.allocator()};
    /* Its promise callbacks run before the results are read, as they do after a Node.js require */
    v8::Local<v8::Context> scriptContext = context;
    JS::NodeJs::runScript(scriptContext, *bundle, bundlePath);
    if(!tryCatch.HasCaught()) isolate->PerformMicrotaskCheckpoint();

    /* The line of the exception, for a bundle whose refused allocation went uncaught */
    const int exceptionLine = exceptionLineInBundle(isolate, context, tryCatch.Message(), bundlePath);
    const bool threw = tryCatch.HasCaught() && limits->exceeded() == JS::ScriptLimits::Exceeded::None;
    if(threw) {
        Error{} << "Error executing editor components bundle:\n";
        JS::reportException(isolate, tryCatch);
        const std::string source = bundledSourceAt(*bundle, exceptionLine);
        Error{} << (source.empty() ? std::string{bundlePath} : source) << "failed: the components of a project "
            "that is not trusted are evaluated without Node.js (no require, process, Buffer or module)";
    }
    std::optional<std::vector<Registration>> registrations;
    if(!tryCatch.HasCaught()) registrations = readRegistrations(isolate, context, *injection, tryCatch, &*limits);

    /* What is still queued (callbacks left by a bundle that threw or by the reads, WebAssembly
       compiles and their callbacks) runs now, under the limits, its failures dropped */
    {
        v8::TryCatch drainCatch{isolate};
        bare.runQueuedTasks(*limits);
    }
    const JS::ScriptLimits::Exceeded exceeded = limits->exceeded();
    /* A WebAssembly memory refused names the line that asked for it, also when the script went on
       to other lines before the limits stopped it */
    const int memoryLine = exceeded == JS::ScriptLimits::Exceeded::Heap ? bare.refusedMemoryLine(bundlePath) : 0;
    const int line = memoryLine ? memoryLine : limits->line() ? limits->line() : exceptionLine;
    limits.reset();
    if(exceeded != JS::ScriptLimits::Exceeded::None) {
        /* The exception is the one error of a bundle that threw */
        if(!threw) reportExceededLimit(exceeded, *bundle, line, bundlePath, timeLimit, heapLimit);
        return {};
    }
    if(threw) return {};
    if(!registrations) Error{} << "\nInternal Lumara Engine `window` properties overwritten";
    return registrations;
}

}

ComponentMetadata JavaScripting::parseComponentJson(std::string_view line, rapidjson::Document& defaults) {
    std::string_view text = line;
    if(text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
    if(const std::optional<std::string> tooDeep = RapidJsonUtils::jsonDepthError(text)) {
        Error{} << "Could not parse JSON for component metadata:" << *tooDeep;
        return {};
    }
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if(document.HasParseError()) {
        Error{} << "Could not parse JSON for component metadata:" << int(document.GetParseError());
        Error{} << line;
        return {};
    }
    if(!document.IsObject()) {
        Error{} << BaseComponentMetaError << "could not find component metadata, not a JSON object";
        return {};
    }

    const auto nameMember = document.FindMember("name");
    if(nameMember == document.MemberEnd()) {
        Error{} << BaseComponentMetaError << "missing 'TypeName' on component";
        return {};
    }
    if(!nameMember->value.IsString()) {
        Error{} << BaseComponentMetaError << "'name' argument is expected to be a string";
        return {};
    }
    const std::string_view name{nameMember->value.GetString(), nameMember->value.GetStringLength()};
    if(name.empty()) {
        Error{} << BaseComponentMetaError << "'TypeName' is empty";
        return {};
    }

    ComponentMetadata metadata{name, {}};
    const auto params = document.FindMember("params");
    if(params == document.MemberEnd()) return metadata;
    if(!params->value.IsObject()) {
        Error{} << BaseComponentMetaError << "'Properties' argument is expected to be an object";
        return {};
    }
    for(const auto& member: params->value.GetObject())
        if(std::optional<Param> param = parseParameter(name, member.name, member.value, defaults))
            metadata._params.push_back(std::move(*param));
    return metadata;
}

bool JavaScripting::parseComponentMetadata(std::string_view bundlePath) {
    const std::int64_t start = now();
    std::optional<std::vector<Registration>> registrations = isProjectTrusted() ?
        evaluateTrustedBundle(_metadataEngine, bundlePath) :
        evaluateUntrustedBundle(_metadataEngine, bundlePath, _scriptTimeLimit, _scriptHeapLimit);
    if(!registrations) return false;

    rapidjson::Document noDefaults;
    rapidjson::Document& defaults = _defaultsDocument ? *_defaultsDocument : noDefaults;
    std::vector<ComponentMetadata> oldTypes = std::move(_componentTypes);
    _componentTypes.clear();

    for(std::size_t i = 0; i != registrations->size(); ++i) {
        Registration& registration = (*registrations)[i];
        if(!registration.found) {
            Error{} << BaseComponentMetaError << "no registration entry for the component of line" << i + 1
                << Debug::nospace << ", skipped:" << registration.line;
            continue;
        }

        rapidjson::Document typeDefaults{rapidjson::kObjectType, &defaults.GetAllocator()};
        ComponentMetadata type = parseComponentJson(registration.line, typeDefaults);
        if(type.name().empty()) continue;

        const auto old = std::find_if(oldTypes.begin(), oldTypes.end(),
            [&](const ComponentMetadata& t) { return t.name() == type.name(); });
        if(old != oldTypes.end()) {
            if(old != oldTypes.end() - 1) *old = std::move(oldTypes.back());
            oldTypes.pop_back();
            Debug{} << "[js] Updated" << type.name();
        } else {
            Debug{} << "[js] Added" << type.name();
        }

        rapidjson::Value typeDefaultsCopy{typeDefaults, defaults.GetAllocator()};
        componentPointer(type.name()).Set(defaults, typeDefaultsCopy);

        type._source = registration.source;
        type._import = std::move(registration.import);
        type._registration = std::move(registration.registration);

        const auto known = std::find_if(_componentTypes.begin(), _componentTypes.end(),
            [&](const ComponentMetadata& t) { return t.name() == type.name(); });
        if(known != _componentTypes.end()) *known = std::move(type);
        else _componentTypes.push_back(std::move(type));
    }

    removeComponentTypes(oldTypes, defaults);

    Debug{} << "[js] Evaluated JavaScript components in" << float(now() - start)/1000000.0f << "s";
    return updateJavaScriptManager();
}

void JavaScripting::removeComponentTypes(const std::vector<ComponentMetadata>& types, rapidjson::Document& defaults) {
    for(const ComponentMetadata& type: types) {
        Debug{} << "[js] Removed or renamed" << type.name();
        componentPointer(type.name()).Erase(defaults);
    }
}

bool JavaScripting::removeAllComponentTypes() {
    rapidjson::Document noDefaults;
    removeComponentTypes(std::exchange(_componentTypes, {}), _defaultsDocument ? *_defaultsDocument : noDefaults);
    return updateJavaScriptManager();
}

}
