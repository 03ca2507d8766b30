/*
 * Runs scripts and modules in embedded Node.js environments and checks their results, their error
 * reports and the life of the environments. The `NodeJsTest` tests share one environment per
 * suite, so a test that changes a global, the require path or the output sink and lets the suite
 * go on puts it back. Tests that need an environment of their own create one and call `init()`,
 * then `enter()`, then open a handle scope, which closes again before `exit()`. The last tests
 * cover the per-process start and teardown and run in child processes, which answer with their
 * exit code.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "NodeEnvironment.h"

using namespace LumaraEngine;
using NodeJsTest = TestSupport::NodeEnvironment;
using Stream = JS::NodeJs::OutputStream;

namespace {

using Line = std::pair<Stream, std::string>;

/* A CommonJS file whose inline source map puts its first line at line 10 of original.ts */
constexpr const char* SourceMappedScript =
    "throw new Error('mapped');\n"
    "//# sourceMappingURL=data:application/json;base64,"
    "eyJ2ZXJzaW9uIjozLCJzb3VyY2VzIjpbIm9yaWdpbmFsLnRzIl0sIm5hbWVzIjpbXSwibWFwcGluZ3MiOiJBQVNBIn0=\n";

/* Spins `node` until `done` holds, at most two seconds */
template<class Predicate> bool spinUntil(JS::NodeJs& node, Predicate done) {
    // The steady clock keeps the limit independent of changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    // The condition is tested before the first spin, so nothing runs when it already holds. The
    // time is looked at only between spins, so one long callback can exceed the two seconds.
    while(!done()) {
        if(std::chrono::steady_clock::now() - start > std::chrono::seconds{2}) return false;
        node.spin();
    }
    return true;
}

/* Points a file descriptor at a file while it lives */
class RedirectedDescriptor {
public:
    // `dup()` keeps the old target open under a second descriptor before `dup2()` replaces it; the
    // destructor needs it to go back.
    RedirectedDescriptor(int fd, const std::filesystem::path& file): _fd{fd}, _saved{dup(fd)} {
        // Text still buffered in the C streams belongs to the old target and would otherwise end
        // up in the file.
        std::fflush(nullptr);
        const int target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(target, fd);
        // `fd` now refers to the open file by itself, so this descriptor is no longer needed.
        close(target);
    }
    // Puts the old target back first and then closes the spare descriptor, which this object owns;
    // `_fd` itself stays open.
    ~RedirectedDescriptor() {
        dup2(_saved, _fd);
        close(_saved);
    }

private:
    int _fd, _saved;
};

}

TEST_F(NodeJsTest, InitializationScriptDefinesTheGlobals) {
    EXPECT_EQ(runToString("[typeof require, typeof _forceRequire, typeof _updateRequirePath, "
                          "typeof _loadModuleESM].join()"),
        "function,function,function,function");
    /* The public require resolves from the working directory the environment started in */
    EXPECT_EQ(runToString("require.resolve.paths('pkg')[0]"),
        std::filesystem::current_path().generic_string() + "/node_modules");
    // Built-in modules must load through the same public `require`.
    EXPECT_EQ(runToString("typeof require('fs').readFileSync"), "function");
}

TEST_F(NodeJsTest, StackTracesFollowSourceMaps) {
    TestSupport::TemporaryFolder folder;
    const std::string path = folder.write("generated.js", SourceMappedScript).generic_string();
    const std::string stack = runToString("try { require('" + path + "'); '' } catch(e) { e.stack }");
    EXPECT_THAT(stack, testing::HasSubstr("original.ts:10:1"));
}

TEST_F(NodeJsTest, ImportDefaultGivesTheDefaultExport) {
    TestSupport::CapturedOutput output;
    // Mind the argument order: `importDefaultES6()` takes the path first, while `importES6()` and
    // `runScriptES6()` take the source first.
    const v8::Local<v8::Value> value = node->importDefaultES6("p.mjs", "export default class A{}");
    ASSERT_FALSE(value.IsEmpty());
    EXPECT_TRUE(value->IsFunction());
    EXPECT_EQ(output.errors(), "");
}

TEST_F(NodeJsTest, ImportGivesTheNamespaceUnderTheModuleUrl) {
    TestSupport::CapturedOutput output;
    const v8::Local<v8::Context> context = node->context();
    // Imports a module that exports its own URL and reads that export from the returned namespace.
    const auto urlOf = [&](std::string_view path) {
        const v8::Local<v8::Value> moduleNamespace = node->importES6("export const url = import.meta.url", path);
        EXPECT_FALSE(moduleNamespace.IsEmpty());
        return JS::fromv8(isolate(), JS::get(isolate(), "url", moduleNamespace)->ToString(context).ToLocalChecked());
    };
    // The URL is "file:" followed by the path as given; a relative path is not made absolute.
    EXPECT_EQ(urlOf("p.mjs"), "file:p.mjs");
    EXPECT_EQ(urlOf("/project/js/comp.mjs"), "file:/project/js/comp.mjs");
    /* Without a path the URL is undefined and the loader names the module itself */
    EXPECT_THAT(urlOf(""), testing::MatchesRegex("file://.*/\\[eval[0-9]+\\]"));
    EXPECT_EQ(output.errors(), "");
}

TEST_F(NodeJsTest, ModuleWithoutDefaultExportIsReported) {
    TestSupport::CapturedOutput output;
    // The module runs without an exception, so the message about the default export is the whole
    // output.
    EXPECT_TRUE(node->importDefaultES6("p.mjs", "export const a = 1;").IsEmpty());
    EXPECT_EQ(output.errors(), "NodeJs::import(): The script 'p.mjs' must be an ES6 module with a default export\n");
}

TEST_F(NodeJsTest, ThrowingModuleIsReportedAndGivesNothing) {
    TestSupport::CapturedOutput output;
    EXPECT_TRUE(node->importES6("const a = 1;\nthrow new Error('boom');", "p.mjs").IsEmpty());
    // Two messages are printed: first the exception with its source line, then the failed import.
    // The start and the end are checked separately, which leaves room for further stack frames
    // between them. The marker follows six spaces because the error is created at column 7, after
    // "throw ".
    EXPECT_THAT(output.errors(), testing::StartsWith(
        "file:p.mjs:2: Error: boom\n"
        "throw new Error('boom');\n"
        "      ^\n"
        "Error: boom\n"
        "    at file:p.mjs:2:7\n"));
    EXPECT_THAT(output.errors(), testing::EndsWith("NodeJs::import(): The script 'p.mjs' must be an ES6 module\n"));
}

TEST_F(NodeJsTest, ModuleThrowingAValueIsReportedAsAnError) {
    /* Node.js's loader keeps no location for a thrown value that is no Error (node itself reports
       the loader's own rethrow site), so the report names the Error made of it */
    TestSupport::CapturedOutput output;
    EXPECT_TRUE(node->runScriptES6("throw 'boom'", "p.mjs").IsEmpty());
    const std::string errors = output.errors();
    // Only the end of the first line is compared, since the location before it is not one in
    // p.mjs.
    EXPECT_THAT(errors.substr(0, errors.find('\n')), testing::EndsWith(": Error: boom"));
    EXPECT_THAT(errors, testing::HasSubstr("\nError: boom\n    at "));
}

TEST_F(NodeJsTest, ModuleReplacingTheErrorGlobalsIsStillReported) {
    // With numbers in place of `Error` and `String`, a report that looked these globals up while
    // handling the exception would fail. The originals are kept on `globalThis` so that a later
    // script can reach them.
    run("globalThis.savedGlobals = [Error, String]; Error = 5; String = 6;");
    TestSupport::CapturedOutput output;
    EXPECT_TRUE(node->runScriptES6("throw {toString() { return 'object'; }};", "p.mjs").IsEmpty());
    // The environment is shared by the suite, so the next tests need the real globals back.
    run("[Error, String] = globalThis.savedGlobals;");
    const std::string errors = output.errors();
    EXPECT_THAT(errors.substr(0, errors.find('\n')), testing::EndsWith(": Error: object"));
}

TEST_F(NodeJsTest, ModuleThatDoesNotParseIsReported) {
    TestSupport::CapturedOutput output;
    EXPECT_TRUE(node->runScriptES6("export default {", "r.mjs").IsEmpty());
    // Nothing of the module has run, but the report still has the file, line and source text of
    // the syntax error.
    EXPECT_THAT(output.errors(), testing::StartsWith(
        "file:r.mjs:1: SyntaxError: Unexpected end of input\n"
        "export default {\n"));
}

TEST_F(NodeJsTest, ModuleAwaitingTimersSettlesWhileTheLoopSpins) {
    TestSupport::CapturedOutput output;
    // The import returns only once the module has settled, so it has to run the event loop itself;
    // otherwise the 20 ms timer would never fire and the default export would not exist yet.
    const v8::Local<v8::Value> value = node->importDefaultES6("wait.mjs",
        "await new Promise(resolve => setTimeout(resolve, 20));\nexport default 'waited';");
    ASSERT_FALSE(value.IsEmpty());
    EXPECT_EQ(JS::fromv8(isolate(), value.As<v8::String>()), "waited");
    EXPECT_EQ(output.errors(), "");
}

TEST_F(NodeJsTest, ModuleThatNeverSettlesTimesOut) {
    TestSupport::CapturedOutput output;
    const auto start = std::chrono::steady_clock::now();
    // No timer or other event can resolve this promise, so only the time limit ends the wait. The
    // result is empty, as for a module that throws.
    EXPECT_TRUE(node->runScriptES6("await new Promise(() => {});", "p.mjs").IsEmpty());
    // The lower bound shows that the import waited the full limit and did not give up as soon as
    // the loop had nothing to do.
    EXPECT_GE(std::chrono::steady_clock::now() - start, JS::NodeJs::ImportTimeout);
    EXPECT_EQ(output.errors(), "NodeJs::import(): Timeout of 2500ms exceeded for script 'p.mjs'\n");
}

TEST_F(NodeJsTest, SecondInitOfOneInstanceAborts) {
    // The fixture already initialized this instance in `SetUpTestSuite()`.
    LUMARA_EXPECT_ABORT(node->init(), "The NodeJs instance is already initialized");
}

TEST_F(NodeJsTest, SecondPerProcessStartAborts) {
    // The first `init()` in the process has already made this start, and a direct second call
    // aborts instead of being ignored.
    LUMARA_EXPECT_ABORT(JS::NodeJs::initPerProcess(), "NodeJs already initialized in this process");
}

TEST_F(NodeJsTest, SecondInstanceRunsModulesWithoutASecondStart) {
    node->exit();
    node->enter();
    // Kept for comparison: if the second `init()` started the process part again, the platform
    // would be a different object.
    const node::MultiIsolatePlatform* const platform = JS::NodeJs::Platform.get();
    JS::NodeJs second;
    EXPECT_FALSE(second.isInitialized());
    second.init();
    EXPECT_TRUE(second.isInitialized());
    // `init()` leaves the environment not entered; the caller has to enter it before running
    // scripts.
    EXPECT_FALSE(second.isEntered());
    EXPECT_EQ(JS::NodeJs::Platform.get(), platform);

    run("globalThis.marker = 'first'");
    // The second environment is entered while the first still is, so it must be left before the
    // first is used again.
    second.enter();
    {
        // The fixture's handle scope belongs to the first isolate, so the second needs its own. It
        // closes before `second.exit()`, while that isolate is still entered.
        v8::HandleScope scope{second.isolate()};
        const v8::Local<v8::Value> value = second.importDefaultES6("second.mjs",
            "export default typeof globalThis.marker;");
        ASSERT_FALSE(value.IsEmpty());
        // The marker set in the first environment is not visible here: each environment has its
        // own global object.
        EXPECT_EQ(JS::fromv8(second.isolate(), value.As<v8::String>()), "undefined");
    }
    second.exit();
    // The first environment must still run modules after the second one was entered and left.
    EXPECT_FALSE(node->importDefaultES6("first.mjs", "export default globalThis.marker;").IsEmpty());
}

TEST_F(NodeJsTest, EnterAndExitAreIdempotent) {
    EXPECT_TRUE(node->isEntered());
    // Entering is not counted: after this second `enter()` a single `exit()` leaves the
    // environment, and a further `exit()` changes nothing.
    node->enter();
    EXPECT_TRUE(node->isEntered());
    node->exit();
    EXPECT_FALSE(node->isEntered());
    node->exit();
    EXPECT_FALSE(node->isEntered());
    // The script below and the fixture's `TearDown()`, which closes its handle scope, need the
    // environment entered again.
    node->enter();
    EXPECT_EQ(runToString("1 + 1"), "2");
}

TEST(NodeJsLocking, AnotherThreadWaitsUntilTheHolderExits) {
    JS::NodeJs node;
    node.init();
    node.enter();
    // Atomic because the other thread writes it while this one reads it.
    std::atomic<bool> entered{false};
    std::thread other{[&] {
        // Blocks here while the main thread is in the environment.
        node.enter();
        entered = true;
        // The thread must give the environment up before it ends, as the main thread destroys it
        // afterwards.
        node.exit();
    }};
    // Gives the other thread time to reach `enter()`. If it starts later than that, the check
    // below still passes, so a slow machine cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds{50});
    EXPECT_FALSE(entered);
    // Must come before `join()`: the other thread waits for this exit, and joining first would
    // leave both waiting forever.
    node.exit();
    other.join();
    EXPECT_TRUE(entered);
}

TEST_F(NodeJsTest, RequireScriptRunsCommonJsAndForcedRequireRunsItAgain) {
    TestSupport::TemporaryFolder folder;
    const std::string path = folder.write("module.js", "module.exports = {value: 1};").generic_string();
    const v8::Local<v8::Context> context = node->context();
    // Gives -1 when the exports have no `value`, which differs from the 1 and 2 the module
    // versions export.
    const auto valueOf = [&](v8::Local<v8::Value> exports) {
        const v8::Local<v8::Value> value = JS::get(isolate(), "value", exports);
        return value.IsEmpty() ? -1 : value->Int32Value(context).FromJust();
    };
    EXPECT_EQ(valueOf(node->requireScript(path)), 1);

    folder.write("module.js", "module.exports = {value: 2};");
    // The file now says 2, but a plain require answers from the module cache and still gives 1.
    EXPECT_EQ(valueOf(node->requireScript(path)), 1);
    const v8::Local<v8::Value> forced = node->requireScript(path, true);
    ASSERT_FALSE(forced.IsEmpty());
    // A forced require runs the file again but gives undefined instead of the exports. They have
    // to be fetched with a plain require, which now finds the new version and gives 2.
    EXPECT_TRUE(forced->IsUndefined());
    EXPECT_EQ(valueOf(node->requireScript(path)), 2);
}

TEST_F(NodeJsTest, RequireScriptOfAThrowingModuleGivesNothingAndLeavesTheExceptionToTheCaller) {
    TestSupport::TemporaryFolder folder;
    const std::string path = folder.write("bad.js", "throw new Error('bad module');").generic_string();
    // Unlike the ES6 imports, which report a failure themselves, `requireScript()` leaves the
    // exception pending, so the caller needs a TryCatch around it.
    v8::TryCatch tryCatch{isolate()};
    EXPECT_TRUE(node->requireScript(path).IsEmpty());
    ASSERT_TRUE(tryCatch.HasCaught());
    EXPECT_EQ(JS::fromv8(isolate(), tryCatch.Exception()->ToString(node->context()).ToLocalChecked()),
        "Error: bad module");
}

TEST_F(NodeJsTest, RequireResolvesFromTheRequireBasePath) {
    TestSupport::TemporaryFolder folder;
    folder.write("node_modules/pkg/index.js", "module.exports = 'pkg of the folder';");
    // The base path must work with and without a slash at its end, so both forms are tried.
    for(const std::string& base: {folder.path().generic_string(), folder.path().generic_string() + "/"}) {
        SCOPED_TRACE(base);
        // Starts each round from a path where the package cannot be found. In the second round
        // this also shows that the base path of the first is no longer searched.
        node->setRequireBasePath(std::filesystem::current_path().generic_string());
        EXPECT_EQ(runToString("try { require.resolve('pkg') } catch(e) { e.code }"), "MODULE_NOT_FOUND");
        node->setRequireBasePath(base);
        EXPECT_EQ(runToString("require('pkg')"), "pkg of the folder");
    }
    // Later tests of the suite resolve from the working directory.
    node->setRequireBasePath(std::filesystem::current_path().generic_string());
}

TEST_F(NodeJsTest, RequireScriptWithoutRequireAborts) {
    // A forced require goes through the global `_forceRequire`. With that deleted there is nothing
    // to call, and the process aborts instead of throwing into the script.
    LUMARA_EXPECT_ABORT({
        run("delete globalThis._forceRequire;");
        node->requireScript("x", true);
    }, "require()/_forceRequire() method not found.");
}

TEST_F(NodeJsTest, UncaughtExceptionInACallbackIsReportedAndTheProcessGoesOn) {
    struct Case { const char* name; const char* source; const char* expected; };
    const Case cases[]{
        {"timer", "setTimeout(() => { throw new Error('late'); }, 0);",
            "NodeJs: Unhandled exception:\n\ntest.js:1: Error: late\n"
            "setTimeout(() => { throw new Error('late'); }, 0);\n"
            "                         ^\n"
            "Error: late\n"},
        /* Node.js looks at rejections after each callback */
        {"rejection", "setTimeout(() => { Promise.reject(new Error('rejected')); }, 0);",
            "NodeJs: Unhandled exception:\n\ntest.js:1: Error: rejected\n"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that the report of the first cannot satisfy the wait of
        // the second.
        TestSupport::CapturedOutput output;
        // This only sets the timer. The exception comes later, inside `spinUntil()`, where no
        // script call is left to return it to, so the process-wide handler prints it.
        run(c.source);
        EXPECT_TRUE(spinUntil(*node, [&] { return !output.errors().empty(); }));
        EXPECT_THAT(output.errors(), testing::StartsWith(c.expected));
        // The environment must still run scripts after the report.
        EXPECT_EQ(runToString("'still running'"), "still running");
    }
}

TEST_F(NodeJsTest, UncaughtExceptionHandlerAbortsWithoutItsArguments) {
    // Calls the installed handler directly and without arguments, which Node.js itself does not
    // do, to reach its check of the argument count.
    LUMARA_EXPECT_ABORT(run("process.listeners('uncaughtException')[0]();"),
        "uncaught exception handler triggered with wrong number of args");
}

TEST_F(NodeJsTest, OutputGoesToTheSinkLineByLine) {
    std::vector<Line> lines;
    // The sink gets whole lines without their line break, whatever pieces the script writes: 'a'
    // followed by 'b\nc\n' arrives as "ab" and "c", and one call with 'e1\ne2' arrives as two
    // lines.
    node->setOutputSink([&](Stream stream, std::string_view line) { lines.emplace_back(stream, line); });
    // The two binary writes split one UTF-8 character between them, so pieces have to be joined as
    // bytes before they become text. The last two writes name an encoding, which must be applied
    // before the text is split into lines.
    run("console.log('x');\n"
        "process.stderr.write('y\\n');\n"
        "process.stdout.write('a');\n"
        "process.stdout.write('b\\nc\\n');\n"
        "console.error('e1\\ne2');\n"
        "process.stdout.write(Buffer.from([0x62, 0x79, 0x74, 0x65, 0x73, 0x20, 0xe2, 0x82]));\n"
        "process.stdout.write(new Uint8Array([0xac, 0x0a]));\n"
        "process.stdout.write('6865780a', 'hex');\n"
        "process.stdout.write('\\xe2\\x82\\xac\\n', 'latin1');\n");
    // The sink refers to the local `lines`, while the environment outlives this test, so it has to
    // be removed here. The next write shows that nothing is forwarded after that.
    node->setOutputSink(nullptr);
    run("console.log('not forwarded')");
    const std::vector<Line> expected{
        {Stream::Stdout, "x"}, {Stream::Stderr, "y"}, {Stream::Stdout, "ab"}, {Stream::Stdout, "c"},
        {Stream::Stderr, "e1"}, {Stream::Stderr, "e2"}, {Stream::Stdout, "bytes \xe2\x82\xac"},
        {Stream::Stdout, "hex"}, {Stream::Stdout, "\xe2\x82\xac"},
    };
    EXPECT_EQ(lines, expected);
}

TEST(NodeJsOutput, ForwardedOutputStillReachesTheProcessStreams) {
    TestSupport::TemporaryFolder folder;
    std::vector<Line> lines;
    {
        // The redirections are declared before the environment and are therefore undone after it
        // is destroyed, so that output written while it shuts down still goes to the files.
        const RedirectedDescriptor out{STDOUT_FILENO, folder.path()/"stdout.txt"};
        const RedirectedDescriptor err{STDERR_FILENO, folder.path()/"stderr.txt"};
        JS::NodeJs node;
        // The sink may be set before `init()` and then receives output from the first script on.
        node.setOutputSink([&](Stream stream, std::string_view line) { lines.emplace_back(stream, line); });
        node.init();
        node.enter();
        {
            v8::HandleScope scope{node.isolate()};
            v8::Local<v8::Context> context = node.context();
            JS::NodeJs::runScript(context, "console.log('to stdout'); console.warn('to stderr');"
                "process.stdout.write('unfinished');", "out.js");
        }
        node.exit();
    }
    // The files are read after the block has ended. The unfinished text is there without a line
    // break, since forwarding must not change what reaches the stream.
    EXPECT_EQ(TestSupport::readFile(folder.path()/"stdout.txt"), "to stdout\nunfinished");
    EXPECT_EQ(TestSupport::readFile(folder.path()/"stderr.txt"), "to stderr\n");
    /* The unfinished last line is handed on when the environment ends */
    const std::vector<Line> expected{
        {Stream::Stdout, "to stdout"}, {Stream::Stderr, "to stderr"}, {Stream::Stdout, "unfinished"}};
    EXPECT_EQ(lines, expected);
}

TEST(NodeJsProcessExit, ScriptCallingProcessExitDoesNotEndTheEditor) {
    JS::NodeJs node;
    node.init();
    node.enter();
    TestSupport::CapturedOutput output;
    {
        v8::HandleScope scope{node.isolate()};
        v8::Local<v8::Context> context = node.context();
        // `process.exit()` returns to the script here, so the statement after it runs and gives
        // the completion value.
        const v8::Local<v8::Value> result = JS::NodeJs::runScript(context, "process.exit(3); 'after exit'", "exit.js");
        ASSERT_FALSE(result.IsEmpty());
        EXPECT_EQ(JS::fromv8(node.isolate(), result.As<v8::String>()), "after exit");
    }
    EXPECT_EQ(output.errors(), "NodeJs: process.exit(3) called by a script was ignored\n");
    node.exit();
}

TEST_F(NodeJsTest, CallAsyncRunsMicrotasksAfterTheCall) {
    // The script ends with the arrow function as an expression, which makes the function the
    // completion value.
    const v8::Local<v8::Value> function = run(
        "globalThis.sum = undefined;\n"
        "(a, b) => { Promise.resolve().then(() => { globalThis.sum = a + b; }); return 'called'; }");
    ASSERT_TRUE(function->IsFunction());
    v8::Local<v8::Value> arguments[]{v8::Integer::New(isolate(), 1), v8::Integer::New(isolate(), 2)};
    const v8::Local<v8::Value> result = JS::NodeJs::callAsync(isolate(), function.As<v8::Function>(), arguments);
    ASSERT_FALSE(result.IsEmpty());
    // The result is the function's own return value, not a promise.
    EXPECT_EQ(JS::fromv8(isolate(), result.As<v8::String>()), "called");
    // The sum is set in a promise callback. It is 1 + 2 = 3 here without any spinning of the loop,
    // so `callAsync()` has already run the microtasks.
    EXPECT_EQ(runToString("globalThis.sum"), "3");
}

TEST_F(NodeJsTest, SpinAllRunsTheLoopUntilItIsEmpty) {
    // Each tick sets the next timer while the count is below 3: ticks 1 and 2 do, tick 3 does not,
    // and the loop is then empty. `tick` stays declared in the shared context, so another classic
    // script there cannot declare the same name with `let` or `const`.
    run("globalThis.ticks = 0;\n"
        "const tick = () => { if(++globalThis.ticks < 3) setTimeout(tick, 1); };\n"
        "setTimeout(tick, 1);");
    node->spinAll();
    EXPECT_EQ(runToString("globalThis.ticks"), "3");
}

TEST_F(NodeJsTest, RunScriptGivesTheCompletionValueOrNothing) {
    v8::Local<v8::Context> context = node->context();
    const v8::Local<v8::Value> value = JS::NodeJs::runScript(context, "6*7", "");
    ASSERT_FALSE(value.IsEmpty());
    EXPECT_EQ(value->Int32Value(context).FromJust(), 42);

    struct Case { const char* source; const char* resourceName; const char* firstLine; };
    // Covers a script that does not compile, one that throws while running, and an empty resource
    // name, which is reported as "undefined".
    const Case cases[]{
        {"let = ;", "named.js", "named.js:1: SyntaxError: Unexpected token ';'"},
        {"undefinedFunction()", "named.js", "named.js:1: ReferenceError: undefinedFunction is not defined"},
        {"undefinedFunction()", "", "undefined:1: ReferenceError: undefinedFunction is not defined"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.source);
        TestSupport::CapturedOutput output;
        v8::TryCatch tryCatch{isolate()};
        EXPECT_TRUE(JS::NodeJs::runScript(context, c.source, c.resourceName).IsEmpty());
        ASSERT_TRUE(tryCatch.HasCaught());
        // `runScript()` prints nothing by itself; the text appears only once the caller passes the
        // TryCatch to `reportException()`.
        EXPECT_EQ(output.errors(), "");
        JS::reportException(isolate(), tryCatch);
        EXPECT_THAT(output.errors(), testing::StartsWith(std::string{c.firstLine} + "\n"));
    }
}

/* The program begins the per-process start early; the first environment waits for it instead of
   starting the process a second time, which aborts */
TEST(NodeJsProcess, EarlyStartIsWaitedForByTheFirstEnvironment) {
    // The child needs a process in which Node.js has not started; otherwise `fresh` is false and
    // the exit code is 1. The repeated early starts, also the one after the environment is gone,
    // and `ensurePerProcess()` must find the start already made. The environment ends with its
    // block, before the teardown takes away the platform it uses. The outcome travels in the exit
    // code, and `_Exit()` ends the child without running static destructors.
    EXPECT_EXIT({
        const bool fresh = !JS::NodeJs::Platform;
        JS::NodeJs::startPerProcessEarly();
        JS::NodeJs::startPerProcessEarly();
        bool ran = false;
        {
            JS::NodeJs node;
            node.init();
            node.enter();
            v8::HandleScope scope{node.isolate()};
            const v8::Local<v8::Value> value = node.importDefaultES6("early.mjs", "export default 6*7;");
            ran = !value.IsEmpty() && value->IsNumber() && value.As<v8::Number>()->Value() == 42;
        }
        JS::NodeJs::startPerProcessEarly();
        JS::NodeJs::ensurePerProcess();
        JS::NodeJs::teardownPerProcess();
        std::_Exit(fresh && ran ? 0 : 1);
    }, testing::ExitedWithCode(0), "");
}

TEST(NodeJsProcess, TeardownReleasesThePerProcessState) {
    // The state must be set after an environment has come and gone, which shows that destroying an
    // environment leaves the per-process part running. Only the teardown clears the three
    // pointers, and calling it twice must be possible. The child exits with 0 only if all three
    // were set before and none is afterwards; the check of `Argv[0]` ties this test to the name of
    // the test program.
    EXPECT_EXIT({
        {
            JS::NodeJs node;
            node.init();
        }
        const bool started = JS::NodeJs::Platform && JS::NodeJs::NodeInitResult && JS::NodeJs::Argv &&
            std::string_view{JS::NodeJs::Argv[0]}.ends_with("JavaScriptingTest");
        JS::NodeJs::teardownPerProcess();
        JS::NodeJs::teardownPerProcess();
        std::_Exit(started && !JS::NodeJs::Platform && !JS::NodeJs::NodeInitResult && !JS::NodeJs::Argv ? 0 : 1);
    }, testing::ExitedWithCode(0), "");
}
