/*
 * Values are stored as text and parsed anew on each typed read. The typed reads all go through the
 * string lookup, which yields an empty string for an absent key, so a missing entry reads as false
 * or zero.
 */
#include "Base/Configuration.h"

#include <charconv>
#include <cstdlib>

namespace LumaraEngine {

void Configuration::removeValue(std::string_view key) {
    const auto found = _values.find(key);
    if(found != _values.end()) _values.erase(found);
}

std::string Configuration::value(std::string_view key) const {
    const auto found = _values.find(key);
    return found == _values.end() ? std::string{} : found->second;
}

template<> std::string Configuration::value<std::string>(std::string_view key) const {
    return value(key);
}

template<> bool Configuration::value<bool>(std::string_view key) const {
    const std::string text = value(key);
    return text == "true" || text == "yes" || text == "on" || text == "1";
}

namespace {

// Parsing stops at the first character that doesn't fit, so "12px" gives 12. Text with leading
// spaces or a plus sign, or a number out of range for T, leaves the initial 0.
template<class T> T parseInteger(const std::string& text) {
    T out{};
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

}

template<> int Configuration::value<int>(std::string_view key) const {
    return parseInteger<int>(value(key));
}

template<> unsigned Configuration::value<unsigned>(std::string_view key) const {
    return parseInteger<unsigned>(value(key));
}

template<> float Configuration::value<float>(std::string_view key) const {
    return float(value<double>(key));
}

template<> double Configuration::value<double>(std::string_view key) const {
    const std::string text = value(key);
    if(text.empty()) return 0.0;
    return std::strtod(text.c_str(), nullptr);
}

}
