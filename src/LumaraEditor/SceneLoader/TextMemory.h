#pragma once
// `TextMemory`: a large file's text in memory of its own, in huge pages where the system gives
// them for the asking (a 20 MB OBJ file otherwise takes five thousand page faults, which cost more
// than its read), and `readText()`, which reads a whole file into it. Internal to
// libLumaraEditorSceneLoader.

#include <cstddef>
#include <memory>
#include <string>

namespace LumaraEngine::Trade {

struct TextMemory {
    // Room for `size` bytes; `data` is null when the system gives none.
    explicit TextMemory(std::size_t size);
    ~TextMemory();
    TextMemory(const TextMemory&) = delete;
    TextMemory& operator=(const TextMemory&) = delete;

    char* data = nullptr;
    std::size_t size, capacity;
};

// The whole regular file at `path`, read straight into its memory; nothing when it cannot be
// opened or read, or changed its size while read.
std::unique_ptr<TextMemory> readText(const std::string& path);

}
