/*
 * Prints ids as numbers, cast explicitly because a scoped enum does not convert by itself.
 */
#include "LumaraEngine/Data/Id.h"

namespace LumaraEngine::Data {

Debug& operator<<(Debug& debug, Id id) {
    return debug << "Id(" << Debug::nospace << unsigned(id) << Debug::nospace << ")";
}

}
