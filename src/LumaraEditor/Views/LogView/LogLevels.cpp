/*
 * Reads a log line's level from the tag behind its fixed-length prefix and decides from it whether
 * the level filters show the line.
 */
#include "LumaraEditor/Views/LogView/LogLevels.h"

namespace LumaraEngine {

namespace {

bool hasTag(std::string_view line, std::string_view tag) {
    // The length is tested first because substr throws when its start lies past the end.
    return line.size() >= LogLinePrefixLength + tag.size() && line.substr(LogLinePrefixLength, tag.size()) == tag;
}

}

bool isError(std::string_view line) { return hasTag(line, "[error]"); }

bool isWarning(std::string_view line) { return hasTag(line, "[warn]"); }

bool isInfo(std::string_view line) { return hasTag(line, "[info]"); }

bool logLineShown(std::string_view line, bool showInfo, bool showWarnings, bool showErrors) {
    const int on = int(showInfo) + int(showWarnings) + int(showErrors);
    if(on == 0) return false;
    if(on == 3) return true;
    // Exactly one filter is on, so if it is neither info nor warnings it must be errors.
    if(on == 1) return showInfo ? isInfo(line) : showWarnings ? isWarning(line) : isError(line);
    return !showInfo ? !isInfo(line) : !showWarnings ? !isWarning(line) : !isError(line);
}

}
