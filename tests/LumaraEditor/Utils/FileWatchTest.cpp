/*
 * Changes real files in a temporary folder and compares what a FileWatch reports with the expected
 * events, mostly as exact lists in order. A test first registers a Recorder's callback with
 * watch(), since earlier changes are not expected to show up, then makes its changes, and then
 * polls through updateUntil() until the recorder holds enough events. The recorded lists are the
 * shared state between the callbacks and the checks.
 */
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "LumaraEditor/Utils/FileWatch.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Events = std::vector<std::pair<std::string, int>>;

// Records what a watch reports.
struct Recorder {
    Events events;
    // The lambda keeps a pointer to this recorder, so the recorder must stay in place while an
    // update may still call it. The path comes as a view and is copied into a string that outlasts
    // the call.
    FileWatch::Callback callback() {
        return [this](std::string_view path, FileWatch::Event event) { events.emplace_back(path, int(event)); };
    }
};

// Updates the watch until `recorder` holds `count` events or a generous timeout passes.
void updateUntil(FileWatch& watch, const Recorder& recorder, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    do {
        watch.update();
        // The test is "at least", so surplus events also end the wait and show up in the caller's
        // comparison. A timeout returns silently, and that comparison then reports what is
        // missing.
        if(recorder.events.size() >= count) return;
        std::this_thread::sleep_for(1ms);
    } while(std::chrono::steady_clock::now() < end);
}

void writeFile(const fs::path& path, const std::string& contents) {
    std::ofstream out{path, std::ios::binary|std::ios::trunc};
    out << contents;
}

void createEmpty(const fs::path& path) {
    // Without O_TRUNC an existing file would keep its contents. Nothing is written, so a new file
    // is expected to give Created without a Modified.
    const int fd = open(path.c_str(), O_CREAT|O_WRONLY|O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
}

}

TEST(FileWatch, FolderReportsCreateModifyMoveAndDeleteWithFullPaths) {
    TestSupport::TemporaryFolder folder;
    FileWatch watch;
    Recorder recorder;
    const int id = watch.watch(folder.path().string(), recorder.callback());
    ASSERT_GT(id, 0);

    const fs::path first = folder.path()/"scene.js", second = folder.path()/"renamed.js";
    createEmpty(first);
    writeFile(first, "export class Spin {}\n");
    fs::rename(first, second);
    fs::remove(second);
    // Four calls give five events, because the rename counts as MovedFrom and MovedTo. The first
    // update comes after all of them, when neither path exists any longer, so the paths cannot be
    // looked up on disk at that point.
    updateUntil(watch, recorder, 5);

    EXPECT_EQ(recorder.events, (Events{
        {first.string(), FileWatch::Created},
        {first.string(), FileWatch::Modified},
        {first.string(), FileWatch::MovedFrom},
        {second.string(), FileWatch::MovedTo},
        {second.string(), FileWatch::Deleted},
    }));

    /* Nothing more arrives for those changes */
    recorder.events.clear();
    watch.update();
    EXPECT_TRUE(recorder.events.empty());
}

TEST(FileWatch, ASaveIsReportedOnceAndDeeperLevelsAreNot) {
    TestSupport::TemporaryFolder folder;
    fs::create_directories(folder.path()/"sub");
    const fs::path file = folder.write("big.bin", "old");
    FileWatch watch;
    Recorder recorder;
    // The trailing slash must not lead to a doubled one in the reported paths, which are compared
    // with paths joined from the plain folder.
    ASSERT_GT(watch.watch(folder.path().string() + "/", recorder.callback()), 0);

    /* One save written in many chunks */
    {
        std::ofstream out{file, std::ios::binary|std::ios::trunc};
        const std::string chunk(4096, 'x');
        for(int i = 0; i != 64; ++i) {
            // Each flush hands 4096 bytes to the system as a write of its own, 64 in all, yet one
            // Modified is expected.
            out << chunk;
            out.flush();
        }
    }
    writeFile(folder.path()/"sub/inner.txt", "not reported");
    // Written last, the marker ends the wait: once its event is in, one for the inner file would
    // have come before it.
    writeFile(folder.path()/"marker.txt", "");
    updateUntil(watch, recorder, 2);
    EXPECT_EQ(recorder.events, (Events{
        {file.string(), FileWatch::Modified},
        {(folder.path()/"marker.txt").string(), FileWatch::Created},
    }));
}

TEST(FileWatch, FileReportsItsOwnChangesOnly) {
    TestSupport::TemporaryFolder folder;
    const fs::path file = folder.write("index.js", "v1");
    const fs::path other = folder.write("other.js", "x");
    FileWatch watch;
    Recorder recorder;
    ASSERT_GT(watch.watch(file.string(), recorder.callback()), 0);

    writeFile(other, "changed");
    writeFile(file, "v2");
    /* An editor's save: write a new file, rename it over the old one */
    writeFile(folder.path()/"index.js.tmp", "v3");
    fs::rename(folder.path()/"index.js.tmp", file);
    // The watch has to follow the path rather than the file behind it: it goes on through the
    // replacement, this deletion and the new file below, whose contents add a Modified to its
    // Created.
    fs::remove(file);
    writeFile(file, "v4");
    writeFile(folder.path()/"marker.js", "");
    /* The marker is not reported to this watch; wait for the last own change instead */
    updateUntil(watch, recorder, 5);
    EXPECT_EQ(recorder.events, (Events{
        {file.string(), FileWatch::Modified},
        {file.string(), FileWatch::MovedTo},
        {file.string(), FileWatch::Deleted},
        {file.string(), FileWatch::Created},
        {file.string(), FileWatch::Modified},
    }));
}

TEST(FileWatch, NothingArrivesAfterRemove) {
    TestSupport::TemporaryFolder folder;
    FileWatch watch;
    Recorder removed, kept;
    // Two watches on the same folder get separate ids and separate deliveries, so removing one
    // must leave the other working.
    const int removedId = watch.watch(folder.path().string(), removed.callback());
    const int keptId = watch.watch(folder.path().string(), kept.callback());
    ASSERT_GT(removedId, 0);
    ASSERT_GT(keptId, 0);
    EXPECT_NE(removedId, keptId);

    /* A change that happened before the removal is not delivered either */
    writeFile(folder.path()/"before.txt", "");
    watch.remove(removedId);
    writeFile(folder.path()/"after.txt", "");
    // Both files are empty, so each gives the kept watch one Created, two in all. Reaching that
    // count also proves that the changes were processed while the removed watch stayed silent.
    updateUntil(watch, kept, 2);
    EXPECT_EQ(kept.events.size(), 2u);
    EXPECT_TRUE(removed.events.empty());

    watch.remove(keptId);
    EXPECT_EQ(watch.watchCount(), 0u);
    writeFile(folder.path()/"late.txt", "");
    /* The kernel has the event at once; one more update would deliver it if it were watched */
    for(int i = 0; i != 3; ++i) watch.update();
    EXPECT_EQ(kept.events.size(), 2u);

    /* Ids that are not watched are ignored */
    watch.remove(-1);
    // 0 is what watch() returns on failure, so its result can be passed to remove() unchecked.
    watch.remove(0);
    watch.remove(keptId);
}

TEST(FileWatch, CallbackMayRemoveItsOwnWatch) {
    TestSupport::TemporaryFolder folder;
    FileWatch watch;
    int calls = 0;
    int id = 0;
    // The id is captured by reference because it is assigned after watch() returns, while the
    // lambda reads it later, during an update. Removing the watch there must also drop its event
    // for b.txt, so one call is counted although the other watch sees two.
    id = watch.watch(folder.path().string(), [&](std::string_view, FileWatch::Event) {
        ++calls;
        watch.remove(id);
    });
    Recorder other;
    ASSERT_GT(watch.watch(folder.path().string(), other.callback()), 0);
    writeFile(folder.path()/"a.txt", "");
    writeFile(folder.path()/"b.txt", "");
    updateUntil(watch, other, 2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(other.events.size(), 2u);
}

TEST(FileWatch, WatchedFolderGoingAwayIsReported) {
    TestSupport::TemporaryFolder folder;
    const fs::path shaders = folder.path()/"shaders";
    fs::create_directories(shaders);
    FileWatch watch;
    Recorder recorder;
    ASSERT_GT(watch.watch(shaders.string(), recorder.callback()), 0);
    // The folder itself is the subject here, so its own path is expected, once, and not that of an
    // entry inside it.
    fs::remove(shaders);
    updateUntil(watch, recorder, 1);
    EXPECT_EQ(recorder.events, (Events{{shaders.string(), FileWatch::Deleted}}));
}

TEST(FileWatch, WatchingAMissingPathFails) {
    TestSupport::TemporaryFolder folder;
    FileWatch watch;
    // Has to exist before the failing call, so that the error message is captured.
    TestSupport::CapturedOutput output;
    EXPECT_EQ(watch.watch((folder.path()/"missing").string(), [](std::string_view, FileWatch::Event) {}), 0);
    EXPECT_NE(output.errors().find("FileWatch::watch(): cannot watch"), std::string::npos);
    EXPECT_EQ(watch.watchCount(), 0u);
}
