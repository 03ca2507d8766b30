/*
 * Unpacks a package in two passes over memory: `inflatePackage()` turns the compressed bytes into
 * a tar image of limited size, and `extractPackage()` walks that image and writes the files it
 * describes. The second pass keeps the current group's path and bytes until it has both, in either
 * order, then splits and checks the path with `insideComponents()` and hands the parts to
 * `writeAsset()`. Problems are logged where they occur; inflating also reports failure to its
 * caller, as an empty optional.
 */
#include "PackageArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "Base/Debug.h"
#include "LumaraEngine/JobSystem/Progress.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

constexpr std::size_t InflateStep = 524288;
// Added per `inflate()` call however much the call produced, so the progress is an estimate and
// not a byte count.
constexpr int InflateStepProgress = 65536;
constexpr std::size_t PathBufferSize = 1024;
// Entries whose names agree in this many leading characters form one group.
constexpr std::size_t GroupKeySize = 32;

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

/* Reads up to `size` bytes of the current entry; the count read, or -1 when the reader failed */
la_ssize_t readEntry(archive* reader, char* out, std::size_t size) {
    std::size_t done = 0;
    // libarchive may deliver an entry in several pieces, so reading goes on until the buffer is
    // full or the entry ends. A count below `size` therefore means that the entry held no more.
    while(done < size) {
        const la_ssize_t result = archive_read_data(reader, out + done, size - done);
        if(result < 0) return -1;
        if(result == 0) break;
        done += std::size_t(result);
    }
    return la_ssize_t(done);
}

/* The pathname's components, when it stays below the folder it is joined to: relative, without
   ".." components, NUL or an empty file name */
std::optional<std::vector<std::string>> insideComponents(std::string_view path) {
    if(path.empty() || !Path::isRelative(path) || path.back() == '/' || path.find('\0') != std::string_view::npos)
        return {};
    std::vector<std::string> components;
    std::size_t start = 0;
    while(start <= path.size()) {
        // `min` turns "no further slash" into the end of the path, so the last component is taken
        // too; `start` then lies one past the end and stops the loop. "Assets//a/./b.png" gives
        // "Assets", "a" and "b.png".
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        // Refused even where the path would come back inside, as in "a/../b".
        if(component == "..") return {};
        if(!component.empty() && component != ".") components.emplace_back(component);
        start = end + 1;
    }
    // A path such as "." passes the checks above but names nothing, and `writeAsset()` takes the
    // last component as the file name without looking.
    if(components.empty()) return {};
    return components;
}

/* Writes `contents` to the components below `folder`: missing folders are created, a symbolic
   link on the way or at the file refuses the write, an existing regular file is replaced */
void writeAsset(std::string_view folder, const std::vector<std::string>& components, std::span<const char> contents) {
    std::string path{folder};
    std::string createdFrom;
    for(std::size_t i = 0; i + 1 < components.size(); ++i) {
        path = Path::join(path, components[i]);
        struct stat status;
        // `lstat` describes a link itself and not what it points to, so a link to a folder fails
        // the folder test and ends the write.
        if(lstat(path.c_str(), &status) == 0) {
            if(S_ISDIR(status.st_mode)) continue;
            Warning{} << "Failed creating directory" << path;
            return;
        }
        if(errno != ENOENT || mkdir(path.c_str(), 0755) != 0) {
            Warning{} << "Failed creating directory" << path;
            return;
        }
        if(createdFrom.empty()) createdFrom = path;
    }
    const std::string target = Path::join(path, components.back());
    if(!createdFrom.empty()) Debug{} << "Created directory" << path;

    /* Not through a link, and never blocking on a FIFO in the file's place */
    const int fd = open(target.c_str(), O_WRONLY|O_CREAT|O_NOFOLLOW|O_NONBLOCK|O_CLOEXEC, 0644);
    struct stat status;
    // The file is opened without being truncated; only once `fstat` has shown a regular file is
    // its old content cut off.
    bool written = fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ftruncate(fd, 0) == 0;
    // `write` may take only part of the data, so the rest is offered again from where it stopped;
    // an interrupted call is repeated.
    for(std::size_t done = 0; written && done < contents.size(); ) {
        const ssize_t result = write(fd, contents.data() + done, contents.size() - done);
        if(result < 0 && errno == EINTR) continue;
        if(result <= 0) written = false;
        else done += std::size_t(result);
    }
    // `close` can be the first call to report a failed write, so its result counts as well.
    if(fd >= 0 && close(fd) != 0) written = false;
    if(written) Debug{} << "Wrote" << target;
    else Warning{} << "Writing" << target << "failed.";
}

}

std::optional<std::vector<char>> inflatePackage(std::span<const char> data, std::string_view archivePath,
    std::size_t limit, Progress& progress)
{
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    // 47 is 15, zlib's largest window, plus 32, which makes it detect a gzip or a zlib header by
    // itself.
    if(const int result = inflateInit2(&stream, 47); result != Z_OK) {
        Error{} << "Gzip error" << result;
        return {};
    }

    std::vector<char> out;
    // A guess of 1.75 times the packed size, 1750 bytes for 1000; a larger output just makes the
    // vector grow.
    out.reserve(std::min(limit + 1, data.size() + data.size()*3/4));
    for(;;) {
        /* One byte beyond the limit tells an output of exactly the limit from a larger one */
        const std::size_t produced = out.size();
        // `produced` is at most `limit` here, since a larger output has returned below, so the
        // subtraction cannot wrap and the step is at least 1. With a limit of 100 and 100 bytes
        // produced the step is 1: a stream that ends there succeeds, one with a 101st byte is
        // refused.
        const std::size_t step = std::min(InflateStep, limit + 1 - produced);
        out.resize(produced + step);
        // Set anew in each round because `resize` may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = uInt(step);
        const int result = inflate(&stream, Z_NO_FLUSH);
        progress.done.fetch_add(InflateStepProgress, std::memory_order_relaxed);
        out.resize(out.size() - stream.avail_out);
        if(out.size() > limit) {
            Error{} << "Unpacking" << archivePath << "failed: its content is larger than" << limit << "bytes";
            inflateEnd(&stream);
            return {};
        }
        if(result == Z_STREAM_END) break;
        // `Z_BUF_ERROR` means that no progress was possible. With input left, the next round
        // offers new room; with none left the stream is truncated and falls through to the error.
        if(result == Z_OK || (result == Z_BUF_ERROR && stream.avail_in > 0)) continue;
        Error{} << "Gzip error" << result;
        inflateEnd(&stream);
        return {};
    }
    inflateEnd(&stream);
    return out;
}

std::size_t extractPackage(std::span<const char> tar, std::string_view targetFolder) {
    archive* reader = archive_read_new();
    archive_read_support_format_tar(reader);
    if(archive_read_open_memory(reader, tar.data(), tar.size()) != ARCHIVE_OK) {
        Error{} << "Error while unpacking archive:" << archive_error_string(reader);
        archive_read_free(reader);
        return 0;
    }

    char pathBuffer[PathBufferSize];
    std::vector<char> asset;
    std::string groupKey, groupPath;
    bool pathRead = false, assetRead = false;
    archive_entry* entry;
    int status;
    while((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
        const char* const entryName = archive_entry_pathname(entry);
        const std::string_view name{entryName ? entryName : ""};
        const std::string_view key = name.substr(0, GroupKeySize);
        // A new key discards a half-read group, so the entries of one group have to follow each
        // other in the archive.
        if(key != groupKey) {
            groupKey = key;
            pathRead = assetRead = false;
        }

        const bool regular = archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry);
        const std::size_t size = std::size_t(std::max<la_int64_t>(archive_entry_size(entry), 0));
        if(regular && endsWith(name, "pathname")) {
            const la_ssize_t read = readEntry(reader, pathBuffer, std::min(size, PathBufferSize));
            // A failed read gives an empty text here, and `pathRead` stays false for it.
            const std::string_view text{pathBuffer, std::size_t(std::max<la_ssize_t>(read, 0))};
            const std::size_t lineBreak = text.find_first_of("\r\n");
            groupPath = text.substr(0, lineBreak);
            /* A first line cut off by the buffer is no path to write to */
            pathRead = read >= 0 && (lineBreak != std::string_view::npos || size <= PathBufferSize);
            // Logged even when the path is usable: an entry of 1100 bytes with a line break among
            // the first 1024 reports 76 and still counts as read.
            if(size > PathBufferSize)
                Error{} << "Incomplete path read" << (size - PathBufferSize);
        } else if(regular && endsWith(name, "asset")) {
            /* A size the archive cannot hold is read as far as it goes */
            asset.resize(std::min(size, tar.size()));
            const la_ssize_t read = readEntry(reader, asset.data(), asset.size());
            if(read < 0) Debug{} << "Error reading file from archive:" << archive_error_string(reader);
            const std::size_t got = std::size_t(std::max<la_ssize_t>(read, 0));
            // A short asset is kept: if the header says 5000 bytes and 3000 arrive, 2000 are
            // reported missing and the 3000 are written.
            if(got < size) Error{} << "Incomplete read" << (size - got);
            asset.resize(got);
            assetRead = true;
        }

        if(pathRead && assetRead) {
            std::string path = groupPath;
            // Comes before the check, which splits at "/" only; otherwise "..\\x" would pass as a
            // single harmless-looking name.
            std::replace(path.begin(), path.end(), '\\', '/');
            if(const auto components = insideComponents(path))
                writeAsset(targetFolder, *components, asset);
            else
                Warning{} << "Skipping" << path << "from the archive: it leads outside" << targetFolder;
            pathRead = assetRead = false;
        }
    }
    if(status != ARCHIVE_EOF) {
        Debug{} << "Error while during tar file reading:" << archive_error_string(reader);
        Error{} << "Error while unpacking archive:" << archive_error_string(reader);
    }
    // Has to be asked for before the reader is freed on the next line.
    const std::size_t position = std::size_t(std::max<la_int64_t>(archive_filter_bytes(reader, -1), 0));
    archive_read_free(reader);
    return position;
}

}
