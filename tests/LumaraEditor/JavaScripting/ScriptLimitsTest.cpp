#include <chrono>
#include <thread>

#include "LumaraEditor/JavaScripting/NodeJs.h"
#include "LumaraEditor/JavaScripting/ScriptLimits.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace std::chrono_literals;

namespace {

/* Several of the watchdog's polls without JavaScript running: it requests an interrupt that
   stays pending */
void idleWhileTheWatchdogPolls() {
    std::this_thread::sleep_for(100ms);
}

}

/* Limits that end with an interrupt request pending: once they are gone, a script that serves it
   runs to its end, even after the limits stopped a script, and the next limits work as before;
   one that is never served goes with the isolate and keeps nothing alive (leaks fail the
   sanitized build) */
TEST(ScriptLimitsTest, RequestsPendingWhenTheLimitsEnd) {
    JS::NodeJs node;
    node.init();
    node.enter();
    {
        v8::Isolate* const isolate = node.isolate();
        v8::HandleScope handleScope{isolate};
        v8::Local<v8::Context> context = node.context();
        v8::Context::Scope contextScope{context};

        for(const char* name: {"first.js", "second.js"}) {
            SCOPED_TRACE(name);
            {
                JS::ScriptLimits limits{isolate, name, 100ms, JS::ScriptLimits::HeapLimit};
                v8::TryCatch tryCatch{isolate};
                EXPECT_TRUE(JS::NodeJs::runScript(context, "\nwhile(true) {}\n", name).IsEmpty());
                EXPECT_EQ(limits.exceeded(), JS::ScriptLimits::Exceeded::Time);
                EXPECT_EQ(limits.line(), 2);
                idleWhileTheWatchdogPolls();
            }
            v8::TryCatch tryCatch{isolate};
            const v8::Local<v8::Value> result = JS::NodeJs::runScript(context, "6 * 7", "after.js");
            EXPECT_FALSE(tryCatch.HasCaught());
            ASSERT_FALSE(result.IsEmpty());
            EXPECT_EQ(result->Int32Value(context).FromMaybe(0), 42);
        }

        /* Left pending while the isolate ends */
        JS::ScriptLimits limits{isolate, "last.js", JS::ScriptLimits::TimeLimit, JS::ScriptLimits::HeapLimit};
        idleWhileTheWatchdogPolls();
    }
    node.exit();
}
