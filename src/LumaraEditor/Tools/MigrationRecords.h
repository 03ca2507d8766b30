#pragma once
// Record helpers that the migration steps share: own-value tests, the record keys of a section
// taken before records are removed, record lookup by id and whole-record removal. Private to the
// project files library.

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/Data/RecordAccess.h"

namespace LumaraEngine::Migration::Records {

// Whether the place has an own value in the project document.
inline bool hasOwn(const RecordAccess& place) { return place.value() != nullptr; }

// Whether the effective value exists and is a string.
inline bool isString(const RecordAccess& place) { return place.exists() && place.readValue()->IsString(); }

// The own value when there is one and `is` holds for it (`&rapidjson::Value::IsBool`, ...); null
// otherwise, so that a member of another type is skipped like a missing one.
inline const rapidjson::Value* ownOf(const RecordAccess& place, bool (rapidjson::Value::*is)() const) {
    const rapidjson::Value* own = place.value();
    return own && (own->*is)() ? own : nullptr;
}

// Whether writes below the place can create their members: its own value is absent, null or an
// object. Below anything else the record access refuses a write, which would leave a step half
// done.
inline bool holdsMembers(const RecordAccess& place) {
    const rapidjson::Value* own = place.value();
    return !own || own->IsNull() || own->IsObject();
}

// Whether a JSON number stays finite in single precision. Larger ones would be written back as
// infinity, which no JSON writer accepts, so the project could not be saved any more: the steps
// skip them like members of another type.
inline bool fitsFloat(const rapidjson::Value& number) {
    return number.IsNumber() && std::fabs(number.GetDouble()) <= double(std::numeric_limits<float>::max());
}

// The effective value as text, copied out of the document (so later writes cannot move it).
inline std::string text(const RecordAccess& place) { return std::string{place.asString()}; }

// The ids of the section's records in stored order, copied.
std::vector<std::string> recordKeys(const ProjectSection& section);

// The record `id` of the section: one key, never a path ("a/b" names no record). A missing
// record has no own value and reads the section's defaults.
RecordAccess record(const ProjectSection& section, std::string_view id);

// Removes the record `id` (its own value): the section's last record moves into its place. False
// when there is no such record.
bool removeRecord(ProjectSection& section, std::string_view id);

// Makes the effective value the own value (a deep copy of the original or default) unless the
// place has one already, so that writing one element of an imported array keeps the others.
// False when nothing exists or the own value cannot be created.
bool makeOwn(RecordAccess place);

}
