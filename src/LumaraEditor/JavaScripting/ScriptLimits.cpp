#include "LumaraEditor/JavaScripting/ScriptLimits.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>

#include "LumaraEditor/JavaScripting/BoundedArrayBufferAllocator.h"
#include "LumaraEditor/JavaScripting/JsValues.h"

namespace LumaraEngine::JS {

namespace {

/* How often the watchdog has the isolate check its heap; also how late after the deadline a
   script at worst is stopped */
constexpr std::chrono::milliseconds PollInterval{10};
/* How many frames, innermost first, are searched for a line of the watched script */
constexpr int StackFrameCount = 64;
/* A check that finds the limit exceeded but none of the script's lines on the stack (it landed in
   the promise machinery between two callbacks, say) leaves the script running and looks again at
   the next one, this often at most and this soon */
constexpr int LocateAttempts = 200;
constexpr std::chrono::milliseconds LocatePollInterval{1};

/* The heap's size now: live and not yet collected objects and the memory objects hold outside it */
std::size_t heapInUse(v8::Isolate* isolate) {
    v8::HeapStatistics statistics;
    isolate->GetHeapStatistics(&statistics);
    return statistics.used_heap_size() + statistics.external_memory();
}

/* The innermost line of the script named `scriptName` on the stack; 0 when it has none there */
int scriptLine(v8::Isolate* isolate, const std::string& scriptName) {
    v8::HandleScope scope{isolate};
    return innermostLine(scriptFrames(isolate,
        v8::StackTrace::CurrentStackTrace(isolate, StackFrameCount, v8::StackTrace::kScriptName)), scriptName);
}

}

struct ScriptLimits::State {
    v8::Isolate* isolate;
    /* What the interrupt requests carry; never used by other limits */
    std::uintptr_t token;
    std::string scriptName;
    std::chrono::steady_clock::time_point deadline;
    std::size_t heapBaseline;
    std::size_t heapLimit;
    /* The isolate's allocator when it is bounded, else null */
    const BoundedArrayBufferAllocator* buffers;
    /* V8's old generation limit before `nearHeapLimit()` first raised it; 0 while it did not */
    std::size_t initialHeapLimit = 0;

    /* Set by the watchdog when it requests an interrupt, cleared when one is served */
    std::atomic<bool> interruptPending{false};
    std::atomic<Exceeded> exceeded{Exceeded::None};
    std::atomic<int> line{0};
    std::atomic<int> lastLine{0};
    /* Set once a check found the limit exceeded without a line of the script on the stack */
    std::atomic<bool> locating{false};
    int locateAttempts = 0;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
};

/* The states of the limits alive, by token. A request carries the token instead of an owning
   pointer, which would be lost with a request that V8 never serves. */
struct ScriptLimits::Registry {
    /* Never destroyed: an isolate may serve a request while the process exits */
    static Registry& instance() {
        static Registry& registry = *new Registry;
        return registry;
    }

    std::uintptr_t add(std::shared_ptr<State> state) {
        std::lock_guard<std::mutex> lock{mutex};
        const std::uintptr_t token = ++lastToken;
        states.emplace(token, std::move(state));
        return token;
    }
    void remove(std::uintptr_t token) {
        std::lock_guard<std::mutex> lock{mutex};
        states.erase(token);
    }
    /* Null once the limits are gone */
    std::shared_ptr<State> find(std::uintptr_t token) {
        std::lock_guard<std::mutex> lock{mutex};
        const auto found = states.find(token);
        return found == states.end() ? nullptr : found->second;
    }

    std::mutex mutex;
    std::uintptr_t lastToken = 0;
    std::unordered_map<std::uintptr_t, std::shared_ptr<State>> states;
};

ScriptLimits::ScriptLimits(v8::Isolate* isolate, std::string_view scriptName, std::chrono::milliseconds timeLimit,
    std::size_t heapLimit, const BoundedArrayBufferAllocator* buffers):
    _state{std::make_shared<State>()}, _terminationScope{isolate}
{
    _state->isolate = isolate;
    _state->scriptName = scriptName;
    _state->deadline = std::chrono::steady_clock::now() + timeLimit;
    _state->heapBaseline = heapInUse(isolate);
    _state->heapLimit = heapLimit;
    _state->buffers = buffers;
    _state->token = Registry::instance().add(_state);
    /* A blocking wait would hold the thread past any deadline */
    isolate->SetAllowAtomicsWait(false);
    /* The last resort when the heap grows faster than the checks see: without it, V8 ends the
       process once the whole heap is full */
    isolate->AddNearHeapLimitCallback(nearHeapLimit, _state.get());
    _watchdog = std::thread{watch, _state};
}

ScriptLimits::~ScriptLimits() {
    /* From now on an interrupt served does nothing */
    Registry::instance().remove(_state->token);
    {
        std::lock_guard<std::mutex> lock{_state->mutex};
        _state->stopping = true;
    }
    _state->wake.notify_all();
    _watchdog.join();

    v8::Isolate* const isolate = _state->isolate;
    isolate->RemoveNearHeapLimitCallback(nearHeapLimit, _state->initialHeapLimit);
    /* V8's default, which Node.js keeps on its main thread */
    isolate->SetAllowAtomicsWait(true);
    if(_state->exceeded != Exceeded::None) isolate->CancelTerminateExecution();
}

ScriptLimits::Exceeded ScriptLimits::exceeded() const {
    const Exceeded exceeded = _state->exceeded;
    if(exceeded == Exceeded::None && _state->buffers && _state->buffers->refusedLast()) return Exceeded::Heap;
    return exceeded;
}

std::chrono::steady_clock::time_point ScriptLimits::deadline() const {
    return _state->deadline;
}

int ScriptLimits::line() const {
    return _state->line;
}

int ScriptLimits::lastLine() const {
    return _state->lastLine;
}

void ScriptLimits::watch(std::shared_ptr<State> state) {
    std::unique_lock<std::mutex> lock{state->mutex};
    while(!state->stopping) {
        /* One request in flight at most: a script that serves none does not pile them up */
        if(!state->interruptPending.exchange(true))
            state->isolate->RequestInterrupt(check, reinterpret_cast<void*>(state->token));
        const auto now = std::chrono::steady_clock::now();
        auto next = now + (state->locating ? LocatePollInterval : PollInterval);
        if(now < state->deadline && state->deadline < next) next = state->deadline;
        state->wake.wait_until(lock, next, [&] { return state->stopping; });
    }
}

void ScriptLimits::check(v8::Isolate* isolate, void* data) {
    const std::shared_ptr<State> found = Registry::instance().find(reinterpret_cast<std::uintptr_t>(data));
    if(!found) return;
    State& state = *found;
    state.interruptPending = false;

    Exceeded exceeded = state.exceeded;
    if(exceeded == Exceeded::None) {
        const int line = scriptLine(isolate, state.scriptName);
        if(line) state.lastLine = line;
        const std::size_t inUse = heapInUse(isolate);
        if(std::chrono::steady_clock::now() >= state.deadline) exceeded = Exceeded::Time;
        else if((inUse > state.heapBaseline && inUse - state.heapBaseline > state.heapLimit) ||
            (state.buffers && state.buffers->refusedLast()))
            exceeded = Exceeded::Heap;
        else return;
        if(!line && ++state.locateAttempts < LocateAttempts) {
            state.locating = true;
            return;
        }
        state.line = line;
        state.exceeded = exceeded;
    }
    isolate->TerminateExecution();
}

std::size_t ScriptLimits::nearHeapLimit(void* data, std::size_t currentLimit, std::size_t) {
    State& state = *static_cast<State*>(data);
    if(!state.initialHeapLimit) state.initialHeapLimit = currentLimit;
    Exceeded none = Exceeded::None;
    state.exceeded.compare_exchange_strong(none, Exceeded::Heap);
    state.isolate->TerminateExecution();
    /* Room for the script to unwind; the limit goes back when the limits do */
    return currentLimit + state.heapLimit;
}

}
