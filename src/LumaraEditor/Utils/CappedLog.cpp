/*
 * Lines are appended to one string array and trimmed from the front in batches, with every line
 * that leaves added to a running count.
 */
#include "LumaraEditor/Utils/CappedLog.h"

#include <algorithm>

namespace LumaraEngine {

CappedLog::CappedLog(std::size_t maxLines, std::size_t maxBytes):
    _maxLines{std::max<std::size_t>(maxLines, 1)}, _maxBytes{std::max<std::size_t>(maxBytes, 1)} {}

void CappedLog::add(std::string_view line) {
    _lines.add(line);
    if(_lines.size() <= _maxLines && byteSize() <= _maxBytes) return;
    /* A quarter of the limits at once, the newest line always kept */
    const std::span<const std::uint64_t> offsets = _lines.offsets();
    std::size_t drop = 0;
    while(drop + 1 < _lines.size() &&
          (_lines.size() - drop > _maxLines*3/4 || offsets.back() - offsets[drop] > _maxBytes*3/4)) ++drop;
    _lines.removeRange(0, drop);
    _removed += drop;
}

void CappedLog::clear() {
    _removed += _lines.size();
    _lines.clear();
}

}
