/*
 * Tests for reading the environment of a login shell and merging it into the running process. The
 * list parser is checked on a literal text, while the other reading tests start real shells. HOME
 * and SHELL are set through scoped variables before the call, so the profile that runs is the one
 * the test wrote into its temporary folder. The last test checks the opposite direction, where
 * variables already present in the process win over those from the shell.
 */
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "LumaraEditor/Data/ShellEnvironment.h"
#include "SystemTestHelpers.h"

using namespace std::string_literals;

namespace LumaraEngine {
namespace {

using TestSupport::TemporaryFolder;

std::map<std::string, std::string> toMap(const EnvironmentVariables& variables) {
    return {variables.begin(), variables.end()};
}

TEST(ShellEnvironment, ParseList) {
    // The s suffix keeps the embedded NULs, where a plain C string would end after "A=1". Entries
    // split at their first '=', so B gets "x=y". D has no '=', "=v" has no name, "_" is left out
    // by name, and the last entry lacks its closing NUL, so these four are missing from the
    // result.
    const std::string text = "A=1\0B=x=y\0C=\0D\0=v\0_=/usr/bin/env\0Q='quoted'\0N=two\nlines\0unterminated=1"s;
    EXPECT_EQ(parseEnvironmentList(text), (EnvironmentVariables{
        {"A", "1"}, {"B", "x=y"}, {"C", ""}, {"Q", "'quoted'"}, {"N", "two\nlines"}}));
    EXPECT_TRUE(parseEnvironmentList("").empty());
}

/* A login shell started with a home of its own whose profile exports awkward values and chats on
   standard output, as some profiles do. */
class LoginShellEnvironment: public testing::TestWithParam<const char*> {
protected:
    // Must be declared before homeVariable, whose initializer reads its path. Destruction runs in
    // reverse, so the folder outlives the variable that points to it.
    TemporaryFolder home;
    SystemTest::ScopedEnvironment homeVariable{"HOME", home.path().string()};
    SystemTest::ScopedEnvironment shellVariable{"SHELL", std::string{GetParam()}};
};

TEST_P(LoginShellEnvironment, ValuesArriveExactly) {
    // Both shells read this file: bash looks for .bash_profile and .bash_login first, and neither
    // exists in this home. The single quotes keep SPECIAL from being expanded, and each '\''
    // closes the quote, adds a literal one and opens it again.
    home.write(".profile",
        "echo 'Welcome! NOISE=1'\n"
        "export A='x=y z'\n"
        "export QUOTES='say \"hi\" and '\\''bye'\\'''\n"
        "export SPECIAL='$HOME `id` \\ ; &&'\n"
        "export MULTI='first\nsecond'\n"
        "export EMPTY=\n"
        "NOT_EXPORTED=1\n");

    const auto result = getShellEnvironment();
    ASSERT_TRUE(result.isValid()) << result.error().output();
    const std::map<std::string, std::string> variables = toMap(*result);
    EXPECT_EQ(variables.at("A"), "x=y z");
    EXPECT_EQ(variables.at("QUOTES"), "say \"hi\" and 'bye'");
    EXPECT_EQ(variables.at("SPECIAL"), "$HOME `id` \\ ; &&");
    EXPECT_EQ(variables.at("MULTI"), "first\nsecond");
    EXPECT_EQ(variables.at("EMPTY"), "");
    EXPECT_EQ(variables.at("HOME"), home.path().string());
    EXPECT_EQ(variables.count("NOT_EXPORTED"), 0);
    EXPECT_EQ(variables.count("NOISE"), 0);
    EXPECT_EQ(variables.count("_"), 0);
}

INSTANTIATE_TEST_SUITE_P(Shells, LoginShellEnvironment, testing::Values("/bin/sh", "/bin/bash"));

/* A started run is the next call's result, taken once: the profile counts its runs in a file */
TEST(ShellEnvironment, StartedRunIsTakenByTheNextCall) {
    TemporaryFolder home;
    SystemTest::ScopedEnvironment homeVariable{"HOME", home.path().string()};
    SystemTest::ScopedEnvironment shell{"SHELL", "/bin/sh"s};
    // Each run appends a line and then exports the line count. The variable therefore tells which
    // run gave a result, and the file tells how many runs there were.
    home.write(".profile", "echo run >> \"$HOME/runs\"\nexport LUMARA_TEST_RUNS=\"$(wc -l < \"$HOME/runs\")\"\n");
    const auto runs = [&] {
        std::ifstream file{home.path()/"runs"};
        return std::count(std::istreambuf_iterator<char>{file}, std::istreambuf_iterator<char>{}, '\n');
    };

    startShellEnvironment();
    /* A second start while the first is not taken does nothing */
    startShellEnvironment();
    const auto started = getShellEnvironment();
    ASSERT_TRUE(started.isValid()) << started.error().output();
    EXPECT_EQ(toMap(*started).at("LUMARA_TEST_RUNS"), "1");
    EXPECT_EQ(runs(), 1);

    /* Taken: the next call runs the shell again */
    const auto next = getShellEnvironment();
    ASSERT_TRUE(next.isValid()) << next.error().output();
    EXPECT_EQ(toMap(*next).at("LUMARA_TEST_RUNS"), "2");
    EXPECT_EQ(runs(), 2);
}

TEST(ShellEnvironment, FailingShellGivesCommandError) {
    TemporaryFolder home;
    SystemTest::ScopedEnvironment homeVariable{"HOME", home.path().string()};
    SystemTest::ScopedEnvironment shell{"SHELL", "/nonexistent/shell"s};
    const auto result = getShellEnvironment();
    ASSERT_FALSE(result.isValid());
    // The status is in the form wait() gives, with the exit code in the high byte: 127, the
    // shell's code for a command not found, becomes 32512.
    EXPECT_EQ(result.error().statusCode(), 127*256);
}

TEST(ShellEnvironment, SetKeepsExistingVariables) {
    SystemTest::ScopedEnvironment existing{"LUMARA_TEST_EXISTING", "inherited"s};
    SystemTest::ScopedEnvironment added{"LUMARA_TEST_ADDED", std::nullopt};
    SystemTest::ScopedEnvironment later{"LUMARA_TEST_LATER", std::nullopt};

    const EnvironmentVariables variables{
        {"LUMARA_TEST_EXISTING", "from shell"},
        {"LUMARA_TEST_ADDED", "x=y z"},
        {"", "invalid"},
        {"LUMARA_TEST_LATER", "still set"},
    };
    // The empty name is refused and makes the result -1, yet the entry after it is still set, so
    // one bad entry does not stop the rest.
    EXPECT_EQ(setShellEnvironment(variables), -1);
    EXPECT_STREQ(std::getenv("LUMARA_TEST_EXISTING"), "inherited");
    EXPECT_STREQ(std::getenv("LUMARA_TEST_ADDED"), "x=y z");
    EXPECT_STREQ(std::getenv("LUMARA_TEST_LATER"), "still set");

    // Skipping a variable that already exists does not count as a failure.
    EXPECT_EQ(setShellEnvironment(EnvironmentVariables{{"LUMARA_TEST_ADDED", "other"}}), 0);
    EXPECT_STREQ(std::getenv("LUMARA_TEST_ADDED"), "x=y z");
}

}
}
