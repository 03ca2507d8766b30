/*
 * Prints the message and ends the process, so a failed access never returns.
 */
#include "LumaraEngine/Utils/Result.h"

#include "Base/Debug.h"

namespace LumaraEngine::Utils::Implementation {

void resultAbort(const char* message) {
    Error{} << message;
    std::abort();
}

}
