/*
 * Checks how the Debug, Warning, Error and Fatal printers separate, format, redirect and finish
 * their output. A line is finished when its printer is destroyed, so the tests use temporaries or
 * inner scopes and read the result afterwards. A named printer with an explicit output also
 * redirects default-constructed ones of its kind until its scope ends. The output hook and the
 * default output switch are static state, which the test that changes them puts back.
 */
#include <sstream>
#include <thread>

#include "Base/Debug.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(Debug, SeparatesItemsWithOneSpaceAndEndsWithNewline) {
    std::ostringstream out;
    Debug{&out} << "Create scenegraph with" << 1 << "/" << 256u << "objects," << 26304ull << "bytes";
    EXPECT_EQ(out.str(), "Create scenegraph with 1 / 256 objects, 26304 bytes\n");
}

TEST(Debug, NospaceJoinsTheNextItem) {
    std::ostringstream out;
    // nospace drops just the next separator, so "b" and "c" still get a space between them.
    Debug{&out} << "a" << Debug::nospace << "b" << "c" << Debug::nospace << ":" << Debug::nospace << 3;
    EXPECT_EQ(out.str(), "ab c:3\n");
}

TEST(Debug, PrintsValueKinds) {
    struct Case { const char* name; std::string expected; void (*print)(Debug&); };
    const Case cases[] = {
        {"bool", "true false", [](Debug& d) { d << true << false; }},
        {"float six significant digits", "0.333333 1.5", [](Debug& d) { d << 1.0f/3.0f << 1.5f; }},
        {"double fifteen digits", "0.333333333333333", [](Debug& d) { d << 1.0/3.0; }},
        {"negative and unsigned", "-5 4294967295", [](Debug& d) { d << -5 << 4294967295u; }},
        {"unsigned char as number", "200", [](Debug& d) { d << static_cast<unsigned char>(200); }},
        {"char as character", "x", [](Debug& d) { d << 'x'; }},
        {"vector", "{1, 2, 3}", [](Debug& d) { d << std::vector<int>{1, 2, 3}; }},
        {"pair", "{a, 2}", [](Debug& d) { d << std::pair<std::string, int>{"a", 2}; }},
        {"enum as number", "7", [](Debug& d) { enum class E { X = 7 }; d << E::X; }},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        {
            // The inner scope destroys the printer before out is read; until then the closing
            // newline would be missing.
            Debug d{&out};
            c.print(d);
        }
        EXPECT_EQ(out.str(), c.expected + "\n");
    }
}

TEST(Debug, NoNewlineAtTheEndFlag) {
    std::ostringstream out;
    Debug{&out, Debug::NoNewlineAtTheEnd} << "x" << 1;
    EXPECT_EQ(out.str(), "x 1");
}

TEST(Debug, EmptyStreamPrintsNothing) {
    std::ostringstream out;
    { Debug d{&out}; }
    EXPECT_EQ(out.str(), "");
}

TEST(Debug, RedirectionAppliesToNestedStreamsOfThisThreadOnly) {
    std::ostringstream out, warnings;
    {
        // Named on purpose: a temporary would end its redirection at the semicolon.
        Debug redirect{&out};
        Warning redirectWarnings{&warnings};
        Debug{} << "nested";
        Warning{} << "careful";
        std::ostringstream otherThread;
        std::thread{[&] {
            /* Another thread's default output is untouched: redirect it on its own */
            Debug redirectThere{&otherThread};
            Debug{} << "there";
        }}.join();
        // Read after join(), so the other thread has finished writing to the stream.
        EXPECT_EQ(otherThread.str(), "there\n");
    }
    EXPECT_EQ(out.str(), "nested\n");
    EXPECT_EQ(warnings.str(), "careful\n");
    EXPECT_EQ(Debug::output(), &std::cout);
}

TEST(Debug, NullOutputSilences) {
    std::ostringstream out;
    Debug redirect{&out};
    {
        // A null output hides the outer redirection for this block; when the block ends, the outer
        // one applies again.
        Debug silence{nullptr};
        Debug{} << "hidden";
    }
    Debug{} << "shown";
    EXPECT_EQ(out.str(), "shown\n");
}

namespace {
struct HookLines {
    std::vector<std::pair<Debug::Level, std::string>> lines;
};
// userData is the pointer given to setOutputHook(). The line is copied, so the record doesn't
// depend on the viewed memory after the call.
void collect(Debug::Level level, std::string_view line, void* userData) {
    static_cast<HookLines*>(userData)->lines.emplace_back(level, std::string{line});
}
}

TEST(Debug, OutputHookGetsFinishedLinesOfTheDefaultOutputs) {
    HookLines hook;
    Debug::setOutputHook(collect, &hook);
    Debug::setDefaultOutputEnabled(false);
    Warning{} << "low" << "disk";
    Error{} << "broken";
    {
        std::ostringstream redirected;
        Debug{&redirected} << "not hooked";
    }
    // Restored before the assertions, because a failing ASSERT returns at once and would leave the
    // hook pointing at a destroyed local.
    Debug::setDefaultOutputEnabled(true);
    Debug::setOutputHook(nullptr, nullptr);
    ASSERT_EQ(hook.lines.size(), 2u);
    EXPECT_EQ(hook.lines[0].first, Debug::Level::Warning);
    EXPECT_EQ(hook.lines[0].second, "low disk");
    EXPECT_EQ(hook.lines[1].first, Debug::Level::Error);
    EXPECT_EQ(hook.lines[1].second, "broken");
}

TEST(Debug, FatalPrintsAndExitsWithTheCode) {
    // The statement runs in a child process, whose exit code and standard error output are
    // matched.
    EXPECT_EXIT(Fatal{3} << "The editor root was not found", testing::ExitedWithCode(3),
                testing::HasSubstr("The editor root was not found\n"));
}
