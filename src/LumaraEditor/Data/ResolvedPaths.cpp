#include "LumaraEditor/Data/ResolvedPaths.h"

#include <filesystem>
#include <system_error>

#include "LumaraEngine/Path.h"

namespace LumaraEngine {

std::string resolvedPath(std::string_view path) {
    namespace fs = std::filesystem;
    if(path.empty()) return {};
    const fs::path absolute{Path::absolute(path)};
    /* weakly_canonical() takes a link that leads nowhere for a missing name and keeps it as
       written, which would let `deploy -> /elsewhere/missing` pass for a folder inside */
    fs::path prefix;
    for(const fs::path& part: absolute) {
        prefix /= part;
        std::error_code error;
        if(fs::exists(fs::status(prefix, error))) continue;
        if(fs::is_symlink(fs::symlink_status(prefix, error))) return {};
        break;
    }
    std::error_code error;
    const fs::path real = fs::weakly_canonical(absolute, error);
    if(error) return {};
    std::string out = real.string();
    /* A folder given with a trailing slash resolves to the same text as without one */
    while(out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}
