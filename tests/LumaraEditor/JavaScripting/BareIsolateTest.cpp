#include <chrono>
#include <string>

#include "LumaraEditor/JavaScripting/BareContext.h"
#include "LumaraEditor/JavaScripting/BareIsolate.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"
#include "LumaraEditor/JavaScripting/ScriptLimits.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace std::chrono_literals;

/* Finalization callbacks are platform tasks that a collection queues: they run under the limits of
   the code that registered them. One that loops is stopped at the time limit although each one
   stopped queues the rest again, and one that throws is dropped instead of ending the process */
TEST(BareIsolateTest, FinalizationCallbacksRunUnderTheLimits) {
    struct Case {
        const char* name;
        const char* callback;
        JS::ScriptLimits::Exceeded exceeded;
    };
    const Case cases[]{
        {"looping", "for(;;) {}", JS::ScriptLimits::Exceeded::Time},
        {"throwing", "throw new Error('finalized');", JS::ScriptLimits::Exceeded::None},
    };
    constexpr std::chrono::milliseconds TimeLimit{200};
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        const TestSupport::Watchdog watchdog{data.name, std::chrono::ceil<std::chrono::seconds>(TimeLimit) + 30s};
        JS::NodeJs output;
        JS::BareIsolate bare{JS::ScriptLimits::HeapLimit};
        v8::Isolate* const isolate = bare.isolate();
        v8::HandleScope handleScope{isolate};
        v8::Local<v8::Context> context = JS::createBareContext(isolate, output);
        ASSERT_FALSE(context.IsEmpty());
        v8::Context::Scope contextScope{context};
        v8::TryCatch tryCatch{isolate};

        const std::string script = "const registry = new FinalizationRegistry(() => { " + std::string{data.callback} +
            " });\nfor(let i = 0; i != 10000; ++i) registry.register({}, i);\n";
        JS::NodeJs::runScript(context, script, "finalized.js");
        ASSERT_FALSE(tryCatch.HasCaught());
        /* Collects the registered objects, which queues their callbacks */
        isolate->LowMemoryNotification();

        JS::ScriptLimits limits{isolate, "finalized.js", TimeLimit, JS::ScriptLimits::HeapLimit, &bare.allocator()};
        bare.runQueuedTasks(limits);
        EXPECT_EQ(limits.exceeded(), data.exceeded);
    }
}
