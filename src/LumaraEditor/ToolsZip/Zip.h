#pragma once
// Zip archives of small files, over libzip: `writeZip` packs named byte blocks into one archive,
// `readZip` unpacks the entries of chosen extensions. The localization tools keep a project's
// language files in one archive with them. Reading is bounded by `ZipReadLimits`, so an archive
// from elsewhere cannot make the editor allocate without end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Base/StringIterable.h"
#include "LumaraEngine/StringArray.h"
#include "LumaraEngine/Utils/Result.h"

namespace LumaraEngine {

// Success, or the reason an archive could not be written or read.
using ZipResult = Utils::Result<std::monostate, std::string>;

// What `readZip` accepts at most; an archive beyond any of them is refused whole.
struct ZipReadLimits {
    // Entries in the archive, counting those whose extension is not asked for.
    std::size_t maxEntries = 4096;
    // Bytes of one entry's name.
    std::size_t maxNameLength = 1024;
    // Uncompressed bytes of one read entry.
    std::uint64_t maxEntrySize = std::uint64_t{64} << 20;
    // Uncompressed bytes of all read entries together.
    std::uint64_t maxTotalSize = std::uint64_t{256} << 20;
};

// Writes an archive at `path` holding one deflated entry per name, `contents[i]` under `names[i]`,
// in order. The archive replaces an existing file only once it is complete; on failure the old
// file (or none) stays. Fails with an error text when the counts differ, a name repeats or the
// file cannot be written. No names give an empty archive.
ZipResult writeZip(StringIterable names, std::span<const std::span<const char>> contents, std::string_view path);

// The bytes of the archive that `writeZip` writes, appended to `archive`, for a caller that writes
// the file itself (beneath a project's root). `name` names the archive in error texts.
ZipResult packZip(StringIterable names, std::span<const std::span<const char>> contents, std::string_view name,
    std::vector<char>& archive);

// Reads the entries of the archive at `path` whose extension (the last "." of the entry name's
// last component onwards, ".json") is one of `extensions`, every entry when `extensions` is
// empty, in archive order: appends each name to `names` (a `StringArray` grows; a fixed view must
// have the room) and its bytes to `contents`. Fails with an error text, appending nothing, when
// the archive cannot be opened or read, an entry is damaged (its checksum or size does not
// match), the names do not fit into `names`, or the archive lies beyond `limits` (judged from the
// sizes the entries declare, before reading them).
ZipResult readZip(MutableStringArrayView& names, StringIterable extensions, std::vector<std::vector<char>>& contents,
    std::string_view path, const ZipReadLimits& limits = {});

// As above from the regular file open as `fd` (which this closes in any case), `path` naming it in
// error texts: for a caller that opens the archive itself (beneath a project's root).
ZipResult readZip(MutableStringArrayView& names, StringIterable extensions, std::vector<std::vector<char>>& contents,
    int fd, std::string_view path, const ZipReadLimits& limits = {});

}
