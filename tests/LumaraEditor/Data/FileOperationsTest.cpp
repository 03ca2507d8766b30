/*
 * Exercises the file system helpers against real trees built in a fresh temporary folder per test.
 * Walking, deleting and copying are checked for the order they work in, for what they do with
 * symbolic links and link cycles, and for what is left on disk after a failure. Walk results go
 * through a small helper that records the visited paths relative to the temporary folder, so that
 * expected lists can be written out literally. Messages are checked by capturing the output, and
 * the capture has to exist before the call that prints.
 */
#include <filesystem>

#include "LumaraEditor/Data/FileOperations.h"
#include "SystemTestHelpers.h"

namespace fs = std::filesystem;

namespace LumaraEngine {
namespace {

using TestSupport::CapturedOutput;
using TestSupport::TemporaryFolder;
using TestSupport::readFile;

/* The paths handed to the callback, relative to `base`. */
struct Visit {
    // In the order the callback received them, which is what the tests compare.
    std::vector<std::string> paths;
    // What visitPath() returned: false for a missing start or when the callback ended the walk.
    bool result;
};
// The default for stopAfter is the largest size_t, so the walk is not cut short. With stopAfter =
// 2 the first call sees 1 < 2 and goes on, the second sees 2 < 2 and returns false, so exactly two
// paths are recorded.
Visit visit(const fs::path& base, const fs::path& start, VisitFlags flags, std::size_t stopAfter = ~std::size_t{}) {
    Visit out;
    const std::string prefix = base.string() + "/";
    out.result = visitPath(start.string(), [&](std::string_view path) {
        std::string_view relative = path;
        // The prefix ends in a slash, so "<base>/a/b" becomes "a/b", while a path outside the base
        // is kept whole and would show up in a failed comparison.
        if(relative.starts_with(prefix)) relative.remove_prefix(prefix.size());
        out.paths.emplace_back(relative);
        return out.paths.size() < stopAfter;
    }, Path::ListFlag::SkipDotAndDotDot, flags);
    return out;
}

TEST(FileOperations, IsSymlink) {
    TemporaryFolder folder;
    const fs::path file = folder.write("file.txt", "x");
    fs::create_symlink(file, folder.path()/"link");
    fs::create_symlink(folder.path()/"missing", folder.path()/"dangling");

    EXPECT_TRUE(isSymlink((folder.path()/"link").string()));
    // The link itself has to be examined. A check that followed it would end at the missing target
    // and fail.
    EXPECT_TRUE(isSymlink((folder.path()/"dangling").string()));
    EXPECT_FALSE(isSymlink(file.string()));
    EXPECT_FALSE(isSymlink(folder.path().string()));

    CapturedOutput captured;
    const std::string missing = (folder.path()/"missing").string();
    // A path that does not exist gives the same false as a regular file, and only the printed
    // error tells the two apart.
    EXPECT_FALSE(isSymlink(missing));
    EXPECT_EQ(captured.errors(), "isSymlink(): Unable to stat path " + missing + " : No such file or directory\n");
}

TEST(FileOperations, ChangeDirectory) {
    TemporaryFolder folder;
    // The working directory belongs to the whole process, so it is remembered here and put back at
    // the end. Otherwise later tests would resolve relative paths inside a folder that is gone.
    const fs::path previous = fs::current_path();
    EXPECT_EQ(changeDirectory(folder.path().string()), 0);
    // The system reports the working directory with links resolved, so the expected path is made
    // canonical too, in case the temporary folder is reached through a link.
    EXPECT_EQ(fs::current_path(), fs::canonical(folder.path()));
    EXPECT_EQ(changeDirectory((folder.path()/"missing").string()), -1);
    fs::current_path(previous);
}

TEST(FileOperations, OutermostMissingFolder) {
    TemporaryFolder folder;
    folder.write("a/file.txt", "");
    const struct { const char* name; fs::path path; fs::path expected; } cases[]{
        {"exists", folder.path()/"a", {}},
        {"one level", folder.path()/"a"/"b", folder.path()/"a"/"b"},
        {"three levels", folder.path()/"x"/"y"/"z", folder.path()/"x"},
        {"relative", "lumara-no-such-folder/b", "lumara-no-such-folder"},
    };
    // The result is the topmost folder that would have to be created: for x/y/z with no x it is x,
    // and for a/b with an existing a it is a/b. It is empty when the whole path exists. A relative
    // path gives a relative result.
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outermostMissingFolder(c.path.string()), c.expected.string());
    }
}

TEST(FileOperations, ListFlags) {
    TemporaryFolder folder;
    folder.write("b.txt", "");
    folder.write("a.txt", "");
    fs::create_directory(folder.path()/"c");
    fs::create_symlink(folder.path()/"c", folder.path()/"d");
    const std::string path = folder.path().string();

    using Path::ListFlag;
    struct Case { Path::ListFlags flags; std::vector<std::string> names; };
    // The entry d is a link to the folder c and counts as a directory: it stays when files are
    // skipped and goes when directories are skipped.
    const Case cases[]{
        {ListFlag::SortAscending, {".", "..", "a.txt", "b.txt", "c", "d"}},
        {ListFlag::SkipDotAndDotDot|ListFlag::SortDescending, {"d", "c", "b.txt", "a.txt"}},
        {ListFlag::SkipDotAndDotDot|ListFlag::SkipFiles|ListFlag::SortAscending, {"c", "d"}},
        {ListFlag::SkipDotAndDotDot|ListFlag::SkipDirectories|ListFlag::SortAscending, {"a.txt", "b.txt"}},
    };
    for(const Case& c: cases) {
        const auto names = Path::list(path, c.flags);
        // The list is dereferenced next, so a failed listing has to end the test here.
        ASSERT_TRUE(names);
        EXPECT_EQ(*names, c.names);
    }

    CapturedOutput captured;
    // Failure is an empty result plus a printed error, which keeps it distinct from an existing
    // folder with no entries.
    EXPECT_FALSE(Path::list(path + "/missing"));
    EXPECT_THAT(captured.errors(), testing::HasSubstr("Path::list(): can't list"));
}

TEST(FileOperations, VisitGivesContentsBeforeTheirFolder) {
    TemporaryFolder folder;
    folder.write("a/b/c.txt", "");
    // Each folder comes after what it contains, so a callback may remove every path it is given.
    // The root, when included, comes last.
    EXPECT_EQ(visit(folder.path(), folder.path()/"a", VisitFlag::Recursive|VisitFlag::IncludeRoot).paths,
        (std::vector<std::string>{"a/b/c.txt", "a/b", "a"}));

    /* Breadth-first collection, handed back last collected first */
    folder.write("a/x/1.txt", "");
    folder.write("a/y.txt", "");
    // Collected level by level: a/b, a/x, a/y.txt, then a/b/c.txt, a/x/1.txt. Read backwards this
    // is the expected list, and the deeper files come before both folders.
    EXPECT_EQ(visit(folder.path(), folder.path()/"a", VisitFlag::Recursive).paths,
        (std::vector<std::string>{"a/x/1.txt", "a/b/c.txt", "a/y.txt", "a/x", "a/b"}));
}

TEST(FileOperations, VisitWithoutRecursiveListsTheStartOnly) {
    TemporaryFolder folder;
    folder.write("a/b/c.txt", "");
    folder.write("a/d.txt", "");
    // The folder a/b is itself listed, but c.txt below it is not. The entries a/b, a/d.txt come
    // back reversed.
    EXPECT_EQ(visit(folder.path(), folder.path()/"a", {}).paths, (std::vector<std::string>{"a/d.txt", "a/b"}));
    EXPECT_EQ(visit(folder.path(), folder.path()/"a", VisitFlag::IncludeRoot).paths,
        (std::vector<std::string>{"a/d.txt", "a/b", "a"}));
}

TEST(FileOperations, VisitEdgeCases) {
    TemporaryFolder folder;
    folder.write("a/1", "");
    folder.write("a/2", "");
    folder.write("a/3", "");

    // Asking for the root does not make a missing start count as visited: nothing reaches the
    // callback.
    const Visit missing = visit(folder.path(), folder.path()/"missing", VisitFlag::IncludeRoot);
    EXPECT_FALSE(missing.result);
    EXPECT_TRUE(missing.paths.empty());

    // A start that is a file is handed over once as the root, and the recursive flag adds nothing
    // to it.
    const Visit file = visit(folder.path(), folder.path()/"a/1", VisitFlag::IncludeRoot|VisitFlag::Recursive);
    EXPECT_TRUE(file.result);
    EXPECT_EQ(file.paths, std::vector<std::string>{"a/1"});

    // The contents come in the order a/3, a/2, a/1 and then the root. Stopping after two leaves
    // out a/1 and the root, and the early stop is reported as false.
    const Visit stopped = visit(folder.path(), folder.path()/"a", VisitFlag::IncludeRoot, 2);
    EXPECT_FALSE(stopped.result);
    EXPECT_EQ(stopped.paths, (std::vector<std::string>{"a/3", "a/2"}));
}

TEST(FileOperations, VisitFollowsLinksOnlyWhenAsked) {
    TemporaryFolder folder;
    folder.write("target/t.txt", "");
    fs::create_directory(folder.path()/"a");
    fs::create_directory_symlink(folder.path()/"target", folder.path()/"a/link");

    // Without the follow flag the link is reported as an entry but not entered, so t.txt does not
    // appear.
    EXPECT_EQ(visit(folder.path(), folder.path()/"a", VisitFlag::Recursive).paths,
        std::vector<std::string>{"a/link"});
    // Paths found through a link are spelled through the link, not through the target folder.
    EXPECT_EQ(visit(folder.path(), folder.path()/"a", VisitFlag::Recursive|VisitFlag::FollowSymlinks).paths,
        (std::vector<std::string>{"a/link/t.txt", "a/link"}));

    /* A link as the starting path is not listed either */
    EXPECT_EQ(visit(folder.path(), folder.path()/"a/link", VisitFlag::Recursive|VisitFlag::IncludeRoot).paths,
        std::vector<std::string>{"a/link"});
}

TEST(FileOperations, VisitEndsOnLinkCycles) {
    TemporaryFolder folder;
    folder.write("a/b/file", "");
    fs::create_directory_symlink(folder.path()/"a", folder.path()/"a/b/up");
    fs::create_directory_symlink(folder.path()/"a/b", folder.path()/"a/b/self");

    CapturedOutput captured;
    // The link "up" leads to a, and "self" leads to a/b, both folders that the walk is already
    // inside. Each link is still handed to the callback once but not entered. The order is again
    // the reverse of collection: a/b, then file, self, up.
    const Visit result = visit(folder.path(), folder.path()/"a", VisitFlag::Recursive|VisitFlag::FollowSymlinks);
    // A cycle costs a warning only, and the walk still counts as complete.
    EXPECT_TRUE(result.result);
    EXPECT_EQ(result.paths, (std::vector<std::string>{"a/b/up", "a/b/self", "a/b/file", "a/b"}));
    EXPECT_THAT(captured.warnings(), testing::HasSubstr("visitPath(): not following the symbolic link cycle at " + (folder.path()/"a/b/up").string()));
}

TEST(FileOperations, DeleteRemovesTheTreeBottomUp) {
    TemporaryFolder folder;
    folder.write("tree/a/b/c.txt", "");
    folder.write("tree/d.txt", "");
    /* A name that path joining would take for a drive-letter path */
    folder.write("tree/C:x", "");
    // An empty folder has no contents that would lead to it, so it has to be removed as an entry
    // of its own.
    fs::create_directory(folder.path()/"tree/empty");

    EXPECT_TRUE(deleteRecursive((folder.path()/"tree").string()));
    EXPECT_FALSE(fs::exists(folder.path()/"tree"));
}

TEST(FileOperations, DeleteRemovesLinksNotTheirTargets) {
    TemporaryFolder folder;
    folder.write("target/keep.txt", "kept");
    folder.write("tree/file.txt", "");
    // Following this link during deletion would empty the target folder, which the check of
    // keep.txt would show.
    fs::create_directory_symlink(folder.path()/"target", folder.path()/"tree/link");
    fs::create_symlink(folder.path()/"target/keep.txt", folder.path()/"tree/fileLink");

    EXPECT_TRUE(deleteRecursive((folder.path()/"tree").string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path()/"tree")));
    EXPECT_EQ(readFile(folder.path()/"target/keep.txt"), "kept");

    /* A link given as the path itself: only the link goes */
    fs::create_directory_symlink(folder.path()/"target", folder.path()/"link");
    EXPECT_TRUE(deleteRecursive((folder.path()/"link").string()));
    // The status of the link itself is asked for, so a link left behind would be noticed even if
    // its target had been deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path()/"link")));
    EXPECT_EQ(readFile(folder.path()/"target/keep.txt"), "kept");
}

TEST(FileOperations, DeleteFileAndMissingPath) {
    TemporaryFolder folder;
    const fs::path file = folder.write("file.txt", "");
    EXPECT_TRUE(deleteRecursive(file.string()));
    EXPECT_FALSE(fs::exists(file));
    // Deleting something that is not there counts as failure, not as a job already done.
    EXPECT_FALSE(deleteRecursive((folder.path()/"missing").string()));
}

TEST(FileOperations, CopyTree) {
    TemporaryFolder folder;
    folder.write("source/top.txt", "top");
    folder.write("source/a/b/deep.txt", "deep");
    // Has no files inside, so it reaches the destination only if folders are created for their own
    // sake and not just as parents of files.
    fs::create_directory(folder.path()/"source/empty");
    folder.write("outside/o.txt", "outside");
    fs::create_directory_symlink(folder.path()/"outside", folder.path()/"source/linked");
    fs::create_symlink(folder.path()/"source/top.txt", folder.path()/"source/top-link.txt");
    /* An existing file is replaced */
    folder.write("destination/top.txt", "old");

    // The destination already exists with an old top.txt, so the copy has to merge into the
    // folder.
    EXPECT_TRUE(copyRecursive((folder.path()/"source").string(), (folder.path()/"destination").string()));
    const fs::path destination = folder.path()/"destination";
    EXPECT_EQ(readFile(destination/"top.txt"), "top");
    EXPECT_EQ(readFile(destination/"a/b/deep.txt"), "deep");
    EXPECT_TRUE(fs::is_directory(destination/"empty"));
    /* Links are followed: copies, not links */
    EXPECT_FALSE(fs::is_symlink(destination/"linked"));
    EXPECT_EQ(readFile(destination/"linked/o.txt"), "outside");
    EXPECT_FALSE(fs::is_symlink(destination/"top-link.txt"));
    EXPECT_EQ(readFile(destination/"top-link.txt"), "top");
}

TEST(FileOperations, CopySingleFile) {
    TemporaryFolder folder;
    const fs::path file = folder.write("file.txt", "content");
    // For a single file the second path is the name of the new file, not a folder to put it in.
    EXPECT_TRUE(copyRecursive(file.string(), (folder.path()/"copy.txt").string()));
    EXPECT_EQ(readFile(folder.path()/"copy.txt"), "content");
}

TEST(FileOperations, CopyStopsAtAFileThatCannotBeCopied) {
    TemporaryFolder folder;
    /* Breadth first: the top level is done before the failing link, the deeper file would come
       after it */
    folder.write("source/a.txt", "a");
    fs::create_directory(folder.path()/"source/sub");
    // The link is followed when copying, and with its target missing there is nothing to read, so
    // the copy fails at this entry.
    fs::create_symlink(folder.path()/"missing", folder.path()/"source/sub/dangling");
    folder.write("source/sub/deeper/c.txt", "c");

    CapturedOutput captured;
    // The levels are a.txt and sub, then sub/dangling and sub/deeper, then sub/deeper/c.txt. The
    // failure on the second level ends the copy before the third.
    EXPECT_FALSE(copyRecursive((folder.path()/"source").string(), (folder.path()/"destination").string()));
    // What was copied before the failure stays in place, so a false result can leave a partial
    // destination.
    EXPECT_EQ(readFile(folder.path()/"destination/a.txt"), "a");
    EXPECT_FALSE(fs::exists(folder.path()/"destination/sub/deeper/c.txt"));
    EXPECT_THAT(captured.errors(), testing::HasSubstr("copyRecursive(): can't copy"));
}

TEST(FileOperations, CopyEndsOnLinkCycles) {
    TemporaryFolder folder;
    folder.write("source/a/file.txt", "f");
    // Points back to the root of the copy, so following it like other links would nest source
    // inside itself without end.
    fs::create_directory_symlink(folder.path()/"source", folder.path()/"source/a/up");

    CapturedOutput captured;
    // Skipping a cycle is a warning and not a failure, so the result is still true.
    EXPECT_TRUE(copyRecursive((folder.path()/"source").string(), (folder.path()/"destination").string()));
    EXPECT_EQ(readFile(folder.path()/"destination/a/file.txt"), "f");
    // Neither a link nor a folder is made for the skipped entry, unlike a normal link, which
    // becomes a copy of its target.
    EXPECT_FALSE(fs::exists(folder.path()/"destination/a/up"));
    EXPECT_THAT(captured.warnings(), testing::HasSubstr("copyRecursive(): not following the symbolic link cycle at"));
}

TEST(FileOperations, CopyIntoItsOwnSubfolderEnds) {
    TemporaryFolder folder;
    folder.write("project/file.txt", "f");
    // The destination lies inside the source, so a walk that picked up its own output would go on
    // to backup/backup and deeper.
    EXPECT_TRUE(copyRecursive((folder.path()/"project").string(), (folder.path()/"project/backup").string()));
    EXPECT_EQ(readFile(folder.path()/"project/backup/file.txt"), "f");
    EXPECT_FALSE(fs::exists(folder.path()/"project/backup/backup"));
}

TEST(FileOperations, CopyFailsWhereAFolderCannotBeCreated) {
    const struct {
        const char* name;
        const char* blocker; // a file where the copy needs a folder
        const char* folder;  // the folder the error names
    } cases[]{
        {"destination", "destination", "destination"},
        {"subfolder", "destination/sub", "destination/sub"},
        {"below a file", "destination", "destination"},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        TemporaryFolder folder;
        folder.write("source/a.txt", "a");
        folder.write("source/sub/b.txt", "b");
        folder.write(data.blocker, "in the way");
        // The string_view compares the characters. Comparing two const char* with == would compare
        // addresses.
        const std::string destination = std::string_view{data.name} == "below a file" ?
            (folder.path()/"destination"/"inner").string() : (folder.path()/"destination").string();
        CapturedOutput captured;
        EXPECT_FALSE(copyRecursive((folder.path()/"source").string(), destination));
        // When the destination lies below a regular file, the error names the requested inner
        // folder and not the blocking file, so this case takes its expected text from the
        // destination itself.
        EXPECT_THAT(captured.errors(), testing::HasSubstr("copyRecursive(): can't create the folder " +
            (std::string_view{data.name} == "below a file" ? destination : (folder.path()/data.folder).string())));
        EXPECT_FALSE(fs::exists(folder.path()/"destination"/"sub"/"b.txt"));
    }
}

}
}
