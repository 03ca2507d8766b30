#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "LumaraEditor/Data/FileText.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for(const auto& entry: std::filesystem::directory_iterator{folder}) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}

TEST(FileText, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
    TestSupport::TemporaryFolder folder;
    const std::string path = folder.write("list.txt", "a much longer old content\n").string();
    std::string error;
    ASSERT_TRUE(writeFileAtomically(path, "new", &error)) << error;
    EXPECT_EQ(TestSupport::readFile(path), "new");
    EXPECT_EQ(readFileText(path), "new");
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"list.txt"});

    /* A new file, and an empty text */
    const std::string fresh = (folder.path()/"fresh.txt").string();
    ASSERT_TRUE(writeFileAtomically(fresh, ""));
    EXPECT_EQ(readFileText(fresh), "");
}

TEST(FileText, KeepsThePermissionsOfTheReplacedFile) {
    TestSupport::TemporaryFolder folder;
    const std::string path = folder.write("script.sh", "old").string();
    ASSERT_EQ(::chmod(path.c_str(), 0751), 0);
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0751u);
}

TEST(FileText, FailedWritesLeaveTheTargetAndNoTemporaryFile) {
    TestSupport::TemporaryFolder folder;
    folder.write("file", "regular");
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
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"file", "taken.lmp"}));
    EXPECT_EQ(TestSupport::readFile(folder.path()/"file"), "regular");
    EXPECT_EQ(folderEntries(folder.path()/"taken.lmp"), std::vector<std::string>{"inside"});
}

TEST(FileText, ReadingAFolderOrAMissingFileFails) {
    TestSupport::TemporaryFolder folder;
    std::string error;
    EXPECT_EQ(readFileText(folder.path().string(), &error), std::nullopt);
    EXPECT_NE(error.find("is not a file"), std::string::npos) << error;
    EXPECT_EQ(readFileText((folder.path()/"missing").string(), &error), std::nullopt);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}
