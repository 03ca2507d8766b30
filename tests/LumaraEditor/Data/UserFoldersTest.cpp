/*
 * Tests how the application folder is chosen from environment variables, with the password
 * database as the last source for the home folder, and the form of generated UUIDs.
 */
#include <pwd.h>
#include <regex>
#include <set>
#include <unistd.h>

#include "LumaraEditor/Data/UserFolders.h"
#include "LumaraEditor/Data/Uuid.h"
#include "SystemTestHelpers.h"

using namespace std::string_literals;

namespace LumaraEngine {
namespace {

TEST(UserFolders, AppDirectory) {
    struct Case {
        // An absent value unsets the variable, which differs from setting it to an empty string.
        std::optional<std::string> appDir, dataHome, home;
        std::string expected;
    };
    // LUMARA_APP_DIR wins and is used as it stands. If it is empty or unset, "LumaraEngine" is
    // added to an absolute XDG_DATA_HOME, or else to ".local/share" in the home folder.
    const Case cases[]{
        {"/custom/app"s, "/data"s, "/home/u"s, "/custom/app"},
        {""s, "/data"s, "/home/u"s, "/data/LumaraEngine"},
        {std::nullopt, "/data"s, "/home/u"s, "/data/LumaraEngine"},
        /* A relative data folder is ignored, as the desktop conventions say */
        {std::nullopt, "relative/data"s, "/home/u"s, "/home/u/.local/share/LumaraEngine"},
        {std::nullopt, std::nullopt, "/home/u"s, "/home/u/.local/share/LumaraEngine"},
    };
    for(const Case& c: cases) {
        SystemTest::ScopedEnvironment appDir{"LUMARA_APP_DIR", c.appDir};
        SystemTest::ScopedEnvironment dataHome{"XDG_DATA_HOME", c.dataHome};
        SystemTest::ScopedEnvironment home{"HOME", c.home};
        EXPECT_EQ(appDirectory(), c.expected);
    }
}

TEST(UserFolders, HomeFromThePasswordDatabase) {
    SystemTest::ScopedEnvironment home{"HOME", std::nullopt};
    SystemTest::ScopedEnvironment dataHome{"XDG_DATA_HOME", std::nullopt};
    SystemTest::ScopedEnvironment appDir{"LUMARA_APP_DIR", std::nullopt};
    // With HOME unset, the expected folder comes from the entry of the real user id.
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(homeDirectory(), std::string{entry->pw_dir});
    EXPECT_EQ(appDirectory(), std::string{entry->pw_dir} + "/.local/share/LumaraEngine");
}

TEST(Uuid, FormAndUniqueness) {
    // The fixed 4 is the version digit of a random UUID, and [89AB] holds its variant bits. The 32
    // digits and 4 hyphens make the 36 characters checked below.
    const std::regex form{"[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"};
    std::set<std::string> seen;
    for(int i = 0; i != 100; ++i) {
        const std::string uuid = generateUUID();
        ASSERT_EQ(uuid.size(), 36);
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // The set drops duplicates, so a size of 100 means that no value came twice.
    EXPECT_EQ(seen.size(), 100);
}

}
}
