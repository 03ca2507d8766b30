#pragma once
// `LineCallbackBuffer`: an output stream buffer that hands every finished line to a callback. The
// preview server puts one under each server thread's debug, warning and error output, so that
// what the thread prints becomes its server log, one entry per line.

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string_view>

namespace LumaraEngine {

class LineCallbackBuffer: public std::streambuf {
public:
    // Receives each line without its newline; the view ends in a NUL and is valid during the call.
    using Callback = void (*)(std::string_view line, void* userData);

    // Characters held at most, the NUL that ends a line included.
    static constexpr std::size_t Size = 32768;

    // A zero-filled buffer of Size bytes; `callback` gets `userData` back with every line.
    LineCallbackBuffer(Callback callback, void* userData);
    ~LineCallbackBuffer() override;

    LineCallbackBuffer(const LineCallbackBuffer&) = delete;
    LineCallbackBuffer& operator=(const LineCallbackBuffer&) = delete;

protected:
    // Takes one character (there is no put area): a newline hands the held line to the
    // callback; a line that fills the buffer (Size - 1 characters) is handed over as it is and
    // the rest arrives as further lines. A last line without a newline is never handed over.
    // Returns 0.
    int_type overflow(int_type ch) override;
    // The same for a run of characters at once (a whole printed line, usually); returns `count`.
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    void emit();

    std::unique_ptr<char[]> _buffer;
    std::size_t _size = 0;
    Callback _callback;
    void* _userData;
};

}
