/*
 * Collects the items of one message into a line and writes it once, at the latest when the object
 * is destroyed. The constructor decides where the line goes from a per-thread table with one entry
 * for each level: to the redirected stream if there is one, otherwise to stdout or stderr and the
 * hook. An object built with a stream replaces the table entry and puts the old one back at its
 * end, so such objects must be destroyed in reverse order, on the thread that made them.
 */
#include "Base/Debug.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ostream>

namespace LumaraEngine {

namespace {

// Per-thread redirection of each level; `set` false means the default output.
struct Redirection {
    std::ostream* output = nullptr;
    bool set = false;
};

// The state lives in inline functions so that every library that links this code shares one copy.
struct OutputState {
    std::mutex mutex;
    Debug::OutputHook hook = nullptr;
    void* hookUserData = nullptr;
    bool defaultOutputEnabled = true;
};

}

inline OutputState& outputState() {
    static OutputState state;
    return state;
}

inline Redirection& redirection(Debug::Level level) {
    thread_local Redirection redirections[3];
    return redirections[std::size_t(level)];
}

void Debug::newline(Debug& debug) {
    debug._line += '\n';
    debug._noSpaceOnce = true;
}

// Follows a redirection set by an outer object without owning it, so the destructor leaves the
// entry alone. The target is fixed here; a later redirection does not move this line.
Debug::Debug(Level level, int flags): _level{level}, _flags{flags} {
    const Redirection& current = redirection(level);
    if(current.set) {
        _target = current.output;
        _redirected = true;
        _silenced = !current.output;
    }
}

Debug::Debug(Level level, std::ostream* output, int flags): _level{level}, _flags{flags} {
    Redirection& current = redirection(level);
    _previousOutput = current.output;
    _previousWasSet = current.set;
    current.output = output;
    current.set = true;
    _target = output;
    _redirected = true;
    _silenced = !output;
    _ownsRedirection = true;
}

Debug::~Debug() {
    finish();
    if(_ownsRedirection) {
        Redirection& current = redirection(_level);
        current.output = _previousOutput;
        current.set = _previousWasSet;
    }
}

void Debug::finish() {
    if(_finished) return;
    _finished = true;
    if(_silenced) return;
    /* An object that printed nothing writes nothing, not even the newline */
    if(_line.empty() && !_printedItem) return;
    if(!(_flags & NoNewlineAtTheEnd)) _line += '\n';

    if(_redirected) {
        _target->write(_line.data(), std::streamsize(_line.size()));
        _target->flush();
        return;
    }

    OutputState& state = outputState();
    OutputHook hook;
    void* hookUserData;
    {
        // Hook and user data are copied under one lock so that they belong together. The same lock
        // keeps default output lines from different threads apart.
        std::lock_guard<std::mutex> lock{state.mutex};
        hook = state.hook;
        hookUserData = state.hookUserData;
        if(state.defaultOutputEnabled) {
            std::FILE* file = _level == Level::Debug ? stdout : stderr;
            std::fwrite(_line.data(), 1, _line.size(), file);
            std::fflush(file);
        }
    }
    /* Called without the lock: the hook's receivers may print through these streams again */
    if(hook) {
        // The view points into this object's own line, so a hook that keeps the text must copy it.
        std::string_view text{_line};
        if(!text.empty() && text.back() == '\n') text.remove_suffix(1);
        hook(_level, text, hookUserData);
    }
}

// The separator goes before an item, and both one-time flags are cleared with each item, so a
// modifier affects just the next one. A forced space wins over `NoSpace` and is written even
// before the first item.
void Debug::writeItem(std::string_view text) {
    if(_finished) return;
    if(_forceSpaceOnce || (_printedItem && !_noSpaceOnce && !(_flags & NoSpace)))
        _line += ' ';
    _noSpaceOnce = false;
    _forceSpaceOnce = false;
    _printedItem = true;
    _line.append(text);
}

Debug& Debug::operator<<(std::string_view value) { writeItem(value); return *this; }

Debug& Debug::operator<<(const void* value) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(value));
    writeItem(buffer);
    return *this;
}

Debug& Debug::operator<<(char value) { writeItem(std::string_view{&value, 1}); return *this; }

// The 64 bytes are enough for the formats below: a 64-bit integer takes at most 20 characters, and
// the %g forms switch to an exponent for large values.
#define LUMARA_DEBUG_PRINTF(Type, format) \
    Debug& Debug::operator<<(Type value) { \
        char buffer[64]; \
        std::snprintf(buffer, sizeof(buffer), format, value); \
        writeItem(buffer); \
        return *this; \
    }
LUMARA_DEBUG_PRINTF(int, "%d")
LUMARA_DEBUG_PRINTF(unsigned, "%u")
LUMARA_DEBUG_PRINTF(long, "%ld")
LUMARA_DEBUG_PRINTF(unsigned long, "%lu")
LUMARA_DEBUG_PRINTF(long long, "%lld")
LUMARA_DEBUG_PRINTF(unsigned long long, "%llu")
/* Six significant digits for floats, fifteen for doubles, eighteen for long doubles */
LUMARA_DEBUG_PRINTF(float, "%.6g")
LUMARA_DEBUG_PRINTF(double, "%.15g")
LUMARA_DEBUG_PRINTF(long double, "%.18Lg")
#undef LUMARA_DEBUG_PRINTF

void Debug::setOutputHook(OutputHook hook, void* userData) {
    OutputState& state = outputState();
    std::lock_guard<std::mutex> lock{state.mutex};
    state.hook = hook;
    state.hookUserData = userData;
}

void Debug::setDefaultOutputEnabled(bool enabled) {
    OutputState& state = outputState();
    std::lock_guard<std::mutex> lock{state.mutex};
    state.defaultOutputEnabled = enabled;
}

namespace {
// A silenced level gives nullptr here, not the fallback, so callers must test the result.
std::ostream* currentOutput(Debug::Level level, std::ostream& fallback) {
    const Redirection& current = redirection(level);
    return current.set ? current.output : &fallback;
}
}

std::ostream* Debug::output() { return currentOutput(Level::Debug, std::cout); }
std::ostream* Warning::output() { return currentOutput(Level::Warning, std::cerr); }
std::ostream* Error::output() { return currentOutput(Level::Error, std::cerr); }

// Finishes explicitly because std::exit does not return, so the base destructor would never write
// the line. Other local objects on the stack are not destroyed either.
Fatal::~Fatal() {
    finish();
    std::exit(_exitCode);
}

}
