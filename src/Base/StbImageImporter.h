#pragma once
// "StbImageImporter": reads JPEG, PNG, BMP, TGA, GIF (first frame), PSD and HDR files with
// stb_image into one 2D image: 8-bit channels as R8..RGBA8Unorm, 16-bit PNG channels as
// R16..RGBA16Unorm, HDR as R32F..RGBA32F. Rows are stored bottom to top, aligned to 4 bytes.

#include <cstddef>
#include <string>
#include <vector>

#include "Base/AbstractImporter.h"

namespace LumaraEngine::Trade {

class StbImageImporter: public AbstractImporter {
public:
    // The most pixel data an image may decode to: 1 GiB (rows aligned to 4 bytes), as for
    // "PngImporter". A larger one is refused by `image2D` from its header before it is decoded,
    // with an error naming the file.
    static constexpr std::size_t MaxImageDataSize = std::size_t{1} << 30;

private:
    bool doIsOpened() const override { return _opened; }
    void doClose() override { _data.clear(); _fileName.clear(); _opened = false; }
    bool doOpenData(std::span<const char> data) override;
    bool doOpenFile(const std::string& path) override;
    std::uint32_t doImage2DCount() const override { return 1; }
    std::optional<ImageData2D> doImage2D(std::uint32_t id, std::uint32_t level) override;
    /* Whether an image of this format and size stays within the limit; prints the error if not */
    bool fitsTheLimit(PixelFormat format, const Vector2i& size) const;

    std::vector<char> _data;
    std::string _fileName;          /* of the open file, empty for data opened from memory */
    std::string _openingFileName;   /* while doOpenFile reads it */
    bool _opened = false;
};

}
