/*
 * Exercises the log from both of its entrances, direct log() calls and the Debug, Warning and
 * Error streams, and compares what arrives in the log file with what the registered callback
 * receives. The streams feed the log only while a LoggingScope exists, and the end of the last
 * scope closes the file, so tests that use a scope fetch the path beforehand. The callback, its
 * user pointer and the open file are process-wide state, which the fixture sets up and undoes
 * around each of its tests. Tests where a callback logs, blocks or unregisters itself run under a
 * time limit, since a locking mistake there would hang.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Debug.h"
#include "LumaraEngine/Logging/Logging.h"
#include "LumaraEngine/Logging/LoggingScope.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::TemporaryFolder;

namespace {

// Collects the lines handed to the log callback.
struct Collector {
    // Guards lines, because the callback runs on whichever thread is logging.
    std::mutex mutex;
    std::vector<std::string> lines;

    static void callback(std::string_view line, void* userData) {
        auto& self = *static_cast<Collector*>(userData);
        std::lock_guard<std::mutex> lock{self.mutex};
        self.lines.emplace_back(line);
    }
};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in{text};
    for(std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Registers the collector and opens a log file in a fresh folder; undoes both at the end. The
// console copy of each line is switched off so that the test output stays readable.
class LoggingFixture: public ::testing::Test {
protected:
    // The callback is registered before the file is opened, and a failed open is fatal, so the
    // test body is skipped while TearDown() still runs.
    void SetUp() override {
        Debug::setDefaultOutputEnabled(false);
        Logging::setLogCallback(Collector::callback, &collector);
        ASSERT_TRUE(Logging::openLogFile(folder.path().string()));
    }
    // Runs before the members are destroyed, so the collector outlives its registration and the
    // file is closed before its folder object goes. The file may be closed already, by
    // fileContents() or by the last scope, so closing again has to be harmless.
    void TearDown() override {
        Logging::closeLogFile();
        Logging::setLogCallback(nullptr, nullptr);
        Debug::setDefaultOutputEnabled(true);
    }
    std::string fileContents() {
        // The path is fetched before closing, as logFilePath() is empty once no file is open.
        // Closing first also makes sure that buffered lines are on disk when the file is read.
        const std::string path = Logging::logFilePath();
        Logging::closeLogFile();
        return TestSupport::readFile(path);
    }

    TemporaryFolder folder;
    Collector collector;
};

// Runs `work` on a thread of its own and waits for it at most `limit`. A deadlock would leave
// that thread stuck holding the log's locks, which no later test could survive, so the run ends
// at once with a failure instead of hanging.
void runBounded(std::function<void()> work, std::chrono::seconds limit = std::chrono::seconds{20}) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // Both captures refer to this function's frame. That holds because the function returns only
    // after the join; on a timeout it never returns, so the stuck thread cannot see the frame
    // disappear.
    std::thread thread{[&work, &done] {
        work();
        done.set_value();
    }};
    if(finished.wait_for(limit) == std::future_status::ready) {
        thread.join();
        return;
    }
    thread.detach();
    std::fprintf(stderr, "%s: the logging calls did not end (deadlock); ending the test run\n",
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // _Exit() runs no static destructors or exit handlers, which could block on the locks the
    // stuck thread holds. It need not flush streams either, so the message is flushed by hand.
    std::fflush(stderr);
    std::_Exit(1);
}

// The 25-character prefix is the local time, padded; the tag follows it.
const std::regex LinePattern{R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})  (\[info\]|\[warn\]|\[error\]) (.*))"};

}

// Eight threads write 250 lines each, so 2000 whole lines must reach each destination. Every line
// carries its thread and index, which lets the checks work in whatever order the lines were
// interleaved.
TEST_F(LoggingFixture, LinesFromEightThreadsReachFileAndCallbackWhole) {
    constexpr int Threads = 8, LinesPerThread = 250;
    const std::string path = Logging::logFilePath();
    {
        // Connects the streams to the log for the worker threads as well. The threads are joined
        // inside this block, so none of them is still writing when the scope ends.
        LoggingScope scope;
        std::vector<std::thread> threads;
        for(int t = 0; t != Threads; ++t)
            threads.emplace_back([t] {
                for(int i = 0; i != LinesPerThread; ++i) {
                    switch(i % 3) {
                        case 0: Debug{} << "thread" << t << "line" << i << "of a longer text to mix"; break;
                        case 1: Warning{} << "thread" << t << "line" << i << "of a longer text to mix"; break;
                        case 2: Error{} << "thread" << t << "line" << i << "of a longer text to mix"; break;
                    }
                }
            });
        for(std::thread& thread: threads) thread.join();
    }

    /* The end of the last scope closed the file */
    EXPECT_EQ(Logging::logFilePath(), "");
    const std::vector<std::string> fromFile = splitLines(TestSupport::readFile(path));
    std::vector<std::string> fromCallback;
    {
        std::lock_guard<std::mutex> lock{collector.mutex};
        fromCallback = collector.lines;
    }
    for(const std::vector<std::string>* lines: std::initializer_list<const std::vector<std::string>*>{&fromFile, &fromCallback}) {
        ASSERT_EQ(lines->size(), std::size_t(Threads*LinesPerThread));
        // Together with the line count this rules out loss and duplication: 2000 lines with 2000
        // distinct pairs mean that each pair came exactly once.
        std::set<std::pair<int, int>> seen;
        for(const std::string& line: *lines) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, LinePattern)) << line;
            int thread = -1, index = -1;
            char rest[64]{};
            // The width 63 leaves room for the terminating null in rest. Text mixed in from
            // another thread would either break this parse or show up in the comparison of rest.
            ASSERT_EQ(std::sscanf(match[3].str().c_str(), "thread %d line %d %63[^\n]", &thread, &index, rest), 3) << line;
            EXPECT_STREQ(rest, "of a longer text to mix");
            const char* expectedTag = index % 3 == 0 ? "[info]" : index % 3 == 1 ? "[warn]" : "[error]";
            EXPECT_EQ(match[2].str(), expectedTag) << line;
            EXPECT_EQ(line.substr(Logging::PrefixLength, std::strlen(expectedTag)), expectedTag);
            seen.emplace(thread, index);
        }
        EXPECT_EQ(seen.size(), std::size_t(Threads*LinesPerThread));
    }
}

TEST_F(LoggingFixture, LogWritesEachTextLineWithItsLevel) {
    Logging::log(LogLevel::Info, "Listening on port 8080");
    // A line break splits the text into two log lines, and the second gets its own prefix and the
    // same level, which makes three lines in total.
    Logging::log(LogLevel::Error, "first\nsecond");
    const std::vector<std::string> lines = splitLines(fileContents());
    ASSERT_EQ(lines.size(), 3u);
    const char* expected[][2]{{"[info]", "Listening on port 8080"}, {"[error]", "first"}, {"[error]", "second"}};
    for(std::size_t i = 0; i != 3; ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, LinePattern)) << lines[i];
        EXPECT_EQ(match[2].str(), expected[i][0]);
        EXPECT_EQ(match[3].str(), expected[i][1]);
    }
    std::lock_guard<std::mutex> lock{collector.mutex};
    // Compares whole lines including the timestamps, so file and callback must get the same
    // formatted text, not two separately formatted ones.
    EXPECT_EQ(collector.lines, lines);
}

TEST_F(LoggingFixture, StreamsReachTheLogOnlyWhileAScopeExists) {
    Debug{} << "before the scope";
    {
        LoggingScope outer;
        {
            // The end of this inner scope must leave the streams connected, because the outer one
            // still exists; the next Debug line relies on that.
            LoggingScope inner;
            Warning{} << "inside both";
        }
        Debug{} << "inside the outer" << 5;
        /* A redirected stream writes to its own target, not to the log */
        std::ostringstream captured;
        Debug{&captured} << "redirected";
        EXPECT_EQ(captured.str(), "redirected\n");
    }
    Error{} << "after the scope";
    /* The last scope closed the log file */
    EXPECT_EQ(Logging::logFilePath(), "");
    std::lock_guard<std::mutex> lock{collector.mutex};
    // Of the five stream outputs only two count: the ones before and after the scopes and the
    // redirected one must not appear here.
    ASSERT_EQ(collector.lines.size(), 2u);
    EXPECT_EQ(collector.lines[0].substr(Logging::PrefixLength), "[warn] inside both");
    EXPECT_EQ(collector.lines[1].substr(Logging::PrefixLength), "[info] inside the outer 5");
}

TEST_F(LoggingFixture, UnregisteredCallbackGetsNoMoreLines) {
    Logging::log(LogLevel::Info, "one");
    // Only the callback is removed; the log file stays open and goes on receiving lines.
    Logging::setLogCallback(nullptr, nullptr);
    Logging::log(LogLevel::Info, "two");
    {
        std::lock_guard<std::mutex> lock{collector.mutex};
        ASSERT_EQ(collector.lines.size(), 1u);
    }
    /* The file still has both */
    EXPECT_EQ(splitLines(fileContents()).size(), 2u);
}

TEST_F(LoggingFixture, LogFileLivesInTheFolderAndReopeningStartsAnother) {
    const std::filesystem::path first = Logging::logFilePath();
    EXPECT_EQ(first.parent_path(), folder.path());
    EXPECT_EQ(first.extension(), ".log");
    Logging::log(LogLevel::Info, "into the first");

    TemporaryFolder other;
    // Opened while the first file is still open, so this call has to switch the log over without
    // an explicit close.
    ASSERT_TRUE(Logging::openLogFile(other.path().string()));
    Logging::log(LogLevel::Info, "into the second");
    EXPECT_EQ(std::filesystem::path{Logging::logFilePath()}.parent_path(), other.path());
    // Also closes the second file, so that nothing in the folder of other is open when that object
    // is destroyed at the end of the test, ahead of TearDown().
    const std::string second = fileContents();
    EXPECT_NE(second.find("into the second"), std::string::npos);
    EXPECT_EQ(second.find("into the first"), std::string::npos);
    EXPECT_NE(TestSupport::readFile(first).find("into the first"), std::string::npos);
}

// Does without the fixture, so that no log file is open beforehand and the path must still be
// empty after the failed attempt.
TEST(Logging, OpeningInAMissingFolderFailsWithAnError) {
    TemporaryFolder folder;
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(Logging::openLogFile((folder.path()/"missing").string()));
    EXPECT_EQ(Logging::logFilePath(), "");
    EXPECT_NE(output.errors().find("Logging::openLogFile(): cannot create"), std::string::npos);
    /* Logging without a file still works */
    Logging::log(LogLevel::Info, "no file");
}

TEST(Logging, FormatLogLinePutsTheTagAfterTheTwentyFiveCharacterPrefix) {
    for(const auto& [level, tag]: {std::pair{LogLevel::Info, "[info]"}, std::pair{LogLevel::Warning, "[warn]"},
                                   std::pair{LogLevel::Error, "[error]"}}) {
        const std::string line = Logging::formatLogLine(level, "text");
        // The 25 characters are a 23-character timestamp with milliseconds and two spaces. The
        // number is spelled out here, so a change to the prefix width fails this test.
        EXPECT_EQ(line.substr(25), std::string{tag} + " text");
        EXPECT_TRUE(std::regex_match(line, LinePattern)) << line;
    }
}

namespace {

// A callback that logs about every line it gets, through log() and through the streams.
struct EchoingCollector: Collector {
    static void callback(std::string_view line, void* userData) {
        Collector::callback(line, userData);
        const std::string text{line.substr(Logging::PrefixLength)};
        Logging::log(LogLevel::Info, "echo of " + text);
        Warning{} << "stream echo of" << text;
    }
};

}

// Each of the two original lines yields itself and two echoes, so the file gets six lines and the
// callback sees two. If echoes were handed back, each would cause further echoes without end.
TEST_F(LoggingFixture, CallbackThatLogsGetsItsOwnLinesLoggedButNotHandedBack) {
    EchoingCollector echoing;
    Logging::setLogCallback(EchoingCollector::callback, &echoing);
    const std::string path = Logging::logFilePath();
    runBounded([] {
        // Needed for the echo sent through Warning as well as for the Debug line. Its end closes
        // the file, so the contents can be read right after runBounded().
        LoggingScope scope;
        Logging::log(LogLevel::Error, "from log");
        Debug{} << "from a stream";
    });

    // The order matters: a line is in the file before its callback runs, and both echoes are
    // written before the next original line.
    const std::vector<std::string> expected{
        "[error] from log", "[info] echo of [error] from log", "[warn] stream echo of [error] from log",
        "[info] from a stream", "[info] echo of [info] from a stream", "[warn] stream echo of [info] from a stream"};
    std::vector<std::string> fromFile;
    for(const std::string& line: splitLines(TestSupport::readFile(path)))
        fromFile.push_back(line.substr(Logging::PrefixLength));
    EXPECT_EQ(fromFile, expected);
    /* The callback saw only the lines it did not write itself */
    std::lock_guard<std::mutex> lock{echoing.mutex};
    ASSERT_EQ(echoing.lines.size(), 2u);
    EXPECT_EQ(echoing.lines[0].substr(Logging::PrefixLength), "[error] from log");
    EXPECT_EQ(echoing.lines[1].substr(Logging::PrefixLength), "[info] from a stream");
}

// Callbacks are suppressed only for lines logged from within a callback on the same thread. Were
// the suppression shared by all threads, lines from the others would be missing from the collector
// while one callback runs.
TEST_F(LoggingFixture, CallbacksOnManyThreadsMayLogAtOnce) {
    EchoingCollector echoing;
    Logging::setLogCallback(EchoingCollector::callback, &echoing);
    const std::string path = Logging::logFilePath();
    constexpr int Threads = 4, LinesPerThread = 50;
    runBounded([] {
        LoggingScope scope;
        std::vector<std::thread> threads;
        for(int t = 0; t != Threads; ++t)
            threads.emplace_back([t] {
                for(int i = 0; i != LinesPerThread; ++i) {
                    if(i % 2) Logging::log(LogLevel::Info, "line");
                    else Error{} << "thread" << t;
                }
            });
        for(std::thread& thread: threads) thread.join();
    });
    // The 4 threads log 50 lines each, 200 in all; with two echoes apiece that makes 600 lines in
    // the file, while the callback count stays at 200.
    EXPECT_EQ(splitLines(TestSupport::readFile(path)).size(), std::size_t(3*Threads*LinesPerThread));
    std::lock_guard<std::mutex> lock{echoing.mutex};
    EXPECT_EQ(echoing.lines.size(), std::size_t(Threads*LinesPerThread));
}

namespace {

// A callback that stays inside its first call until released.
struct BlockingCallback {
    std::promise<void> entered;
    std::promise<void> release;
    // Initialized from release, so it must be declared after it.
    std::shared_future<void> released{release.get_future().share()};
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};

    static void callback(std::string_view, void* userData) {
        auto& self = *static_cast<BlockingCallback*>(userData);
        // The atomic increment returns 0 to exactly one caller. Later calls pass straight through,
        // which they must, as setting the promise a second time would throw.
        if(self.calls++ == 0) {
            self.entered.set_value();
            self.released.wait();
            // Set only after the release, so whoever reads true knows that the blocked call got
            // past its wait.
            self.finished = true;
        }
    }
};

// Unregisters itself on its first line.
void unregisteringCallback(std::string_view line, void* userData) {
    static_cast<Collector*>(userData)->callback(line, userData);
    Logging::setLogCallback(nullptr, nullptr);
}

}

TEST_F(LoggingFixture, UnregisteringWaitsForACallUnderWayOnAnotherThread) {
    BlockingCallback blocking;
    Logging::setLogCallback(BlockingCallback::callback, &blocking);
    runBounded([&blocking] {
        std::thread logging{[] { Logging::log(LogLevel::Info, "blocked"); }};
        // Makes sure the callback is being executed before anyone tries to unregister it.
        blocking.entered.get_future().wait();
        /* The user pointer must stay valid until the call under way has ended */
        std::atomic<bool> finishedWhenUnregistered{false};
        std::thread unregistering{[&blocking, &finishedWhenUnregistered] {
            Logging::setLogCallback(nullptr, nullptr);
            // Read right after setLogCallback() returns: false would mean that it came back while
            // the callback was still using its user pointer.
            finishedWhenUnregistered = blocking.finished.load();
        }};
        // Gives the other thread time to get into setLogCallback(). Without the pause, the release
        // could come first and the check would pass without any waiting having been tested.
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
        /* Logging goes on meanwhile */
        Logging::log(LogLevel::Info, "meanwhile");
        blocking.release.set_value();
        unregistering.join();
        logging.join();
        EXPECT_TRUE(finishedWhenUnregistered);
    });

    /* A callback may unregister itself from inside a call */
    Logging::setLogCallback(unregisteringCallback, &collector);
    // One log() call with two lines: the callback removes itself on the first, so the second must
    // not be delivered, even though it belongs to the same call.
    runBounded([] { Logging::log(LogLevel::Info, "first\nsecond"); });
    Logging::log(LogLevel::Info, "third");
    std::lock_guard<std::mutex> lock{collector.mutex};
    ASSERT_EQ(collector.lines.size(), 1u);
    EXPECT_EQ(collector.lines[0].substr(Logging::PrefixLength), "[info] first");
}
