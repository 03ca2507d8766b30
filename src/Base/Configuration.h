#pragma once
// `Configuration`: the named settings of one importer or image converter instance ("size" of the
// resizing converter, "format" of a transcoder, ...). Values are kept as text and read back as the
// type the caller asks for, so numbers, flags and words can be set either way.

#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include "Base/Format.h"

namespace LumaraEngine {

class Configuration {
public:
    // Sets `key` to `value`: text as it is, booleans as "true"/"false", numbers in decimal.
    void setValue(std::string_view key, std::string_view value) { _values[std::string{key}] = std::string{value}; }
    void setValue(std::string_view key, const char* value) { setValue(key, std::string_view{value}); }
    void setValue(std::string_view key, const std::string& value) { setValue(key, std::string_view{value}); }
    void setValue(std::string_view key, bool value) { setValue(key, value ? "true" : "false"); }
    template<class T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, int> = 0>
    void setValue(std::string_view key, T value) { setValue(key, format("{}", value)); }

    bool hasValue(std::string_view key) const { return _values.find(key) != _values.end(); }
    void removeValue(std::string_view key);

    // The value as text; empty when it is not set.
    std::string value(std::string_view key) const;
    // The value read as a number or flag; 0 / false when it is not set or does not parse.
    // Booleans accept "true", "yes", "on" and "1".
    template<class T> T value(std::string_view key) const;

private:
    std::map<std::string, std::string, std::less<>> _values;
};

template<> std::string Configuration::value<std::string>(std::string_view key) const;
template<> bool Configuration::value<bool>(std::string_view key) const;
template<> int Configuration::value<int>(std::string_view key) const;
template<> unsigned Configuration::value<unsigned>(std::string_view key) const;
template<> float Configuration::value<float>(std::string_view key) const;
template<> double Configuration::value<double>(std::string_view key) const;

}
