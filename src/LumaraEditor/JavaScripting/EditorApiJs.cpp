#include "LumaraEditor/JavaScripting/EditorApiJs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "Base/Debug.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/RecordAccess.h"
#include "LumaraEditor/JavaScripting/JsValues.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine::JS {

namespace {

/* The internal fields of a data object: the JSON pointer of its place (a JavaScript string, ""
   for the root, so it goes with the object) and the API that knows the project and the change
   manager */
constexpr int PathField = 0;
constexpr int ApiField = 1;
constexpr int DataFieldCount = 2;

constexpr const char* ObjectAssignment =
    "Object property cannot be assigned directly. Assign properties or use Object.assign().";
constexpr const char* NotSupported = "Type not supported for setting";
constexpr const char* ExpectedNumber = "Expected number, got some other type";
constexpr const char* UnknownType = "Unknown type";

using RapidJsonUtils::childPointer;

/* The place `pointer` names in the project as it is now */
RecordAccess resolve(const ProjectFile& project, std::string_view pointer) {
    RecordAccess access = project.root();
    bool first = true;
    std::string component;
    while(!pointer.empty()) {
        pointer.remove_prefix(1);
        const std::size_t end = std::min(pointer.find('/'), pointer.size());
        component = RapidJsonUtils::unescapePointerToken(pointer.substr(0, end));
        /* Sections come with their originals and defaults from the project file itself */
        access = first ? project.subValue(component) : std::as_const(access).subValue(component);
        first = false;
        pointer.remove_prefix(end);
    }
    return access;
}

EditorApiJs& apiOf(v8::Local<v8::Object> holder) {
    return *static_cast<EditorApiJs*>(holder->GetAlignedPointerFromInternalField(ApiField));
}

std::string pointerOf(v8::Isolate* isolate, v8::Local<v8::Object> holder) {
    return fromv8(isolate, holder->GetInternalField(PathField).As<v8::String>());
}

/* A data object for `pointer`, made in the creation context of the one it was read from */
v8::Local<v8::Value> newDataObject(v8::Isolate* isolate, v8::Local<v8::Object> from, EditorApiJs& api,
    std::string_view pointer)
{
    v8::EscapableHandleScope scope{isolate};
    v8::Local<v8::Context> context;
    v8::Local<v8::Object> object;
    if(!from->GetCreationContext().ToLocal(&context) || !api.nestedTemplate()->NewInstance(context).ToLocal(&object))
        return {};
    object->SetInternalField(PathField, tov8(isolate, pointer));
    object->SetAlignedPointerInInternalField(ApiField, &api);
    return scope.Escape(object);
}

/* The effective value at `pointer` as JavaScript: numbers as doubles, objects and arrays as data
   objects; undefined, logged, when there is none */
v8::Local<v8::Value> toJs(v8::Isolate* isolate, v8::Local<v8::Object> holder, EditorApiJs& api,
    const std::string& pointer)
{
    const RecordAccess access = resolve(*api.project(), pointer);
    if(!access.exists()) {
        Error{} << UnknownType;
        return v8::Undefined(isolate);
    }
    const rapidjson::Value& value = *access.readValue();
    switch(value.GetType()) {
        case rapidjson::kFalseType:
        case rapidjson::kTrueType:
            return v8::Boolean::New(isolate, value.GetBool());
        case rapidjson::kStringType:
            return tov8(isolate, {value.GetString(), value.GetStringLength()});
        case rapidjson::kNumberType:
            return v8::Number::New(isolate, value.GetDouble());
        case rapidjson::kObjectType:
        case rapidjson::kArrayType:
            return newDataObject(isolate, holder, api, pointer);
        case rapidjson::kNullType:
            break;
    }
    Error{} << UnknownType;
    return v8::Undefined(isolate);
}

/* An integer when the place holds an integer and `number` is integral and fits, else a double;
   nothing for NaN and the infinities, which JSON cannot hold */
std::optional<rapidjson::Value> jsonNumber(double number, bool integerPlace) {
    if(!std::isfinite(number)) return {};
    constexpr double Int64Limit = 9223372036854775808.0; // 2^63
    if(integerPlace && number == std::trunc(number) && number >= -Int64Limit && number < Int64Limit)
        return rapidjson::Value{std::int64_t(number)};
    return rapidjson::Value{number};
}

/* The kind the elements of an array place have: that of its first element (own value, else
   original, else default); the project's arrays that are empty everywhere (source and library
   paths, shader features, animation targets, skin joints) are lists of strings */
rapidjson::Type elementKind(const RecordAccess& access, bool& integer) {
    integer = false;
    for(const rapidjson::Value* array: {access.value(), access.original(), access.defaultValue()}) {
        if(!array || !array->IsArray() || array->Empty()) continue;
        const rapidjson::Value& first = (*array)[0];
        integer = first.IsNumber() && !first.IsDouble();
        return first.GetType();
    }
    return rapidjson::kStringType;
}

/* The JSON array for assigning `value` to the array place `access`: every element must be of the
   place's element kind (strings, or finite numbers); nothing otherwise */
std::optional<rapidjson::Value> jsonArray(v8::Isolate* isolate, v8::Local<v8::Context> context,
    const RecordAccess& access, v8::Local<v8::Value> value, rapidjson::Document::AllocatorType& allocator)
{
    if(!value->IsArray()) return {};
    bool integer;
    const rapidjson::Type kind = elementKind(access, integer);
    if(kind != rapidjson::kStringType && kind != rapidjson::kNumberType) return {};

    const v8::Local<v8::Array> source = value.As<v8::Array>();
    rapidjson::Value array{rapidjson::kArrayType};
    array.Reserve(source->Length(), allocator);
    for(std::uint32_t i = 0; i != source->Length(); ++i) {
        v8::Local<v8::Value> element;
        if(!source->Get(context, i).ToLocal(&element)) return {};
        if(kind == rapidjson::kStringType) {
            if(!element->IsString()) return {};
            const std::string text = fromv8(isolate, element.As<v8::String>());
            array.PushBack(RapidJsonUtils::stringValue(text, allocator), allocator);
            continue;
        }
        if(!element->IsNumber()) return {};
        std::optional<rapidjson::Value> number = jsonNumber(element.As<v8::Number>()->Value(), integer);
        if(!number) return {};
        array.PushBack(*number, allocator);
    }
    return array;
}

/* The JSON value that assigning `value` to the place `access` writes, by the kind of value the
   place holds now; nothing, logged, when the assignment is refused. A conversion that throws is
   swallowed: the plug-in goes on. */
std::optional<rapidjson::Value> converted(v8::Isolate* isolate, const RecordAccess& access, v8::Local<v8::Value> value,
    rapidjson::Document::AllocatorType& allocator)
{
    if(!access.exists()) {
        Error{} << NotSupported;
        return {};
    }
    const v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::TryCatch tryCatch{isolate};
    const rapidjson::Value& current = *access.readValue();
    switch(current.GetType()) {
        case rapidjson::kFalseType:
        case rapidjson::kTrueType:
            return rapidjson::Value{value->BooleanValue(isolate)};
        case rapidjson::kObjectType:
            Error{} << ObjectAssignment;
            return {};
        case rapidjson::kArrayType: {
            std::optional<rapidjson::Value> array = jsonArray(isolate, context, access, value, allocator);
            if(!array) Error{} << NotSupported;
            return array;
        }
        case rapidjson::kStringType: {
            v8::Local<v8::String> text;
            if(!value->ToString(context).ToLocal(&text)) break;
            const std::string utf8 = fromv8(isolate, text);
            return RapidJsonUtils::stringValue(utf8, allocator);
        }
        case rapidjson::kNumberType: {
            double number;
            if(!value->NumberValue(context).To(&number)) {
                Error{} << ExpectedNumber;
                return {};
            }
            std::optional<rapidjson::Value> json = jsonNumber(number, !current.IsDouble());
            if(!json) Error{} << NotSupported;
            return json;
        }
        case rapidjson::kNullType:
            break;
    }
    Error{} << NotSupported;
    return {};
}

/* Records the assignment of `value` to member `name` of the place at `pointer` as one change,
   never merged */
void assign(v8::Isolate* isolate, EditorApiJs& api, const std::string& pointer, std::string_view name,
    v8::Local<v8::Value> value)
{
    ChangeManager& changes = *api.changes();
    const std::string child = childPointer(pointer, name);
    const RecordAccess parent = resolve(*api.project(), pointer);
    std::optional<rapidjson::Value> json = converted(isolate, resolve(*api.project(), child), value, changes.allocator());
    if(!json) return;

    /* An element of an array the project does not hold itself yet (its original or default is
       read): the whole array is written, or the project would get an array of that one element */
    rapidjson::SizeType index = 0;
    if(!parent.value() && parent.exists() && parent.readValue()->IsArray() &&
       std::from_chars(name.data(), name.data() + name.size(), index).ptr == name.data() + name.size() &&
       index < parent.readValue()->Size())
    {
        rapidjson::Value array{*parent.readValue(), changes.allocator()};
        array[index] = std::move(*json);
        changes.pushChange(pointer, array, false);
        return;
    }
    changes.pushChange(child, *json, false);
}

/* ---------------------------------------------------------------- interceptors */

/* Reads of a member; `length` of an array is its element count */
void dataGet(v8::Local<v8::Name> property, const v8::PropertyCallbackInfo<v8::Value>& info) {
    v8::Isolate* const isolate = info.GetIsolate();
    const v8::Local<v8::Object> holder = info.Holder();
    EditorApiJs& api = apiOf(holder);
    const std::string pointer = pointerOf(isolate, holder);
    const std::string name = fromv8(isolate, property.As<v8::String>());
    if(name == "length") {
        const RecordAccess access = resolve(*api.project(), pointer);
        if(access.exists() && access.readValue()->IsArray()) {
            info.GetReturnValue().Set(access.readValue()->Size());
            return;
        }
    }
    const v8::Local<v8::Value> value = toJs(isolate, holder, api, childPointer(pointer, name));
    if(!value.IsEmpty()) info.GetReturnValue().Set(value);
}

/* Array-index names: the element of an array, the member of that decimal name of an object (the
   project's record keys are often numbers) */
void dataGetIndexed(std::uint32_t index, const v8::PropertyCallbackInfo<v8::Value>& info) {
    v8::Isolate* const isolate = info.GetIsolate();
    const v8::Local<v8::Object> holder = info.Holder();
    EditorApiJs& api = apiOf(holder);
    const v8::Local<v8::Value> value =
        toJs(isolate, holder, api, childPointer(pointerOf(isolate, holder), std::to_string(index)));
    if(!value.IsEmpty()) info.GetReturnValue().Set(value);
}

void dataSet(v8::Local<v8::Name> property, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<v8::Value>& info) {
    v8::Isolate* const isolate = info.GetIsolate();
    const v8::Local<v8::Object> holder = info.Holder();
    assign(isolate, apiOf(holder), pointerOf(isolate, holder), fromv8(isolate, property.As<v8::String>()), value);
    /* Intercepted, refused or not: nothing is stored on the object itself */
    info.GetReturnValue().Set(value);
}

void dataSetIndexed(std::uint32_t index, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<v8::Value>& info) {
    v8::Isolate* const isolate = info.GetIsolate();
    const v8::Local<v8::Object> holder = info.Holder();
    assign(isolate, apiOf(holder), pointerOf(isolate, holder), std::to_string(index), value);
    info.GetReturnValue().Set(value);
}

void dataQuery(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Integer>& info) {
    info.GetReturnValue().Set(v8::Integer::New(info.GetIsolate(), v8::None));
}

void dataDelete(v8::Local<v8::Name> property, const v8::PropertyCallbackInfo<v8::Boolean>& info) {
    v8::Isolate* const isolate = info.GetIsolate();
    const v8::Local<v8::Object> holder = info.Holder();
    apiOf(holder).changes()->pushRemoval(childPointer(pointerOf(isolate, holder), fromv8(isolate, property.As<v8::String>())));
    info.GetReturnValue().Set(true);
}

void dataDeleteIndexed(std::uint32_t index, const v8::PropertyCallbackInfo<v8::Boolean>& info) {
    v8::Isolate* const isolate = info.GetIsolate();
    const v8::Local<v8::Object> holder = info.Holder();
    apiOf(holder).changes()->pushRemoval(childPointer(pointerOf(isolate, holder), std::to_string(index)));
    info.GetReturnValue().Set(true);
}

void dataEnumerate(const v8::PropertyCallbackInfo<v8::Array>& info) {
    v8::Isolate* const isolate = info.GetIsolate();
    const v8::Local<v8::Object> holder = info.Holder();
    const RecordAccess access = resolve(*apiOf(holder).project(), pointerOf(isolate, holder));
    const RecordAccessKeys keys = access.keys();
    const v8::Local<v8::Context> context = isolate->GetCurrentContext();
    const v8::Local<v8::Array> names = v8::Array::New(isolate, int(keys.size()));
    for(std::size_t i = 0; i != keys.size(); ++i)
        if(names->Set(context, std::uint32_t(i), tov8(isolate, keys[i])).IsNothing()) return;
    info.GetReturnValue().Set(names);
}

/* ---------------------------------------------------------------- drawing functions */

/* The first argument's text when the call may draw: inside the draw pass and with an argument */
std::optional<std::string> drawnText(const v8::FunctionCallbackInfo<v8::Value>& info) {
    const EditorApiJs& api = *static_cast<EditorApiJs*>(info.Data().As<v8::External>()->Value());
    if(!api.drawing() || info.Length() == 0) return {};
    v8::Local<v8::String> text;
    if(!info[0]->ToString(info.GetIsolate()->GetCurrentContext()).ToLocal(&text)) return {};
    return fromv8(info.GetIsolate(), text);
}

void drawText(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if(const std::optional<std::string> text = drawnText(info))
        ImGui::TextUnformatted(text->data(), text->data() + text->size());
}

void drawLabel(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if(const std::optional<std::string> text = drawnText(info)) Ui::label(*text);
}

void drawButton(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if(const std::optional<std::string> text = drawnText(info))
        info.GetReturnValue().Set(ImGui::Button(text->c_str(), {0.0f, 0.0f}));
}

v8::Local<v8::ObjectTemplate> dataTemplate(v8::Isolate* isolate, bool nested) {
    const v8::Local<v8::ObjectTemplate> data = v8::ObjectTemplate::New(isolate);
    data->SetInternalFieldCount(DataFieldCount);
    /* Symbols are left to the object's prototype (conversions, iteration): no project member has
       such a name */
    data->SetHandler(v8::NamedPropertyHandlerConfiguration{dataGet, dataSet, dataQuery, dataDelete, dataEnumerate,
        v8::Local<v8::Value>{}, v8::PropertyHandlerFlags::kOnlyInterceptStrings});
    if(nested)
        data->SetHandler(v8::IndexedPropertyHandlerConfiguration{dataGetIndexed, dataSetIndexed, nullptr,
            dataDeleteIndexed});
    else
        data->SetHandler(v8::IndexedPropertyHandlerConfiguration{dataGetIndexed});
    return data;
}

}

EditorApiJs::EditorApiJs(NodeJs& node): _node{node} {}

EditorApiJs::~EditorApiJs() {
    _api.Reset();
    _nestedTemplate.Reset();
}

v8::Local<v8::Object> EditorApiJs::api() const {
    return _api.Get(_node.isolate());
}

v8::Local<v8::ObjectTemplate> EditorApiJs::nestedTemplate() const {
    return _nestedTemplate.Get(_node.isolate());
}

void EditorApiJs::init(ChangeManager& changes, ProjectFile& project) {
    v8::Isolate* const isolate = _node.isolate();
    v8::HandleScope scope{isolate};
    const v8::Local<v8::Context> context = _node.context();
    v8::Context::Scope contextScope{context};
    _changes = &changes;
    _project = &project;

    /* The drawing functions find this object through their data, so they work detached from LME
       too (`const label = LME.label`) */
    const v8::Local<v8::External> self = v8::External::New(isolate, this);
    const v8::Local<v8::ObjectTemplate> apiTemplate = v8::ObjectTemplate::New(isolate);
    apiTemplate->SetInternalFieldCount(1);
    const std::pair<const char*, v8::FunctionCallback> functions[]{
        {"text", drawText}, {"label", drawLabel}, {"button", drawButton}};
    for(const auto& [name, callback]: functions)
        apiTemplate->Set(tov8(isolate, name), v8::FunctionTemplate::New(isolate, callback, self));
    apiTemplate->Set(tov8(isolate, "data"), dataTemplate(isolate, false));
    _nestedTemplate.Reset(isolate, dataTemplate(isolate, true));

    v8::Local<v8::Object> api;
    if(!apiTemplate->NewInstance(context).ToLocal(&api)) return;
    api->SetAlignedPointerInInternalField(0, this);
    v8::Local<v8::Value> data;
    if(!api->Get(context, tov8(isolate, "data")).ToLocal(&data) || !data->IsObject()) return;
    data.As<v8::Object>()->SetInternalField(PathField, tov8(isolate, ""));
    data.As<v8::Object>()->SetAlignedPointerInInternalField(ApiField, this);
    if(context->Global()->Set(context, tov8(isolate, "LME"), api).IsNothing()) return;
    _api.Reset(isolate, api);
}

}
