/*
 * Checks reading, writing and copying of whole files where a write must take effect completely or
 * not at all. New text passes through a temporary file named after the target in the same folder,
 * so many tests compare the full folder listing to prove that none is left. Flags decide what
 * happens when the target is a link or already exists: replace it, write through it, or refuse. A
 * write also clears out old temporaries of its own target, which works only while new names keep
 * to the pattern that the cleanup looks for.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "LumaraEditor/Data/FileText.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

// Directory iteration has no defined order, so the names are sorted to be comparable. Names with a
// leading dot are included, which is how a forgotten temporary file would show up.
std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for(const auto& entry: std::filesystem::directory_iterator{folder}) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}

TEST(FileText, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
    TestSupport::TemporaryFolder folder;
    // The old content is longer than the new one, so writing over it without replacing the whole
    // would leave a visible tail.
    const std::string path = folder.write("list.txt", "a much longer old content\n").string();
    std::string error;
    ASSERT_TRUE(writeFileAtomically(path, "new", &error)) << error;
    EXPECT_EQ(TestSupport::readFile(path), "new");
    EXPECT_EQ(readFileText(path), "new");
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"list.txt"});

    /* A new file, and an empty text */
    const std::string fresh = (folder.path()/"fresh.txt").string();
    ASSERT_TRUE(writeFileAtomically(fresh, ""));
    // An empty file reads as an empty string, while nullopt is kept for failure.
    EXPECT_EQ(readFileText(fresh), "");
}

TEST(FileText, KeepsThePermissionsOfTheReplacedFile) {
    TestSupport::TemporaryFolder folder;
    const std::string path = folder.write("script.sh", "old").string();
    // An uncommon mode, so a new file that merely got default permissions would not match by
    // chance.
    ASSERT_EQ(::chmod(path.c_str(), 0751), 0);
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(status.st_mode & 07777, 0751u);
}

TEST(FileText, FailedWritesLeaveTheTargetAndNoTemporaryFile) {
    TestSupport::TemporaryFolder folder;
    folder.write("file", "regular");
    // The entry inside lets the test see that the folder in the way keeps its contents.
    std::filesystem::create_directories(folder.path()/"taken.lmp"/"inside");
    const struct {
        const char* name;
        std::string path;
    } cases[]{
        {"folder missing", (folder.path()/"missing"/"a.txt").string()},
        {"below a regular file", (folder.path()/"file"/"a.txt").string()},
        {"target is a folder", (folder.path()/"taken.lmp").string()},
        {"path names a folder", folder.path().string() + "/"},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        std::string error;
        EXPECT_FALSE(writeFileAtomically(data.path, "text", &error));
        // Every failure has to give a reason, whichever step it happened in.
        EXPECT_FALSE(error.empty());
    }
    // Also shows that a missing parent folder is not created: "missing" is absent from the
    // listing.
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"file", "taken.lmp"}));
    EXPECT_EQ(TestSupport::readFile(folder.path()/"file"), "regular");
    EXPECT_EQ(folderEntries(folder.path()/"taken.lmp"), std::vector<std::string>{"inside"});
}

TEST(FileText, ReadingAFolderOrAMissingFileFails) {
    TestSupport::TemporaryFolder folder;
    std::string error;
    // Linux lets a folder be opened for reading and fails only at the read itself, so this message
    // needs a look at the file type.
    EXPECT_EQ(readFileText(folder.path().string(), &error), std::nullopt);
    EXPECT_NE(error.find("is not a file"), std::string::npos) << error;
    EXPECT_EQ(readFileText((folder.path()/"missing").string(), &error), std::nullopt);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(FileText, SpecialFilesAreRefusedWithoutBlocking) {
    TestSupport::TemporaryFolder folder;
    const std::filesystem::path fifo = folder.path()/"project.lmp";
    // Opening a FIFO for reading normally waits until someone opens it for writing, so a plain
    // open would hang here.
    TestSupport::makeFifo(fifo);
    const std::string path = fifo.string();
    const struct {
        const char* name;
        std::function<bool(std::string&)> read;
    } cases[]{
        {"text", [&](std::string& error) { return readFileText(path, &error).has_value(); }},
        {"bytes", [&](std::string&) { return readFileBytes(path).has_value(); }},
        {"copy source", [&](std::string& error) {
            return copyFileAtomically(path, (folder.path()/"copy").string(), &error);
        }},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        // Starts as true, so the check below fails if the call never assigns a result.
        bool read = true;
        std::string error;
        EXPECT_TRUE(TestSupport::returnsWithoutBlockingOn(fifo, [&] { read = data.read(error); }));
        EXPECT_FALSE(read);
        // The bytes case passes no error string, so its text stays empty and there is nothing to
        // compare.
        if(!error.empty()) {
            EXPECT_EQ(error, path + " is not a file");
        }
    }
    // The refused copy must not leave an empty destination behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path()/"copy"));
}

TEST(FileText, FollowingLinksWritesTheirTarget) {
    TestSupport::TemporaryFolder folder;
    const std::filesystem::path shared = folder.write("shared/project.lmp", "old");
    const std::filesystem::path project = folder.path()/"project";
    std::filesystem::create_directories(project);
    /* A relative link, a chain of two links, and a link whose target is not there yet */
    std::filesystem::create_symlink("../shared/project.lmp", project/"relative.lmp");
    // The chain goes through relative.lmp to shared/project.lmp. The relative step has to be
    // resolved against the folder that holds the link, not against the working directory.
    std::filesystem::create_symlink(project/"relative.lmp", project/"chain.lmp");
    std::filesystem::create_symlink(folder.path()/"shared"/"later.js", project/"dangling.js");
    const struct {
        const char* name;
        std::filesystem::path link, target;
    } cases[]{
        {"relative", project/"relative.lmp", shared},
        {"chain", project/"chain.lmp", shared},
        {"dangling", project/"dangling.js", folder.path()/"shared"/"later.js"},
    };
    // The first two cases write the same target, so each writes its own name: "new chain" cannot
    // be mistaken for what "new relative" left there.
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        std::string error;
        ASSERT_TRUE(writeFileAtomically(data.link.string(), std::string{"new "} + data.name, &error,
            AtomicWriteFlag::FollowLinks)) << error;
        // The link has to survive, since replacing it with a regular file would cut the project
        // off from the shared target.
        EXPECT_TRUE(std::filesystem::is_symlink(data.link));
        EXPECT_EQ(TestSupport::readFile(data.target), std::string{"new "} + data.name);
    }
    // The dangling link has now created its target, and neither the folder of the links nor that
    // of the targets holds a temporary file.
    EXPECT_EQ(folderEntries(folder.path()/"shared"), (std::vector<std::string>{"later.js", "project.lmp"}));
    EXPECT_EQ(folderEntries(project), (std::vector<std::string>{"chain.lmp", "dangling.js", "relative.lmp"}));

    /* A link cycle is an error, not an endless walk */
    std::filesystem::create_symlink(project/"b", project/"a");
    std::filesystem::create_symlink(project/"a", project/"b");
    std::string error;
    EXPECT_FALSE(writeFileAtomically((project/"a").string(), "x", &error, AtomicWriteFlag::FollowLinks));
    EXPECT_FALSE(error.empty());
}

TEST(FileText, LinksAreReplacedUnlessFollowingThemIsAsked) {
    TestSupport::TemporaryFolder folder;
    const std::filesystem::path outside = folder.write("outside/secret.txt", "secret");
    const std::filesystem::path deploy = folder.path()/"deploy";
    std::filesystem::create_directories(deploy);
    folder.write("static/page.txt", "copied");
    std::filesystem::create_symlink(outside, deploy/"index.html");
    std::filesystem::create_symlink(outside, deploy/"page.txt");

    // FollowLinks is not set, so the link at the target path is itself replaced and the file it
    // points to is not touched.
    const AtomicWriteFlags flags = AtomicWriteFlag::NoSync;
    ASSERT_TRUE(writeFileAtomically((deploy/"index.html").string(), "page", nullptr, flags));
    ASSERT_TRUE(copyFileAtomically((folder.path()/"static"/"page.txt").string(), (deploy/"page.txt").string(),
        nullptr, flags));
    for(const char* name: {"index.html", "page.txt"}) {
        SCOPED_TRACE(name);
        // Needed beside the next check, because is_regular_file() follows links and would also
        // accept a link that still leads to the outside file.
        EXPECT_FALSE(std::filesystem::is_symlink(deploy/name));
        EXPECT_TRUE(std::filesystem::is_regular_file(deploy/name));
    }
    EXPECT_EQ(TestSupport::readFile(deploy/"index.html"), "page");
    EXPECT_EQ(TestSupport::readFile(deploy/"page.txt"), "copied");
    EXPECT_EQ(TestSupport::readFile(outside), "secret");
    EXPECT_EQ(folderEntries(deploy), (std::vector<std::string>{"index.html", "page.txt"}));
}

TEST(FileText, ExclusiveWritesReplaceNothing) {
    TestSupport::TemporaryFolder folder;
    const std::filesystem::path outside = folder.path()/"outside.txt";
    const std::filesystem::path file = folder.write("file.txt", "kept");
    std::filesystem::create_symlink(outside, folder.path()/"dangling.txt");
    // A dangling link counts as existing although its target does not. Writing through it would
    // create outside.txt, and replacing it would lose the link.
    for(const std::filesystem::path& path: {file, folder.path()/"dangling.txt"}) {
        SCOPED_TRACE(path.string());
        std::string error;
        EXPECT_FALSE(writeFileAtomically(path.string(), "new", &error, AtomicWriteFlag::Exclusive));
        EXPECT_EQ(error, path.string() + " exists");
    }
    EXPECT_EQ(TestSupport::readFile(file), "kept");
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path()/"dangling.txt"));
    // With the name free, an exclusive write works like a normal one.
    ASSERT_TRUE(writeFileAtomically((folder.path()/"new.txt").string(), "new", nullptr, AtomicWriteFlag::Exclusive));
    EXPECT_EQ(TestSupport::readFile(folder.path()/"new.txt"), "new");
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"dangling.txt", "file.txt", "new.txt"}));
}

TEST(FileText, StaleTemporariesOfTheTargetAreRemoved) {
    TestSupport::TemporaryFolder folder;
    const std::filesystem::path target = folder.write("list.txt", "old");
    /* Left by a writer killed before this process started, or by one running now, or of other
       names */
    const std::filesystem::file_time_type past = std::filesystem::file_time_type::clock::now() - std::chrono::hours{1};
    const std::filesystem::file_time_type future = std::filesystem::file_time_type::clock::now() + std::chrono::hours{1};
    // A file is removed only if both hold: its name is a dot, the target's name, a dot, exactly
    // eight lowercase hex digits and ".tmp", and its time lies before this process. Uppercase
    // digits, seven digits, a trailing "~", another target or no leading dot each spare the file.
    const struct {
        const char* name;
        std::filesystem::file_time_type time;
        bool removed;
    } cases[]{
        {".list.txt.0a1b2c3d.tmp", past, true},
        {".list.txt.ffffffff.tmp", past, true},
        {".list.txt.01234567.tmp", future, false},
        {".list.txt.0A1B2C3D.tmp", past, false},
        {".list.txt.0a1b2c3.tmp", past, false},
        {".list.txt.0a1b2c3d.tmp~", past, false},
        {".other.txt.0a1b2c3d.tmp", past, false},
        {"list.txt.0a1b2c3d.tmp", past, false},
    };
    for(const auto& data: cases) {
        folder.write(data.name, "partial");
        // Set after the content, since writing the file would bring its time back to now.
        std::filesystem::last_write_time(folder.path()/data.name, data.time);
    }
    /* A bundler's folder of the same pattern */
    folder.write(".list.txt.deadbeef.tmp/list.txt", "partial");
    // Creating the file inside changed the folder's own time, so the folder is dated back last.
    std::filesystem::last_write_time(folder.path()/".list.txt.deadbeef.tmp", past);
    // The cleanup is a side effect of an ordinary write to the target, so no separate call is
    // made.
    ASSERT_TRUE(writeFileAtomically(target.string(), "new", nullptr, AtomicWriteFlag::NoSync));
    EXPECT_EQ(TestSupport::readFile(target), "new");
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        EXPECT_EQ(std::filesystem::exists(folder.path()/data.name), !data.removed);
    }
    // A stale folder goes together with its contents.
    EXPECT_FALSE(std::filesystem::exists(folder.path()/".list.txt.deadbeef.tmp"));

    /* The names of new temporaries follow the pattern */
    EXPECT_THAT(temporaryName("list.txt"), testing::MatchesRegex("\\.list\\.txt\\.[0-9a-f]{8}\\.tmp"));
}
