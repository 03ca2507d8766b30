/*
 * Prints the message and ends the process, so a failed check never returns.
 */
#include "LumaraEngine/Utils/StaticMap.h"

#include <cstdlib>

#include "Base/Debug.h"

namespace LumaraEngine::Implementation {

void staticMapAbort(const char* message) {
    Error{} << message;
    std::abort();
}

}
