/*
 * Splits streamed text into lines for a callback. Single characters and runs both gather in one
 * fixed buffer, and a newline or a full buffer sends the held text through emit(), which empties
 * it for the next line.
 */
#include "LumaraEditor/LineCallbackBuffer.h"

#include <algorithm>
#include <cstring>

namespace LumaraEngine {

LineCallbackBuffer::LineCallbackBuffer(Callback callback, void* userData):
    _buffer{new char[Size]()}, _callback{callback}, _userData{userData} {}

LineCallbackBuffer::~LineCallbackBuffer() = default;

void LineCallbackBuffer::emit() {
    // There is always room for the NUL: callers emit once _size reaches Size - 1, 32767, the last
    // index.
    _buffer[_size] = '\0';
    _callback(std::string_view{_buffer.get(), _size}, _userData);
    _size = 0;
}

LineCallbackBuffer::int_type LineCallbackBuffer::overflow(int_type ch) {
    if(traits_type::eq_int_type(ch, traits_type::eof())) return 0;
    if(traits_type::to_char_type(ch) == '\n') {
        emit();
        return 0;
    }
    _buffer[_size++] = traits_type::to_char_type(ch);
    if(_size + 1 >= Size) emit();
    return 0;
}

std::streamsize LineCallbackBuffer::xsputn(const char* text, std::streamsize count) {
    const std::size_t size = std::size_t(count);
    std::size_t at = 0;
    while(at < size) {
        const void* found = std::memchr(text + at, '\n', size - at);
        const std::size_t lineEnd = found ? std::size_t(static_cast<const char*>(found) - text) : size;
        while(at < lineEnd) {
            // Never 0, since a full buffer was emitted at once; a 40000-character line goes out as
            // 32767 characters, then 7233.
            const std::size_t take = std::min(Size - 1 - _size, lineEnd - at);
            std::memcpy(_buffer.get() + _size, text + at, take);
            _size += take;
            at += take;
            if(_size + 1 >= Size) emit();
        }
        if(found) {
            emit();
            ++at;
        }
    }
    return count;
}

}
