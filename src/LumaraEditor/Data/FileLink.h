#pragma once
// The link of a loaded item to its source: one key string "name<file" with every "/" turned into
// "\", and views of its name and file parts. Project records store it as their "link" member; the
// resource managers map it to the loaded data.

#include <cstddef>
#include <string>
#include <string_view>

namespace LumaraEngine {

class FileLink {
public:
    // The empty link: empty key, name and file.
    FileLink() = default;
    // The link of the item `name` inside `file`. A null `file` view (not merely an empty one) is
    // fatal: "FileLink::FileLink(): file parameter cannot be null string".
    FileLink(std::string_view file, std::string_view name);

    FileLink(const FileLink& other);
    FileLink(FileLink&& other) noexcept;
    FileLink& operator=(const FileLink& other);
    FileLink& operator=(FileLink&& other) noexcept;

    // The whole key: name, "<", file, with "/" replaced by "\".
    const std::string& key() const { return _key; }
    // The item name, a view into the key (so "\" where the input had "/").
    std::string_view name() const { return _name; }
    // The source file, a view into the key after the name and its "<".
    std::string_view file() const { return _file; }

    // Whether the key is empty (the default link).
    bool empty() const { return _key.empty(); }

    // Links are equal when their keys are.
    bool operator==(const FileLink& other) const { return _key == other._key; }

private:
    // Points the views into `_key`, the name being its first `nameLength` bytes.
    void deriveViews(std::size_t nameLength);

    std::string _key;
    std::string_view _name;
    std::string_view _file;
};

}
