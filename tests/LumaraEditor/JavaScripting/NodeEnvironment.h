#pragma once
// A test fixture with one embedded Node.js environment per test suite, entered on the test thread
// during each test. Node.js and V8 start once per process, with the first suite that runs.

#include <optional>
#include <string>
#include <string_view>

#include "LumaraEditor/JavaScripting/JsValues.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"
#include "TestSupport.h"

namespace LumaraEngine::TestSupport {

class NodeEnvironment: public testing::Test {
public:
    static void SetUpTestSuite() {
        node = new JS::NodeJs;
        node->init();
    }
    static void TearDownTestSuite() {
        delete node;
        node = nullptr;
    }

protected:
    void SetUp() override {
        node->enter();
        _handleScope.emplace(node->isolate());
    }
    void TearDown() override {
        _handleScope.reset();
        node->exit();
    }

    v8::Isolate* isolate() const { return node->isolate(); }

    // Runs `source` as a classic script; fails the test when it throws.
    v8::Local<v8::Value> run(std::string_view source) {
        v8::TryCatch tryCatch{isolate()};
        v8::Local<v8::Context> context = node->context();
        const v8::Local<v8::Value> result = JS::NodeJs::runScript(context, source, "test.js");
        if(tryCatch.HasCaught()) {
            const v8::Local<v8::Value> exception = tryCatch.Exception();
            ADD_FAILURE() << "script threw: " << JS::fromv8(isolate(), exception->ToString(context).ToLocalChecked());
        }
        return result;
    }
    // `run()`'s result as text.
    std::string runToString(std::string_view source) {
        const v8::Local<v8::Value> result = run(source);
        if(result.IsEmpty()) return "<empty>";
        return JS::fromv8(isolate(), result->ToString(node->context()).ToLocalChecked());
    }

    inline static JS::NodeJs* node = nullptr;

private:
    std::optional<v8::HandleScope> _handleScope;
};

}
