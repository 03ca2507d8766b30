/*
 * Runs real shell commands through a builder that collects variable definitions in a script, puts
 * the command behind them and cuts the script back afterwards. The tests check the script text,
 * then that values, folders and arguments reach the shell unchanged. A run yields either the
 * output or an error with the wait status and the output so far. Commands that hang are ended by a
 * time limit.
 */
#include <filesystem>

#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEditor/Data/ShellCommand.h"
#include "SystemTestHelpers.h"

using namespace std::chrono_literals;

namespace LumaraEngine::Tools {
namespace {

using TestSupport::CapturedOutput;
using TestSupport::TemporaryFolder;

/* Every run starts a login shell: give it a home of its own so that no profile of the user's
   takes part. */
class ShellCommandTest: public testing::Test {
protected:
    // Must be declared before the variable below, whose initialiser uses its path. Destruction
    // runs in reverse, so HOME is restored before the folder goes.
    TemporaryFolder home;
    SystemTest::ScopedEnvironment homeVariable{"HOME", home.path().string()};
};

TEST(CommandError, ConstructorsAndExitCode) {
    // Codes are wait statuses, which hold the exit code in the second byte: 512 is 2 * 256, hence
    // exit code 2.
    const CommandError statusOnly{512};
    EXPECT_EQ(statusOnly.statusCode(), 512);
    EXPECT_EQ(statusOnly.exitCode(), 2);
    EXPECT_EQ(statusOnly.output(), "");

    // An error made from text alone still needs a failing status, and gets 1.
    const CommandError outputOnly{std::string{"broken"}};
    EXPECT_EQ(outputOnly.statusCode(), 1);
    EXPECT_EQ(outputOnly.output(), "broken");

    const CommandError both{256, "text"};
    EXPECT_EQ(both.statusCode(), 256);
    EXPECT_EQ(both.exitCode(), 1);
    EXPECT_EQ(both.output(), "text");

    /* Status 9: killed by a signal, no exit code */
    EXPECT_EQ(CommandError{9}.exitCode(), -1);
}

TEST(CommandError, PrintsOnlyItsOutput) {
    CapturedOutput captured;
    // The stream sets a space between the two values and a newline at the end; the status is not
    // printed.
    Debug{} << "Failed:" << CommandError{256, "details"};
    Error{} << CommandError{768, "npm ERR! missing script"};
    EXPECT_EQ(captured.debug(), "Failed: details\n");
    EXPECT_EQ(captured.errors(), "npm ERR! missing script\n");
}

TEST_F(ShellCommandTest, FailingCommandGivesStatusAndBothStreams) {
    ShellCommand command;
    const ShellCommand::Result result = command.run("echo out; echo err >&2; exit 1");
    ASSERT_FALSE(result.isValid());
    // Exit code 1 arrives as 1 * 256.
    EXPECT_EQ(result.error().statusCode(), 256);
    // The two streams are checked separately, so the test does not depend on the order in which
    // their text arrives.
    EXPECT_THAT(result.error().output(), testing::HasSubstr("out\n"));
    EXPECT_THAT(result.error().output(), testing::HasSubstr("err\n"));
}

TEST_F(ShellCommandTest, SuccessfulCommands) {
    ShellCommand command;
    const ShellCommand::Result silent = command.run("true");
    ASSERT_TRUE(silent.isValid());
    EXPECT_EQ(*silent, "");

    /* Without definitions the command stands alone and nothing is left behind */
    const ShellCommand::Result echo = command.run("echo hello");
    ASSERT_TRUE(echo.isValid());
    EXPECT_EQ(*echo, "hello\n");
    EXPECT_EQ(command.script(), "");
    EXPECT_FALSE(command.hasDefinitions());
}

TEST_F(ShellCommandTest, ScriptLayout) {
    ShellCommand command;
    command.appendToPath({"/a", "/b"}).set("NODE_ENV", "production");
    // Definitions are separated by semicolons with none at the end. Appending keeps the former
    // PATH behind the new folders, while setPath() below replaces it entirely.
    EXPECT_EQ(command.script(), R"(PATH="/a:/b":$PATH;NODE_ENV="production")");
    EXPECT_TRUE(command.hasDefinitions());

    ShellCommand pathOnly;
    pathOnly.setPath("/x");
    EXPECT_EQ(pathOnly.script(), R"(PATH="/x")");

    const ShellCommand fromList{{"A", "1"}, {"B", "two"}};
    EXPECT_EQ(fromList.script(), R"(A="1";B="two")");

    ShellCommand manual;
    // Starting a definition writes the name and the opening quote, stopping it the closing one, so
    // with nothing between them the value is empty.
    manual.startDefinition("V");
    manual.stopDefinition();
    EXPECT_EQ(manual.script(), R"(V="")");
}

TEST_F(ShellCommandTest, EmptyFolderListsChangeNothing) {
    ShellCommand command;
    command.appendToPath(StringIterable{}).setPath(StringIterable{});
    EXPECT_EQ(command.script(), "");
    EXPECT_FALSE(command.hasDefinitions());

    command.set("A", "1");
    // An empty list must not leave a stray separator behind the existing definition either.
    command.appendToPath(StringIterable{});
    EXPECT_EQ(command.script(), R"(A="1")");
    EXPECT_TRUE(command.hasDefinitions());
}

TEST_F(ShellCommandTest, ValuesAreEscapedInTheScript) {
    ShellCommand command;
    // Within double quotes the shell still interprets the quote, dollar, backtick and backslash,
    // so each of these gets a backslash in front.
    command.set("X", R"(a"b$c`d\e)");
    EXPECT_EQ(command.script(), R"(X="a\"b\$c\`d\\e")");
}

TEST_F(ShellCommandTest, ValuesReachTheCommandUnchanged) {
    const char* values[]{
        R"(say "hi")",
        "$HOME and ${PATH}",
        "`touch pwned`",
        R"(back\slash\\ and \n)",
        R"(all: " $ ` \ ' ; && |)",
        "it's",
        "line\nbreak",
        "",
    };
    // Commands run in this folder, so a backtick value that was executed instead of passed on
    // would leave the file "pwned" here.
    TemporaryFolder folder;
    for(const char* value: values) {
        SCOPED_TRACE(value);
        ShellCommand command;
        command.set("X", value).setWorkingDirectory(folder.path().string());
        // The quoted "$X" keeps the value as one word, and printf adds no newline, so the output
        // can be compared byte for byte.
        const ShellCommand::Result result = command.run(R"(printf %s "$X")");
        ASSERT_TRUE(result.isValid()) << result.error().output();
        EXPECT_EQ(*result, value);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path()/"pwned"));
}

TEST_F(ShellCommandTest, DefinitionsStayForLaterRuns) {
    ShellCommand command;
    command.set("GREETING", "hello");
    const std::string script{command.script()};
    for(int i = 0; i != 2; ++i) {
        const ShellCommand::Result result = command.run(R"(printf '%s' "$GREETING")");
        ASSERT_TRUE(result.isValid());
        EXPECT_EQ(*result, "hello");
        // The command is cut off again after each run. If it stayed, the second run would carry
        // the first command along.
        EXPECT_EQ(command.script(), script);
    }
}

TEST_F(ShellCommandTest, AppendedFoldersComeFirstInThePath) {
    SystemTest::FakePrograms programs;
    // The program's name exists only in this temporary folder, so it is found just when the PATH
    // definition works.
    programs.add("lumara-test-tool", "echo tool ran");
    ShellCommand command;
    command.appendToPath({"/nonexistent", programs.folder().string()});
    const ShellCommand::Result result = command.run("lumara-test-tool && printf %s \"$PATH\"");
    ASSERT_TRUE(result.isValid()) << result.error().output();
    // The folders keep their given order, and the closing colon shows that the former PATH follows
    // them.
    EXPECT_THAT(*result, testing::StartsWith("tool ran\n/nonexistent:" + programs.folder().string() + ":"));
}

TEST_F(ShellCommandTest, FormattedCommand) {
    ShellCommand command;
    const std::string value = R"(a "b" $c `d` \e 'f')";
    // shellQuote() turns the value into one shell word before it is put in place of {}; printf
    // then prints it as it was.
    const ShellCommand::Result quoted = command.run("printf %s {}", shellQuote(value));
    ASSERT_TRUE(quoted.isValid());
    EXPECT_EQ(*quoted, value);

    command.set("X", "x");
    const ShellCommand::Result numbers = command.run("printf '%s-%s-%s' {} {} \"$X\"", 1, 2.5f);
    ASSERT_TRUE(numbers.isValid());
    EXPECT_EQ(*numbers, "1-2.5-x");
    // The formatted command is removed after the run, and the definition stays.
    EXPECT_EQ(command.script(), R"(X="x")");
}

TEST_F(ShellCommandTest, RunWholeScriptAndCutBack) {
    ShellCommand command;
    command.set("X", "1");
    // Remembers the length up to the end of X; Y, added next, lies beyond it and is cut off by the
    // run.
    const std::size_t definitions = command.script().size();
    command.startDefinition("Y");
    command.stopDefinition();

    /* The whole script runs as the command (assignments only: success, no output) */
    const ShellCommand::Result result = command.run(std::uint64_t(definitions));
    ASSERT_TRUE(result.isValid());
    EXPECT_EQ(command.script(), R"(X="1")");

    /* A length beyond the script empties it */
    EXPECT_TRUE(command.run(std::uint64_t(1000)).isValid());
    EXPECT_EQ(command.script(), "");
}

TEST_F(ShellCommandTest, WorkingDirectoryWithSpaceAndQuote) {
    TemporaryFolder folder;
    const std::filesystem::path directory = folder.path()/"it's a folder";
    std::filesystem::create_directories(directory);
    ShellCommand command;
    command.setWorkingDirectory(directory.string());
    const ShellCommand::Result result = command.run("pwd -P");
    ASSERT_TRUE(result.isValid()) << result.error().output();
    // `pwd -P` resolves symbolic links, so the expected path is made canonical too; a temporary
    // folder may lie behind a link.
    EXPECT_EQ(*result, std::filesystem::canonical(directory).string() + "\n");
}

// A folder called "-n" looks like an option, yet it has to be taken as a path.
TEST_F(ShellCommandTest, RelativeWorkingDirectoryStartingWithDash) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder.path()/"-n");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    ShellCommand command;
    command.setWorkingDirectory("-n");
    const ShellCommand::Result result = command.run("pwd -P");
    // The current directory belongs to the whole process. It is restored before the assertions,
    // since a failing ASSERT leaves the test at once.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(result.isValid()) << result.error().output();
    EXPECT_EQ(*result, std::filesystem::canonical(folder.path()/"-n").string() + "\n");
}

TEST_F(ShellCommandTest, MissingWorkingDirectoryFailsWithoutOutput) {
    ShellCommand command;
    command.setWorkingDirectory("/nonexistent/lumara folder");
    const ShellCommand::Result result = command.run("echo should not run");
    ASSERT_FALSE(result.isValid());
    EXPECT_NE(result.error().statusCode(), 0);
    // Empty output shows that the command is skipped when the folder cannot be entered, rather
    // than run somewhere else.
    EXPECT_EQ(result.error().output(), "");
}

TEST_F(ShellCommandTest, TimeLimitEndsAHangingCommand) {
    ShellCommand command;
    /* Long enough for a shell on a loaded machine to get as far as its first echo */
    command.setTimeLimit(2s);
    /* The background job keeps the output open after the shell has ended, which is the other way
       for a run to hang */
    for(const char* hanging: {"echo started; sleep 30", "sleep 30 & echo started"}) {
        SCOPED_TRACE(hanging);
        const ShellCommand::Result result = command.run(hanging);
        ASSERT_FALSE(result.isValid());
        EXPECT_EQ(result.error().statusCode(), CommandTimedOutStatus);
        // Output produced before the limit is kept, and the message with the limit in milliseconds
        // follows it.
        EXPECT_EQ(result.error().output(), "started\nCommand timed out after 2000 ms\n");
    }

    /* A command within its limit is not affected */
    command.setTimeLimit(30s);
    const ShellCommand::Result quick = command.run("echo done; exit 0");
    ASSERT_TRUE(quick.isValid());
    EXPECT_EQ(*quick, "done\n");
    const ShellCommand::Result failing = command.run("exit 2");
    ASSERT_FALSE(failing.isValid());
    // With a limit set, the ordinary status still comes through: exit code 2 gives 2 * 256 = 512.
    EXPECT_EQ(failing.error().statusCode(), 512);
}

TEST(ShellCommand, JoinPathList) {
    struct Case { std::vector<std::string> entries; const char* joined; };
    const Case cases[]{
        {{}, ""},
        {{"/a"}, "/a"},
        {{"/a", "/b", "/c d"}, "/a:/b:/c d"},
    };
    for(const Case& c: cases) {
        EXPECT_EQ(ShellCommand::joinPathList(c.entries), c.joined);

        Utils::StringWriter writer{4};
        // The writer already holds text, so the joined list must be added behind it. For an empty
        // list just "x=" remains.
        writer.appendInto("x=");
        ShellCommand::joinPathList(c.entries, writer);
        EXPECT_EQ(writer.view(), std::string{"x="} + c.joined);
    }
}

}
}
