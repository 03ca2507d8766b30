#pragma once
// The read check program (LumaraSceneReadCheck, built beside libLumaraEditorSceneLoader) and how
// "AssimpImporter" runs it: each Assimp read happens there first, in a process of its own with
// limited time and memory. Internal to libLumaraEditorSceneLoader.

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

// Nothing when the program reads the file at `path` (or `data` when `path` is empty) with the
// folders of `projectRoot` within a minute and `memoryLimit` bytes more than it starts with;
// else why not ("reading it takes longer than a minute", ...). The same read in the importer's
// process then takes no more.
std::optional<std::string> failsReadCheck(const std::string& path, std::span<const char> data, const std::string& projectRoot,
    std::uint64_t memoryLimit);

}
