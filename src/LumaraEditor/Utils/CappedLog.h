#pragma once
// `CappedLog`: a log kept in memory, one entry per line, oldest first, that never grows past a
// number of lines and bytes: past either limit the oldest lines go. The application log, the
// preview server's log and the JavaScript runtime's log are each one; the log view reads them.
// Not locked: the owner guards it with its own mutex.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEngine/StringArray.h"

namespace LumaraEngine {

class CappedLog {
public:
    // The default limits: lines and bytes (NULs included).
    static constexpr std::size_t MaxLines = 4096;
    static constexpr std::size_t MaxBytes = 512*1024;

    // An empty log with these limits (each at least 1).
    explicit CappedLog(std::size_t maxLines = MaxLines, std::size_t maxBytes = MaxBytes);

    // Appends `line`. When the log then holds more than the limit of lines or bytes, the oldest
    // lines go, down to three quarters of both limits, so that dropping is rare; a single line
    // longer than the byte limit stays alone.
    void add(std::string_view line);
    // Removes every line.
    void clear();

    std::size_t size() const { return _lines.size(); }
    bool empty() const { return _lines.empty(); }
    // Line `index` (0 the oldest kept); aborts when out of range.
    std::string_view operator[](std::size_t index) const { return _lines[index]; }
    // The bytes the lines take, NULs included.
    std::size_t byteSize() const { return std::size_t(_lines.offsets().back()); }
    // The lines kept.
    const StringArray& lines() const { return _lines; }
    std::vector<std::string> toVector() const { return _lines.toVector(); }
    // How many lines left the front of the log since it was made (dropped or cleared): line
    // `index` is the line numbered `removedCount() + index` of all lines ever added, so a reader
    // can tell new lines from lines it has seen.
    std::uint64_t removedCount() const { return _removed; }

private:
    StringArray _lines{24};
    std::size_t _maxLines, _maxBytes;
    std::uint64_t _removed = 0;
};

}
