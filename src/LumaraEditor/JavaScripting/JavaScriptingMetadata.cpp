/* The metadata run of the JavaScript service: evaluating the editor bundle after
   "EditorTopLevelInjection.js" has installed the registration function, and validating the JSON
   line it prints for every component class. A trusted project's bundle runs in the metadata
   engine's Node.js context; any other's in the metadata program, a process of its own (see
   MetadataChild.h). */

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#include <rapidjson/pointer.h>

#include "Base/Debug.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/JavaScripting/JsValues.h"
#include "LumaraEditor/JavaScripting/MetadataChild.h"
#include "LumaraEditor/JavaScripting/MetadataRun.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Time.h"

namespace LumaraEngine {

namespace {

using Data::ParamType;

/* Names a parameter cannot have: the members every component has in the runtime */
constexpr std::array<std::string_view, 11> BuiltInNames{
    "type", "active", "_manager", "_id", "object", "start", "init", "update", "onActivate", "onDeactivate",
    "onDestroy"};

/* "<lead>"<key>"<tail>", the form of the parameter messages */
std::string parameterMessage(std::string_view lead, std::string_view key, std::string_view tail) {
    std::string message;
    // The 2 is for the quotes around the key, so the message is built in one allocation.
    message.reserve(lead.size() + key.size() + tail.size() + 2);
    message += lead;
    message += '"';
    message += key;
    message += '"';
    message += tail;
    return message;
}

// These types take no default but null. parseParameter tests for them before it calls
// invalidDefault, so they never reach the checks there.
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
                // The view carries the string's length, so a default with a NUL inside is compared
                // in full and not cut at the NUL.
                const std::string_view text{value.GetString(), value.GetStringLength()};
                if(std::find(values.begin(), values.end(), text) == values.end())
                    return "param is not a string found in values";
                return {};
            }
            // A number is an index into `values`: with three names 0 to 2 pass, 3 and -1 are
            // refused. The default stays the number it was given as and is not turned into the
            // name.
            if(value.IsInt()) {
                if(value.GetInt() < 0 || std::size_t(value.GetInt()) >= values.size())
                    return "param is out of range for values";
                return {};
            }
            /* Integers beyond 32 bits are out of range as well; fractions are no integers */
            if(value.IsInt64() || value.IsUint64()) return "param is out of range for values";
            return "param expected string or integer constant";
        case ParamType::Color:
            // The array test comes first because Size() and Begin() may only be called on an
            // array. The four numbers themselves are not checked against a range.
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
            // front() needs at least one name; parseParameter has refused an empty list before it
            // gets here.
            return RapidJsonUtils::stringValue(values.front(), allocator);
        case ParamType::Color: {
            rapidjson::Value color{rapidjson::kArrayType};
            for(const double channel: {0.0, 0.0, 0.0, 1.0}) color.PushBack(channel, allocator);
            return color;
        }
        default:
            // An explicit null, so that the parameter still has a member in the defaults. The
            // other types left over get no member at all.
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
    // The comparison is exact and case-sensitive: "active" is refused, "Active" passes.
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

    // Stays empty for every type but Enum; invalidDefault and builtInDefault read it in their Enum
    // case only.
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
        // all_of holds for an empty list, so this needs its own test. Without it builtInDefault
        // would take the first name of an empty vector.
        if(list.Empty()) {
            Error{} << parameterMessage("Enum parameter ", key, " has no values.");
            return {};
        }
        // The names are copied, since the JSON document they lie in is local to parseComponentJson
        // and ends before the returned parameter does.
        for(const rapidjson::Value& name: list.GetArray()) values.emplace_back(name.GetString(), name.GetStringLength());
    }

    rapidjson::Document::AllocatorType& allocator = defaults.GetAllocator();
    std::optional<rapidjson::Value> defaultValue;
    // A bad default does not cost the parameter. It is logged, `defaultValue` stays empty and the
    // built-in default steps in below: {type: Int, default: "a"} ends up with 0.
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
        // Copies the value into the pool of `defaults`; the one in the parsed line goes away with
        // its document.
        if(valid) defaultValue.emplace(given->value, allocator);
        else Error{} << BaseComponentMetaError << "invalid default value for" << type << "parameter" << key
            << "on component" << componentName;
    }
    if(!defaultValue) defaultValue = builtInDefault(type, values, allocator);
    // A type with neither a given nor a built-in default is still returned as a parameter, only
    // without a member in `defaults`.
    if(defaultValue)
        defaults.AddMember(RapidJsonUtils::stringValue(key, allocator),
            *defaultValue, allocator);

    return Param{key, type, std::move(values)};
}

/* Evaluates the bundle at `bundlePath` in the Node.js context of `engine`, as a Node.js module.
   What it registered, or nothing (logged) when it failed */
std::optional<std::vector<JS::Registration>> evaluateTrustedBundle(JS::NodeJs& engine, std::string_view bundlePath) {
    /* The engine is left as it was found on every way out */
    struct Entry {
        // `wasEntered` is read in the initializer list, before enter() runs in the body, and so
        // tells the state the caller left. An engine that was entered already is not exited.
        explicit Entry(JS::NodeJs& engine): engine{engine}, wasEntered{engine.isEntered()} { engine.enter(); }
        ~Entry() { if(!wasEntered) engine.exit(); }
        JS::NodeJs& engine;
        bool wasEntered;
    } entry{engine};
    v8::Isolate* const isolate = engine.isolate();
    // The V8 scopes are declared after `entry` and therefore end before it: the engine is exited
    // only once the handles, the context scope and the try-catch are gone.
    v8::HandleScope handleScope{isolate};
    const v8::Local<v8::Context> context = engine.context();
    v8::Context::Scope contextScope{context};
    v8::TryCatch tryCatch{isolate};

    // Has to come before the bundle, which calls the registration function while it is evaluated.
    // The injection is kept because readRegistrations needs it to find the results afterwards.
    const std::optional<JS::Injection> injection = JS::injectRegistration(isolate, context, tryCatch);
    if(!injection) return {};
    // Failure is seen through `tryCatch` alone, which was set up before the call and is examined
    // right after it.
    engine.requireScript(bundlePath, true);
    if(tryCatch.HasCaught()) {
        Error{} << "Error executing editor components bundle:\n";
        JS::reportException(isolate, tryCatch);
        return {};
    }
    std::vector<JS::Registration> registrations;
    // Both limits are the greatest size there is, so in effect none applies to a trusted bundle.
    // Only NoResult counts as a failure; after any other outcome the vector is returned as it was
    // filled, be it empty.
    if(JS::readRegistrations(isolate, context, *injection, tryCatch, nullptr, std::numeric_limits<std::size_t>::max(),
        std::numeric_limits<std::size_t>::max(), registrations) == JS::RegistrationsRead::NoResult)
    {
        Error{} << "\nInternal Lumara Engine `window` properties overwritten";
        return {};
    }
    return registrations;
}

/* Evaluates the bundle at `bundlePath` in the metadata program `program`, opened beneath the
   project root of `editor` (when there is one); its console lines go to `console`. What it
   registered, or nothing (logged) when it failed */
std::optional<std::vector<JS::Registration>> evaluateUntrustedBundle(JS::MetadataProgram& program, LumaraEditor* editor,
    std::string_view bundlePath, std::chrono::milliseconds timeLimit, std::size_t heapLimit,
    const JS::MetadataProgram::Console& console)
{
    std::string failure;
    // Without an editor there is no project root to open beneath. O_NOFOLLOW then refuses a
    // symbolic link as the last path component, O_NONBLOCK keeps the open from waiting on a FIFO,
    // and O_CLOEXEC keeps the descriptor out of programs started later. The path is copied into a
    // string because a view need not end in NUL.
    const int bundle = editor ? ConfinedFolder{editor->_editorData.projectData->root()}.openForReading(bundlePath, &failure) :
        ::open(std::string{bundlePath}.c_str(), O_RDONLY|O_CLOEXEC|O_NOFOLLOW|O_NONBLOCK);
    if(bundle == -1) {
        Error{} << "Cannot read the editor components bundle" << bundlePath << Debug::nospace << ":"
            << (editor ? failure : std::string{std::strerror(errno)});
        return {};
    }
    // The result is held in a local so that the descriptor, which this function owns, is closed
    // whether or not the evaluation succeeded.
    std::optional<std::vector<JS::Registration>> registrations = program.evaluate(bundle, bundlePath, timeLimit,
        heapLimit, console);
    ::close(bundle);
    return registrations;
}

/* The messages about one evaluation's result: of each level the first MessageLimit lines are
   printed, the rest counted, and one line at the end says how many were dropped */
class ResultMessages {
public:
    static constexpr std::size_t MessageLimit = 100;

    ResultMessages() = default;
    // A copy would carry the counts along and print the lines about dropped messages a second time
    // when destroyed.
    ResultMessages(const ResultMessages&) = delete;
    ResultMessages& operator=(const ResultMessages&) = delete;
    // The subtraction cannot wrap, as min() is at most the count: 250 lines give 250 - 100 = 150
    // dropped, 80 lines give 80 - 80 = 0 and print nothing.
    ~ResultMessages() {
        if(const std::size_t dropped = _debugLines - std::min(_debugLines, MessageLimit))
            Debug{} << dropped << "more messages about the component types were dropped";
        if(const std::size_t dropped = _errorLines - std::min(_errorLines, MessageLimit))
            Error{} << dropped << "more errors about the component types were dropped";
    }

    /* Runs `step` with its messages held back, then prints them within the limits */
    template<class Step> auto collect(Step&& step) {
        std::ostringstream debug, errors;
        // The three redirecting objects live only inside this inner lambda. They must be gone
        // before pass() prints, or its lines would end up in the held streams again. Warnings
        // share the stream of the errors, so they count against the error limit and are printed as
        // errors. The step has to return a value, which is why steps without a result return 0.
        auto result = [&] {
            Debug debugOutput{&debug};
            Warning warningOutput{&errors};
            Error errorOutput{&errors};
            return step();
        }();
        // All debug lines of a step come before its error lines; the order between the two levels
        // within one step is not kept.
        pass(debug.view(), _debugLines, false);
        pass(errors.view(), _errorLines, true);
        return result;
    }

private:
    // Prints `text` line by line, counting in `count`. A newline at the end adds no empty line:
    // for "a\nb\n" `begin` goes 0, 2, 4 and stops at the size of 4. Empty lines in the middle do
    // count.
    void pass(std::string_view text, std::size_t& count, bool error) {
        for(std::size_t begin = 0; begin < text.size(); ) {
            std::size_t end = text.find('\n', begin);
            if(end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(begin, end - begin);
            begin = end + 1;
            // The count goes up for dropped lines too, since the destructor derives the number
            // dropped from it. Counts 0 to 99 print, which makes 100 lines.
            if(count++ >= MessageLimit) continue;
            if(error) Error{Debug::NoSpace} << line;
            else Debug{Debug::NoSpace} << line;
        }
    }

    // These run on over all collect() calls of the object, so the limit holds for the whole
    // evaluation and not for each component.
    std::size_t _debugLines = 0, _errorLines = 0;
};

/* The object of the component defaults in the defaults document, made an object when it is none */
rapidjson::Value& componentDefaults(rapidjson::Document& defaults) {
    // Create() adds whatever is missing on the path and leaves a new last value null, hence the
    // test that follows. A value of another kind found there is replaced by an empty object.
    rapidjson::Value& components = rapidjson::Pointer{"/objects/components"}.Create(defaults);
    if(!components.IsObject()) components.SetObject();
    return components;
}

/* Sets the defaults of each named type in `types` (replacing those of a known name, adding the
   others at the end), in one pass */
void writeComponentDefaults(rapidjson::Document& defaults, std::vector<std::pair<std::string, rapidjson::Value>>& types) {
    // With nothing to write the document stays untouched; componentDefaults would create the
    // object.
    if(types.empty()) return;
    rapidjson::Value& components = componentDefaults(defaults);
    // Holds positions and not iterators, because AddMember may move the members to a larger block.
    std::unordered_map<std::string, rapidjson::SizeType> known;
    for(auto member = components.MemberBegin(); member != components.MemberEnd(); ++member)
        known.emplace(std::string{member->name.GetString(), member->name.GetStringLength()},
            rapidjson::SizeType(member - components.MemberBegin()));
    for(auto& [name, value]: types) {
        if(const auto found = known.find(name); found != known.end()) {
            // RapidJSON assignment moves, so the values in `types` are null afterwards and the
            // list can be used only once.
            components.MemberBegin()[found->second].value = value;
            continue;
        }
        // The count before the insertion is the position the new member gets: after three members
        // it is 3. Entering it lets a later entry of the same name overwrite this one instead of
        // adding a duplicate.
        known.emplace(name, components.MemberCount());
        components.AddMember(RapidJsonUtils::stringValue(name, defaults.GetAllocator()), value, defaults.GetAllocator());
    }
}

}

// Reads one printed line. An unusable line gives metadata with an empty name, which is how the
// caller recognizes failure; a bad parameter is merely left out. The defaults are added straight
// to the root of `defaults`, which therefore has to be an object.
ComponentMetadata JavaScripting::parseComponentJson(std::string_view line, rapidjson::Document& defaults) {
    std::string_view text = line;
    if(text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
    // Checked before Parse() because RapidJSON's default parser recurses for every level of
    // nesting, and deep input could use up the stack.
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
    // A line such as `[1]` is valid JSON, but FindMember may only be called on an object.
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
    // An empty name is the mark of failure for the caller, so no type can be allowed to have one.
    if(name.empty()) {
        Error{} << BaseComponentMetaError << "'TypeName' is empty";
        return {};
    }

    ComponentMetadata metadata{name, {}};
    const auto params = document.FindMember("params");
    // A class without parameters is a complete type; its defaults simply remain an empty object.
    if(params == document.MemberEnd()) return metadata;
    if(!params->value.IsObject()) {
        Error{} << BaseComponentMetaError << "'Properties' argument is expected to be an object";
        return {};
    }
    // The parameters keep the order of the JSON members, and those left out leave no gap.
    for(const auto& member: params->value.GetObject())
        if(std::optional<Param> param = parseParameter(name, member.name, member.value, defaults))
            metadata._params.push_back(std::move(*param));
    return metadata;
}

// Replaces the known types by those the bundle registers. Evaluation comes first and touches
// neither types nor defaults, so after a failure the previous ones remain. Then each line is
// parsed, the defaults are written, those of vanished types removed, and the manager is updated
// last because it reads the finished `_componentTypes`. False means that the evaluation failed or
// that the manager refused the types.
bool JavaScripting::parseComponentMetadata(std::string_view bundlePath) {
    const std::int64_t start = now();
    // Lives until the function returns, so its lines about dropped messages come last, on the
    // early return as well.
    ResultMessages messages;
    std::optional<std::vector<JS::Registration>> registrations = messages.collect([&] {
        if(isProjectTrusted()) return evaluateTrustedBundle(_metadataEngine, bundlePath);
        return evaluateUntrustedBundle(_metadataProgram, _editor, bundlePath, _scriptTimeLimit, _scriptHeapLimit,
            [this](JS::NodeJs::OutputStream stream, std::string_view line) {
                // The console lines arrive without their newline, which is put back here. They
                // leave through the metadata engine's output although the bundle did not run in
                // that engine.
                _metadataEngine.write(stream, std::string{line} + '\n');
            });
    });
    if(!registrations) return false;

    rapidjson::Document noDefaults;
    // Without a defaults document an empty local one takes the writes, so the steps below need no
    // case of their own for it.
    rapidjson::Document& defaults = _defaultsDocument ? *_defaultsDocument : noDefaults;
    std::vector<ComponentMetadata> oldTypes = std::move(_componentTypes);
    _componentTypes.clear();
    /* The types by name, old and new, and the defaults written once at the end: linear in the
       number of types */
    std::unordered_map<std::string_view, std::size_t> oldIndex, newIndex;
    for(std::size_t i = 0; i != oldTypes.size(); ++i) oldIndex.emplace(oldTypes[i].name(), i);
    // Set once a registered class bears the old type's name. What is still unset after the loop
    // has been removed or renamed.
    std::vector<bool> oldKept(oldTypes.size());
    std::vector<std::pair<std::string, rapidjson::Value>> typeDefaults;

    // Each registration is a step of its own, so its messages are printed before the next one is
    // read. `return 0` inside the lambda serves as `continue`.
    for(std::size_t i = 0; i != registrations->size(); ++i) messages.collect([&] {
        JS::Registration& registration = (*registrations)[i];
        if(!registration.found) {
            Error{} << BaseComponentMetaError << "no registration entry for the component of line" << i + 1
                << Debug::nospace << ", skipped:" << registration.line;
            return 0;
        }

        // Every class starts with an empty object of its own, so parameters of the same name in
        // two classes do not meet. It allocates from the pool of `defaults`.
        rapidjson::Document parsedDefaults{rapidjson::kObjectType, &defaults.GetAllocator()};
        ComponentMetadata type = parseComponentJson(registration.line, parsedDefaults);
        if(type.name().empty()) return 0;

        if(const auto old = oldIndex.find(type.name()); old != oldIndex.end() && !oldKept[old->second]) {
            oldKept[old->second] = true;
            Debug{} << "[js] Updated" << type.name();
        } else {
            Debug{} << "[js] Added" << type.name();
        }
        // A name registered twice is listed twice. writeComponentDefaults lets the later entry
        // win, which matches the replacement in `_componentTypes` below.
        typeDefaults.emplace_back(std::string{type.name()},
            rapidjson::Value{parsedDefaults, defaults.GetAllocator()});

        type._source = registration.source;
        type._import = std::move(registration.import);
        type._registration = std::move(registration.registration);
        /* A later class of a known name replaces the earlier one */
        if(const auto known = newIndex.find(type.name()); known != newIndex.end()) {
            _componentTypes[known->second] = std::move(type);
        } else {
            _componentTypes.push_back(std::move(type));
            newIndex.emplace(_componentTypes.back().name(), _componentTypes.size() - 1);
        }
        return 0;
    });
    writeComponentDefaults(defaults, typeDefaults);

    std::vector<ComponentMetadata> goneTypes;
    // For a class renamed from A to B, B was added above and A is unmarked, so A ends up here.
    // `oldIndex` must not be used from here on, as the types it refers to are moved away.
    for(std::size_t i = 0; i != oldTypes.size(); ++i) if(!oldKept[i]) goneTypes.push_back(std::move(oldTypes[i]));
    messages.collect([&] {
        removeComponentTypes(goneTypes, defaults);
        return 0;
    });

    // now() is taken as microseconds: a difference of 2500000 prints as 2.5.
    Debug{} << "[js] Evaluated JavaScript components in" << float(now() - start)/1000000.0f << "s";
    return updateJavaScriptManager();
}

// Logs the types and removes their members from the defaults. `_componentTypes` is not changed
// here; the callers have taken the types out already.
void JavaScripting::removeComponentTypes(const std::vector<ComponentMetadata>& types, rapidjson::Document& defaults) {
    if(types.empty()) return;
    std::unordered_set<std::string_view> names;
    for(const ComponentMetadata& type: types) {
        Debug{} << "[js] Removed or renamed" << type.name();
        names.insert(type.name());
    }
    // Get() looks without creating, so a document that has no component defaults is not given an
    // empty object just for a removal.
    const rapidjson::Value* const found = rapidjson::Pointer{"/objects/components"}.Get(defaults);
    if(!found || !found->IsObject()) return;
    /* The members kept move to the front in their order, the rest go in one step */
    rapidjson::Value& components = componentDefaults(defaults);
    // `kept` is the next slot to fill. With members A, B, C and B gone, A stays, C moves to slot 1
    // and the range from slot 2 on is erased. If nothing matches, `kept` reaches the end and the
    // erased range is empty.
    auto kept = components.MemberBegin();
    for(auto member = components.MemberBegin(); member != components.MemberEnd(); ++member) {
        if(names.contains(std::string_view{member->name.GetString(), member->name.GetStringLength()})) continue;
        // Until the first removal both iterators are equal, and a member must not be moved onto
        // itself.
        if(kept != member) {
            kept->name = member->name;
            kept->value = member->value;
        }
        ++kept;
    }
    components.EraseMember(kept, components.MemberEnd());
}

bool JavaScripting::removeAllComponentTypes() {
    rapidjson::Document noDefaults;
    // exchange() empties `_componentTypes` before the update below reads it. With no types left,
    // the update marks every component of the manager with 255. The temporary holding the old
    // types lasts until the call returns.
    removeComponentTypes(std::exchange(_componentTypes, {}), _defaultsDocument ? *_defaultsDocument : noDefaults);
    return updateJavaScriptManager();
}

}
