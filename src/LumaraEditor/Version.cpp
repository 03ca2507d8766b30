#include "LumaraEditor/Version.h"

#include <charconv>

namespace LumaraEngine {

namespace {

// -1, 0 or 1 as the first three components of `a` compare to those of `b`.
template<class A, class B> int compareThree(const A& a, const B& b) {
    for(int i = 0; i != 3; ++i) {
        if(a[i] < b[i]) return -1;
        if(b[i] < a[i]) return 1;
    }
    return 0;
}

// One component: an optional "-" and one or more decimal digits that fit an int.
std::optional<int> parseComponent(std::string_view text) {
    const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    if(digits.empty()) return std::nullopt;
    for(const char c: digits)
        if(c < '0' || c > '9') return std::nullopt;
    int value;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if(error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}

bool versionLess(const Vector3i& a, const Vector3i& b) {
    return compareThree(a, b) < 0;
}

bool versionLess(const Vector4i& a, const Vector4i& b) {
    if(const int order = compareThree(a, b)) return order < 0;
    return a[3] != 0 && (b[3] == 0 || a[3] < b[3]);
}

bool versionLess(const Vector4i& a, const Vector3i& b) {
    if(const int order = compareThree(a, b)) return order < 0;
    return a[3] != 0;
}

std::optional<Vector3i> parseVersion(std::string_view text) {
    Vector3i version{};
    for(int i = 0; i != 3; ++i) {
        const std::size_t dot = text.find('.');
        /* The last part must hold no further dot, the others must end at one */
        if((i == 2) != (dot == std::string_view::npos)) return std::nullopt;
        const std::optional<int> component = parseComponent(text.substr(0, dot));
        if(!component) return std::nullopt;
        version[i] = *component;
        text = i == 2 ? std::string_view{} : text.substr(dot + 1);
    }
    return version;
}

}
