#pragma once
// "PngImporter": reads PNG files with libpng into one 2D image. Grey, grey-alpha, RGB and RGBA at
// 8 or 16 bits per channel become R8/RG8/RGB8/RGBA8Unorm or their 16-bit forms; palettes and
// transparency chunks are expanded, bit depths below 8 widened. Rows are stored bottom to top
// (the first row in memory is the bottom of the picture), aligned to 4 bytes.

#include "Base/ImageFileImporter.h"

namespace LumaraEngine::Trade {

class PngImporter: public ImageFileImporter {
public:
    PngImporter(): ImageFileImporter{"PngImporter"} {}

    // Whether `data` starts with the PNG signature.
    static bool hasSignature(std::span<const char> data);

private:
    bool doCheckData(std::span<const char> data) const override;
    // An image past `MaxImageDataSize` is refused from its header, before any pixel memory is
    // allocated, with an error naming the file.
    std::optional<ImageData2D> doDecode(std::span<const char> data) override;
};

}
