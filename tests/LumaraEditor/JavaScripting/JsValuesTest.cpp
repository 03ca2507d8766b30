/*
 * Checks how strings, properties, native functions and exceptions pass between C++ and V8. Every
 * test runs in the environment its suite shares, so globals that a script sets stay for later
 * tests. The report tests go through `reportOf()`, which runs a failing script, hands the caught
 * exception to the given report form and returns the printed error text for an exact comparison.
 */
#include "NodeEnvironment.h"

using namespace LumaraEngine;
using JsValuesTest = TestSupport::NodeEnvironment;

namespace {

/* What `reportException()` prints for the exception of `source` run under `resourceName`, with
   the report form `report` */
template<class Report> std::string reportOf(v8::Isolate* isolate, v8::Local<v8::Context> context,
    std::string_view source, std::string_view resourceName, Report report)
{
    // Capturing starts before the script runs, so anything `runScript()` printed by itself would
    // also show up in the returned text.
    TestSupport::CapturedOutput output;
    // Must exist before the script runs, as it is what holds the exception for `report`.
    v8::TryCatch tryCatch{isolate};
    EXPECT_TRUE(JS::NodeJs::runScript(context, source, resourceName).IsEmpty());
    EXPECT_TRUE(tryCatch.HasCaught());
    report(tryCatch);
    EXPECT_EQ(output.debug(), "");
    return output.errors();
}

// A call without arguments greets "undefined", since `info[0]` is then the undefined value. An
// argument whose conversion to a string throws ends the process in `ToLocalChecked()`.
void greet(const v8::FunctionCallbackInfo<v8::Value>& info) {
    info.GetReturnValue().Set(JS::tov8(info.GetIsolate(), "hello " + JS::fromv8(info.GetIsolate(),
        info[0]->ToString(info.GetIsolate()->GetCurrentContext()).ToLocalChecked())));
}

}

TEST_F(JsValuesTest, StringsRoundTripByteExactly) {
    using namespace std::string_view_literals;
    // The `sv` suffix keeps the length of the literal, so the null byte inside the third text
    // counts. The last literal is split because the `e` would otherwise be read as part of the hex
    // escape before it.
    const std::pair<std::string_view, int> cases[]{
        {""sv, 0},
        {"abc"sv, 3},
        {"a\0b"sv, 3},
        {"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x91\x8B"sv, 8}, /* two UTF-16 units for the emoji */
    };
    for(const auto& [text, utf16Length]: cases) {
        SCOPED_TRACE(text);
        const v8::Local<v8::String> string = JS::tov8(isolate(), text);
        ASSERT_FALSE(string.IsEmpty());
        EXPECT_EQ(string->Length(), utf16Length);
        EXPECT_EQ(JS::fromv8(isolate(), string), text);
    }
}

TEST_F(JsValuesTest, FromV8WithoutStringGivesTheFailureText) {
    EXPECT_EQ(JS::fromv8(isolate(), v8::Local<v8::String>{}), "<string conversion failed>");
}

TEST_F(JsValuesTest, GetReturnsPropertiesExceptUndefinedOnes) {
    // The parentheses make the braces an object literal; without them the script would start with
    // a block.
    const v8::Local<v8::Value> object = run(
        "({number: 1, nothing: null, missing: undefined, get broken() { throw new Error('getter') }})");
    const v8::Local<v8::Value> number = JS::get(isolate(), "number", object);
    ASSERT_FALSE(number.IsEmpty());
    EXPECT_TRUE(number->StrictEquals(v8::Integer::New(isolate(), 1)));
    const v8::Local<v8::Value> nothing = JS::get(isolate(), "nothing", object);
    ASSERT_FALSE(nothing.IsEmpty());
    EXPECT_TRUE(nothing->IsNull());

    // A property that holds undefined and one that does not exist give the same empty handle,
    // unlike null above.
    EXPECT_TRUE(JS::get(isolate(), "missing", object).IsEmpty());
    EXPECT_TRUE(JS::get(isolate(), "absent", object).IsEmpty());
    // A JavaScript string does have a `length`, but `get()` gives nothing for a value that is no
    // object.
    EXPECT_TRUE(JS::get(isolate(), "length", JS::tov8(isolate(), "not an object")).IsEmpty());
    EXPECT_TRUE(JS::get(isolate(), "number", v8::Local<v8::Value>{}).IsEmpty());

    // The getter's exception stays with the caller's TryCatch, so an empty result alone does not
    // tell a missing property from a failing one.
    v8::TryCatch tryCatch{isolate()};
    EXPECT_TRUE(JS::get(isolate(), "broken", object).IsEmpty());
    EXPECT_TRUE(tryCatch.HasCaught());
}

TEST_F(JsValuesTest, SetDefinesANativeFunctionOnATemplate) {
    const v8::Local<v8::ObjectTemplate> objectTemplate = v8::ObjectTemplate::New(isolate());
    JS::set(isolate(), objectTemplate, "greet", greet);
    const v8::Local<v8::Context> context = node->context();
    const v8::Local<v8::Object> object = objectTemplate->NewInstance(context).ToLocalChecked();
    ASSERT_TRUE(context->Global()->Set(context, JS::tov8(isolate(), "native"), object).FromJust());

    EXPECT_EQ(runToString("native.greet('world')"), "hello world");
    EXPECT_EQ(runToString("native.greet.length"), "0");
    // `new` discards the string that `greet` returns, as it is a primitive, and gives the new
    // object.
    EXPECT_EQ(runToString("typeof new native.greet('x')"), "object");
    EXPECT_EQ(runToString("Object.getOwnPropertyDescriptor(native, 'greet').writable && "
                          "Object.getOwnPropertyDescriptor(native, 'greet').enumerable"), "true");
}

TEST_F(JsValuesTest, ReportOfAnErrorShowsTheSourceLineAndAMarker) {
    const std::string errors = reportOf(isolate(), node->context(), "let a = 1;\n  foo();", "s.js",
        [&](const v8::TryCatch& tryCatch) { JS::reportException(isolate(), tryCatch); });
    // The error is at column 3, so two spaces precede the marker.
    EXPECT_EQ(errors,
        "s.js:2: ReferenceError: foo is not defined\n"
        "  foo();\n"
        "  ^\n"
        "ReferenceError: foo is not defined\n"
        "    at s.js:2:3\n");
}

TEST_F(JsValuesTest, ReportMarksTheWholeRangeOfTheMessage) {
    /* An unexpected identifier's message spans the whole name; a compile error has no stack trace */
    const std::string errors = reportOf(isolate(), node->context(), "let a = 1;\nfoo bar;", "t.js",
        [&](const v8::TryCatch& tryCatch) { JS::reportException(isolate(), tryCatch); });
    EXPECT_EQ(errors,
        "t.js:2: SyntaxError: Unexpected identifier\n"
        "foo bar;\n"
        "    ^^^\n"
        "SyntaxError: Unexpected identifier\n");
}

TEST_F(JsValuesTest, ReportOfAThrownValueWrapsItInAnError) {
    struct Case { const char* source; const char* firstLine; };
    const Case cases[]{
        {"throw 'plain'", "undefined:0: Error: plain\n"},
        {"throw 42", "undefined:0: Error: 42\n"},
        {"throw {toString() { throw 1 }}", "undefined:0: Error: Unhandled Exception\n"},
    };
    // This report form gets the bare exception without its message. In the last case `toString()`
    // itself throws, so a fixed text stands in for the value.
    for(const Case& c: cases) {
        SCOPED_TRACE(c.source);
        const std::string errors = reportOf(isolate(), node->context(), c.source, "u.js",
            [&](const v8::TryCatch& tryCatch) { JS::reportException(isolate(), tryCatch.Exception()); });
        /* Thrown values carry no location: the report has no source line, only the stack trace */
        const std::string error = std::string{c.firstLine}.substr(std::string_view{"undefined:0: "}.size());
        // For 'plain' this expects "undefined:0: Error: plain" and then "Error: plain", which is
        // the first line without its 13-character prefix.
        EXPECT_EQ(errors, std::string{c.firstLine} + error);
    }
}

TEST_F(JsValuesTest, ReportWithoutMessagePrintsTheExceptionOnly) {
    TestSupport::CapturedOutput output;
    JS::reportException(isolate(), v8::Local<v8::Message>{}, JS::tov8(isolate(), "just text"));
    EXPECT_EQ(output.errors(), "just text\n");
}
