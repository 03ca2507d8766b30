/*
 * Prints a change for debug output, with the verb chosen by which value is missing.
 */
#include "LumaraEditor/Core/Change.h"

#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

Debug& operator<<(Debug& debug, const Change& change) {
    // With neither value, as after a merged creation and removal, this prints "Remove".
    debug << (!change.newValue ? "Remove" : !change.oldValue ? "Create" : "Change")
        << change.path << Debug::nospace << ":";
    if(change.oldValue) debug << *change.oldValue;
    else debug << Debug::nospace << "()";
    debug << "->";
    if(change.newValue) debug << *change.newValue;
    else debug << "()";
    return debug;
}

}
