/* The metadata run of the JavaScript service: evaluating the editor bundle in the metadata engine
   after "EditorTopLevelInjection.js" has installed the registration function, and validating the
   JSON line it prints for every component class. A trusted project's bundle runs in the engine's
   Node.js context; any other's in a bare context of the same isolate, without Node.js. */

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <rapidjson/pointer.h>

#include "Base/Debug.h"
#include "Base/Resource.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/JavaScripting/BareContext.h"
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

    /* The engine is left as it was found on every way out */
    struct Entry {
        explicit Entry(JS::NodeJs& engine): engine{engine}, wasEntered{engine.isEntered()} { engine.enter(); }
        ~Entry() { if(!wasEntered) engine.exit(); }
        JS::NodeJs& engine;
        bool wasEntered;
    } entry{_metadataEngine};
    v8::Isolate* const isolate = _metadataEngine.isolate();
    v8::HandleScope handleScope{isolate};
    const bool trusted = isProjectTrusted();
    v8::Local<v8::Context> context = trusted ? _metadataEngine.context() : JS::createBareContext(_metadataEngine);
    if(context.IsEmpty()) return false;
    v8::Context::Scope contextScope{context};
    v8::TryCatch tryCatch{isolate};

    /* Fresh globals for every run: the registration function, the result text and entries */
    JS::NodeJs::runScript(context, Resource{ScriptGroup}.getString(InjectionScript), InjectionScript);
    if(tryCatch.HasCaught()) {
        JS::reportException(isolate, tryCatch);
        Error{} << "\nPlease raise the issue to the Lumara Engine team";
        return false;
    }
    const v8::Local<v8::Value> window = JS::get(isolate, "window", context->Global());
    const v8::Local<v8::Value> metadata = JS::get(isolate, "__LM_componentMetadata", window);

    std::optional<std::string> bundle;
    /* An untrusted bundle runs under the limits from here up to the reads of what it left */
    std::optional<JS::ScriptLimits> limits;
    if(trusted) _metadataEngine.requireScript(bundlePath, true);
    else {
        bundle = readFileText(bundlePath);
        if(!bundle) {
            Error{} << "Cannot read the editor components bundle" << bundlePath;
            return false;
        }
        limits.emplace(isolate, bundlePath, _scriptTimeLimit, _scriptHeapLimit);
        /* The bundle is a classic script; its promise callbacks run before the results are read,
           as they do after a Node.js require */
        JS::NodeJs::runScript(context, *bundle, bundlePath);
        if(!tryCatch.HasCaught()) isolate->PerformMicrotaskCheckpoint();
    }

    /* Ends the limits. Nothing the bundle queued may run later outside them: callbacks left by a
       bundle that threw or by the reads run first, their failures dropped. False when a limit
       stopped the bundle, after one error naming the source file that was running if `report`. */
    const auto endLimits = [&](bool report) {
        if(limits->exceeded() == JS::ScriptLimits::Exceeded::None) {
            v8::TryCatch drainCatch{isolate};
            isolate->PerformMicrotaskCheckpoint();
        }
        const JS::ScriptLimits::Exceeded exceeded = limits->exceeded();
        const int line = limits->line();
        limits.reset();
        if(exceeded == JS::ScriptLimits::Exceeded::None) return true;
        if(!report) return false;

        const std::string source = bundledSourceAt(*bundle, line);
        const std::string_view name = source.empty() ? bundlePath : std::string_view{source};
        if(exceeded == JS::ScriptLimits::Exceeded::Time)
            Error{} << name << "did not finish within" << double(_scriptTimeLimit.count())/1000.0 << "s";
        else
            Error{} << name << "exceeded the heap limit of" << double(_scriptHeapLimit)/double(1 << 20) << "MiB";
        return false;
    };

    const bool threw = tryCatch.HasCaught() && !(limits && limits->exceeded() != JS::ScriptLimits::Exceeded::None);
    if(threw) {
        Error{} << "Error executing editor components bundle:\n";
        JS::reportException(isolate, tryCatch);
        if(bundle) {
            const v8::Local<v8::Message> message = tryCatch.Message();
            const std::string source = bundledSourceAt(*bundle,
                message.IsEmpty() ? 0 : message->GetLineNumber(context).FromMaybe(0));
            Error{} << (source.empty() ? std::string{bundlePath} : source) << "failed: the components of a project "
                "that is not trusted are evaluated without Node.js (no require, process, Buffer or module)";
        }
    }
    if(tryCatch.HasCaught()) {
        /* The exception is the one error of a bundle that threw */
        if(limits) endLimits(!threw);
        return false;
    }

    /* What the bundle left, read before anything changes: the result lines and, for line i, entry i
       of the metadata array (a script may have changed either) */
    const v8::Local<v8::Value> result = JS::get(isolate, "__LM_result", window);
    v8::Local<v8::String> resultText;
    const bool haveResult = !result.IsEmpty() && result->ToString(context).ToLocal(&resultText);
    const std::string lines = haveResult ? JS::fromv8(isolate, resultText) : std::string{};

    struct Registration {
        std::string_view line;
        /* False when the line has no entry */
        bool found;
        std::int32_t source;
        std::string import, registration;
    };
    std::vector<Registration> registrations;
    if(haveResult) {
        v8::Local<v8::Array> entries;
        std::uint32_t entryCount = 0;
        if(!metadata.IsEmpty() && metadata->IsArray()) {
            entries = metadata.As<v8::Array>();
            entryCount = entries->Length();
        }
        for(std::size_t begin = 0; begin < lines.size(); ) {
            /* Once a limit stopped the bundle, no more of it runs */
            if(limits && limits->exceeded() != JS::ScriptLimits::Exceeded::None) break;
            std::size_t end = lines.find('\n', begin);
            if(end == std::string::npos) end = lines.size();
            const std::string_view line = std::string_view{lines}.substr(begin, end - begin);
            begin = end + 1;
            if(line.empty()) continue;
            const std::uint32_t i = std::uint32_t(registrations.size());

            Registration& registration = registrations.emplace_back(Registration{line, false, 0, {}, {}});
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
    }
    if(limits && !endLimits(true)) return false;
    if(!haveResult) {
        Error{} << "\nInternal Lumara Engine `window` properties overwritten";
        return false;
    }

    rapidjson::Document noDefaults;
    rapidjson::Document& defaults = _defaultsDocument ? *_defaultsDocument : noDefaults;
    std::vector<ComponentMetadata> oldTypes = std::move(_componentTypes);
    _componentTypes.clear();

    for(std::size_t i = 0; i != registrations.size(); ++i) {
        Registration& registration = registrations[i];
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
