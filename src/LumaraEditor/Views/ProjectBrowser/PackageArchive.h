#pragma once
// Package archives (".unitypackage"): a gzip stream holding a tar archive in which each packaged
// file is a group of entries under a 32-character folder name: "<id>/pathname" holds the file's
// path inside the project (first line), "<id>/asset" its bytes. The project browser's unpack job
// inflates the archive with zlib, reads the tar with libarchive from memory and writes each asset
// below the folder that holds the archive, never outside it.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace LumaraEngine {

struct Progress;

// Inflates `data` (gzip or zlib, detected) in steps of 512 KiB, advancing `progress.done` by 65536
// per step. Nothing, after the error "Gzip error" with zlib's code, for damaged or truncated data;
// nothing, after an error naming `archivePath`, when the output would exceed `limit` bytes.
std::optional<std::vector<char>> inflatePackage(std::span<const char> data, std::string_view archivePath,
    std::size_t limit, Progress& progress);

// Writes every group of the tar archive `tar` that has both a pathname and an asset entry to the
// pathname below `targetFolder` (missing folders created, an existing file replaced). Pathnames
// that are absolute, have a ".." component or lead through a symbolic link are skipped with a
// warning. Problems are logged per entry and reading goes on where it can. Returns the number of
// archive bytes the reader consumed.
std::size_t extractPackage(std::span<const char> tar, std::string_view targetFolder);

}
