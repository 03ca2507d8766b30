/*
 * Finds JSON members through a hash map from name to position, kept for one object together with a
 * snapshot of how that object last looked. find() is the one place that rebuilds the map; the
 * other calls either patch it or drop it. A writer reports each change right after making it, one
 * call per change, because the patching calls compare the new member count with the remembered
 * one. A successful patch ends in remember(), while any mismatch ends in clear() and leaves the
 * work to the next find().
 */
#include "LumaraEditor/Data/RecordIndex.h"

namespace LumaraEngine {

namespace {

std::string_view memberName(const rapidjson::Value& object, unsigned position) {
    const rapidjson::Value& name = (object.MemberBegin() + position)->name;
    return {name.GetString(), name.GetStringLength()};
}

// Used only for comparison: the address differs once RapidJSON has moved the members to a larger
// block.
const void* memberStorage(const rapidjson::Value& object) { return object.MemberBegin().operator->(); }

}

const unsigned* RecordIndex::position(std::string_view key) const {
    const auto found = _positions.find(key);
    return found == _positions.end() ? nullptr : &found->second;
}

bool RecordIndex::inStep(const rapidjson::Value& object) const {
    // The order matters: MemberCount() needs an object, and the equal counts keep `_count - 1` in
    // range for the name check.
    return _built && _object == &object && object.IsObject() && object.MemberCount() == _count &&
        memberStorage(object) == _members && (_count == 0 || memberName(object, _count - 1) == _lastName);
}

void RecordIndex::remember(const rapidjson::Value& object) {
    _object = &object;
    _members = memberStorage(object);
    _count = object.MemberCount();
    _lastName.assign(_count ? memberName(object, _count - 1) : std::string_view{});
}

void RecordIndex::rebuild(const rapidjson::Value& object) {
    _positions.clear();
    _duplicates = false;
    const unsigned count = object.MemberCount();
    _positions.reserve(count);
    // emplace() keeps the entry already there, so for a, b, a the map holds a at 0 and b at 1.
    for(unsigned i = 0; i != count; ++i)
        if(!_positions.emplace(std::string{memberName(object, i)}, i).second) _duplicates = true;
    _built = true;
    ++_builds;
    remember(object);
}

void RecordIndex::clear() {
    _positions.clear();
    _object = nullptr;
    _members = nullptr;
    _count = 0;
    _lastName.clear();
    _built = false;
    _duplicates = false;
}

unsigned RecordIndex::find(const rapidjson::Value& object, std::string_view key) {
    if(!inStep(object)) rebuild(object);
    const unsigned count = object.MemberCount();
    const unsigned* found = position(key);
    /* A stored position that no longer holds its name means a change the index was not told
       about: the members are indexed anew */
    if(found && (*found >= count || memberName(object, *found) != key)) {
        // Rebuilding clears the map, which leaves `found` dangling, so the key is looked up again.
        rebuild(object);
        found = position(key);
    }
    return found ? *found : count;
}

void RecordIndex::appended(const rapidjson::Value& object) {
    const unsigned count = object.MemberCount();
    // The storage address is not compared, since adding a member may reallocate it.
    if(!_built || _object != &object || count != _count + 1 ||
       (_count && memberName(object, _count - 1) != _lastName))
        return clear();
    if(!_positions.emplace(std::string{memberName(object, _count)}, _count).second) _duplicates = true;
    remember(object);
}

// `key` is read after the erase, so its text must not live in the erased member.
void RecordIndex::erased(const rapidjson::Value& object, unsigned position, std::string_view key) {
    const unsigned count = object.MemberCount();
    const auto found = _positions.find(key);
    /* Before the erase the last member was the one remembered, unless it was the erased one */
    if(!_built || _duplicates || _object != &object || count + 1 != _count || found == _positions.end() ||
       found->second != position || (position == count ? key != _lastName : memberName(object, count - 1) != _lastName))
        return clear();
    // Erasing b at 1 from a, b, c, d moves c from 2 to 1 and d from 3 to 2.
    _positions.erase(found);
    for(auto& entry: _positions)
        if(entry.second > position) --entry.second;
    remember(object);
}

void RecordIndex::removedSwappingLast(const rapidjson::Value& object, unsigned position, std::string_view key) {
    const unsigned count = object.MemberCount();
    const auto found = _positions.find(key);
    if(!_built || _duplicates || _object != &object || count + 1 != _count || found == _positions.end() ||
       found->second != position)
        return clear();
    if(position == count) {
        /* The last member itself went */
        if(key != _lastName) return clear();
        _positions.erase(found);
    } else {
        const auto last = _positions.find(_lastName);
        if(memberName(object, position) != _lastName || last == _positions.end() || last->second != count)
            return clear();
        // With a, b, c, d and b removed, d goes from 3 to 1 and no other entry changes.
        last->second = position;
        _positions.erase(found);
    }
    remember(object);
}

void RecordIndex::moved(const rapidjson::Value& object, unsigned from, unsigned to) {
    const unsigned count = object.MemberCount();
    const auto last = _positions.find(_lastName);
    if(!_built || _duplicates || _object != &object || count != _count || from + 1 != count || to >= from ||
       last == _positions.end() || last->second != from || memberName(object, to) != _lastName)
        return clear();
    // Moving d from 3 to 1 in a, b, c, d shifts b to 2 and c to 3; d itself is excluded by `<
    // from` and set afterwards.
    for(auto& entry: _positions)
        if(entry.second >= to && entry.second < from) ++entry.second;
    last->second = to;
    remember(object);
}

bool RecordIndex::matches(const rapidjson::Value& object) const {
    if(!inStep(object)) return false;
    std::size_t firsts = 0;
    for(unsigned i = 0; i != _count; ++i) {
        const std::string_view name = memberName(object, i);
        const unsigned* found = position(name);
        if(!found || *found > i || memberName(object, *found) != name) return false;
        if(*found == i) ++firsts;
    }
    // Equal numbers mean that the map holds no name the object lacks.
    return firsts == _positions.size();
}

}
