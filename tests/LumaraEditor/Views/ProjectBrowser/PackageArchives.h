/*
 * Builds package archives for the tests in memory, without touching the disk. group() makes the
 * entries of one packaged file, concat() joins several groups into one list, tar() writes that
 * list in the given order, and gzip() compresses the result or any other bytes. The library calls'
 * results are not checked, so a test has to pass input they accept.
 */
#pragma once
// Package archives for the project browser's tests, built in memory with libarchive (tar) and
// zlib (gzip): entries of any kind, and the groups of one packaged file.

#include <string>
#include <string_view>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

namespace LumaraEngine::TestSupport {

struct TarEntry {
    std::string name;
    // The contents of a regular file, or the path a symbolic link points to.
    std::string data;
    mode_t type = AE_IFREG;
};

/* A ustar/pax archive of the entries, in memory */
inline std::string tar(const std::vector<TarEntry>& entries) {
    std::size_t capacity = 1024*1024;
    // The memory writer cannot grow its buffer, so room for headers, padding and the end of the
    // archive is reserved in advance.
    for(const TarEntry& entry: entries) capacity += entry.data.size() + 2048;
    std::vector<char> buffer(capacity);
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for(const TarEntry& entry: entries) {
        archive_entry* header = archive_entry_new();
        archive_entry_set_pathname(header, entry.name.c_str());
        archive_entry_set_filetype(header, entry.type);
        archive_entry_set_perm(header, 0644);
        if(entry.type == AE_IFLNK) archive_entry_set_symlink(header, entry.data.c_str());
        else archive_entry_set_size(header, la_int64_t(entry.data.size()));
        archive_write_header(writer, header);
        if(entry.type == AE_IFREG) archive_write_data(writer, entry.data.data(), entry.data.size());
        archive_entry_free(header);
    }
    // Closing writes the end of the archive, so `used` is final only after this.
    archive_write_close(writer);
    archive_write_free(writer);
    return std::string{buffer.data(), used};
}

inline std::string gzip(std::string_view data) {
    z_stream stream{};
    // 31 is the largest window, 15 bits, plus 16, which selects a gzip header and trailer instead
    // of zlib's.
    deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(data.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    // One call is enough because deflateBound() made room for the whole output.
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

/* The group of one packaged file: a 32-character id, its pathname and asset entries */
inline std::vector<TarEntry> group(char id, std::string pathname, std::string asset) {
    const std::string folder(32, id);
    return {{folder + "/", {}, AE_IFDIR}, {folder + "/pathname", std::move(pathname)},
            {folder + "/asset", std::move(asset)}, {folder + "/asset.meta", "meta"}};
}

inline std::vector<TarEntry> concat(std::initializer_list<std::vector<TarEntry>> groups) {
    std::vector<TarEntry> out;
    for(const auto& entries: groups) out.insert(out.end(), entries.begin(), entries.end());
    return out;
}

}
