/*
 * Checks the path helpers and the microsecond clock against tables of inputs and expected strings.
 * The path helpers work on text, but absolute() also reads the working directory and
 * upwardsSearch() looks at real files, so those tests build a temporary folder or switch directory
 * first. SCOPED_TRACE puts the table row into a failure message, since the rows of a table share
 * one assertion.
 */
#include <filesystem>
#include <unistd.h>

#include "LumaraEngine/Path.h"
#include "LumaraEngine/Time.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {
// Switches the working directory for the life of the object.
class WorkingDirectory {
public:
    // The old directory is read in the member initialiser, before the body changes it; read later,
    // the destructor would restore the wrong one.
    explicit WorkingDirectory(const std::filesystem::path& path): _previous{std::filesystem::current_path()} {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(_previous); }
private:
    std::filesystem::path _previous;
};
}

TEST(Path, IsRelative) {
    // A letter and a colon in front make a path absolute whatever follows, so "C:" and "a:b" are
    // both not relative while a bare "C" is.
    const std::pair<const char*, bool> cases[]{
        {"", true}, {"/x", false}, {"C:", false}, {"C", true}, {"a:b", false}, {"./x", true}, {"x/y", true},
    };
    for(const auto& [path, expected]: cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Path::isRelative(path), expected);
    }
}

TEST(Path, AbsoluteResolvesAgainstTheWorkingDirectory) {
    TestSupport::TemporaryFolder folder;
    std::filesystem::create_directory(folder.path()/"w");
    // Declared after the folder and so destroyed before it: the process leaves the directory
    // before the folder's own destructor runs.
    WorkingDirectory cwd{folder.path()/"w"};
    // Asked of the system instead of taken from folder.path(), because the two spell the directory
    // differently when the temporary folder is reached through a symbolic link.
    const std::string w = std::filesystem::current_path().generic_string();
    const std::pair<const char*, std::string> cases[]{
        {"a/../b", w + "/b"},
        {"./a", w + "/a"},
        {"a/", w + "/a/"},
        {"", w},
        {"/x/../y", "/x/../y"},
        {"C:/z", "C:/z"},
    };
    for(const auto& [path, expected]: cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Path::absolute(path), expected);
    }
}

TEST(Path, AbsoluteNeverClimbsAboveTheRoot) {
    WorkingDirectory cwd{"/"};
    EXPECT_EQ(Path::absolute("../../a"), "/a");
    EXPECT_EQ(Path::absolute(".."), "/");
}

TEST(Path, RelativeTo) {
    struct Case { const char* path; const char* base; const char* expected; };
    const Case cases[]{
        {"/a/b/c", "/a/x", "../b/c"},
        {"/a/b", "/a/b/c", ".."},
        {"/a/b", "/a/b/", ""},
        {"a/b", "/a", "a/b"},
        {"/a/b", "a", "/a/b"},
        {"", "/a", ""},
        {"C:/x/y", "C:/x", "y"},
        {"/p/q/", "/p", "q"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(std::string{c.path} + " against " + c.base);
        EXPECT_EQ(Path::relativeTo(c.path, c.base), c.expected);
    }
}

TEST(Path, IsParentPath) {
    struct Case { const char* parent; const char* child; bool expected; };
    const Case cases[]{
        {"/a", "/a/b", true}, {"/a", "/a", false}, {"/a/b", "/a", false}, {"/", "/a", true},
        {"/a", "/ab", false}, {"", "/a", false}, {"/a", "", false}, {"/a/", "/a/b/c", true},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(std::string{c.parent} + " of " + c.child);
        EXPECT_EQ(Path::isParentPath(c.parent, c.child), c.expected);
    }
}

TEST(Path, UpwardsSearchFindsTheNearestFolderHoldingTheName) {
    TestSupport::TemporaryFolder folder;
    folder.write("a/project.lmp", "{}");
    std::filesystem::create_directories(folder.path()/"a/b/c");
    // A named string, as the view returned by the search points into it and would dangle after a
    // temporary.
    const std::string start = (folder.path()/"a/b/c").generic_string();
    const std::string_view found = Path::upwardsSearch(start, "project.lmp");
    EXPECT_EQ(found, (folder.path()/"a").generic_string());
    EXPECT_EQ(found.data(), start.data()); /* a prefix of the input */
    EXPECT_TRUE(Path::upwardsSearch(start, "no-such-file-anywhere").empty());
    EXPECT_TRUE(Path::upwardsSearch("", "no-such-file-anywhere").empty());
}

TEST(Path, Join) {
    EXPECT_EQ(Path::join("/a", "b"), "/a/b");
    EXPECT_EQ(Path::join("/a/", "b"), "/a/b");
    EXPECT_EQ(Path::join("", "b"), "b");
    EXPECT_EQ(Path::join("/a", "/b"), "/b");
    EXPECT_EQ(Path::join("/a", "C:x"), "/a/C:x"); /* a file name, not a drive */
}

TEST(Time, NowIsWallClockMicroseconds) {
    const std::int64_t before = now();
    const std::int64_t systemSeconds = std::int64_t(std::time(nullptr));
    /* Within a few seconds of the C library's wall clock, in microseconds */
    EXPECT_NEAR(double(before)/1000000.0, double(systemSeconds), 5.0);
    // The sleep lasts at least this long but may last longer on a busy machine, so the check below
    // has a lower bound and no upper one.
    usleep(20000);
    EXPECT_GE(now() - before, 20000);
}
