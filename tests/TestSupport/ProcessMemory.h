#pragma once
// The test process's resident memory and its peak, for tests that bound what a step may take
// (a script's heap, an imported file): reset the peak, run the step, compare the peak.

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace LumaraEngine::TestSupport {

// A field of /proc/self/status in bytes: the resident memory ("VmRSS") or its peak ("VmHWM").
inline std::size_t statusBytes(std::string_view field) {
    std::ifstream status{"/proc/self/status"};
    for(std::string line; std::getline(status, line); )
        if(line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::size_t(std::strtoull(line.c_str() + field.size() + 1, nullptr, 10)) << 10;
    ADD_FAILURE() << "no " << field << " in /proc/self/status";
    return 0;
}

// Makes the resident memory's peak (VmHWM) what is resident now.
inline void resetPeakMemory() {
    std::ofstream clear{"/proc/self/clear_refs"};
    clear << "5";
    clear.close();
    EXPECT_TRUE(clear) << "cannot reset the peak of the resident memory";
}

}
