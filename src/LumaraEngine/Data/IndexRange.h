#pragma once
// `Utils::IndexRange`: a half-open range [first, end) of 16-bit storage indices, as the scene graph
// returns for the subtree of an object and the JavaScript manager takes for components to start.

#include <cstdint>

namespace LumaraEngine::Utils {

struct IndexRange {
    std::uint16_t first = 0;
    std::uint16_t end = 0;

    // Number of indices in the range.
    constexpr std::uint16_t size() const { return std::uint16_t(end - first); }
    constexpr bool empty() const { return first == end; }

    friend constexpr bool operator==(const IndexRange&, const IndexRange&) = default;
};

}
