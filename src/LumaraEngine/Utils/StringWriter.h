#pragma once
// `Utils::StringWriter`: a growable character buffer that keeps its text NUL-terminated, and
// `Utils::formatWrite`, which appends "{}"-formatted text to it. Used to assemble generated shader
// code and other text without repeated reallocation.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "Base/Format.h"

namespace LumaraEngine::Utils {

class StringWriter {
public:
    // Frees a buffer handed to the writer; called with the buffer and its capacity.
    using Deleter = void (*)(char* data, std::size_t capacity);

    // An empty writer with `capacity` characters allocated (contents not cleared beyond the NUL).
    explicit StringWriter(std::size_t capacity = 0);
    // Adopts `data` of `capacity` characters, freed with `deleter` (delete[] when null); the
    // writer starts empty.
    StringWriter(char* data, std::size_t capacity, Deleter deleter);

    StringWriter(const StringWriter&) = delete;
    StringWriter& operator=(const StringWriter&) = delete;
    StringWriter(StringWriter&& other) noexcept;
    StringWriter& operator=(StringWriter&& other) noexcept;
    ~StringWriter();

    std::size_t capacity() const { return _capacity; }
    std::size_t length() const { return _length; }
    // Free characters: capacity() - length(). A write of n characters needs available() > n.
    std::size_t available() const { return _capacity - _length; }
    // The written text; NUL-terminated when the capacity is non-zero.
    const char* data() const { return _data; }
    std::string_view view() const { return {_data ? _data : "", _length}; }

    // Appends `text`; aborts with "Assertion available() > bytes failed ..." when it does not fit
    // together with the NUL. Never grows.
    void appendInto(std::string_view text);

    // When the capacity is below `capacity`, moves the text into a buffer of exactly that size.
    void reserve(std::size_t capacity);

    // Makes room for `bytes` more characters and the NUL: when they do not fit, grows to
    // max(floor(capacity × 1.5), length + bytes + 1). The rule of formatted writes.
    void growFor(std::size_t bytes);

    // Cuts the text back to `length` (at most the current length) and rewrites the NUL there.
    void setLength(std::size_t length);

    // The written text as an owned string (empty when the capacity is 0).
    std::string toString() const { return std::string{view()}; }

    // Appends the formatted text of `arguments`, growing as growFor() says. See formatWrite().
    void formatArgumentsWrite(std::string_view format, std::span<const FormatArgument> arguments);

private:
    void release();

    char* _data = nullptr;
    std::size_t _capacity = 0;
    std::size_t _length = 0;
    Deleter _deleter = nullptr;
};

// Appends `format` with its "{}" placeholders filled from `args` (the formatter of Base/Format.h;
// "%s" prints literally). Grows the writer when the text does not fit.
template<class... Args> void formatWrite(StringWriter& writer, const char* format, const Args&... args) {
    const FormatArgument arguments[sizeof...(Args) + 1]{FormatArgument{args}..., FormatArgument{0}};
    writer.formatArgumentsWrite(format, std::span<const FormatArgument>{arguments, sizeof...(Args)});
}

}
