/*
 * Works out the user's folders from environment variables, with fallbacks. Each function builds on
 * the one before: the application folder falls back to the data folder, and that to the home
 * folder.
 */
#include "LumaraEditor/Data/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

// An empty variable counts as unset, so callers may read the first character of a result.
std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if(!value || !*value) return {};
    return std::string{value};
}

}

std::optional<std::string> homeDirectory() {
    if(std::optional<std::string> home = environmentValue("HOME")) return home;

    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when it knows no limit, hence the fixed size.
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    // A user without an entry is no error: the call returns 0 and leaves found null.
    if(getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir || !*found->pw_dir)
        return {};
    return std::string{found->pw_dir};
}

std::optional<std::string> userDataDirectory() {
    /* The desktop conventions say a relative value is to be ignored */
    if(std::optional<std::string> data = environmentValue("XDG_DATA_HOME"); data && data->front() == '/')
        return data;
    if(std::optional<std::string> home = homeDirectory())
        return Path::join(*home, ".local/share");
    return {};
}

std::string appDirectory() {
    if(std::optional<std::string> overridden = environmentValue("LUMARA_APP_DIR")) return *overridden;
    if(std::optional<std::string> data = userDataDirectory()) return Path::join(*data, "LumaraEngine");
    return Path::absolute("LumaraEngine");
}

}
