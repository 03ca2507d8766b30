#include "LumaraEditor/JavaScripting/BareIsolate.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include <node.h>

#include "Base/Assert.h"
#include "LumaraEditor/JavaScripting/JsValues.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"
#include "LumaraEditor/JavaScripting/ScriptLimits.h"

namespace LumaraEngine::JS {

namespace {

/* How often runQueuedTasks() looks whether a WebAssembly compile on the platform's threads posted its
   last step */
constexpr std::chrono::milliseconds BackgroundPollInterval{1};
/* How many frames, innermost first, refuseMemory() keeps and an uncaught exception's stack has */
constexpr int BareStackFrameCount = 64;

/* Node.js's heap sizing: from the machine's memory (or the process's memory limit) instead of
   V8's defaults, as the Node.js environments have it */
void configureHeap(v8::Isolate::CreateParams& params) {
    const std::uint64_t constrained = uv_get_constrained_memory();
    const std::uint64_t total = constrained ? std::min(uv_get_total_memory(), constrained) : uv_get_total_memory();
    if(total) params.constraints.ConfigureDefaults(total, 0);
}

}

BareIsolate::BareIsolate(std::size_t bufferLimit):
    _allocator{std::make_unique<BoundedArrayBufferAllocator>(bufferLimit)}
{
    NodeJs::ensurePerProcess();
    LUMARA_INTERNAL_ASSERT(uv_loop_init(&_loop) == 0);

    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = _allocator.get();
    configureHeap(params);
    _isolate = v8::Isolate::Allocate();
    /* The platform's tasks for the isolate go to its own loop, which nothing runs: they run only
       in runQueuedTasks() */
    NodeJs::Platform->RegisterIsolate(_isolate, &_loop);
    v8::Isolate::Initialize(_isolate, params);
    /* Node.js's callbacks but its message listener, which ends the process on an exception that
       no script caught where it finds no Node.js environment (a finalization callback's that
       threw, say); here such exceptions are dropped */
    node::IsolateSettings settings;
    settings.flags = node::DETAILED_SOURCE_POSITIONS_FOR_PROFILING;
    node::SetIsolateUpForNode(_isolate, settings);

    /* Where an exception that a wrapper of the editor's threw came from in the script */
    _isolate->SetCaptureStackTraceForUncaughtExceptions(true, BareStackFrameCount, v8::StackTrace::kScriptName);

    _locker.emplace(_isolate);
    _isolate->Enter();
}

BareIsolate::~BareIsolate() {
    _isolate->Exit();
    _locker.reset();

    bool finished = false;
    NodeJs::Platform->AddIsolateFinishedCallback(_isolate, [](void* data) { *static_cast<bool*>(data) = true; },
        &finished);
    /* Drops the queued tasks without running them */
    NodeJs::Platform->UnregisterIsolate(_isolate);
    _isolate->Dispose();
    /* The platform closes its handles on the loop */
    while(!finished) uv_run(&_loop, UV_RUN_ONCE);
    LUMARA_INTERNAL_ASSERT(uv_loop_close(&_loop) == 0);
}

void BareIsolate::runQueuedTasks(const ScriptLimits& limits) {
    while(limits.exceeded() == ScriptLimits::Exceeded::None) {
        /* Only the tasks queued before the call: one that queues itself again (a finalization
           callback that the limits stopped, say) waits for a round that may not come */
        const bool ran = NodeJs::Platform->FlushForegroundTasks(_isolate);
        _isolate->PerformMicrotaskCheckpoint();
        if(ran) continue;
        /* A WebAssembly compile posts its last step when its work on the platform's threads is
           done; one that outlasts the time limit is dropped with the isolate */
        if(!_isolate->HasPendingBackgroundTasks() || std::chrono::steady_clock::now() >= limits.deadline()) break;
        std::this_thread::sleep_for(BackgroundPollInterval);
    }
}

void BareIsolate::refuseMemory() {
    _allocator->noteRefused();
    v8::HandleScope scope{_isolate};
    _refusedMemoryFrames = scriptFrames(_isolate,
        v8::StackTrace::CurrentStackTrace(_isolate, BareStackFrameCount, v8::StackTrace::kScriptName));
}

int BareIsolate::refusedMemoryLine(std::string_view scriptName) const {
    return innermostLine(_refusedMemoryFrames, scriptName);
}

}
