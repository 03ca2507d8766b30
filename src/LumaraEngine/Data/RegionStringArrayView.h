#pragma once
// `Data::RegionStringArrayView`: a packed string array view over a region of a manager's stored
// buffer (texts, names, JavaScript type and parameter names). A manager's growth rebuilds its
// regions before their bytes have moved, so the view is re-pointed without reading the bytes and
// keeps its string offsets; the manager raises its string count once the bytes are in place.

#include <cstddef>
#include <span>

#include "LumaraEngine/StringArray.h"

namespace LumaraEngine::Data {

class RegionStringArrayView: public MutableStringArrayView {
public:
    using MutableStringArrayView::MutableStringArrayView;

    // Points the view at `bytes`, where the same strings lie (or will lie once a growth has moved
    // them); the offsets are kept and nothing is read.
    void repoint(std::span<char> bytes) { setMutableData(bytes.data(), bytes.size()); }

    // Raises the string count to `count` with empty strings (NULs written after the last string);
    // a larger count is kept. Aborts when the unused bytes cannot hold the NULs.
    void growTo(std::size_t count) { if(size() < count) setSize(count); }
};

}
