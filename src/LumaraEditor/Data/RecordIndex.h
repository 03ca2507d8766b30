#pragma once
// `RecordIndex`: the member positions of one JSON object by member name, so that a section's
// records are found by key in constant time instead of by RapidJSON's linear FindMember. The index
// holds no pointer into the object's members: every hit is checked against the member name at the
// stored position, and a lookup first compares the object with what the index last saw of it (its
// address, its member storage, its member count and its last member's name); any difference, or
// a hit whose name does not match, rebuilds the index from the object. The writers of the project
// model tell the index about each member they add, erase or move, so that it stays in step without
// a rebuild; a change it is not told about costs a rebuild, never a wrong record. (The one change
// that a lookup cannot see is a member other than the last renamed in place without moving: its
// new name would read as absent until the next rebuild. Nothing in the project model renames a
// member in place; moves are told.)

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <rapidjson/document.h>

namespace LumaraEngine {

class RecordIndex {
public:
    RecordIndex() = default;
    // A copy starts empty and builds itself on its first lookup.
    RecordIndex(const RecordIndex&) {}
    RecordIndex& operator=(const RecordIndex&) {
        clear();
        return *this;
    }

    // The position of the first member named `key` of `object`, which must be an object (as
    // FindMember finds it); the member count when there is none.
    unsigned find(const rapidjson::Value& object, std::string_view key);

    // What a writer changed in `object` (the object as it is now). Each checks that the index was
    // in step with the object before the change and otherwise drops it for a rebuild.
    // A member was added at the end (AddMember).
    void appended(const rapidjson::Value& object);
    // Member `position`, named `key`, was erased and the later ones moved down by one (EraseMember).
    void erased(const rapidjson::Value& object, unsigned position, std::string_view key);
    // Member `position`, named `key`, was removed and the last member moved into its place
    // (RemoveMember).
    void removedSwappingLast(const rapidjson::Value& object, unsigned position, std::string_view key);
    // The last member, at `from`, moved to `to` (below it), the members from `to` on moving up by one.
    void moved(const rapidjson::Value& object, unsigned from, unsigned to);
    // Anything else changed the members: the next lookup rebuilds.
    void clear();

    // Whether the index is in step with `object` as it stands, without a rebuild: each member
    // name gives its first position and nothing else is held. For tests.
    bool matches(const rapidjson::Value& object) const;
    // How many times the index was built from its object, the first time included. For tests.
    std::size_t builds() const { return _builds; }

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };

    // Whether the object is the one the index was last in step with.
    bool inStep(const rapidjson::Value& object) const;
    void rebuild(const rapidjson::Value& object);
    // Notes what the object looks like now.
    void remember(const rapidjson::Value& object);
    // The stored position of `key`, or none.
    const unsigned* position(std::string_view key) const;

    std::unordered_map<std::string, unsigned, KeyHash, std::equal_to<>> _positions;
    const rapidjson::Value* _object = nullptr;
    const void* _members = nullptr;
    unsigned _count = 0;
    std::string _lastName;
    bool _built = false;
    // A member name occurs twice; a removal then rebuilds, so that the later one is found.
    bool _duplicates = false;
    std::size_t _builds = 0;
};

}
