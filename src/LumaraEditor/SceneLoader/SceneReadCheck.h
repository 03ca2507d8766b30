#pragma once
// The read check program (LumaraSceneReadCheck, built beside libLumaraEditorSceneLoader) and how
// the readers of other libraries that hang or crash on damaged files run it: each Assimp read and
// each stb_image decode happens there first, in a process of its own with limited time and
// memory. Internal to libLumaraEditorSceneLoader.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace LumaraEngine::Trade {

// The program's exit code when its memory ran out.
constexpr int OutOfMemoryExit = 97;
// How long a read may take.
constexpr unsigned ReadCheckSeconds = 60;

// The memory a read of a file of `size` bytes may take: 1 GiB plus 64 times the size.
std::uint64_t readMemoryLimit(std::uint64_t size);

// The memory a decode of an image file of `size` bytes may take: `readMemoryLimit(size)` plus
// twice the most pixel data an image may decode to (the pixels and the decoder's own planes).
std::uint64_t imageReadMemoryLimit(std::uint64_t size);

// Nothing when the program reads the file at `path` (or `data` when `path` is empty) with the
// folders of `projectRoot` within a minute and `memoryLimit` bytes more than it starts with;
// else why not ("reading it takes longer than a minute", ...). The same read in the importer's
// process then takes no more.
std::optional<std::string> failsReadCheck(const std::string& path, std::span<const char> data, const std::string& projectRoot,
    std::uint64_t memoryLimit);

// Nothing when the program decodes the image file `data` with stb_image ("StbImageImporter")
// within a minute and `memoryLimit` bytes more than it starts with; else why not, as
// `failsReadCheck()` says it.
std::optional<std::string> failsImageReadCheck(std::span<const char> data, std::uint64_t memoryLimit);

}
