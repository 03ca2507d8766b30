#pragma once
// The debug, warning and error streams of the whole tree. Every deliverable prints through them;
// the logging library hooks their finished lines, tests redirect them per thread.
//
// Output rules: items are separated by one space, `Debug::nospace` suppresses the next separator,
// each stream ends its line with a newline when it is destroyed (unless told otherwise).

#include <cstdint>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace LumaraEngine {

class Debug {
public:
    enum class Level : std::uint8_t { Debug, Warning, Error };

    enum Flag : std::uint8_t {
        NoFlags = 0,
        NoNewlineAtTheEnd = 1 << 0, // the stream does not end its output with a newline
        NoSpace = 1 << 1,           // items are not separated by spaces
    };

    // Called with every finished line that goes to the default output (not to a redirection);
    // the text has no trailing newline. Installed by the logging library; may run on any thread,
    // on several at once, and may print through the streams itself (no stream lock is held).
    using OutputHook = void (*)(Level level, std::string_view line, void* userData);

    // Modifiers: `Debug{} << "a" << Debug::nospace << "b"` prints "ab".
    using Modifier = void (*)(Debug&);
    static void nospace(Debug& debug) { debug._noSpaceOnce = true; }
    static void space(Debug& debug) { debug._forceSpaceOnce = true; }
    static void newline(Debug& debug);

    // Prints to the current output of this thread (standard output unless redirected).
    explicit Debug(int flags = NoFlags): Debug{Level::Debug, flags} {}
    // Prints to `output` and makes it this thread's debug output while the object lives; nullptr
    // silences this stream and nested ones.
    explicit Debug(std::ostream* output, int flags = NoFlags): Debug{Level::Debug, output, flags} {}

    Debug(const Debug&) = delete;
    Debug& operator=(const Debug&) = delete;
    ~Debug();

    Debug& operator<<(Modifier modifier) { modifier(*this); return *this; }
    Debug& operator<<(std::string_view value);
    Debug& operator<<(const std::string& value) { return *this << std::string_view{value}; }
    Debug& operator<<(const char* value) { return *this << std::string_view{value ? value : ""}; }
    Debug& operator<<(char* value) { return *this << static_cast<const char*>(value); }
    Debug& operator<<(const void* value);
    Debug& operator<<(std::nullptr_t) { return *this << "nullptr"; }
    Debug& operator<<(bool value) { return *this << (value ? "true" : "false"); }
    Debug& operator<<(char value);
    Debug& operator<<(signed char value) { return *this << int(value); }
    Debug& operator<<(unsigned char value) { return *this << unsigned(value); }
    Debug& operator<<(short value) { return *this << int(value); }
    Debug& operator<<(unsigned short value) { return *this << unsigned(value); }
    Debug& operator<<(int value);
    Debug& operator<<(unsigned value);
    Debug& operator<<(long value);
    Debug& operator<<(unsigned long value);
    Debug& operator<<(long long value);
    Debug& operator<<(unsigned long long value);
    Debug& operator<<(float value);
    Debug& operator<<(double value);
    Debug& operator<<(long double value);

    // Enums print as their underlying number unless a dedicated operator exists.
    template<class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    Debug& operator<<(T value) { return *this << static_cast<std::underlying_type_t<T>>(value); }

    // Sequences print as {a, b, c}.
    template<class T>
    Debug& operator<<(const std::vector<T>& values) { return printSequence(std::span<const T>{values}); }
    template<class T, std::size_t N>
    Debug& operator<<(std::span<T, N> values) { return printSequence(std::span<const T>{values.data(), values.size()}); }
    template<class A, class B>
    Debug& operator<<(const std::pair<A, B>& value) {
        *this << "{" << nospace << value.first << nospace << "," << value.second << nospace << "}";
        return *this;
    }
    template<class T>
    Debug& operator<<(const std::optional<T>& value) {
        if(!value) return *this << "Optional(nullopt)";
        return *this << *value;
    }

    // Everything else that std::ostream can print.
    template<class T, std::enable_if_t<!std::is_enum_v<T> && !std::is_pointer_v<T>, int> = 0,
             class = decltype(std::declval<std::ostream&>() << std::declval<const T&>())>
    Debug& operator<<(const T& value) {
        std::ostringstream out;
        out << value;
        return *this << std::string_view{out.str()};
    }

    // The hook that receives lines of the default outputs; pass nullptr to remove it. A line
    // already on its way on another thread may still reach the previous hook.
    static void setOutputHook(OutputHook hook, void* userData);
    // Whether finished lines of the default outputs are also written to stdout/stderr (true).
    static void setDefaultOutputEnabled(bool enabled);

    // The stream this thread's debug output goes to right now (nullptr when silenced).
    static std::ostream* output();

protected:
    Debug(Level level, int flags);
    // Writes the pending line now; later items and the destructor write nothing more.
    void finish();
    Debug(Level level, std::ostream* output, int flags);

private:
    template<class T> Debug& printSequence(std::span<const T> values) {
        *this << "{" << nospace;
        for(std::size_t i = 0; i != values.size(); ++i) {
            if(i) *this << nospace << ",";
            *this << values[i];
        }
        return *this << nospace << "}";
    }
    void writeItem(std::string_view text);
    void flushLine(bool withNewline);

    Level _level;
    int _flags;
    bool _redirected = false;     // this object set a thread redirection
    std::ostream* _target = nullptr;
    std::ostream* _previousOutput = nullptr;
    bool _previousWasSet = false;
    bool _silenced = false;
    bool _noSpaceOnce = false;
    bool _forceSpaceOnce = false;
    bool _finished = false;
    bool _printedItem = false;
    bool _ownsRedirection = false;
    std::string _line;
};

// Warnings: to standard error unless redirected.
class Warning: public Debug {
public:
    explicit Warning(int flags = NoFlags): Debug{Level::Warning, flags} {}
    explicit Warning(std::ostream* output, int flags = NoFlags): Debug{Level::Warning, output, flags} {}
    static std::ostream* output();
};

// Errors: to standard error unless redirected.
class Error: public Debug {
public:
    explicit Error(int flags = NoFlags): Debug{Level::Error, flags} {}
    explicit Error(std::ostream* output, int flags = NoFlags): Debug{Level::Error, output, flags} {}
    static std::ostream* output();
};

// An error message that ends the process with `exitCode` when the line is complete. Used for
// missing installation files and other conditions the program cannot run without.
class Fatal: public Error {
public:
    explicit Fatal(int exitCode = 1, int flags = NoFlags): Error{flags}, _exitCode{exitCode} {}
    explicit Fatal(std::ostream* output, int exitCode = 1, int flags = NoFlags): Error{output, flags}, _exitCode{exitCode} {}
    ~Fatal(); // prints the line, then exits the process

private:
    int _exitCode;
};

}
