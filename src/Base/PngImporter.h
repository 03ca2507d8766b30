#pragma once
// "PngImporter": reads PNG files with libpng into one 2D image. Grey, grey-alpha, RGB and RGBA at
// 8 or 16 bits per channel become R8/RG8/RGB8/RGBA8Unorm or their 16-bit forms; palettes and
// transparency chunks are expanded, bit depths below 8 widened. Rows are stored bottom to top
// (the first row in memory is the bottom of the picture), aligned to 4 bytes.

#include <cstddef>
#include <string>
#include <vector>

#include "Base/AbstractImporter.h"

namespace LumaraEngine::Trade {

class PngImporter: public AbstractImporter {
public:
    // The most pixel data an image may decode to: 1 GiB (rows aligned to 4 bytes). A larger one
    // is refused by `image2D` from its header, before any pixel memory is allocated, with an
    // error naming the file.
    static constexpr std::size_t MaxImageDataSize = std::size_t{1} << 30;

    // Whether `data` starts with the PNG signature.
    static bool hasSignature(std::span<const char> data);

private:
    bool doIsOpened() const override { return _opened; }
    void doClose() override { _data.clear(); _fileName.clear(); _opened = false; }
    bool doOpenData(std::span<const char> data) override;
    bool doOpenFile(const std::string& path) override;
    std::uint32_t doImage2DCount() const override { return 1; }
    std::optional<ImageData2D> doImage2D(std::uint32_t id, std::uint32_t level) override;

    std::vector<char> _data;
    std::string _fileName;          /* of the open file, empty for data opened from memory */
    std::string _openingFileName;   /* while doOpenFile reads it */
    bool _opened = false;
};

}
