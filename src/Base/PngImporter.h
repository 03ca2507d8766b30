#pragma once
// "PngImporter": reads PNG files with libpng into one 2D image. Grey, grey-alpha, RGB and RGBA at
// 8 or 16 bits per channel become R8/RG8/RGB8/RGBA8Unorm or their 16-bit forms; palettes and
// transparency chunks are expanded, bit depths below 8 widened. Rows are stored bottom to top
// (the first row in memory is the bottom of the picture), aligned to 4 bytes.

#include <vector>

#include "Base/AbstractImporter.h"

namespace LumaraEngine::Trade {

class PngImporter: public AbstractImporter {
public:
    // Whether `data` starts with the PNG signature.
    static bool hasSignature(std::span<const char> data);

private:
    bool doIsOpened() const override { return _opened; }
    void doClose() override { _data.clear(); _opened = false; }
    bool doOpenData(std::span<const char> data) override;
    std::uint32_t doImage2DCount() const override { return 1; }
    std::optional<ImageData2D> doImage2D(std::uint32_t id, std::uint32_t level) override;

    std::vector<char> _data;
    bool _opened = false;
};

}
