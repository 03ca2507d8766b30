#pragma once
// The wall clock of the engine and editor: timings, start times and benchmark records.

#include <cstdint>

namespace LumaraEngine {

// Microseconds since the system clock's epoch (wall clock, not monotonic).
std::int64_t now();

}
