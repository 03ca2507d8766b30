#pragma once
// Test support for comparing folder trees: every regular file below a folder with its contents,
// for tests that check what a run wrote (packaging twice to the same bytes, killed runs).

#include <filesystem>
#include <map>
#include <string>

#include "TestSupport.h"

namespace LumaraEngine::TestSupport {

// The regular files below `folder`, by path relative to it, with their contents.
inline std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for(const std::filesystem::directory_entry& entry: std::filesystem::recursive_directory_iterator{folder})
        if(entry.is_regular_file())
            files.emplace(std::filesystem::relative(entry.path(), folder).string(), readFile(entry.path()));
    return files;
}

}
