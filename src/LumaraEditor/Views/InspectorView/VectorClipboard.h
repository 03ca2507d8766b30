#pragma once
// The clipboard text of the inspector's float vector fields: copying writes "[1, 2.5, 0]";
// pasting reads a JSON array of numbers into the components it covers. Pure functions, apart
// from the warnings a paste logs.

#include <cstddef>
#include <string>
#include <string_view>

namespace LumaraEngine {

// "[" + the values separated by ", " + "]", each in general notation with at most six
// significant digits.
std::string vectorToText(const float* values, std::size_t count);
// Reads `text` (JSON, a leading byte-order mark skipped) into `values`: for each index below
// both the array's size and `count` a number is written, any other element logs the warning
// "Element <i> was not a number" (a number too large for a float: "Element <i> was not a finite
// number") and keeps its component. Text that is no JSON logs "Cannot parse
// pasted value.", a value that is no array "Pasted value was not an array."; nothing changes then.
void pasteVector(std::string_view text, float* values, std::size_t count);

}
