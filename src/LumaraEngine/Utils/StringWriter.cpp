/*
 * Keeps one owned buffer whose written length stays below the capacity, which leaves a slot for
 * the NUL after every write. A formatted write makes room through growFor(), which hands the
 * target size to reserve(), where the text moves to a new buffer; appendInto() skips that path and
 * needs the room beforehand. A null deleter stands for delete[], so the buffer and its deleter
 * have to change together.
 */
#include "LumaraEngine/Utils/StringWriter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Base/Assert.h"

namespace LumaraEngine::Utils {

StringWriter::StringWriter(std::size_t capacity) {
    if(capacity) {
        _data = new char[capacity];
        _data[0] = '\0';
        _capacity = capacity;
    }
}

StringWriter::StringWriter(char* data, std::size_t capacity, Deleter deleter):
    _data{data}, _capacity{data ? capacity : 0}, _deleter{deleter}
{
    if(_capacity) _data[0] = '\0';
}

// The source is left with no buffer and zero capacity, so its destructor frees nothing.
StringWriter::StringWriter(StringWriter&& other) noexcept:
    _data{std::exchange(other._data, nullptr)},
    _capacity{std::exchange(other._capacity, 0)},
    _length{std::exchange(other._length, 0)},
    _deleter{std::exchange(other._deleter, nullptr)} {}

// Swapping frees nothing here: the buffer held before lives on in `other` until that is destroyed.
StringWriter& StringWriter::operator=(StringWriter&& other) noexcept {
    std::swap(_data, other._data);
    std::swap(_capacity, other._capacity);
    std::swap(_length, other._length);
    std::swap(_deleter, other._deleter);
    return *this;
}

StringWriter::~StringWriter() { release(); }

// Capacity and length stay as they were, so a caller that keeps using the writer must set the
// fields afterwards, as reserve() does.
void StringWriter::release() {
    if(!_data) return;
    if(_deleter) _deleter(_data, _capacity);
    else delete[] _data;
    _data = nullptr;
}

void StringWriter::appendInto(std::string_view text) {
    const std::size_t bytes = text.size();
    // Strictly greater, because the NUL needs one character beyond the text.
    LUMARA_INTERNAL_ASSERT(available() > bytes);
    if(bytes) std::memcpy(_data + _length, text.data(), bytes);
    _length += bytes;
    _data[_length] = '\0';
}

void StringWriter::reserve(std::size_t capacity) {
    if(_capacity >= capacity) return;
    char* data = new char[capacity];
    // The old text must be copied before release() frees it. The new buffer comes from new[],
    // hence the deleter is reset to null below.
    if(_length) std::memcpy(data, _data, _length);
    data[_length] = '\0';
    release();
    _data = data;
    _capacity = capacity;
    _deleter = nullptr;
}

void StringWriter::growFor(std::size_t bytes) {
    if(available() >= bytes + 1) return;
    /* The 1.5 factor is applied in single precision and truncated toward zero */
    const std::size_t grown = std::size_t(float(_capacity)*1.5f);
    // With capacity 10, length 8 and 3 more bytes, 15 wins over the needed 12; with capacity 1 the
    // factor still yields 1, so the needed size decides.
    reserve(std::max(grown, _length + bytes + 1));
}

void StringWriter::setLength(std::size_t length) {
    LUMARA_ASSERT(length <= _length, "StringWriter::setLength(): length" << length
        << "is larger than the written length" << _length);
    _length = length;
    if(_capacity) _data[_length] = '\0';
}

void StringWriter::formatArgumentsWrite(std::string_view format, std::span<const FormatArgument> arguments) {
    /* Format once into a per-thread scratch string, then copy: the formatter works on
       std::string, and the scratch keeps its allocation between writes */
    thread_local std::string scratch;
    scratch.clear();
    // Formatting ends before growFor() can free the buffer, so arguments may view this writer's
    // own text.
    formatArgumentsInto(scratch, format, arguments);
    const std::size_t bytes = scratch.size();
    growFor(bytes);
    LUMARA_INTERNAL_ASSERT(available() > bytes);
    if(bytes) std::memcpy(_data + _length, scratch.data(), bytes);
    _length += bytes;
    _data[_length] = '\0';
}

}
