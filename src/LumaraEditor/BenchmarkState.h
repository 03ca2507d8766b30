#pragma once
// `BenchmarkState`: the benchmark that the editor runs from the command line or the
// performance-test view, owned by the editor. It starts with the client platform and browser
// that the benchmark runs on; the benchmark runner fills in its configuration, poses and results.

#include "LumaraEditor/ClientPlatform.h"

namespace LumaraEngine {

struct BenchmarkState {
    // A state for a run on `platform` in `browser`.
    BenchmarkState(ClientPlatform platform, Browser browser): platform{platform}, browser{browser} {}

    BenchmarkState(const BenchmarkState&) = delete;
    BenchmarkState& operator=(const BenchmarkState&) = delete;
    BenchmarkState(BenchmarkState&&) noexcept = default;
    BenchmarkState& operator=(BenchmarkState&&) noexcept = default;

    ClientPlatform platform;
    Browser browser;
};

}
