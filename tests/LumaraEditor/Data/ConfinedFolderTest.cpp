/*
 * Checks that paths given to a ConfinedFolder lead only to entries beneath its root, whatever
 * links, dot-dot steps or absolute paths they go through. The fixture builds a fresh tree on disk
 * for each test, the test adds its own links, FIFOs or large files, and then it opens a
 * ConfinedFolder on the root and calls it. Refusals are checked twice: by the returned value and
 * error text, and by looking at the folders outside with plain filesystem calls. Later steps in a
 * test often rely on what earlier ones left on disk, so their order matters.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "LumaraEditor/Data/ConfinedFolder.h"
#include "TestSupport.h"

using namespace LumaraEngine;
namespace fs = std::filesystem;

namespace {

/* A project folder "demo" beside the folders an attacker points links at: "demo2" and
   "demo-backup" (named like the root plus a suffix) and "outside" */
class ConfinedFolderTest: public testing::Test {
protected:
    // Runs after the members below are initialized, so both paths are already set. No test creates
    // "js" or the outer folders itself, so they all rely on these writes having made the parent
    // folders too.
    ConfinedFolderTest() {
        TestSupport::writeFile(root/"js"/"own.txt", "own");
        TestSupport::writeFile(folder.path()/"demo2"/"secret.txt", "secret");
        TestSupport::writeFile(folder.path()/"demo-backup"/"secret.txt", "secret");
        TestSupport::writeFile(outside/"secret.txt", "secret");
        TestSupport::writeFile(outside/"api"/"index.js", "outside api");
    }

    // Must stay the first member: root and outside are computed from its path, and members are
    // initialized in the order of their declaration.
    TestSupport::TemporaryFolder folder;
    const fs::path root = folder.path()/"demo";
    const fs::path outside = folder.path()/"outside";
};

}

// Compares contains() with the expected answer for paths that exist, paths that don't and paths
// that go through links. It takes the answer from where a path leads, not from how it is spelled.
TEST_F(ConfinedFolderTest, ContainsOnlyWhatLeadsBelowTheRoot) {
    fs::create_directory_symlink(folder.path()/"demo2", root/"sibling");
    fs::create_symlink(root/"js"/"own.txt", root/"absolute.txt");
    // The target is relative, so it is looked up beside the link, as root/missing, which no step
    // creates.
    fs::create_symlink("missing", root/"dangling");
    // The siblings catch a comparison of bare text: ".../demo2" begins with ".../demo", yet it
    // isn't below it. A missing file is inside as long as its place is below the root, while a
    // link that leads nowhere is refused, even though its target would be below the root.
    const struct Case {
        const char* name;
        fs::path path;
        bool inside;
    } cases[]{
        {"the root itself", root, true},
        {"a file below", root/"js"/"own.txt", true},
        {"a missing file below", root/"cache"/"new.bin", true},
        {"an absolute link to a file below", root/"absolute.txt", true},
        {"a sibling named like the root plus 2", folder.path()/"demo2"/"secret.txt", false},
        {"a sibling named like the root plus -backup", folder.path()/"demo-backup", false},
        {"a sibling reached by dot-dot", root/".."/"demo2"/"secret.txt", false},
        {"a link to the sibling", root/"sibling"/"secret.txt", false},
        {"a link that leads nowhere", root/"dangling", false},
        {"the folder above", folder.path(), false},
    };
    const ConfinedFolder confined{root.string()};
    ASSERT_TRUE(confined.isOpen());
    for(const Case& c: cases) {
        // Adds the case's name to the message of a failed check, since all the cases share the
        // same lines.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(confined.contains(c.path.string()), c.inside);
    }
}

// Reads each path through readText() and compares both results, the text and the error. Links are
// followed as long as they end at a regular file beneath the root. The error repeats the path as
// the caller gave it, relative or absolute, and not the target of the link.
TEST_F(ConfinedFolderTest, ReadsOnlyRegularFilesBeneathTheRoot) {
    fs::create_symlink("js/own.txt", root/"relative.txt");
    fs::create_symlink(root/"js"/"own.txt", root/"absolute.txt");
    fs::create_symlink(outside/"secret.txt", root/"out.txt");
    fs::create_symlink(folder.path()/"demo2"/"secret.txt", root/"sibling.txt");
    // Resolved from the folder that holds the link: the dot-dot goes from demo up to the temporary
    // folder, then down into demo-backup.
    fs::create_symlink("../demo-backup/secret.txt", root/"backup.txt");
    fs::create_directory_symlink(outside, root/"cache");
    // The device never reports an end, so reading it whole would not finish. It is refused for
    // lying outside the root, before its type matters, hence "leads out of" and not "is not a
    // file".
    fs::create_symlink("/dev/zero", root/"device.bin");
    // Opening a FIFO for reading normally waits until something opens it for writing, so this
    // entry would hang a plain open.
    TestSupport::makeFifo(root/"fifo.txt");
    const struct Case {
        const char* name;
        std::string path;
        // Null means that the read must fail. It is turned into nullopt below, because a
        // std::string can't be built from a null pointer.
        const char* text;
        std::string error;
    } cases[]{
        {"a file", "js/own.txt", "own", ""},
        {"the same by its absolute path", (root/"js"/"own.txt").string(), "own", ""},
        {"a relative link inside", "relative.txt", "own", ""},
        {"an absolute link inside", "absolute.txt", "own", ""},
        {"a link to a file outside", "out.txt", nullptr, "out.txt leads out of " + root.string()},
        {"a link into the sibling demo2", "sibling.txt", nullptr, "sibling.txt leads out of " + root.string()},
        {"a link into the sibling demo-backup", "backup.txt", nullptr, "backup.txt leads out of " + root.string()},
        {"a file below a linked folder", "cache/secret.txt", nullptr, "cache/secret.txt leads out of " + root.string()},
        {"a path with dot-dot", "../outside/secret.txt", nullptr, "../outside/secret.txt leads out of " + root.string()},
        {"an absolute path outside", (outside/"secret.txt").string(), nullptr,
            (outside/"secret.txt").string() + " leads out of " + root.string()},
        {"a link to a device", "device.bin", nullptr, "device.bin leads out of " + root.string()},
        {"a FIFO", "fifo.txt", nullptr, "fifo.txt is not a file"},
        {"a folder", "js", nullptr, "js is not a file"},
        {"a missing file", "js/missing.txt", nullptr, "cannot open js/missing.txt: No such file or directory"},
    };
    const ConfinedFolder confined{root.string()};
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        // Declared anew for each case, so a message left by one refusal can't satisfy the check of
        // the next.
        std::string error;
        bool returned = false;
        std::optional<std::string> text;
        EXPECT_TRUE(TestSupport::returnsWithoutBlockingOn(root/"fifo.txt", [&] {
            text = confined.readText(c.path, &error);
            returned = true;
        }));
        // Set as the last step of the callback, so it proves that readText() came back. Without
        // it, text and error could be compared before the call had filled them.
        ASSERT_TRUE(returned);
        EXPECT_EQ(text, c.text ? std::optional<std::string>{c.text} : std::nullopt);
        EXPECT_EQ(error, c.error);
    }

    /* The size cap */
    std::string error;
    // The limit is inclusive: "own" has 3 bytes, so a limit of 3 lets it through and a limit of 2
    // refuses it.
    EXPECT_EQ(confined.readText("js/own.txt", &error, 3), "own");
    EXPECT_EQ(confined.readBytes("js/own.txt", &error, 2), std::nullopt);
    EXPECT_EQ(error, "js/own.txt is larger than 2 bytes");
}

TEST_F(ConfinedFolderTest, FilesPastTheSizeLimitAreRefusedBeforeTheyAreRead) {
    /* A sparse file of 16 GiB: refused from its size, so it takes no memory and no time */
    {
        // The temporary stream creates an empty file and closes it at the end of the statement.
        // resize_file() below needs a file that exists.
        std::ofstream{root/"huge.bin"};
    }
    // The shift gives 17179869184 bytes, more than a 32-bit int can hold, so the operand has to be
    // widened before the shift.
    fs::resize_file(root/"huge.bin", std::uintmax_t{16} << 30);
    TestSupport::writeFile(root/"small.bin", "12345");
    const ConfinedFolder confined{root.string()};
    std::string error;
    EXPECT_FALSE(confined.readUnsignedBytes("huge.bin", &error, 1024));
    // Looked at straight after the call, before another file operation can overwrite errno.
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(error, "huge.bin is larger than 1024 bytes");
    // Five bytes against a limit of 4, then of 5: only a file larger than the limit is refused,
    // not one that equals it.
    EXPECT_FALSE(confined.readText("small.bin", &error, 4));
    EXPECT_EQ(error, "small.bin is larger than 4 bytes");
    EXPECT_EQ(confined.readText("small.bin", &error, 5), "12345");
}

// Checks how kind() classifies entries. Where a path leads comes before what it finds there: a
// link to a file and a link to a folder both give Outside when their target is not beneath the
// root.
TEST_F(ConfinedFolderTest, KindsOfEntries) {
    fs::create_symlink(outside/"secret.txt", root/"out.txt");
    fs::create_directory_symlink(outside, root/"linked");
    TestSupport::makeFifo(root/"fifo");
    const ConfinedFolder confined{root.string()};
    EXPECT_EQ(confined.kind("js/own.txt"), ConfinedFolder::Kind::File);
    EXPECT_EQ(confined.kind("js"), ConfinedFolder::Kind::Folder);
    EXPECT_EQ(confined.kind("fifo"), ConfinedFolder::Kind::Special);
    // The folder on the way is missing as well, and this still counts as Missing and not as a
    // failure of its own.
    EXPECT_EQ(confined.kind("missing/file"), ConfinedFolder::Kind::Missing);
    EXPECT_EQ(confined.kind("out.txt"), ConfinedFolder::Kind::Outside);
    EXPECT_EQ(confined.kind("linked"), ConfinedFolder::Kind::Outside);
    EXPECT_EQ(confined.kind((folder.path()/"demo2").string()), ConfinedFolder::Kind::Outside);
}

// Checks the two treatments of links when writing: one at the target itself is replaced, while a
// folder on the way that leads out makes the call fail. After each part the files outside are read
// again to show that their content has not changed.
TEST_F(ConfinedFolderTest, WritesReplaceLinksAndNeverLeaveTheRoot) {
    fs::create_directories(root/"cache");
    fs::create_symlink(outside/"secret.txt", root/"cache"/"stamp");
    fs::create_directory_symlink(outside, root/"linked");
    fs::create_directory_symlink(folder.path()/"demo2", root/"sibling");
    const ConfinedFolder confined{root.string()};
    std::string error;

    /* A link at the target is replaced by the file, with a warning naming it */
    {
        // Lives only in this block, so it collects just the output of this one write.
        TestSupport::CapturedOutput output;
        ASSERT_TRUE(confined.writeFile((root/"cache"/"stamp").string(), "line", &error)) << error;
        EXPECT_EQ(output.warnings(), "Replaced the link " + (root/"cache"/"stamp").string() +
            " with a file instead of writing where it leads\n");
    }
    // is_symlink() looks at the entry itself. exists() or a read would follow the link and could
    // not tell a replaced link from one that was written through.
    EXPECT_FALSE(fs::is_symlink(root/"cache"/"stamp"));
    EXPECT_EQ(TestSupport::readFile(root/"cache"/"stamp"), "line");
    EXPECT_EQ(TestSupport::readFile(outside/"secret.txt"), "secret");

    /* A folder on the way that leads out is refused, whatever the target's name */
    const struct Case {
        const char* name;
        std::string path;
    } cases[]{
        {"a linked folder", "linked/secret.txt"},
        {"a link to the sibling demo2", "sibling/secret.txt"},
        {"dot-dot", "../demo2/secret.txt"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(confined.writeFile(c.path, "line", &error));
        EXPECT_EQ(error, c.path + " leads out of " + root.string());
        // The source is a valid file beneath the root, so only the destination can be the reason
        // for the refusal, and the message names the destination.
        EXPECT_FALSE(confined.copyIn((root/"js"/"own.txt").string(), c.path, &error));
        EXPECT_EQ(error, c.path + " leads out of " + root.string());
    }
    EXPECT_EQ(TestSupport::readFile(outside/"secret.txt"), "secret");
    EXPECT_EQ(TestSupport::readFile(folder.path()/"demo2"/"secret.txt"), "secret");

    /* Pieces, and the permissions of the replaced file */
    ASSERT_EQ(::chmod((root/"js"/"own.txt").c_str(), 0751), 0);
    // The pieces are joined in order without a separator, "ab" and "c" giving "abc". The explicit
    // lengths keep the literals' terminating zeros out of the file.
    ASSERT_TRUE(confined.writeFile("js/own.txt", {std::span<const char>{"ab", 2}, std::span<const char>{"c", 1}},
        &error, AtomicWriteFlag::NoSync)) << error;
    EXPECT_EQ(TestSupport::readFile(root/"js"/"own.txt"), "abc");
    // 0751 is not a mode that new files usually get, so finding it here shows that it was carried
    // over from the replaced file.
    EXPECT_EQ(fs::status(root/"js"/"own.txt").permissions(), fs::perms(0751));
    // The folder must hold exactly this one file, so a temporary file left over from the write
    // would fail the check.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator{root/"js"}, fs::directory_iterator{}),
        std::vector<fs::path>{root/"js"/"own.txt"});
}

// Checks that createFolders() makes each missing level and stops at a link in the place of a
// folder. This is stricter than reading: "scripts" leads to a folder beneath the root and is
// refused all the same.
TEST_F(ConfinedFolderTest, CreatesFoldersWithoutFollowingLinks) {
    fs::create_directory_symlink(outside, root/"cache");
    fs::create_directory_symlink(root/"js", root/"scripts");
    const ConfinedFolder confined{root.string()};
    std::string error;
    ASSERT_TRUE(confined.createFolders("new/deeper", &error)) << error;
    EXPECT_TRUE(fs::is_directory(root/"new"/"deeper"));
    // A folder that is already there counts as success, and so does naming it by its absolute
    // path.
    ASSERT_TRUE(confined.createFolders((root/"new").string(), &error)) << error;

    for(const char* path: {"cache/scenes", "scripts/more"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(confined.createFolders(path, &error));
        // The message names the link by its full path, not the path asked for: "cache/scenes"
        // gives the root followed by "/cache is a link".
        EXPECT_EQ(error, (root/fs::path{path}.parent_path()).string() + " is a link");
    }
    EXPECT_FALSE(fs::exists(outside/"scenes"));
    EXPECT_FALSE(fs::exists(root/"js"/"more"));
}

// With the last argument true, a link on the way is removed and a real folder takes its place, so
// "deploy/locale" ends up beneath the root. The folder that the link led to neither gains "locale"
// nor loses its file.
TEST_F(ConfinedFolderTest, ReplacesLinksInAFoldersPlaceWhenAsked) {
    fs::create_directory_symlink(outside, root/"deploy");
    const ConfinedFolder confined{root.string()};
    std::string error;
    ASSERT_TRUE(confined.createFolders("deploy/locale", &error, true)) << error;
    EXPECT_FALSE(fs::is_symlink(root/"deploy"));
    EXPECT_TRUE(fs::is_directory(root/"deploy"/"locale"));
    EXPECT_FALSE(fs::exists(outside/"locale"));
    EXPECT_TRUE(fs::exists(outside/"secret.txt"));
}

TEST_F(ConfinedFolderTest, NewFoldersListsAndEntries) {
    // Leads to a name outside that doesn't exist, so following this link when creating something
    // would make a new entry out there.
    fs::create_symlink(outside/"missing.txt", root/"dangling.txt");
    fs::create_directory_symlink(outside, root/"linked");
    const ConfinedFolder confined{root.string()};
    std::string error;

    /* A new folder is the caller's own: anything at its name, a dangling link too, refuses it */
    ASSERT_TRUE(confined.createNewFolder("fresh", &error)) << error;
    EXPECT_TRUE(fs::is_directory(root/"fresh"));
    for(const char* taken: {"fresh", "js", "dangling.txt", "linked"}) {
        SCOPED_TRACE(taken);
        EXPECT_FALSE(confined.createNewFolder(taken, &error));
        EXPECT_EQ(error, std::string{taken} + " exists");
    }
    // exists() follows links and would say no for the dangling link itself, so the target is
    // checked by its own path.
    EXPECT_FALSE(fs::exists(outside/"missing.txt"));

    /* Entries count as they are, links too; lists come from beneath the root only */
    EXPECT_TRUE(confined.hasEntry("dangling.txt"));
    EXPECT_TRUE(confined.hasEntry("linked"));
    // The name occurs only as the target of dangling.txt, in another folder, and no entry in the
    // root has it.
    EXPECT_FALSE(confined.hasEntry("missing.txt"));
    // Compared with its order, which has to be alphabetical. "fresh" is there because
    // createNewFolder() made it above, and links are listed by their own names.
    EXPECT_EQ(confined.list(".", &error), (std::vector<std::string>{"dangling.txt", "fresh", "js", "linked"}));
    EXPECT_EQ(confined.list("js", &error), std::vector<std::string>{"own.txt"});
    EXPECT_FALSE(confined.list("linked", &error));
    EXPECT_EQ(error, "linked leads out of " + root.string());
}

// Checks that removal takes away links but not what they lead to. The tree to be removed holds a
// link to a folder and a link to a file, so following either one would destroy files outside.
TEST_F(ConfinedFolderTest, RemovesWithoutFollowingLinks) {
    TestSupport::writeFile(root/"node_modules"/"@lumaraengine"/"api"/"index.js", "old api");
    fs::create_directory_symlink(outside, root/"node_modules"/"@lumaraengine"/"api"/"linked");
    fs::create_symlink(outside/"secret.txt", root/"node_modules"/"@lumaraengine"/"api"/"secret.txt");
    fs::create_directory_symlink(outside, root/"linked");
    const ConfinedFolder confined{root.string()};
    std::string error;

    /* A folder holding links: the links go, what they name stays */
    ASSERT_TRUE(confined.removeRecursive("node_modules/@lumaraengine/api", &error)) << error;
    EXPECT_FALSE(fs::exists(root/"node_modules"/"@lumaraengine"/"api"));
    EXPECT_EQ(TestSupport::readFile(outside/"api"/"index.js"), "outside api");
    EXPECT_EQ(TestSupport::readFile(outside/"secret.txt"), "secret");

    /* Through a linked folder: refused; the link itself: removed */
    EXPECT_FALSE(confined.removeRecursive("linked/api", &error));
    EXPECT_EQ(error, "linked/api leads out of " + root.string());
    EXPECT_TRUE(fs::exists(outside/"api"/"index.js"));
    // The same link that barred the way to "linked/api" can be removed when it is the last part of
    // the path, since the entry itself lies in the root.
    ASSERT_TRUE(confined.removeRecursive("linked", &error)) << error;
    EXPECT_FALSE(fs::is_symlink(root/"linked"));
    EXPECT_TRUE(fs::exists(outside/"api"/"index.js"));

    /* Nothing there is no error; the root itself cannot go */
    EXPECT_TRUE(confined.removeRecursive("missing", &error));
    EXPECT_FALSE(confined.removeRecursive(root.string(), &error));
    EXPECT_TRUE(fs::exists(root/"js"/"own.txt"));
}

// The refused rename comes first and must leave the source where it was, because the second one
// moves the same file.
TEST_F(ConfinedFolderTest, RenamesBeneathTheRoot) {
    fs::create_directory_symlink(outside, root/"linked");
    const ConfinedFolder confined{root.string()};
    std::string error;
    EXPECT_FALSE(confined.rename("js/own.txt", "linked/own.txt", &error));
    EXPECT_EQ(error, "linked/own.txt leads out of " + root.string());
    EXPECT_FALSE(fs::exists(outside/"own.txt"));
    ASSERT_TRUE(confined.rename("js/own.txt", "moved.txt", &error)) << error;
    EXPECT_EQ(TestSupport::readFile(root/"moved.txt"), "own");
}
