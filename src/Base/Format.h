#pragma once
// The one "{}" formatter of the tree. Placeholders: "{}" (next argument), "{N}" (argument N),
// optionally followed by ":" with a precision ".N" and a type letter:
//   d (integer), c (integer as a character), x/X (hex), o (octal), b (binary),
//   f/F, e/E, g/G (floats), s (string).
// For integers the precision is the minimum digit count ("{:.3d}" of 7 is "007"); for floats it is
// the number of significant digits ("{:.2}") or of decimals with f/e; for strings a maximum length.
// "{{" and "}}" print single braces. A placeholder without an argument is printed as it stands.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace LumaraEngine {

// One type-erased formatting argument.
struct FormatArgument {
    enum class Kind : std::uint8_t { Signed, Unsigned, Float, Double, LongDouble, Char, Bool, String, Pointer };
    Kind kind;
    union {
        long long signedValue;
        unsigned long long unsignedValue;
        float floatValue;
        double doubleValue;
        long double longDoubleValue;
        char charValue;
        bool boolValue;
        const void* pointerValue;
    };
    std::string_view stringValue;

    FormatArgument(bool value): kind{Kind::Bool}, boolValue{value} {}
    FormatArgument(char value): kind{Kind::Char}, charValue{value} {}
    FormatArgument(signed char value): kind{Kind::Signed}, signedValue{value} {}
    FormatArgument(unsigned char value): kind{Kind::Unsigned}, unsignedValue{value} {}
    FormatArgument(short value): kind{Kind::Signed}, signedValue{value} {}
    FormatArgument(unsigned short value): kind{Kind::Unsigned}, unsignedValue{value} {}
    FormatArgument(int value): kind{Kind::Signed}, signedValue{value} {}
    FormatArgument(unsigned value): kind{Kind::Unsigned}, unsignedValue{value} {}
    FormatArgument(long value): kind{Kind::Signed}, signedValue{value} {}
    FormatArgument(unsigned long value): kind{Kind::Unsigned}, unsignedValue{value} {}
    FormatArgument(long long value): kind{Kind::Signed}, signedValue{value} {}
    FormatArgument(unsigned long long value): kind{Kind::Unsigned}, unsignedValue{value} {}
    FormatArgument(float value): kind{Kind::Float}, floatValue{value} {}
    FormatArgument(double value): kind{Kind::Double}, doubleValue{value} {}
    FormatArgument(long double value): kind{Kind::LongDouble}, longDoubleValue{value} {}
    FormatArgument(std::string_view value): kind{Kind::String}, signedValue{0}, stringValue{value} {}
    FormatArgument(const std::string& value): FormatArgument{std::string_view{value}} {}
    FormatArgument(const char* value): FormatArgument{std::string_view{value ? value : ""}} {}
    FormatArgument(char* value): FormatArgument{static_cast<const char*>(value)} {}
    FormatArgument(const void* value): kind{Kind::Pointer}, pointerValue{value} {}
    template<class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FormatArgument(T value): FormatArgument{static_cast<std::underlying_type_t<T>>(value)} {}
};

// Appends the formatted text to `out`.
void formatArgumentsInto(std::string& out, std::string_view format, std::span<const FormatArgument> arguments);

// Formats into a new string.
template<class... Args> std::string format(std::string_view format, const Args&... args) {
    std::string out;
    const FormatArgument arguments[sizeof...(Args) + 1]{FormatArgument{args}..., FormatArgument{0}};
    formatArgumentsInto(out, format, std::span<const FormatArgument>{arguments, sizeof...(Args)});
    return out;
}

// Appends the formatted text to `out`.
template<class... Args> void formatAppend(std::string& out, std::string_view format, const Args&... args) {
    const FormatArgument arguments[sizeof...(Args) + 1]{FormatArgument{args}..., FormatArgument{0}};
    formatArgumentsInto(out, format, std::span<const FormatArgument>{arguments, sizeof...(Args)});
}

// Writes the formatted text into `buffer` without a terminating NUL, truncating when it does not
// fit; returns the full size of the formatted text (so a result > buffer.size() means truncated).
template<class... Args> std::size_t formatInto(std::span<char> buffer, std::string_view format, const Args&... args) {
    std::string out;
    formatAppend(out, format, args...);
    const std::size_t copied = out.size() < buffer.size() ? out.size() : buffer.size();
    for(std::size_t i = 0; i != copied; ++i) buffer[i] = out[i];
    return out.size();
}

}
