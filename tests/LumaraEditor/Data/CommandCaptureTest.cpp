/*
 * Runs real shell commands and programs to check quoting, captured output, wait statuses,
 * environment, time limits and inherited descriptors. The expected results are raw wait statuses,
 * not exit codes: an exit code stands in the high byte, so exit 3 is 3*256 = 768. The raw and
 * shell variants take a command line for a shell, while the program variants take a list of
 * arguments that no shell expands.
 */
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <thread>

#include "LumaraEditor/Data/CommandCapture.h"
#include "SystemTestHelpers.h"

using namespace std::chrono_literals;

namespace LumaraEngine {
namespace {

using TestSupport::TemporaryFolder;

TEST(CommandCapture, ShellQuoteMakesOneWord) {
    struct Case { const char* text; const char* quoted; };
    const Case cases[]{
        {"", "''"},
        {"plain", "'plain'"},
        {"with space", "'with space'"},
        {"it's", R"('it'\''s')"},
        {"''", R"(''\'''\''')"},
    };
    for(const Case& c: cases) EXPECT_EQ(shellQuote(c.text), c.quoted);

    /* Read back by the shell byte for byte, nothing expanded */
    for(const char* text: {"it's \"quoted\"", "$HOME `id` $(id) \\ \n end", "*", "-n", "'; echo injected; '"}) {
        SCOPED_TRACE(text);
        std::string output;
        // printf %s writes its argument without interpreting it or adding a newline, so the output
        // equals the text only if the quoting kept it as one word.
        EXPECT_EQ(runRawCommandCapture("printf %s " + shellQuote(text), output), 0);
        EXPECT_EQ(output, text);
    }
}

TEST(CommandCapture, RawCommandStatusAndStandardOutputOnly) {
    std::string output = "previous";
    EXPECT_EQ(runRawCommandCapture("echo visible; echo hidden >&2; exit 3", output), 3*256);
    // The earlier content is replaced, not appended to, and standard error is left out.
    EXPECT_EQ(output, "visible\n");

    EXPECT_EQ(runRawCommandCapture("true", output), 0);
    EXPECT_EQ(output, "");

    /* Ended by a signal: the wait status holds the signal number */
    EXPECT_EQ(runRawCommandCapture("kill -TERM $$", output), SIGTERM);
}

TEST(CommandCapture, LongOutputArrivesWhole) {
    std::string output;
    // 100004 bytes are more than the 64 KiB a Linux pipe holds by default, so the output has to be
    // read while the command is still running.
    ASSERT_EQ(runRawCommandCapture("head -c 100000 /dev/zero | tr '\\0' x; echo end", output), 0);
    EXPECT_EQ(output, std::string(100000, 'x') + "end\n");
}

TEST(CommandCapture, ShellCommandJoinsStandardError) {
    TemporaryFolder home;
    SystemTest::ScopedEnvironment homeVariable{"HOME", home.path().string()};
    std::string output;
    EXPECT_EQ(runShellCommandCapture("echo a; echo b >&2", output), 0);
    EXPECT_EQ(output, "a\nb\n");
}

TEST(CommandCapture, ProgramGetsItsArgumentsUnchanged) {
    TemporaryFolder folder;
    std::string output;
    ASSERT_EQ(runProgramCapture({"printf", "%s|%s|%s", "a b", "$X `y` 'z'", "\\n;"}, output), 0);
    EXPECT_EQ(output, "a b|$X `y` 'z'|\\n;");

    // Both sides resolve symbolic links, so a temporary folder reached through a link still
    // compares equal.
    ASSERT_EQ(runProgramCapture({"pwd", "-P"}, output, folder.path().string()), 0);
    EXPECT_EQ(output, std::filesystem::canonical(folder.path()).string() + "\n");
}

TEST(CommandCapture, ProgramEnvironmentAndJoinedErrorOutput) {
    SystemTest::ScopedEnvironment kept{"LUMARA_KEPT", std::string{"inherited"}};
    SystemTest::ScopedEnvironment replaced{"LUMARA_REPLACED", std::string{"old"}};
    const char* script = "echo \"$LUMARA_KEPT $LUMARA_REPLACED $LUMARA_ADDED\"";

    /* Without options: the inherited environment */
    std::string output;
    ASSERT_EQ(runProgramCapture({"sh", "-c", script}, output), 0);
    // LUMARA_ADDED is not set here and expands to nothing, which leaves the space before the
    // newline.
    EXPECT_EQ(output, "inherited old \n");

    /* A replaced variable appears once, with the new value; standard error joins in write order */
    ASSERT_EQ(runProgramCapture({"sh", "-c", std::string{script} + "; echo err >&2; echo out"}, output, {}, {},
        {"LUMARA_REPLACED=new", "LUMARA_ADDED=a=b"}, true), 0);
    EXPECT_EQ(output, "inherited new a=b\nerr\nout\n");
    ASSERT_EQ(runProgramCapture({"sh", "-c", "env | grep -c '^LUMARA_REPLACED='"}, output, {}, {},
        {"LUMARA_REPLACED=new"}), 0);
    // Counts the entries for the variable: adding the new value beside the inherited one would
    // give 2.
    EXPECT_EQ(output, "1\n");
}

TEST(CommandCapture, ProgramThatCannotStart) {
    std::string output = "unchanged";
    // 127 is the exit code shells use for a command that is not found. A program that cannot start
    // leaves the output alone, unlike one that runs and prints nothing.
    EXPECT_EQ(runProgramCapture({"lumara-no-such-program"}, output), 127*256);
    EXPECT_EQ(output, "unchanged");
    EXPECT_EQ(runProgramCapture({"true"}, output, "/nonexistent/folder"), 127*256);
    EXPECT_EQ(output, "unchanged");
    EXPECT_EQ(runProgram({"lumara-no-such-program"}), 127*256);
}

TEST(CommandCapture, TimeLimitKillsWhatTheCommandStarted) {
    TemporaryFolder folder;
    const std::filesystem::path pidFile = folder.path()/"pid";
    std::string output;
    // The shell writes the process number of its background sleep to the file, then waits, so it
    // outlasts the 300 ms. What was printed before the limit is kept, with the message added after
    // it.
    const int status = runRawCommandCapture(
        "sleep 30 & echo $! > '" + pidFile.string() + "'; echo started; wait", output, 300ms);
    EXPECT_EQ(status, CommandTimedOutStatus);
    EXPECT_EQ(output, "started\nCommand timed out after 300 ms\n");

    /* The background sleep is gone (or a zombie waiting for its new parent to reap it) */
    const std::string pid = TestSupport::readFile(pidFile);
    ASSERT_FALSE(pid.empty());
    const std::filesystem::path stat = "/proc/" + pid.substr(0, pid.find('\n')) + "/stat";
    bool ended = false;
    // The kill takes effect a little later, so this polls for up to 200 times 10 ms, about two
    // seconds.
    for(int i = 0; i != 200 && !ended; ++i) {
        const std::string state = TestSupport::readFile(stat);
        // An empty text means the process entry is gone. In the stat file the state letter follows
        // the parenthesis that closes the command name, so ") Z" marks a zombie.
        ended = state.empty() || state.find(") Z") != std::string::npos;
        if(!ended) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended);
}

TEST(CommandCapture, ProgramsInheritOnlyTheStandardStreams) {
    /* A descriptor without close-on-exec, as a listening socket of the preview server has */
    TemporaryFolder folder;
    const int descriptor = ::open(folder.write("open", "").c_str(), O_RDONLY);
    // 0 to 2 are the standard streams, which are meant to be inherited.
    ASSERT_GE(descriptor, 3);
    const std::string check = "test -e /proc/self/fd/" + std::to_string(descriptor) + " && echo inherited || echo closed";
    std::string output;
    EXPECT_EQ(runProgramCapture({"sh", "-c", check}, output), 0);
    EXPECT_EQ(output, "closed\n");
    EXPECT_EQ(runProgram({"sh", "-c", "test ! -e /proc/self/fd/" + std::to_string(descriptor)}), 0);
    ::close(descriptor);
}

TEST(CommandCapture, ProgramWaitLimit) {
    // Ends well inside the limit, so its real status is returned.
    EXPECT_EQ(runProgram({"sh", "-c", "exit 4"}, {}, 5s), 4*256);
    /* Still running when the wait ends: left to run, reported as -1 */
    EXPECT_EQ(runProgram({"sleep", "0.5"}, {}, 50ms), -1);
}

}
}
