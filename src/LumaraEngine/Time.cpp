/*
 * Reads the system clock and cuts it to whole microseconds.
 */
#include "LumaraEngine/Time.h"

#include <chrono>

namespace LumaraEngine {

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
}

}
