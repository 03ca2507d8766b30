#pragma once
// An isolate of its own for code of a project the user has not trusted: its array buffers come
// from a bounded allocator, the tasks its code queues on the V8 platform (WebAssembly compiles,
// finalization callbacks, Atomics.waitAsync wake-ups) run only when its owner runs them, and what
// is left of them when it goes is dropped instead of run. The metadata run of the JavaScript
// service evaluates an untrusted project's component bundle in one, in a bare context.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <uv.h>
#include <v8.h>

#include "LumaraEditor/JavaScripting/BoundedArrayBufferAllocator.h"
#include "LumaraEditor/JavaScripting/JsValues.h"

namespace LumaraEngine::JS {

class ScriptLimits;

class BareIsolate {
public:
    // A new isolate on the process's V8 platform (started by `NodeJs::ensurePerProcess()`, which
    // this calls), with Node.js's isolate settings and its own task loop, whose array buffers may
    // hold at most `bufferLimit` bytes at once. The calling thread has it locked and entered
    // until it is destroyed.
    explicit BareIsolate(std::size_t bufferLimit);
    // Leaves the isolate and disposes it: the platform tasks it queued that have not run are
    // dropped, background work for it is cancelled, and no callback of its code runs any more.
    ~BareIsolate();
    BareIsolate(const BareIsolate&) = delete;
    BareIsolate& operator=(const BareIsolate&) = delete;

    v8::Isolate* isolate() const { return _isolate; }
    BoundedArrayBufferAllocator& allocator() { return *_allocator; }
    const BoundedArrayBufferAllocator& allocator() const { return *_allocator; }

    // Runs what the isolate's code queued, round after round: the platform tasks queued before
    // the round (due ones; tasks delayed into the future never run), then the microtasks, and
    // waits for a WebAssembly compile on the platform's threads to post its last step. Ends
    // when a round finds nothing to run or wait for, or once `limits`, which must watch this
    // isolate, were exceeded or their time is up: what runs here runs under them, and what is
    // left never runs.
    void runQueuedTasks(const ScriptLimits& limits);

    // Refuses a WebAssembly memory that does not fit the budget of a bare context of the isolate
    // (which V8 reserves itself, outside the allocator): the allocator counts it as a refused
    // allocation, and where the code that asked for it was on the stack is kept.
    void refuseMemory();
    // The line (1-based) of the script named `scriptName` innermost on the stack when the latest
    // memory was refused; 0 when none was or none of that script's lines was on the stack.
    int refusedMemoryLine(std::string_view scriptName) const;

private:
    std::unique_ptr<BoundedArrayBufferAllocator> _allocator;
    uv_loop_t _loop;
    v8::Isolate* _isolate = nullptr;
    std::optional<v8::Locker> _locker;
    // The stack, innermost first, when the latest memory was refused
    std::vector<ScriptFrame> _refusedMemoryFrames;
};

}
