#include "LumaraEditor/Core/ChangeManager.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <rapidjson/pointer.h>

#include "Base/Assert.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/RecordAccess.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Tools/Decompose.h"

namespace LumaraEngine {

namespace {

using Allocator = rapidjson::Document::AllocatorType;
using Token = rapidjson::Pointer::Token;
using rapidjson::SizeType;

// _savedChange when no history position matches the saved project (a merge or a dropped redo
// tail changed what the saved position stood for). Never equal to a position, -1 included.
constexpr std::int32_t NoSavedPosition = -2;
constexpr std::size_t HandlerMapGrowth = 16;

// A copy that owns all its strings, also those the source only references.
rapidjson::Value deepCopy(const rapidjson::Value& source, Allocator& allocator) {
    switch(source.GetType()) {
        case rapidjson::kObjectType: {
            rapidjson::Value out{rapidjson::kObjectType};
            for(const auto& member: source.GetObject())
                out.AddMember(deepCopy(member.name, allocator), deepCopy(member.value, allocator), allocator);
            return out;
        }
        case rapidjson::kArrayType: {
            rapidjson::Value out{rapidjson::kArrayType};
            out.Reserve(source.Size(), allocator);
            for(const auto& element: source.GetArray())
                out.PushBack(deepCopy(element, allocator), allocator);
            return out;
        }
        case rapidjson::kStringType:
            return rapidjson::Value{source.GetString(), source.GetStringLength(), allocator};
        default:
            return rapidjson::Value{source, allocator};
    }
}

std::optional<rapidjson::Value> optionalCopy(const rapidjson::Value* source, Allocator& allocator) {
    if(!source) return std::nullopt;
    return deepCopy(*source, allocator);
}

rapidjson::Value numberArray(std::initializer_list<float> values, Allocator& allocator) {
    rapidjson::Value out{rapidjson::kArrayType};
    for(float value: values) out.PushBack(RapidJsonUtils::shortestDouble(value), allocator);
    return out;
}

rapidjson::Value tokenName(const Token& token) {
    return rapidjson::Value{rapidjson::StringRef(token.name, token.length)};
}

bool isAppendToken(const Token& token) { return token.length == 1 && token.name[0] == '-'; }
bool isArrayToken(const Token& token) { return token.index != rapidjson::kPointerInvalidIndex || isAppendToken(token); }

// What counts as an index when a change creates an array element: an optional "-" and digits.
bool looksLikeIndex(const Token& token) {
    SizeType start = token.length && token.name[0] == '-' ? 1 : 0;
    if(start == token.length) return false;
    for(SizeType i = start; i != token.length; ++i)
        if(token.name[i] < '0' || token.name[i] > '9') return false;
    return true;
}

// The project document with the sections of its project file: a section's records are found
// through the section's key index, and the index hears of every record added, erased or moved.
struct ProjectTree {
    ProjectFile& file;
    rapidjson::Value& root;

    // The section whose records object is `object`, the root's member `sectionToken`; null when
    // `object` is no section's object of records.
    ProjectSection* recordsOf(const rapidjson::Value& object, const Token& sectionToken) const {
        if(!object.IsObject()) return nullptr;
        ProjectSection* section = file.section({sectionToken.name, sectionToken.length});
        return section && section->sectionValue() == &object ? section : nullptr;
    }

    // Member tokens[depth] of the object at tokens[0, depth) (MemberEnd() when it has none).
    rapidjson::Value::MemberIterator findMember(rapidjson::Value& object, const Token* tokens, std::size_t depth) const {
        if(depth == 1) {
            if(ProjectSection* section = recordsOf(object, tokens[0]))
                return object.MemberBegin() + section->recordIndex().find(object, {tokens[1].name, tokens[1].length});
        }
        return object.FindMember(tokenName(tokens[depth]));
    }

    // The value at tokens[0, count), or null (as RapidJSON's pointer resolves it); `unresolved`,
    // when given, then receives the position of the first token that names nothing.
    rapidjson::Value* resolve(const Token* tokens, std::size_t count, std::size_t* unresolved = nullptr) const {
        rapidjson::Value* value = &root;
        for(std::size_t i = 0; i != count; ++i) {
            const Token& token = tokens[i];
            if(value->IsObject()) {
                const auto found = findMember(*value, tokens, i);
                if(found != value->MemberEnd()) {
                    value = &found->value;
                    continue;
                }
            } else if(value->IsArray() && token.index != rapidjson::kPointerInvalidIndex && token.index < value->Size()) {
                value = &(*value)[token.index];
                continue;
            }
            if(unresolved) *unresolved = i;
            return nullptr;
        }
        return value;
    }
};

// Whether the missing part of tokens[0, count) can be added below the existing part without
// turning an existing value into something else: the first missing component must be a member of
// an object or an index (or "-") of an array.
bool canCreate(const ProjectTree& tree, const Token* tokens, std::size_t count) {
    std::size_t missing = 0;
    if(tree.resolve(tokens, count, &missing)) return true;
    const rapidjson::Value& deepest = *tree.resolve(tokens, missing);
    if(deepest.IsObject()) return true;
    return deepest.IsArray() && isArrayToken(tokens[missing]);
}

enum class Container { Any, Object, Array };

struct Place {
    std::int32_t length = -1, position = -1, count = 0;
};

// Creates what is missing of tokens[0, count) (canCreate() must hold): object members, array
// elements (padding with nulls past the end); a created value holding the next component becomes
// an array for an index or "-", else an object, and the created place itself becomes a
// `container` (stays null for Any). `created` receives the outermost created place.
rapidjson::Value* create(const ProjectTree& tree, const Token* tokens, std::size_t count, Container container,
    Allocator& allocator, Place& created)
{
    rapidjson::Value* value = &tree.root;
    bool fresh = false;
    for(std::size_t i = 0; i != count; ++i) {
        const Token& token = tokens[i];
        if(fresh) {
            if(isArrayToken(token)) value->SetArray();
            else value->SetObject();
        }
        if(value->IsObject()) {
            const auto found = tree.findMember(*value, tokens, i);
            if(found != value->MemberEnd()) {
                value = &found->value;
                continue;
            }
            value->AddMember(rapidjson::Value{token.name, token.length, allocator}, rapidjson::Value{}, allocator);
            if(i == 1) {
                if(ProjectSection* section = tree.recordsOf(*value, tokens[0])) section->recordIndex().appended(*value);
            }
            if(created.length < 0) created = {std::int32_t(i + 1), std::int32_t(value->MemberCount() - 1), 1};
            value = &(value->MemberEnd() - 1)->value;
            fresh = true;
            continue;
        }
        LUMARA_INTERNAL_ASSERT(value->IsArray() && isArrayToken(token));
        const SizeType index = isAppendToken(token) ? value->Size() : token.index;
        if(index < value->Size()) {
            value = &(*value)[index];
            continue;
        }
        const SizeType oldSize = value->Size();
        while(value->Size() <= index) value->PushBack(rapidjson::Value{}, allocator);
        if(created.length < 0) created = {std::int32_t(i + 1), std::int32_t(oldSize), std::int32_t(index - oldSize + 1)};
        value = &(*value)[index];
        fresh = true;
    }
    if(fresh && container == Container::Object) value->SetObject();
    else if(fresh && container == Container::Array) value->SetArray();
    return value;
}

// Moves member `from` of an object to position `to` (below it), keeping the others in order.
void moveMember(rapidjson::Value& object, SizeType from, SizeType to) {
    auto members = object.MemberBegin();
    for(SizeType i = from; i > to; --i) {
        members[i].name.Swap(members[i - 1].name);
        members[i].value.Swap(members[i - 1].value);
    }
}

// Inserts `value` as element `index` of an array, moving the later elements up by one.
void insertElement(rapidjson::Value& array, SizeType index, rapidjson::Value&& value, Allocator& allocator) {
    array.PushBack(value, allocator);
    for(SizeType i = array.Size() - 1; i > index; --i) array[i].Swap(array[i - 1]);
}

std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    for(;;) {
        const std::size_t slash = path.find('/', start);
        components.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if(slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return components;
}

// How many leading components two paths share (the empty one before the first "/" included):
// the depth at which they part. Nothing when one path is the other or lies above or below it.
std::optional<std::size_t> partingDepth(std::string_view a, std::string_view b) {
    const std::vector<std::string_view> first = splitPath(a);
    const std::vector<std::string_view> second = splitPath(b);
    std::size_t shared = 0;
    while(shared < first.size() && shared < second.size() && first[shared] == second[shared]) ++shared;
    if(shared == first.size() || shared == second.size()) return std::nullopt;
    return shared;
}

// Whether applying the change made or removed a place at most `depth` path components deep:
// there it may have moved array elements or members that another path names.
bool madePlaceWithin(const Change& change, std::size_t depth) {
    return change.placeLength > 0 && std::size_t(change.placeLength) <= depth;
}

// Whether a path names a new place on every push ("-" appends to an array), so that no push to
// it can be merged into an earlier one.
bool appendsOnEveryPush(std::string_view path) {
    const std::vector<std::string_view> components = splitPath(path);
    return std::find(components.begin(), components.end(), "-") != components.end();
}

}

ChangeManager::ChangeManager() = default;

ChangeManager::ChangeManager(ProjectFile& projectFile): _projectFile{&projectFile} {}

ChangeManager::~ChangeManager() = default;

void ChangeManager::reset(ProjectFile& projectFile) {
    _projectFile = &projectFile;
    _changes.clear();
    _lastChange = -1;
    /* The project was just loaded (or created), so the empty history is what is saved */
    _savedChange = -1;
    _handlers.clear();
}

rapidjson::Document& ChangeManager::document() const {
    LUMARA_ASSERT(_projectFile, "ChangeManager: no project file to edit");
    return _projectFile->project();
}

rapidjson::Document::AllocatorType& ChangeManager::allocator() const {
    LUMARA_ASSERT(_projectFile, "ChangeManager::allocator(): no project file");
    return _projectFile->allocator();
}

bool ChangeManager::pushChange(std::string path, const rapidjson::Value* value, bool merge) {
    rapidjson::Document& project = document();
    Allocator& alloc = allocator();

    if(merge && _lastChange >= 0 && !appendsOnEveryPush(path)) {
        /* Only a change whose undo stays exact takes the new value: nothing after it in the
           group may touch its place, a place above or below it, or shift what its path names.
           Otherwise the push becomes a change of its own. */
        std::int32_t match = -1;
        for(std::int32_t i = _lastChange; i >= 0 && _changes[i].group == _group; --i) {
            if(_changes[i].path == path) {
                match = i;
                break;
            }
            const std::optional<std::size_t> depth = partingDepth(_changes[i].path, path);
            if(!depth || madePlaceWithin(_changes[i], *depth)) break;
        }
        /* Nor may the matched change have made or removed a place that a later one lies in or
           beside (array padding a later change filled in, say) */
        for(std::int32_t i = match + 1; match >= 0 && i <= _lastChange; ++i)
            if(madePlaceWithin(_changes[match], *partingDepth(_changes[i].path, path))) match = -1;
        if(match >= 0) {
            /* Bring the document from the matched change's new value to the given one, where
               the matched change made or removed its place */
            Change& matched = _changes[match];
            Change step;
            step.path = path;
            step.oldValue = std::move(matched.newValue);
            step.newValue = optionalCopy(value, alloc);
            step.placeLength = matched.placeLength;
            step.placePosition = matched.placePosition;
            step.placeCount = matched.placeCount;
            if(!applyChange(step)) {
                matched.newValue = std::move(step.oldValue);
                return false;
            }
            matched.newValue = std::move(step.newValue);
            matched.placeLength = step.placeLength;
            matched.placePosition = step.placePosition;
            matched.placeCount = step.placeCount;
            matched.group = _group;
            /* Nothing after it touches its place, so it moves behind them unchanged in effect
               and becomes the last change */
            std::rotate(_changes.begin() + match, _changes.begin() + match + 1, _changes.begin() + _lastChange + 1);
            /* A merge is a new edit as well: the redo tail no longer follows from here, and the
               saved position no longer stands for the saved document once a change at or below
               it took a new value */
            _changes.resize(_lastChange + 1);
            if(_savedChange >= match) _savedChange = NoSavedPosition;
            if(_group < 0) runHandlers(_changes[_lastChange]);
            return true;
        }
    }

    Change change;
    change.path = std::move(path);
    const rapidjson::Pointer pointer{change.path.data(), change.path.size()};
    change.oldValue = optionalCopy(pointer.IsValid() ?
        ProjectTree{*_projectFile, project}.resolve(pointer.GetTokens(), pointer.GetTokenCount()) : nullptr, alloc);
    change.newValue = optionalCopy(value, alloc);
    change.group = _group;
    if(!applyChange(change)) return false;

    _changes.resize(_lastChange + 1);
    _changes.push_back(std::move(change));
    ++_lastChange;
    /* The saved position was in the dropped redo tail */
    if(_savedChange >= _lastChange) _savedChange = NoSavedPosition;
    if(_group < 0) runHandlers(_changes[_lastChange]);
    return true;
}

bool ChangeManager::pushChange(std::string path, const rapidjson::Value& value, bool merge) {
    return pushChange(std::move(path), &value, merge);
}

bool ChangeManager::pushChange(std::string path, std::string_view text, bool merge) {
    const rapidjson::Value value = RapidJsonUtils::stringValue(text, allocator());
    return pushChange(std::move(path), &value, merge);
}

bool ChangeManager::pushChange(std::string path, std::nullptr_t, bool merge) {
    return pushChange(std::move(path), static_cast<const rapidjson::Value*>(nullptr), merge);
}

bool ChangeManager::pushChange(std::string path, const Vector3& value, bool merge) {
    const rapidjson::Value array = numberArray({value.x, value.y, value.z}, allocator());
    return pushChange(std::move(path), &array, merge);
}

bool ChangeManager::pushChange(std::string path, const Quaternion& value, bool merge) {
    const rapidjson::Value array = numberArray({value.x, value.y, value.z, value.w}, allocator());
    return pushChange(std::move(path), &array, merge);
}

void ChangeManager::pushTransformChange(std::string_view objectPath, const Matrix4& transformation, bool merge) {
    Vector3 translation, scaling;
    Quaternion rotation;
    Math::decompose(transformation, translation, rotation, scaling);
    pushChange(std::string{objectPath} + "/translation", translation, merge);
    pushChange(std::string{objectPath} + "/rotation", rotation, merge);
    pushChange(std::string{objectPath} + "/scaling", scaling, merge);
}

bool ChangeManager::pushRemoval(std::string path) {
    return pushChange(std::move(path), static_cast<const rapidjson::Value*>(nullptr), false);
}

bool ChangeManager::pushAppend(std::string path, std::string_view text) {
    Allocator& alloc = allocator();
    rapidjson::Value array{rapidjson::kArrayType};
    const RecordAccess access = (*_projectFile)[path];
    if(access.exists()) {
        const rapidjson::Value* current = access.readValue();
        if(current->IsArray()) array = deepCopy(*current, alloc);
    }
    array.PushBack(RapidJsonUtils::stringValue(text, alloc), alloc);
    return pushChange(std::move(path), &array, false);
}

bool ChangeManager::applyChange(Change& change) {
    rapidjson::Document& project = document();
    Allocator& alloc = allocator();

    const rapidjson::Pointer pointer{change.path.data(), change.path.size()};
    if(change.path.empty() || change.path[0] != '/' || !pointer.IsValid() || pointer.GetTokenCount() == 0) {
        Error{} << "ChangeManager: invalid change path" << change.path;
        return false;
    }
    const Token* tokens = pointer.GetTokens();
    const std::size_t count = pointer.GetTokenCount();
    const ProjectTree tree{*_projectFile, project};

    /* Created and removed again (merged): nothing to do either way */
    if(!change.newValue && !change.oldValue) return true;

    /* A removal takes away exactly the place it names, or, undoing a creation, exactly the
       outermost place that the creation made. Emptied parents stay: erasing them would take
       out whole records or move later array elements, which the undo could not put back. */
    if(!change.newValue) {
        const std::size_t length = change.placeLength > 0 ? std::min(std::size_t(change.placeLength), count) : count;
        rapidjson::Value* parent = tree.resolve(tokens, length - 1);
        if(!parent) return true;
        const Token& token = tokens[length - 1];
        if(parent->IsObject()) {
            const auto found = tree.findMember(*parent, tokens, length - 1);
            if(found == parent->MemberEnd()) return true;
            const std::int32_t position = std::int32_t(found - parent->MemberBegin());
            parent->EraseMember(found);
            if(length == 2) {
                if(ProjectSection* section = tree.recordsOf(*parent, tokens[0]))
                    section->recordIndex().erased(*parent, SizeType(position), {token.name, token.length});
            }
            change.placeLength = std::int32_t(length);
            change.placePosition = position;
            change.placeCount = 1;
        } else if(parent->IsArray()) {
            SizeType position, elements = 1;
            if(change.placeLength > 0 && change.placePosition >= 0) {
                position = SizeType(change.placePosition);
                elements = SizeType(std::max(change.placeCount, 1));
            } else if(token.index != rapidjson::kPointerInvalidIndex) {
                position = token.index;
            } else return true;
            if(position >= parent->Size()) return true;
            elements = std::min(elements, parent->Size() - position);
            parent->Erase(parent->Begin() + position, parent->Begin() + position + elements);
            change.placeLength = std::int32_t(length);
            change.placePosition = std::int32_t(position);
            change.placeCount = std::int32_t(elements);
        }
        return true;
    }

    /* A change of an existing place keeps it where it is */
    if(rapidjson::Value* existing = tree.resolve(tokens, count); existing && change.oldValue) {
        *existing = deepCopy(*change.newValue, alloc);
        /* A whole section of records in a new order, say */
        if(count == 1) {
            if(ProjectSection* section = _projectFile->section({tokens[0].name, tokens[0].length}))
                section->recordIndex().clear();
        }
        return true;
    }

    auto refuse = [&change]() {
        Error{} << "ChangeManager: can't create" << change.path
            << "inside a value that is neither an object nor an array";
        return false;
    };

    /* Decide how the place is made, checking everything before the document is touched */
    enum class Plan { Create, ParentObjectThenCreate, ParentArrayThenInsert } plan = Plan::Create;
    rapidjson::Value* parent = tree.resolve(tokens, count - 1);
    const Token& last = tokens[count - 1];
    if(change.oldValue || (parent && parent->IsObject())) {
        plan = Plan::Create;
    } else {
        if(!parent) {
            const RecordAccess access = (*_projectFile)[change.path];
            const rapidjson::Value* elsewhere = access.readValueNoDefault();
            if(elsewhere && !elsewhere->IsObject() && !elsewhere->IsArray())
                plan = Plan::ParentObjectThenCreate;
        }
        if(plan == Plan::Create && looksLikeIndex(last)) {
            /* A negative index or one with leading zeros names no array element */
            if(last.index == rapidjson::kPointerInvalidIndex) return refuse();
            if(parent && !parent->IsArray()) return refuse();
            plan = Plan::ParentArrayThenInsert;
        }
    }
    if(plan == Plan::Create ? !canCreate(tree, tokens, count) :
       !parent && !canCreate(tree, tokens, count - 1))
        return refuse();

    Place created;
    rapidjson::Value* place = nullptr;
    if(plan == Plan::ParentArrayThenInsert) {
        if(!parent) parent = create(tree, tokens, count - 1, Container::Array, alloc, created);
        if(last.index < parent->Size()) {
            insertElement(*parent, last.index, deepCopy(*change.newValue, alloc), alloc);
            if(created.length < 0) created = {std::int32_t(count), std::int32_t(last.index), 1};
        } else place = create(tree, tokens, count, Container::Any, alloc, created);
    } else {
        if(plan == Plan::ParentObjectThenCreate)
            create(tree, tokens, count - 1, Container::Object, alloc, created);
        place = create(tree, tokens, count, Container::Any, alloc, created);
    }
    if(place) *place = deepCopy(*change.newValue, alloc);

    if(created.length > 0) {
        /* Undoing a removal puts the member back where it was among its siblings */
        if(created.length == change.placeLength && change.placePosition >= 0 &&
           created.position > change.placePosition)
        {
            rapidjson::Value* container = tree.resolve(tokens, std::size_t(created.length) - 1);
            if(container && container->IsObject()) {
                moveMember(*container, SizeType(created.position), SizeType(change.placePosition));
                if(created.length == 2) {
                    if(ProjectSection* section = tree.recordsOf(*container, tokens[0]))
                        section->recordIndex().moved(*container, SizeType(created.position), SizeType(change.placePosition));
                }
                created.position = change.placePosition;
            }
        }
        change.placeLength = created.length;
        change.placePosition = created.position;
        change.placeCount = created.count;
    }
    return true;
}

Change ChangeManager::reverse(const Change& change) const {
    Allocator& alloc = allocator();
    Change reversed;
    reversed.path = change.path;
    reversed.oldValue = optionalCopy(change.newValue ? &*change.newValue : nullptr, alloc);
    reversed.newValue = optionalCopy(change.oldValue ? &*change.oldValue : nullptr, alloc);
    reversed.group = -1;
    reversed.placeLength = change.placeLength;
    reversed.placePosition = change.placePosition;
    reversed.placeCount = change.placeCount;
    return reversed;
}

void ChangeManager::undo(const Change& change) {
    Change reversed = reverse(change);
    applyChange(reversed);
    runHandlers(reversed);
    --_lastChange;
}

void ChangeManager::undoLast() {
    LUMARA_ASSERT(_group < 0, "ChangeManager::undoLast(): Can't undo/redo changes in group. Forgot commit()?");
    if(_lastChange == -1) return;
    const std::int32_t group = std::max(lastChange().group, 0);
    undo(lastChange());
    while(_lastChange != -1 && _changes[_lastChange].group == group) undo(lastChange());
}

void ChangeManager::redoLastUndo() {
    LUMARA_ASSERT(_group < 0, "ChangeManager::redoLastUndo(): Can't undo/redo changes in group. Forgot commit()?");
    if(_lastChange + 1 == std::int32_t(_changes.size())) return;
    ++_lastChange;
    const std::int32_t group = std::max(lastChange().group, 0);
    applyChange(lastChange());
    runHandlers(lastChange());
    while(_lastChange + 1 < std::int32_t(_changes.size()) && _changes[_lastChange + 1].group == group) {
        ++_lastChange;
        applyChange(lastChange());
        runHandlers(lastChange());
    }
}

Change& ChangeManager::lastChange() {
    LUMARA_INTERNAL_ASSERT(_lastChange >= 0 && _lastChange < int(_changes.size()));
    return _changes[_lastChange];
}

void ChangeManager::beginGroup(std::uint64_t key) {
    ++_groupCounter;
    _group = _groupCounter;
    _groupKey = key;
}

void ChangeManager::commit() {
    const std::int32_t group = _group;
    _group = -1;
    /* Changes pushed with no group open ran their handlers when they were applied */
    if(group < 0 || _lastChange == -1 || lastChange().group != group) return;
    std::int32_t first = _lastChange;
    while(first > 0 && _changes[first - 1].group == group) --first;
    /* A handler may push further changes (with no group open); those ran their own handlers */
    for(std::int32_t i = first; i <= _lastChange && _changes[i].group == group; ++i)
        runHandlers(_changes[i]);
}

void ChangeManager::markSave() {
    _savedChange = _lastChange;
}

void ChangeManager::addChangeHandler(std::string_view component, std::unique_ptr<ChangeHandler> handler) {
    if(HandlerList* handlers = _handlers.find(component)) {
        handlers->push_back(std::move(handler));
        return;
    }
    if(_handlers.count() == _handlers.capacity()) _handlers.grow(HandlerMapGrowth);
    _handlers.put(component, HandlerList{})->push_back(std::move(handler));
    _handlers.compile();
}

void ChangeManager::addChangeHandler(std::string_view component, ChangeHandlerFunction function, void* userData) {
    addChangeHandler(component, std::make_unique<FunctionChangeHandler>(std::move(function), userData));
}

void ChangeManager::removeChangeHandlers(const void* userData) {
    for(const std::string_view component: _handlers.keys())
        std::erase_if(*_handlers.find(component), [userData](const std::unique_ptr<ChangeHandler>& handler) {
            return handler->belongsTo(userData);
        });
}

void ChangeManager::runHandlers(const Change& change) {
    std::vector<std::string_view> components = splitPath(change.path);
    /* Handlers get the names the tokens stand for: "~1" as "/", "~0" as "~" */
    std::vector<std::string> names;
    if(change.path.find('~') != std::string::npos) {
        names.reserve(components.size());
        for(std::string_view& component: components) {
            names.push_back(RapidJsonUtils::unescapePointerToken(component));
            component = names.back();
        }
    }
    for(const std::string_view component: components) {
        /* Looked up again after each call: a handler may register further handlers */
        for(std::size_t i = 0;; ++i) {
            HandlerList* handlers = _handlers.find(component);
            if(!handlers || i >= handlers->size()) break;
            ChangeHandler& handler = *(*handlers)[i];
            handler.handle(change, components);
        }
    }
}

}
