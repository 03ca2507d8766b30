#pragma once
// `Data::FontData`: a read-only view of a compiled font, the font blob of the text kit as the font
// compile stores it. An entry has data when its size is not 0. The editor's scene data keeps
// compiled fonts as `Owning<FontData>`.

#include <cstddef>
#include <span>

namespace LumaraEngine::Data {

class FontData {
public:
    // A view of `data`, which must outlive it.
    explicit FontData(std::span<const char> data): _data{data} {}

    std::span<const char> data() const { return _data; }
    std::size_t size() const { return _data.size(); }

private:
    std::span<const char> _data;
};

}
