#include "LumaraEditor/ToolsZip/Zip.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include <zip.h>

#include "Base/Format.h"
#include "Base/RegularFile.h"
#include "LumaraEditor/Data/FileText.h"

namespace LumaraEngine {

namespace {

ZipResult success() { return ZipResult{std::monostate{}}; }

ZipResult failure(std::string text) { return Utils::resultError(std::move(text)); }

// The text of a libzip error code.
std::string errorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Closes an archive opened for reading without writing anything.
struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct FileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryFile = std::unique_ptr<zip_file_t, FileClose>;

// The extension of an entry name: from the last "." of its last component, unless that dot
// starts the component (".json" alone is a hidden name, not an extension); empty when none.
std::string_view extensionOf(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    if(dot == std::string_view::npos || dot == 0) return {};
    return file.substr(dot);
}

// An archive without entries is just the 22-byte end-of-central-directory record. libzip never
// writes one (it deletes the file instead), so it is written here as every project file is: it
// replaces `path` only once complete, with the mode of the file it replaces or the umask's.
ZipResult writeEmptyArchive(std::string_view path) {
    static constexpr char EndRecord[22]{'P', 'K', 5, 6};
    std::string reason;
    if(!writeFileAtomically(path, std::string_view{EndRecord, sizeof(EndRecord)}, &reason))
        return failure(format("cannot write archive {}: {}", path, reason));
    return success();
}

// One entry chosen for reading.
struct Entry {
    zip_uint64_t index;
    std::string name;
    std::uint64_t size;
};

}

ZipResult writeZip(StringIterable names, std::span<const std::span<const char>> contents, std::string_view path) {
    if(names.size() != contents.size())
        return failure(format("cannot write archive {}: {} entry names but {} contents", path, names.size(), contents.size()));
    if(names.empty()) return writeEmptyArchive(path);

    int openError = 0;
    zip_t* archive = zip_open(std::string{path}.c_str(), ZIP_CREATE|ZIP_TRUNCATE, &openError);
    if(!archive) return failure(format("cannot write archive {}: {}", path, errorText(openError)));

    for(std::size_t i = 0; i != names.size(); ++i) {
        const std::string name{names[i]};
        /* The buffers are only read by zip_close() below, while the caller's contents live */
        zip_source_t* source = zip_source_buffer(archive, contents[i].data(), contents[i].size(), 0);
        if(!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            std::string reason = zip_error_strerror(zip_get_error(archive));
            if(source) zip_source_free(source);
            zip_discard(archive);
            return failure(format("cannot add entry {} to archive {}: {}", name, path, reason));
        }
    }

    /* libzip writes a temporary file and renames it over the path only when everything worked */
    if(zip_close(archive) != 0) {
        std::string reason = zip_error_strerror(zip_get_error(archive));
        zip_discard(archive);
        return failure(format("cannot write archive {}: {}", path, reason));
    }
    return success();
}

ZipResult readZip(MutableStringArrayView& names, StringIterable extensions, std::vector<std::vector<char>>& contents,
    std::string_view path, const ZipReadLimits& limits)
{
    /* Opened without blocking on a FIFO or device in the archive's place; only a regular file is
       read. The archive owns the descriptor once opened. */
    std::string fileError;
    const int fd = openRegularFile(std::string{path}, &fileError);
    if(fd == -1) return failure(format("cannot open archive {}: {}", path, fileError));
    int openError = 0;
    const Archive archive{zip_fdopen(fd, ZIP_CHECKCONS, &openError)};
    if(!archive) {
        ::close(fd);
        return failure(format("cannot open archive {}: {}", path, errorText(openError)));
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if(count < 0) return failure(format("cannot read archive {}", path));
    if(std::uint64_t(count) > limits.maxEntries)
        return failure(format("archive {} has {} entries, more than the {} allowed", path, count, limits.maxEntries));

    /* Choose the entries and check every limit from what the archive declares, before reading */
    std::vector<Entry> entries;
    std::uint64_t totalSize = 0;
    std::size_t nameBytes = 0;
    for(zip_uint64_t i = 0; i != zip_uint64_t(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if(zip_stat_index(archive.get(), i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            return failure(format("cannot read entry {} of archive {}: {}", i, path,
                zip_error_strerror(zip_get_error(archive.get()))));
        const std::string_view name = stat.name;
        if(name.size() > limits.maxNameLength)
            return failure(format("entry {} of archive {} has a name of {} bytes, more than the {} allowed",
                i, path, name.size(), limits.maxNameLength));

        if(!extensions.empty()) {
            const std::string_view extension = extensionOf(name);
            bool wanted = false;
            for(std::string_view accepted: extensions) wanted = wanted || (!extension.empty() && extension == accepted);
            if(!wanted) continue;
        }

        if(!(stat.valid & ZIP_STAT_SIZE))
            return failure(format("entry {} of archive {} does not declare its size", name, path));
        if(stat.size > limits.maxEntrySize)
            return failure(format("entry {} of archive {} declares {} bytes, more than the {} allowed for one entry",
                name, path, stat.size, limits.maxEntrySize));
        totalSize += stat.size;
        if(totalSize > limits.maxTotalSize)
            return failure(format("the entries of archive {} declare more than the {} bytes allowed together",
                path, limits.maxTotalSize));
        nameBytes += name.size() + 1;
        entries.push_back({i, std::string{name}, stat.size});
    }

    /* Read into local buffers, so that a damaged entry leaves the caller's arrays as they were */
    std::vector<std::vector<char>> read;
    read.reserve(entries.size());
    for(const Entry& entry: entries) {
        const EntryFile file{zip_fopen_index(archive.get(), entry.index, 0)};
        if(!file)
            return failure(format("cannot read entry {} of archive {}: {}", entry.name, path,
                zip_error_strerror(zip_get_error(archive.get()))));
        std::vector<char> bytes(entry.size);
        std::uint64_t filled = 0;
        while(filled != entry.size) {
            const zip_int64_t got = zip_fread(file.get(), bytes.data() + filled, entry.size - filled);
            if(got < 0)
                return failure(format("cannot read entry {} of archive {}: {}", entry.name, path,
                    zip_error_strerror(zip_file_get_error(file.get()))));
            if(got == 0)
                return failure(format("entry {} of archive {} holds fewer bytes than it declares", entry.name, path));
            filled += std::uint64_t(got);
        }
        /* Reading on to the end runs libzip's checksum test and finds data beyond the size */
        char extra;
        const zip_int64_t after = zip_fread(file.get(), &extra, 1);
        if(after < 0)
            return failure(format("cannot read entry {} of archive {}: {}", entry.name, path,
                zip_error_strerror(zip_file_get_error(file.get()))));
        if(after > 0)
            return failure(format("entry {} of archive {} holds more bytes than it declares", entry.name, path));
        read.push_back(std::move(bytes));
    }

    /* A growing array makes room; a fixed view must have it, or nothing is added */
    if(auto* growing = dynamic_cast<StringArray*>(&names)) growing->reserveUnused(nameBytes);
    else if(names.unusedCapacity() < nameBytes)
        return failure(format("the {} entry names of archive {} need {} bytes, {} are left", entries.size(), path,
            nameBytes, names.unusedCapacity()));
    for(std::size_t i = 0; i != entries.size(); ++i) {
        names.add(entries[i].name);
        contents.push_back(std::move(read[i]));
    }
    return success();
}

}
