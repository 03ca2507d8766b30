#include "LumaraEditor/Data/RecordAccess.h"

#include <optional>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Tools/Decompose.h"

namespace LumaraEngine {

namespace {

using RapidJsonUtils::getSubValue;

// Whether a pointer token selects an array element: decimal digits without a leading zero (a
// single "0" aside) that fit an index, as RapidJSON's own pointer parser decides.
bool isIndexToken(std::string_view token, rapidjson::SizeType& index) {
    if(token.empty() || token.size() > 9 || (token.size() > 1 && token[0] == '0')) return false;
    rapidjson::SizeType n = 0;
    for(char c: token) {
        if(c < '0' || c > '9') return false;
        n = n*10 + rapidjson::SizeType(c - '0');
    }
    index = n;
    return true;
}

// The name a path component stands for, unescaped into `storage` only when it holds a "~".
std::string_view componentName(std::string_view component, std::string& storage) {
    if(component.find('~') == std::string_view::npos) return component;
    storage = RapidJsonUtils::unescapePointerToken(component);
    return storage;
}

// Why creating `tokens` (pointer tokens, views into `path`) below `parent` would replace data, or
// nothing when it would not: the walk of create() without its writes. A null value holds nothing
// and may become a container; a container made on the way starts empty.
std::optional<std::string> refusedWrite(std::string_view path, const rapidjson::Value* parent,
    const std::vector<std::string_view>& tokens)
{
    const rapidjson::Value* current = parent; // null once the walk has left the existing values
    for(std::string_view token: tokens) {
        const std::string above{path.substr(0, std::size_t(token.data() - path.data()) - 1)};
        rapidjson::SizeType index;
        const bool isIndex = isIndexToken(token, index);
        if(current && current->IsArray()) {
            if(token != "-" && !isIndex) return above + " is an array";
            if(isIndex && index > current->Size())
                return above + " has " + std::to_string(current->Size()) + " elements";
            current = isIndex && index < current->Size() ? &(*current)[index] : nullptr;
        } else if(current && current->IsObject()) {
            std::string storage;
            const rapidjson::Value name{RapidJsonUtils::stringRef(componentName(token, storage))};
            const auto found = current->FindMember(name);
            current = found != current->MemberEnd() ? &found->value : nullptr;
        } else if(current && !current->IsNull()) {
            return above + " is neither an object nor an array";
        } else {
            /* A new value becomes an empty array for an index, which only the first can extend */
            if(isIndex && index > 0) return above + " has 0 elements";
            current = nullptr;
        }
    }
    return {};
}

// Name of member `i` of the accessor's effective value.
std::string_view memberName(const RecordAccess& access, std::size_t i) {
    const rapidjson::Value* value = access.exists() ? access.readValue() : nullptr;
    LUMARA_ASSERT(value && value->IsObject() && i < value->MemberCount(),
        "RecordAccessKeys::operator[](): index" << i << "out of range for" << access.path());
    const rapidjson::Value& name = (value->MemberBegin() + i)->name;
    return {name.GetString(), name.GetStringLength()};
}

}

RecordIterator::RecordIterator(const RecordAccess& access, unsigned position): _access{&access}, _position{position} {}

RecordAccess RecordIterator::operator*() const { return _access->subValue(_position); }

bool RecordIterator::operator!=(const RecordIterator& other) const {
    return _access != other._access || _position != other._position;
}

KeyIterator::KeyIterator(const RecordAccess& access, unsigned position): _access{&access}, _position{position} {}

std::string_view KeyIterator::operator*() const { return memberName(*_access, _position); }

bool KeyIterator::operator!=(const KeyIterator& other) const {
    return _access != other._access || _position != other._position;
}

RecordAccessKeys::RecordAccessKeys(const RecordAccess& access): _access{access} {}

std::size_t RecordAccessKeys::size() const {
    const rapidjson::Value* value = _access.exists() ? _access.readValue() : nullptr;
    return value && value->IsObject() ? value->MemberCount() : 0;
}

std::string_view RecordAccessKeys::operator[](std::size_t i) const { return memberName(_access, i); }

KeyIterator RecordAccessKeys::begin() const { return {_access, 0}; }
KeyIterator RecordAccessKeys::end() const { return {_access, unsigned(size())}; }

RecordAccess::RecordAccess() = default;

RecordAccess::RecordAccess(RecordType type, ProjectSection* section, rapidjson::Value* parent,
    rapidjson::Value* value, rapidjson::Value* original, rapidjson::Value* defaultValue):
    _section{section}, _parent{parent}, _value{value}, _original{original}, _default{defaultValue},
    _type{type} {}

RecordAccess::~RecordAccess() = default;

RecordAccess RecordAccess::operator[](std::string_view path) const {
    if(!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string storage;
    std::size_t slash = path.find('/');
    RecordAccess current = subValue(componentName(path.substr(0, slash), storage));
    while(slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
        slash = path.find('/');
        current = std::as_const(current).subValue(componentName(path.substr(0, slash), storage));
    }
    return current;
}

RecordAccess RecordAccess::operator[](unsigned position) const { return subValue(position); }

template<class Lookup> RecordAccess RecordAccess::child(std::string_view pathComponent,
    bool componentIsPosition, const Lookup& lookup) const
{
    RecordAccess result;
    result._section = _section;
    result._type = RecordType::Value;

    // The own value and the member name as stored there
    if(_value) {
        const RapidJsonUtils::SubValue found = lookup(*_value);
        result._value = found.value;
        result._key = found.name;
    }

    // Original and default
    if(_type == RecordType::Resources) {
        result._original = result._value && _section ? _section->getOriginal(*result._value) : nullptr;
        result._default = _default;
    } else {
        result._original = _original ? lookup(*_original).value : nullptr;
        // Every element of "components" takes the whole "components" default object
        if(key() == "components") result._default = _default;
        else result._default = _default ? lookup(*_default).value : nullptr;
    }

    result._parent = _value ? _value : _parent;

    result._path.reserve(_path.size() + 1 + pathComponent.size());
    result._path = _path;
    const std::string_view name = componentIsPosition && !result._key.empty() ? result._key : pathComponent;
    RapidJsonUtils::appendPointerToken(result._path, name);
    /* The path holds the name escaped; a place without a stored name keeps it for key() */
    if(result._key.empty() && name.find_first_of("~/") != std::string_view::npos) result._lookupKey = name;

    if(!result._value)
        result._existingLength = _existingLength != -1 ? _existingLength : std::int32_t(_path.size());
    return result;
}

RecordAccess RecordAccess::subValue(std::string_view key) const {
    /* A section's own records are found through its key index */
    if(_section && _value && _value == _section->sectionValue()) {
        return child(key, false, [this, key](rapidjson::Value& value) {
            return &value == _value ? _section->findRecord(key) : getSubValue(value, key);
        });
    }
    return child(key, false, [key](rapidjson::Value& value) { return getSubValue(value, key); });
}

RecordAccess RecordAccess::subValue(unsigned position) const {
    return child(std::to_string(position), true,
        [position](rapidjson::Value& value) { return getSubValue(value, position); });
}

std::unique_ptr<JsonObject> RecordAccess::subValue(std::string_view key) {
    return std::make_unique<RecordAccess>(std::as_const(*this)[key]);
}

std::string_view RecordAccess::key() const {
    if(!_key.empty()) return _key;
    if(!_lookupKey.empty()) return _lookupKey;
    const std::size_t slash = _path.rfind('/');
    if(slash == std::string::npos) return _path;
    return std::string_view{_path}.substr(slash + 1);
}

bool RecordAccess::exists() const { return _value || _original || _default; }

rapidjson::Value* RecordAccess::readValue() const {
    if(_value) return _value;
    if(_original) return _original;
    if(!_default) LUMARA_INTERNAL_ASSERT_FAILED("_default");
    return _default;
}

rapidjson::Value* RecordAccess::readValueNoDefault() const {
    return _value ? _value : _original;
}

rapidjson::Value* RecordAccess::writeValue() {
    return _value ? _value : create();
}

rapidjson::Value* RecordAccess::create() {
    if(!_parent) LUMARA_INTERNAL_ASSERT_FAILED("_parent");
    if(_value) return _value;

    // The part of the path below the deepest existing value, split into pointer tokens, which are
    // unescaped one by one below.
    std::string_view relative{_path};
    if(_existingLength >= 0) relative.remove_prefix(std::min(std::size_t(_existingLength), relative.size()));
    LUMARA_ASSERT(!relative.empty(), "RecordAccess::create(): no path below the parent to create" << _path);
    if(relative.front() == '/') relative.remove_prefix(1);
    std::vector<std::string_view> tokens;
    for(std::size_t slash; (slash = relative.find('/')) != std::string_view::npos; relative.remove_prefix(slash + 1))
        tokens.push_back(relative.substr(0, slash));
    tokens.push_back(relative);

    // Nothing is created when the path would replace a value the project holds: a member name
    // below an array or a scalar, or an element beyond the append position of an array.
    if(const std::optional<std::string> refusal = refusedWrite(_path, _parent, tokens)) {
        Error{} << "RecordAccess::create(): refusing to write" << _path << Debug::nospace << ":" << *refusal;
        return nullptr;
    }

    // Walk down like RapidJSON's pointer create, remembering the container of the last step so
    // that a later remove() takes the member out of the right object.
    rapidjson::Document::AllocatorType& alloc = allocator();
    rapidjson::Value* container = _parent;
    rapidjson::Value* current = _parent;
    // The member name of the last step as stored in the document; empty for an element
    std::string_view name;
    std::string storage;
    for(const std::string_view escapedToken: tokens) {
        const std::string_view token = componentName(escapedToken, storage);
        container = current;
        name = {};
        rapidjson::SizeType index;
        const bool isIndex = isIndexToken(token, index);
        if(current->IsArray() && token == "-") {
            current->PushBack(rapidjson::Value{}, alloc);
            current = &(*current)[current->Size() - 1];
            continue;
        }
        if(!isIndex) {
            if(!current->IsObject()) current->SetObject();
        } else if(!current->IsArray() && !current->IsObject()) {
            current->SetArray();
        }
        if(current->IsArray()) {
            if(index >= current->Size()) {
                current->Reserve(index + 1, alloc);
                while(index >= current->Size()) current->PushBack(rapidjson::Value{}, alloc);
            }
            current = &(*current)[index];
        } else {
            /* A record of the section is looked up, and added, through the section's key index */
            const bool record = _section && current == _section->sectionValue();
            RapidJsonUtils::SubValue found = record ? _section->findRecord(token) : getSubValue(*current, token);
            if(!found.value) {
                current->AddMember(RapidJsonUtils::stringValue(token, alloc),
                    rapidjson::Value{}, alloc);
                if(record) _section->recordIndex().appended(*current);
                auto& added = *(current->MemberEnd() - 1);
                found = {&added.value, {added.name.GetString(), added.name.GetStringLength()}};
            }
            current = found.value;
            name = found.name;
        }
    }

    current->SetObject();
    _value = current;
    _parent = container;
    _existingLength = -1;
    // The member name now lives in the document
    _key = name;
    return _value;
}

void RecordAccess::remove() const {
    if(!_value || !_parent || !_parent->IsObject()) return;
    // Sections and the project root hold no parent member to fall back to; a whole record would
    // lose everything it stores. Neither is a value that can be reset.
    if(_type != RecordType::Value || (_section && _parent == _section->sectionValue() &&
        _section->type() == RecordType::Resources))
    {
        Error{} << "RecordAccess::remove(): refusing to remove" << _path;
        return;
    }
    const std::string_view name = key();
    // The name may view the member being removed, so compare against a copy
    const std::string nameCopy{name};
    auto found = _parent->FindMember(rapidjson::Value{RapidJsonUtils::stringRef(nameCopy)});
    if(found == _parent->MemberEnd() || &found->value != _value) return;
    const unsigned position = unsigned(found - _parent->MemberBegin());
    _parent->RemoveMember(found);
    /* A member of the settings section: the last one moved into its place */
    if(_section && _parent == _section->sectionValue())
        _section->recordIndex().removedSwappingLast(*_parent, position, nameCopy);
}

unsigned RecordAccess::indexOf(std::string_view key) const {
    if(!_value || !_value->IsObject()) return 0;
    unsigned i = 0;
    for(auto it = _value->MemberBegin(); it != _value->MemberEnd(); ++it, ++i)
        if(std::string_view{it->name.GetString(), it->name.GetStringLength()} == key) return i;
    return i;
}

RecordAccessKeys RecordAccess::keys() const { return RecordAccessKeys{*this}; }

RecordAccess RecordAccess::wrapValue(rapidjson::Value* value, rapidjson::Value* original,
    rapidjson::Value* defaultValue) const
{
    RecordAccess result{RecordType::Value, _section, _value ? _value : _parent, value, original, defaultValue};
    if(!value) result._existingLength = _value ? std::int32_t(_path.size()) : _existingLength;
    return result;
}

rapidjson::Document::AllocatorType& RecordAccess::allocator() const {
    LUMARA_ASSERT(_section, "RecordAccess::allocator(): the accessor of" << _path << "belongs to no section");
    return _section->allocator();
}

Matrix4 RecordAccess::asTransform() const {
    const Vector3 translation = (*this)["translation"].asVector3();
    const Quaternion rotation = (*this)["rotation"].asQuaternion();
    const Vector3 scaling = (*this)["scaling"].asVector3();
    return glm::translate(Matrix4{1.0f}, translation)*glm::mat4_cast(rotation)*glm::scale(Matrix4{1.0f}, scaling);
}

bool RecordAccess::setTransform(const Matrix4& transform) {
    Vector3 translation, scaling;
    Quaternion rotation;
    Math::decompose(transform, translation, rotation, scaling);
    const bool translationWritten = (*this)["translation"].setArray(std::span<const float>{&translation.x, 3});
    const bool rotationWritten = (*this)["rotation"].setQuaternion(rotation);
    const bool scalingWritten = (*this)["scaling"].setArray(std::span<const float>{&scaling.x, 3});
    return translationWritten && rotationWritten && scalingWritten;
}

RecordIterator RecordAccess::begin() const { return {*this, 0}; }
RecordIterator RecordAccess::end() const { return {*this, unsigned(size())}; }

}
