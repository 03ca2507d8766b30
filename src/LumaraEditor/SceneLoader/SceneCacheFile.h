#pragma once
// The imported-scene cache on disk: one file per scene file in the project's cache folder
// ("cache/scenes/<digest of the scene's path>.bin") holding what the import of every scene format
// made of it (the `ImportedSceneCache` with its meshes packed, and the lines the import printed),
// keyed by the scene file and every file the import looked at (an OBJ's .mtl, glTF buffers,
// textures; files it looked for and did not find too): their size, modification time and digest.
// A later import of an unchanged scene takes it from there instead of reading the scene again.
// buildScene() writes and reads the entries. Internal to libLumaraEditorSceneLoader.
//
// Entry layout (little-endian, as the machine that wrote it; a cache does not travel):
//   "LMESCENE", u32 format version, u32 key bytes K, u64 data bytes D, 16 bytes XXH3-128 of the
//   key and data; the key: the importing build (string), the file count and per file its path
//   (string), u8 present and, when present, u64 size, i64 modification time (ns), 16 bytes
//   digest (XXH3-128); then the data: the printed debug, warning and error lines (strings), then
//   the scene (see SceneCacheFile.cpp). Strings are a u32 length and the bytes.
//
// An entry is only a cache: one that is damaged, of another format or build, or describes files
// that changed is ignored and the scene imported again. Its reader trusts nothing of it (a project
// may come with any cache folder): every count is checked against the bytes left and the memory
// the entry's size allows before anything is made of it, every value against what the importers
// can deliver, and its key's files must lie in the project or the editor root.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/SceneLoader/BuiltScene.h"

namespace LumaraEngine { class ConfinedFolder; }

namespace LumaraEngine {

// A file as an import saw it.
struct SceneFileStamp {
    // Absolute.
    std::string path;
    // Whether it was a regular file that could be read; the rest is zero otherwise.
    bool present = false;
    std::uint64_t size = 0;
    // Nanoseconds since the epoch.
    std::int64_t modified = 0;
    // XXH3-128 of the content, low then high half.
    std::array<std::uint64_t, 2> digest{};

    bool operator==(const SceneFileStamp&) const = default;
};

// The stamp of the file at `path` as it is now (reads it whole for the digest).
SceneFileStamp stampFile(const std::string& path);

// What decides whether an entry still holds: the build of the importing code and the files the
// import read, the scene file first.
struct SceneCacheKey {
    std::string build;
    std::vector<SceneFileStamp> files;
};

// What the import printed, per stream, one line after another.
struct SceneImportLines {
    std::string debug, warnings, errors;
};

// One entry read back: the key, the lines, and the scene's imported data; `meshes` is parallel to
// `cache.meshes` as after buildScene()'s packing (a packed mesh there, the unpacked one left in
// `cache.meshes` for a mesh that was skipped).
struct CachedScene {
    SceneCacheKey key;
    SceneImportLines lines;
    ImportedSceneCache cache;
    std::vector<std::optional<MeshData>> meshes;
};

// The format version of entries; entries of another are ignored.
constexpr std::uint32_t SceneCacheVersion = 1;

// The entry's path for the scene file at the absolute `scenePath` in the cache folder `cacheFolder`.
std::string sceneCacheEntryPath(std::string_view cacheFolder, std::string_view scenePath);

// The importing build: the format version and the size and modification time of the libraries
// that hold the import code (this one and the engine tools with the mesh packing), so that an
// entry of another build of them is imported again.
const std::string& sceneImportBuild();

// The entry's bytes for `scene` after its meshes were packed; empty when the scene holds something
// the format does not keep (an image of a custom pixel storage, a two-dimensional camera), which
// is then not cached.
std::vector<char> sceneCacheEntry(const SceneCacheKey& key, const SceneImportLines& lines, const BuiltScene& scene);

// The key of the entry bytes `bytes` (all of them, or at least the header and the key). Nothing,
// with `error` saying what is wrong, when the entry is damaged or of another format.
std::optional<SceneCacheKey> readSceneCacheKey(std::span<const char> bytes, std::string& error);

// The whole entry `bytes`; nothing, with `error` saying what is wrong, when the entry is damaged
// or of another format, or would take more than four times its size (and 1 MiB) of memory to
// read. Never aborts, whatever the bytes.
std::optional<CachedScene> readSceneCacheEntry(std::span<const char> bytes, std::string& error);

// Whether `key` still holds: the same build, and every file as its stamp says.
bool sceneCacheKeyHolds(const SceneCacheKey& key);

// Whether every file of `key` lies in one of the folders `roots` (links followed; empty ones are
// skipped).
bool sceneCacheKeyInside(const SceneCacheKey& key, std::span<const std::string> roots);

// The entry at `entryPath` of the project `project` (opened beneath its root: an entry or a cache
// folder that leads out of it is no entry) of the scene file at the absolute `scenePath` when it
// still holds. Nothing and `error` empty when there is none or it no longer holds (a file
// changed, another build); nothing and `error` saying what is wrong when it is damaged, which
// includes a key naming a file outside the folders `roots` (the project's and the editor's: such
// a file is not even looked at). Reads the whole entry only when its key holds and its file has
// the size its header says, and refuses data larger than an import of its files could make
// (1 GiB plus 64 times their sizes); reading it takes at most four times its size (and 1 MiB) of
// memory besides the mapping.
std::optional<CachedScene> readSceneCache(const ConfinedFolder& project, const std::string& entryPath,
    const std::string& scenePath, std::span<const std::string> roots, std::string& error);

// Writes `bytes` as the entry at `entryPath` of the project `project` (its folder made when
// missing), under a temporary name first and renamed over the old entry, as
// ConfinedFolder::writeFile() writes: a link at its name is replaced, a cache folder that is a
// link refused. False, with `error` saying why, when that fails.
bool writeSceneCache(const ConfinedFolder& project, const std::string& entryPath, std::span<const char> bytes,
    std::string& error);

}
