/*
 * Creates a uniquely named folder on construction and deletes its whole tree on destruction; if
 * creation failed, the path stays empty and both removal methods do nothing.
 */
#include "LumaraEditor/BasisWorkFolder.h"

#include <cstdlib>
#include <filesystem>

namespace LumaraEngine::Trade {

BasisWorkFolder::BasisWorkFolder() {
    std::error_code error;
    // mkdtemp overwrites the six trailing X characters in place, so this must be a mutable string.
    std::string pattern = (std::filesystem::temp_directory_path(error)/"lumara-basis-XXXXXX").string();
    if(error) pattern = "/tmp/lumara-basis-XXXXXX";
    /* mkdtemp makes the folder with mode 0700 */
    if(::mkdtemp(pattern.data())) _path = pattern;
}

BasisWorkFolder::~BasisWorkFolder() {
    if(_path.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(_path, error);
}

void BasisWorkFolder::clear() const {
    if(_path.empty()) return;
    std::error_code error;
    for(const auto& entry: std::filesystem::directory_iterator{_path, error})
        std::filesystem::remove_all(entry.path(), error);
}

}
