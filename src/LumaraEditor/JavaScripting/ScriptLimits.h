#pragma once
// The time and heap limits that code of a project the user has not trusted runs under. While a
// ScriptLimits lives, a watchdog thread stops the isolate's JavaScript once the time is up or the
// heap has grown by more than the limit, and Atomics.wait throws instead of blocking the thread.
// In an isolate whose array buffers come from a bounded allocator, an allocation it refused counts
// as exceeding the heap limit. The metadata run of the JavaScript service evaluates an untrusted project's component bundle,
// with the promise callbacks it queues, under one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

#include <v8.h>

namespace LumaraEngine::JS {

class BoundedArrayBufferAllocator;

class ScriptLimits {
public:
    // How long one evaluation may take and how far it may grow the heap (external memory such as
    // array buffers included).
    static constexpr std::chrono::milliseconds TimeLimit{5000};
    static constexpr std::size_t HeapLimit = std::size_t{256} << 20;

    // Which limit stopped the script.
    enum class Exceeded: std::uint8_t { None, Time, Heap };

    // Starts watching `isolate`, which the calling thread must have entered and keep entered
    // until the limits are destroyed: from now on its JavaScript may run for `timeLimit` and grow
    // its heap by `heapLimit` bytes, then it is terminated. `scriptName` is the resource name of
    // the script whose line `line()` reports. `buffers`, when given, is the isolate's array
    // buffer allocator, which must outlive the limits: once it refused an allocation (and
    // granted none since), the heap limit counts as exceeded.
    ScriptLimits(v8::Isolate* isolate, std::string_view scriptName, std::chrono::milliseconds timeLimit,
        std::size_t heapLimit, const BoundedArrayBufferAllocator* buffers = nullptr);
    // Stops watching and leaves the isolate usable: a termination is cancelled, Atomics.wait is
    // allowed again and the heap limit is what it was.
    ~ScriptLimits();
    ScriptLimits(const ScriptLimits&) = delete;
    ScriptLimits& operator=(const ScriptLimits&) = delete;

    // The limit that stopped the script; None while none did. Once one did, every further
    // JavaScript in the isolate is terminated as soon as it starts running. Heap also when the
    // array buffer allocator refused the latest allocation, which the watchdog's next check
    // turns into a stop (a script whose RangeError went uncaught has ended before that).
    Exceeded exceeded() const;
    // When the time limit ends.
    std::chrono::steady_clock::time_point deadline() const;
    // The line (1-based) of the script named `scriptName` that was running, innermost first,
    // when a limit stopped it; 0 when none of its lines was on the stack or no check stopped
    // the script yet.
    int line() const;
    // The line (1-based) of the script named `scriptName` innermost on the stack at the latest
    // check that found one there (the checks run every few milliseconds while the script serves
    // interrupts); 0 before any did. Any thread: where a builtin call that serves none was made.
    int lastLine() const;

private:
    struct State;
    struct Registry;

    // The watchdog thread: has the isolate `check()` itself every poll and at the deadline.
    static void watch(std::shared_ptr<State> state);
    // On the isolate's thread: terminates its JavaScript when a limit is exceeded. `data` is the
    // limits' token, not a pointer: V8 drops the requests it has not served when the isolate is
    // disposed, so a request owns nothing, and one served after its limits are gone does nothing.
    static void check(v8::Isolate* isolate, void* data);
    // V8's near-heap-limit callback: the whole heap is about to run out while the limits watch.
    static std::size_t nearHeapLimit(void* data, std::size_t currentLimit, std::size_t initialLimit);

    // Shared with the watchdog thread and, through the registry, with the interrupts it requests.
    std::shared_ptr<State> _state;
    // Lets the termination through in an isolate created to terminate only in such scopes.
    v8::Isolate::SafeForTerminationScope _terminationScope;
    std::thread _watchdog;
};

}
