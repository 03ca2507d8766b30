/*
 * Checks that script code in an isolate of its own stays within its limits on buffer bytes,
 * running time and WebAssembly memory. The first test drives the allocator directly, without V8.
 * The others make a BareIsolate with a byte budget, create a context in it, run a script and then
 * let runQueuedTasks() run what the script or a collection left queued under a ScriptLimits
 * object. A watchdog guards each of these cases, so a limit that fails to act ends the test
 * instead of hanging it.
 */
#include <chrono>
#include <string>
#include <vector>

#include "LumaraEditor/JavaScripting/BareContext.h"
#include "LumaraEditor/JavaScripting/BareIsolate.h"
#include "LumaraEditor/JavaScripting/BoundedArrayBufferAllocator.h"
#include "LumaraEditor/JavaScripting/JsValues.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"
#include "LumaraEditor/JavaScripting/ScriptLimits.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace std::chrono_literals;

/* The allocator bounds the bytes of the buffers it holds together, not each buffer: buffers that
   each fit are refused once together they would pass the limit, and a freed one makes room again */
TEST(BareIsolateTest, BufferAllocatorBoundsTheBuffersHeldTogether) {
    JS::BoundedArrayBufferAllocator allocator{1000};
    std::vector<void*> held;
    for(int i = 0; i != 3; ++i) {
        // Alternates the two ways to allocate, so both must count into the same total: 3 * 300 =
        // 900.
        held.push_back(i % 2 ? allocator.AllocateUninitialized(300) : allocator.Allocate(300));
        ASSERT_TRUE(held.back());
    }
    EXPECT_EQ(allocator.allocated(), 900u);
    EXPECT_FALSE(allocator.refusedLast());
    for(const bool zeroed: {true, false}) {
        SCOPED_TRACE(zeroed);
        // 900 + 101 = 1001 is one byte past the limit, although 101 bytes alone would fit. A
        // refusal must leave the total as it was.
        EXPECT_EQ(zeroed ? allocator.Allocate(101) : allocator.AllocateUninitialized(101), nullptr);
        EXPECT_TRUE(allocator.refusedLast());
        EXPECT_EQ(allocator.allocated(), 900u);
    }

    allocator.Free(held.back(), 300);
    held.pop_back();
    EXPECT_EQ(allocator.allocated(), 600u);
    // 600 + 400 = 1000 meets the limit exactly, which is still allowed.
    held.push_back(allocator.Allocate(400));
    ASSERT_TRUE(held.back());
    // The flag tells of the latest request only: this success clears the refusals above.
    EXPECT_FALSE(allocator.refusedLast());
    EXPECT_EQ(allocator.allocated(), 1000u);
    allocator.Free(held[0], 300);
    allocator.Free(held[1], 300);
    // Free() is told the size by its caller, so each buffer goes back with the length it was
    // allocated with. Index 2 now holds the buffer of 400 bytes that replaced the freed one.
    allocator.Free(held[2], 400);
    EXPECT_EQ(allocator.allocated(), 0u);
}

/* Finalization callbacks are platform tasks that a collection queues: they run under the limits of
   the code that registered them. One that loops is stopped at the time limit although each one
   stopped queues the rest again, and one that throws is dropped instead of ending the process */
TEST(BareIsolateTest, FinalizationCallbacksRunUnderTheLimits) {
    struct Case {
        const char* name;
        const char* callback;
        // An error thrown by a callback is not an exceeded limit, so the throwing case expects
        // None.
        JS::ScriptLimits::Exceeded exceeded;
    };
    const Case cases[]{
        {"looping", "for(;;) {}", JS::ScriptLimits::Exceeded::Time},
        {"throwing", "throw new Error('finalized');", JS::ScriptLimits::Exceeded::None},
    };
    // The watchdog below rounds this up to whole seconds and adds three: 200 ms becomes 1 s, so it
    // waits 4 s.
    constexpr std::chrono::milliseconds TimeLimit{200};
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        /* A loop the limits miss fails within seconds of the time limit */
        const TestSupport::Watchdog watchdog{data.name, std::chrono::ceil<std::chrono::seconds>(TimeLimit) + 3s};
        JS::NodeJs output;
        // Declared after the output and before the scopes: C++ destroys in reverse order, so the
        // handles and the context scope are gone before the isolate, and the output outlives both.
        JS::BareIsolate bare{JS::ScriptLimits::HeapLimit};
        v8::Isolate* const isolate = bare.isolate();
        v8::HandleScope handleScope{isolate};
        v8::Local<v8::Context> context = JS::createBareContext(bare, output);
        ASSERT_FALSE(context.IsEmpty());
        v8::Context::Scope contextScope{context};
        v8::TryCatch tryCatch{isolate};

        // Nothing but the registry knows the registered objects, and it holds them weakly, so all
        // of them can be collected at once. The registry itself is a top-level constant and stays
        // reachable, which it must for its callbacks to be called.
        const std::string script = "const registry = new FinalizationRegistry(() => { " + std::string{data.callback} +
            " });\nfor(let i = 0; i != 10000; ++i) registry.register({}, i);\n";
        JS::NodeJs::runScript(context, script, "finalized.js");
        // The callback body has not run yet at this point; an exception here would mean that the
        // setup itself failed.
        ASSERT_FALSE(tryCatch.HasCaught());
        /* Collects the registered objects, which queues their callbacks */
        isolate->LowMemoryNotification();

        // Created only after the setup script and the collection, so what these limits report
        // comes from the queued callbacks.
        JS::ScriptLimits limits{isolate, "finalized.js", TimeLimit, JS::ScriptLimits::HeapLimit, &bare.allocator()};
        bare.runQueuedTasks(limits);
        EXPECT_EQ(limits.exceeded(), data.exceeded);
    }
}

/* WebAssembly memories, which V8 reserves outside the bounded allocator, count against a budget as
   large as the allocator's limit with their largest size, which is bounded to fit; one that does
   not fit is refused as the allocator refuses a buffer. WebAssembly works as before otherwise,
   also for a script that replaced the builtins the bounds are kept with */
TEST(BareIsolateTest, WebAssemblyMemoriesStayWithinTheBudget) {
    /* Module bytes: `memoryModule(flags, initial[, maximum])` exports its memory as "memory", with
       the bytes 7 and 9 at its start */
    const std::string modules =
        "const header = [0, 97, 115, 109, 1, 0, 0, 0];\n"
        "const leb = (n) => { const out = []; do { out.push((n & 0x7f) | (n >= 128 ? 0x80 : 0)); n = Math.floor(n/128); }"
        " while(n); return out; };\n"
        "const section = (id, content) => [id, ...leb(content.length), ...content];\n"
        "const memoryModule = (...limits) => new Uint8Array([...header, ...section(5, [1, ...limits.flatMap(leb)]),\n"
        "  ...section(7, [1, 6, ...Array.from('memory', (c) => c.charCodeAt(0)), 2, 0]),\n"
        "  ...section(11, [1, 0, 0x41, 0, 0x0b, 2, 7, 9])]);\n"
        "const importingModule = new Uint8Array([...header, ...section(1, [1, 0x60, 0, 0]),\n"
        "  ...section(2, [1, 1, 109, 1, 102, 0, 0]), ...section(5, [1, 0, 1])]);\n"
        "let result = '';\n";
    struct Case {
        const char* name;
        // Runs after the helper text in `modules` within one script, so it can use memoryModule(),
        // importingModule and header, and leaves its answer in `result`.
        const char* script;
        const char* result;
        /* Whether a memory was refused for the budget */
        bool refused;
    };
    // Sizes are in pages of 64 KiB and the budget is 1024 pages. After a maximum of 1000, 24 are
    // left: 25 are refused and 24 fit. Three instances of at most 16 pages take 48. Two instances
    // of 512 use up everything, so one more page is refused. A successful grow() returns the old
    // size, hence "1 1024" after growing 1 page by 1023. The importing module declares no maximum,
    // so an instance that failed to link and kept its share would leave nothing for the last one,
    // which must succeed.
    const Case cases[]{
        {"a memory of no largest size gets the budget",
            "const memory = new WebAssembly.Memory({initial: 1});\n"
            "result = memory.grow(1023) + ' ' + memory.buffer.byteLength/65536;\n"
            "try { memory.grow(1); } catch(error) { result += ' ' + error.name; }\n",
            "1 1024 RangeError", false},
        {"a memory past what is left is refused",
            "new WebAssembly.Memory({initial: 1, maximum: 1000});\n"
            "try { new WebAssembly.Memory({initial: 25}); } catch(error) { result = error.name; }\n"
            "result += ' ' + new WebAssembly.Memory({initial: 1, maximum: 24}).buffer.byteLength;\n",
            "RangeError 65536", true},
        {"a module's memory is bounded and each instance counts",
            "const module = new WebAssembly.Module(memoryModule(0, 1));\n"
            "const memory = new WebAssembly.Instance(module).exports.memory;\n"
            "result = new Uint8Array(memory.buffer)[1] + ' ' + memory.grow(1023);\n"
            "try { memory.grow(1); } catch(error) { result += ' ' + error.name; }\n"
            "try { new WebAssembly.Instance(module); } catch(error) { result += ' ' + error.name; }\n",
            "9 1 RangeError RangeError", true},
        {"a module's memory within the budget stays as declared",
            "const module = new WebAssembly.Module(memoryModule(1, 2, 16));\n"
            "const instances = [1, 2, 3].map(() => new WebAssembly.Instance(module));\n"
            "const memory = instances[2].exports.memory;\n"
            "result = memory.grow(14) + ' ' + memory.buffer.byteLength/65536;\n"
            "try { memory.grow(1); } catch(error) { result += ' ' + error.name; }\n",
            "2 16 RangeError", false},
        {"compiles and instances of promises count too",
            "WebAssembly.compile(memoryModule(1, 1, 512)).then((module) => {\n"
            "  new WebAssembly.Instance(module);\n"
            "  return WebAssembly.instantiate(module);\n"
            "}).then(() => WebAssembly.instantiate(memoryModule(1, 1, 1)))\n"
            "  .then(() => { result = 'all instantiated'; }, (error) => { result = error.name; });\n",
            "RangeError", true},
        {"instances that fail to link give their memory back",
            "const module = new WebAssembly.Module(importingModule);\n"
            "for(let i = 0; i != 3; ++i) try { new WebAssembly.Instance(module, {m: {}}); } catch(error) { result = error.name; }\n"
            "result += ' ' + typeof new WebAssembly.Instance(module, {m: {f() {}}});\n",
            "LinkError object", false},
        {"what V8 refuses stays refused",
            "try { new WebAssembly.Module(memoryModule(1, 2, 1)); } catch(error) { result = error.name; }\n"
            "try { new WebAssembly.Memory({initial: 2, maximum: 1}); } catch(error) { result += ' ' + error.name; }\n"
            "try { new WebAssembly.Memory({initial: 1, shared: true}); } catch(error) { result += ' ' + error.name; }\n"
            "try { new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 2, 0, 0, 0])); } catch(error) { result += ' ' + error.name; }\n",
            "CompileError RangeError TypeError CompileError", false},
        {"the originals are out of reach",
            "const module = new WebAssembly.Module(new Uint8Array(header));\n"
            "result = [Object.getPrototypeOf(module).constructor === WebAssembly.Module, module instanceof WebAssembly.Module,\n"
            "  WebAssembly.Memory.prototype.constructor === WebAssembly.Memory,\n"
            "  WebAssembly.Instance.prototype.constructor === WebAssembly.Instance,\n"
            "  WebAssembly.Module.exports(module).length, typeof WebAssembly.compileStreaming,\n"
            "  typeof WebAssembly.instantiateStreaming].join(' ');\n",
            "true true true true 0 undefined undefined", false},
        {"replaced builtins change no bound",
            "const bytes = memoryModule(0, 1);\n"
            "Array.prototype[Symbol.iterator] = function*() {};\n"
            "Object.defineProperty(Object.getPrototypeOf(Uint8Array.prototype), 'byteLength', { get() { return 0; } });\n"
            "WeakMap.prototype.get = () => 0;\n"
            "Math.min = Math.max = () => 65536;\n"
            "const module = new WebAssembly.Module(bytes);\n"
            "const memory = new WebAssembly.Instance(module).exports.memory;\n"
            "try { memory.grow(1024); } catch(error) { result = error.name; }\n"
            "try { new WebAssembly.Instance(module); } catch(error) { result += ' ' + error.name; }\n",
            "RangeError RangeError", true},
    };
    // 64 MiB, which is 67108864 / 65536 = 1024 WebAssembly pages; the page counts in the cases
    // depend on this value.
    constexpr std::size_t Budget = std::size_t{64} << 20;
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        // Twice the script's own limit of 30 s, so the limits get to act before the watchdog does.
        const TestSupport::Watchdog watchdog{data.name, 60s};
        JS::NodeJs output;
        JS::BareIsolate bare{Budget};
        v8::Isolate* const isolate = bare.isolate();
        v8::HandleScope handleScope{isolate};
        v8::Local<v8::Context> context = JS::createBareContext(bare, output);
        ASSERT_FALSE(context.IsEmpty());
        v8::Context::Scope contextScope{context};
        v8::TryCatch tryCatch{isolate};

        {
            // Here the limits cover the script as well as its queued tasks. The block ends them
            // before the result is read below.
            JS::ScriptLimits limits{isolate, "memories.js", 30s, JS::ScriptLimits::HeapLimit};
            JS::NodeJs::runScript(context, modules + data.script, "memories.js");
            // Cases catch the errors they expect, so an exception that gets this far is a failure,
            // and its text is printed to show which.
            ASSERT_FALSE(tryCatch.HasCaught()) << JS::fromv8(isolate, tryCatch.Exception()->ToString(context).ToLocalChecked());
            // The promise case sets `result` in a callback, which may not have run when the script
            // returns, so the queue has to be worked off before the result is read.
            bare.runQueuedTasks(limits);
        }
        // `result` is declared with let, which makes it no property of the global object, but
        // later scripts in the same context can still name it.
        const v8::Local<v8::Value> result = JS::NodeJs::runScript(context, "result", "result.js");
        ASSERT_FALSE(result.IsEmpty());
        EXPECT_EQ(JS::fromv8(isolate, result->ToString(context).ToLocalChecked()), data.result);
        // Growing past a memory's own maximum is a RangeError without a refusal, so the first case
        // expects false. In the second case the flag is still set although the memory of 24 pages
        // that followed was granted.
        EXPECT_EQ(bare.allocator().refusedLast(), data.refused);
    }
}
