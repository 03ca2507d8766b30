#include "LumaraEditor/JavaScripting/BareIsolate.h"

#include <algorithm>
#include <cstdint>

#include <node.h>

#include "Base/Assert.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"
#include "LumaraEditor/JavaScripting/ScriptLimits.h"

namespace LumaraEngine::JS {

namespace {

/* Promise events on this thread while runQueuedTasks() counts them: a round that saw none queued
   no callback for the next one */
thread_local std::uint64_t PromiseEvents = 0;

void countPromiseEvent(v8::PromiseHookType, v8::Local<v8::Promise>, v8::Local<v8::Value>) {
    ++PromiseEvents;
}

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
    node::SetIsolateUpForNode(_isolate);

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
    _isolate->SetPromiseHook(countPromiseEvent);
    while(limits.exceeded() == ScriptLimits::Exceeded::None) {
        const std::uint64_t before = PromiseEvents;
        /* Waits for the background work (a WebAssembly compile, say), then runs the isolate's
           tasks that are due, until none is left */
        NodeJs::Platform->DrainTasks(_isolate);
        _isolate->PerformMicrotaskCheckpoint();
        if(PromiseEvents == before) break;
    }
    _isolate->SetPromiseHook(nullptr);
}

}
