#pragma once
// `Change`: one recorded edit of the project document, a JSON pointer with the value before and
// after. The change manager keeps them as its undo history and hands them to change handlers.

#include <cstdint>
#include <optional>
#include <string>

#include <rapidjson/document.h>

#include "Base/Debug.h"

namespace LumaraEngine {

struct Change {
    // An empty path, no values, group -1.
    Change() = default;
    Change(Change&&) noexcept = default;
    Change& operator=(Change&&) noexcept = default;
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

    // JSON pointer into the project document, as in /objects/5/name.
    std::string path;
    // The value before the change; none when the change created the place.
    std::optional<rapidjson::Value> oldValue;
    // The value after the change; none when the change removed the place.
    std::optional<rapidjson::Value> newValue;
    // The group the change belongs to; -1 when it was pushed with no group open.
    std::int32_t group = -1;

    // Where the outermost place that applying this change created or removed sits: the number of
    // path components leading to it (it is the place itself or one of its parents), its member or
    // element position in its parent and, for array elements, how many elements it spans (a
    // creation past the end of an array pads it). Filled in by ChangeManager::applyChange() and
    // kept by ChangeManager::reverse(), so that an undo puts back or takes away exactly that
    // place. -1, -1, 0 until the change has created or removed something.
    std::int32_t placeLength = -1;
    std::int32_t placePosition = -1;
    std::int32_t placeCount = 0;
};

// "Change /p: old -> new", "Create /p:() -> new" or "Remove /p: old -> ()".
Debug& operator<<(Debug& debug, const Change& change);
inline Debug& operator<<(Debug&& debug, const Change& change) { return debug << change; }

}
