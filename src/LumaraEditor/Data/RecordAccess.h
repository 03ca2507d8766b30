#pragma once
// One place in the open project (a section, a record, a member, an array element) seen through
// three JSON values at once: the project's own value, the original read from the imported source
// file and the default from the project defaults document. Reads fall back value, original,
// default; writes create the own value on demand. Every reader and writer of project data uses it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Base/MathTypes.h"
#include "Base/StringIterable.h"
#include "LumaraEditor/Utils/JsonObject.h"

namespace LumaraEngine {

class ProjectSection;
class ProjectFile;
class RecordAccess;
class RecordAccessKeys;

// How an accessor finds the original and the default of its children.
enum class RecordType: std::uint8_t {
    Project = 0,   // the root accessor of the project file
    Settings = 1,  // the section "settings", a single record
    Resources = 2, // the twelve record sections
    Value = 3,     // every accessor below a section
};

// Iterates the children of an accessor by position.
class RecordIterator {
public:
    RecordIterator(const RecordAccess& access, unsigned position);
    RecordAccess operator*() const;
    RecordIterator& operator++() { ++_position; return *this; }
    bool operator!=(const RecordIterator& other) const;
    bool operator==(const RecordIterator& other) const { return !(*this != other); }

private:
    const RecordAccess* _access;
    unsigned _position;
};

// Iterates the member names of an accessor's effective value.
class KeyIterator {
public:
    KeyIterator(const RecordAccess& access, unsigned position);
    std::string_view operator*() const;
    KeyIterator& operator++() { ++_position; return *this; }
    bool operator!=(const KeyIterator& other) const;
    bool operator==(const KeyIterator& other) const { return !(*this != other); }

private:
    const RecordAccess* _access;
    unsigned _position;
};

class RecordAccess: public JsonObject {
public:
    // No section, no values, empty path and key, type Value.
    RecordAccess();
    // An accessor on the given values, with an empty path and key.
    RecordAccess(RecordType type, ProjectSection* section, rapidjson::Value* parent, rapidjson::Value* value,
        rapidjson::Value* original, rapidjson::Value* defaultValue);

    RecordAccess(const RecordAccess&) = default;
    RecordAccess(RecordAccess&&) noexcept = default;
    RecordAccess& operator=(const RecordAccess&) = default;
    RecordAccess& operator=(RecordAccess&&) noexcept = default;
    ~RecordAccess() override;

    // The place at `path` (a JSON pointer) below this one: one leading "/" is ignored, the
    // components separated by "/" are unescaped ("~1" as "/", "~0" as "~") and resolved one by one
    // through subValue(). A name from the project goes in as RapidJsonUtils::pointerToken() or
    // through subValue() itself.
    RecordAccess operator[](std::string_view path) const;
    // The child at a member or element position.
    RecordAccess operator[](unsigned position) const;

    // The child named `key` (on an array: the element at that decimal position). Never fails: a
    // child found nowhere does not exist().
    virtual RecordAccess subValue(std::string_view key) const;
    // The child at a member or element position of each of value, original and default.
    RecordAccess subValue(unsigned position) const;
    // A heap copy of operator[] of `key`, owned by the caller. Called on a non-const accessor,
    // `subValue(key)` resolves to this form; use operator[] (or std::as_const) for a value.
    std::unique_ptr<JsonObject> subValue(std::string_view key) override;

    // The member name as stored, else the key the place was looked up by.
    std::string_view key() const;
    // The place's path, a JSON pointer: the components escaped as pointer tokens, joined with "/"
    // and starting with "/".
    const std::string& path() const { return _path; }
    RecordType type() const { return _type; }
    ProjectSection* section() const { return _section; }

    // Whether the place has an own value, an original or a default.
    bool exists() const override;
    // The own value, else the original, else the default. Aborts when none exists (callers test
    // exists() first where the place may be missing).
    rapidjson::Value* readValue() const override;
    // The own value, else the original, else null.
    rapidjson::Value* readValueNoDefault() const;
    // The own value, created (as an empty object) when missing; null, as create() says, when it
    // cannot be created.
    rapidjson::Value* writeValue() override;
    // Makes the own value exist and returns it. Creating never replaces data: a member name below
    // an array or a scalar, or an index past an array's end (its size appends), gives null, one
    // logged error naming the path, and an unchanged document. Aborts when the accessor has no parent.
    rapidjson::Value* create();
    // Removes the own value from its container so that reads fall back to the original or the
    // default; nothing when there is no own value. A section, the project root and whole records
    // are never removed this way, and array elements are left alone.
    void remove() const;

    // Position of the member `key` in the own value; the member count when there is none.
    unsigned indexOf(std::string_view key) const;
    // The member names of the effective value.
    RecordAccessKeys keys() const;

    // A child accessor on the given values with this section, an empty path and key.
    RecordAccess wrapValue(rapidjson::Value* value, rapidjson::Value* original, rapidjson::Value* defaultValue) const;

    // The allocator that serves writes into the project document.
    rapidjson::Document::AllocatorType& allocator() const override;

    // translation × rotation × scaling, read with originals and defaults.
    Matrix4 asTransform() const;
    // Splits the matrix into translation, rotation and scaling and writes the three members
    // straight into the document; false when a member could not be written (see create()).
    bool setTransform(const Matrix4& transform);

    RecordIterator begin() const;
    RecordIterator end() const;

    // The own value, the original and the default (each may be null).
    rapidjson::Value* value() const { return _value; }
    rapidjson::Value* original() const { return _original; }
    rapidjson::Value* defaultValue() const { return _default; }

protected:
    friend class ProjectSection;
    friend class ProjectFile;

    // The child lookup shared by the key and position forms.
    template<class Lookup> RecordAccess child(std::string_view pathComponent, bool componentIsPosition, const Lookup& lookup) const;

    ProjectSection* _section = nullptr;
    rapidjson::Value* _parent = nullptr;
    rapidjson::Value* _value = nullptr;
    rapidjson::Value* _original = nullptr;
    rapidjson::Value* _default = nullptr;
    std::string _path;
    std::string_view _key;
    // The key a place without a stored member name was looked up by, when its path component
    // differs from it (escaped)
    std::string _lookupKey;
    std::int32_t _existingLength = -1;
    RecordType _type = RecordType::Value;
};

// The member names of an accessor's effective value (own value, else original, else default).
class RecordAccessKeys {
public:
    // Keeps a copy of the accessor, so the list outlives the accessor it came from.
    explicit RecordAccessKeys(const RecordAccess& access);
    // Member count of the effective value; 0 when it is not an object or nothing exists.
    std::size_t size() const;
    // Name of member `i`; `i` must be below size().
    std::string_view operator[](std::size_t i) const;
    KeyIterator begin() const;
    KeyIterator end() const;
    // The same names as a string list; valid while this object lives.
    operator StringIterable() const { return StringIterable{*this}; }

private:
    RecordAccess _access;
};

}
