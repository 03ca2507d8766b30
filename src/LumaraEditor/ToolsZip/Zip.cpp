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
// writes one (it removes the archive instead), so it is made here.
constexpr char EmptyArchive[22]{'P', 'K', 5, 6};

// Frees a libzip source unless it was handed on.
struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

// The whole content of the (closed) memory source `source`, appended to `out`.
bool appendSource(zip_source_t* source, std::vector<char>& out) {
    if(zip_source_open(source) != 0) return false;
    bool read = zip_source_seek(source, 0, SEEK_END) == 0;
    const zip_int64_t size = read ? zip_source_tell(source) : -1;
    read = size >= 0 && zip_source_seek(source, 0, SEEK_SET) == 0;
    if(read) {
        const std::size_t start = out.size();
        out.resize(start + std::size_t(size));
        read = zip_source_read(source, out.data() + start, zip_uint64_t(size)) == size;
        if(!read) out.resize(start);
    }
    zip_source_close(source);
    return read;
}

// One entry chosen for reading.
struct Entry {
    zip_uint64_t index;
    std::string name;
    std::uint64_t size;
};

}

ZipResult packZip(StringIterable names, std::span<const std::span<const char>> contents, std::string_view name,
    std::vector<char>& out)
{
    if(names.size() != contents.size())
        return failure(format("cannot write archive {}: {} entry names but {} contents", name, names.size(), contents.size()));
    if(names.empty()) {
        out.insert(out.end(), std::begin(EmptyArchive), std::end(EmptyArchive));
        return success();
    }

    zip_error_t error;
    zip_error_init(&error);
    const Source source{zip_source_buffer_create(nullptr, 0, 0, &error)};
    zip_t* archive = source ? zip_open_from_source(source.get(), ZIP_TRUNCATE, &error) : nullptr;
    if(!archive) {
        std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        return failure(format("cannot write archive {}: {}", name, reason));
    }
    zip_error_fini(&error);
    /* The archive holds the source from here on; one more reference keeps it past zip_close() */
    zip_source_keep(source.get());

    for(std::size_t i = 0; i != names.size(); ++i) {
        const std::string entry{names[i]};
        /* The buffers are only read by zip_close() below, while the caller's contents live */
        zip_source_t* data = zip_source_buffer(archive, contents[i].data(), contents[i].size(), 0);
        if(!data || zip_file_add(archive, entry.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
            std::string reason = zip_error_strerror(zip_get_error(archive));
            if(data) zip_source_free(data);
            zip_discard(archive);
            return failure(format("cannot add entry {} to archive {}: {}", entry, name, reason));
        }
    }
    if(zip_close(archive) != 0) {
        std::string reason = zip_error_strerror(zip_get_error(archive));
        zip_discard(archive);
        return failure(format("cannot write archive {}: {}", name, reason));
    }
    if(!appendSource(source.get(), out)) return failure(format("cannot write archive {}", name));
    return success();
}

ZipResult writeZip(StringIterable names, std::span<const std::span<const char>> contents, std::string_view path) {
    std::vector<char> archive;
    if(const ZipResult packed = packZip(names, contents, path, archive); !packed) return packed;
    /* As every project file: it replaces `path` only once complete, with the mode of the file it
       replaces or the umask's */
    std::string reason;
    if(!writeFileAtomically(path, std::string_view{archive.data(), archive.size()}, &reason))
        return failure(format("cannot write archive {}: {}", path, reason));
    return success();
}

ZipResult readZip(MutableStringArrayView& names, StringIterable extensions, std::vector<std::vector<char>>& contents,
    std::string_view path, const ZipReadLimits& limits)
{
    /* Opened without blocking on a FIFO or device in the archive's place; only a regular file is
       read */
    std::string fileError;
    const int fd = openRegularFile(std::string{path}, &fileError);
    if(fd == -1) return failure(format("cannot open archive {}: {}", path, fileError));
    return readZip(names, extensions, contents, fd, path, limits);
}

ZipResult readZip(MutableStringArrayView& names, StringIterable extensions, std::vector<std::vector<char>>& contents,
    int fd, std::string_view path, const ZipReadLimits& limits)
{
    /* The archive owns the descriptor once opened */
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
