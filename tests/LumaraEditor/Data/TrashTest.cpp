/*
 * Tests moving files and folders to the desktop trash, which keeps an item under "files" and a
 * matching description under "info". The fixture points XDG_DATA_HOME into a temporary folder, so
 * the user's own trash is not touched. The tests cover making the folders, the info file's text,
 * name clashes and what is left after a failure in the middle of a list.
 */
#include <filesystem>
#include <regex>

#include "LumaraEditor/Data/Trash.h"
#include "SystemTestHelpers.h"

namespace fs = std::filesystem;

namespace LumaraEngine {
namespace {

using TestSupport::CapturedOutput;
using TestSupport::TemporaryFolder;
using TestSupport::readFile;

/* A user data folder of its own, not created yet, as on a fresh account. */
class TrashTest: public testing::Test {
protected:
    TemporaryFolder folder;
    SystemTest::ScopedEnvironment data{"XDG_DATA_HOME", (folder.path()/"home/.local/share").string()};
    // Has to match the XDG_DATA_HOME value above with "Trash" added, since the tests look here for
    // the results.
    fs::path trash = folder.path()/"home/.local/share/Trash";
};

TEST_F(TrashTest, FindCreatesTheTrashFolders) {
    const std::optional<std::string> path = findTrashPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, trash.string());
    EXPECT_TRUE(fs::is_directory(trash/"files"));
    EXPECT_TRUE(fs::is_directory(trash/"info"));
    // The mask keeps the nine permission bits, which have to be 0700: access for the owner alone.
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(TrashTest, NoTrashWhenTheFoldersCannotBeMade) {
    const fs::path file = folder.write("file", "");
    // "file" is a regular file, so no folder can be made below it.
    SystemTest::ScopedEnvironment blocked{"XDG_DATA_HOME", (folder.path()/"file/share").string()};
    const fs::path item = folder.write("item.txt", "x");
    EXPECT_FALSE(findTrashPath());
    EXPECT_FALSE(moveToTrash({item.string()}));
    EXPECT_TRUE(fs::exists(item));
}

TEST_F(TrashTest, MovesWithInfoFile) {
    const fs::path item = folder.write("work/a b%.txt", "content");
    ASSERT_TRUE(moveToTrash({item.string()}));
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(readFile(trash/"files/a b%.txt"), "content");

    const std::string info = readFile(trash/"info/a b%.txt.trashinfo");
    const std::string escapedFolder = (folder.path()/"work").string();
    // Only the Path value is percent-encoded: the space becomes %20 and the percent sign %25,
    // while the slashes stay. The names under "files" and "info" keep the original characters.
    EXPECT_THAT(info, testing::StartsWith("[Trash Info]\nPath=" + escapedFolder + "/a%20b%25.txt\nDeletionDate="));
    EXPECT_TRUE(std::regex_search(info, std::regex{"\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$"})) << info;
}

TEST_F(TrashTest, TakenNameGetsAUuid) {
    const fs::path first = folder.write("one/report.txt", "first");
    const fs::path second = folder.write("two/report.txt", "second");
    ASSERT_TRUE(moveToTrash({first.string()}));
    ASSERT_TRUE(moveToTrash({second.string()}));

    EXPECT_EQ(readFile(trash/"files/report.txt"), "first");
    std::vector<std::string> names;
    for(const fs::directory_entry& entry: fs::directory_iterator{trash/"files"})
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 2);
    // A directory iterator has no fixed order, so the renamed entry can come first or second.
    const std::string renamed = names[0] == "report.txt" ? names[1] : names[0];
    // The UUID follows the whole name directly, extension included and with no separator.
    EXPECT_TRUE(std::regex_match(renamed, std::regex{"report\\.txt[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"})) << renamed;
    EXPECT_EQ(readFile(trash/"files"/renamed), "second");
    EXPECT_TRUE(fs::exists(trash/"info"/(renamed + ".trashinfo")));
}

TEST_F(TrashTest, MovesFoldersAndStopsAtTheFirstFailure) {
    // write() creates the file with its folders, and parent_path() then gives the folder
    // "project/first" as the item to move.
    const fs::path first = folder.write("project/first/inside.txt", "in").parent_path();
    const fs::path missing = folder.path()/"project/missing";
    const fs::path last = folder.write("project/last.txt", "");

    CapturedOutput captured;
    // The order matters: the first entry is moved and stays in the trash, the second fails, and
    // the third is not reached.
    EXPECT_FALSE(moveToTrash({first.string(), missing.string(), last.string()}));
    EXPECT_EQ(readFile(trash/"files/first/inside.txt"), "in");
    EXPECT_TRUE(fs::exists(last));
    /* The failed entry leaves no info file behind */
    EXPECT_FALSE(fs::exists(trash/"info/missing.trashinfo"));
    EXPECT_THAT(captured.errors(), testing::HasSubstr("moveToTrash(): can't move " + missing.string()));
}

TEST_F(TrashTest, EmptyListSucceeds) {
    EXPECT_TRUE(moveToTrash({}));
}

}
}
