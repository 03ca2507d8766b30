/*
 * Joins name and file into one key string and keeps both parts as views into it. Copies and moves
 * transfer the key, then recompute the views, since the source's views refer to its own storage.
 */
#include "LumaraEditor/Data/FileLink.h"

#include <algorithm>
#include <utility>

#include "Base/Assert.h"

namespace LumaraEngine {

FileLink::FileLink(std::string_view file, std::string_view name) {
    LUMARA_ASSERT(file.data() != nullptr, "FileLink::FileLink(): file parameter cannot be null string");
    _key.reserve(name.size() + 1 + file.size());
    _key.append(name);
    _key.push_back('<');
    _key.append(file);
    // Swaps byte for byte, so name.size() still marks the split.
    std::replace(_key.begin(), _key.end(), '/', '\\');
    deriveViews(name.size());
}

FileLink::FileLink(const FileLink& other): _key{other._key} {
    deriveViews(other._name.size());
}

FileLink::FileLink(FileLink&& other) noexcept: _key{std::move(other._key)} {
    deriveViews(other._name.size());
    // A moved-from string has unspecified content, so the source is reset to the empty link.
    other._key.clear();
    other._name = {};
    other._file = {};
}

FileLink& FileLink::operator=(const FileLink& other) {
    if(this != &other) {
        _key = other._key;
        deriveViews(other._name.size());
    }
    return *this;
}

FileLink& FileLink::operator=(FileLink&& other) noexcept {
    if(this != &other) {
        const std::size_t nameLength = other._name.size();
        _key = std::move(other._key);
        deriveViews(nameLength);
        other._key.clear();
        other._name = {};
        other._file = {};
    }
    return *this;
}

void FileLink::deriveViews(std::size_t nameLength) {
    const std::string_view key{_key};
    // The split goes by the stored name length, never by searching for "<": names may contain it.
    _name = key.substr(0, std::min(nameLength, key.size()));
    // The empty link has no "<", and substr(1) on its key would throw. For "Cube<a.fbx", length 4
    // puts the file at offset 5.
    _file = nameLength + 1 <= key.size() ? key.substr(nameLength + 1) : std::string_view{};
}

}
