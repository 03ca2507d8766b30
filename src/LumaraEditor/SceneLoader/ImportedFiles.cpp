/*
 * Keeps a per-thread chain of nested recorders; a static report reaches only the innermost one,
 * which merges it by absolute path.
 */
#include "LumaraEditor/SceneLoader/ImportedFiles.h"

#include <algorithm>
#include <filesystem>

namespace LumaraEngine::Trade {

namespace {

thread_local ImportedFiles* current = nullptr;

}

ImportedFiles::ImportedFiles(): _previous{current} { current = this; }

// Recorders must end in reverse order of construction, on their own thread, or `current` is left
// dangling.
ImportedFiles::~ImportedFiles() { current = _previous; }

void ImportedFiles::found(const std::string& path) {
    if(current) current->add(path, true);
}

void ImportedFiles::absent(const std::string& path) {
    if(current) current->add(path, false);
}

void ImportedFiles::add(const std::string& path, bool present) {
    std::error_code failure;
    // Purely textual, links not followed: in /w, "a/../b.mtl" becomes "/w/b.mtl".
    std::string absolute = std::filesystem::absolute(path, failure).lexically_normal().string();
    // A failed absolute() returns an empty path, under which unrelated files would merge.
    if(failure) absolute = path;
    const auto known = std::find_if(_files.begin(), _files.end(), [&](const auto& file) { return file.first == absolute; });
    if(known == _files.end()) _files.emplace_back(std::move(absolute), present);
    else known->second = known->second || present;
}

}
