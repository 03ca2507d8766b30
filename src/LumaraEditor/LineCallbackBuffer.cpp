#include "LumaraEditor/LineCallbackBuffer.h"

namespace LumaraEngine {

LineCallbackBuffer::LineCallbackBuffer(Callback callback, void* userData):
    _buffer{new char[Size]()}, _callback{callback}, _userData{userData} {}

LineCallbackBuffer::~LineCallbackBuffer() = default;

void LineCallbackBuffer::emit() {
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

}
