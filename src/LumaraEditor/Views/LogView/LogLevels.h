#pragma once
// The levels of log lines as the log view filters and colours them. Every line of the editor's
// logs starts with a 25-character prefix (written by the logging library) followed by a level
// tag; a line has a level only when it is long enough for the prefix and the whole tag.

#include <cstddef>
#include <string_view>

namespace LumaraEngine {

// The length of the prefix before the level tag.
constexpr std::size_t LogLinePrefixLength = 25;

// At least 32 characters, "[error]" at character 25.
bool isError(std::string_view line);
// At least 31 characters, "[warn]" at character 25.
bool isWarning(std::string_view line);
// At least 31 characters, "[info]" at character 25.
bool isInfo(std::string_view line);

// Whether the log view shows `line` with these level filters: none on shows nothing, all three
// everything, one only the lines of its level, two every line that is not of the third level
// (lines without a level included).
bool logLineShown(std::string_view line, bool showInfo, bool showWarnings, bool showErrors);

}
