#pragma once
// "StbImageImporter": reads JPEG, PNG, BMP, TGA, GIF (first frame), PSD and HDR files with
// stb_image into one 2D image: 8-bit channels as R8..RGBA8Unorm, 16-bit PNG channels as
// R16..RGBA16Unorm, HDR as R32F..RGBA32F. Rows are stored bottom to top, aligned to 4 bytes.

#include "Base/ImageFileImporter.h"

namespace LumaraEngine::Trade {

class StbImageImporter: public ImageFileImporter {
public:
    StbImageImporter(): ImageFileImporter{"StbImageImporter"} {}

private:
    bool doCheckData(std::span<const char> data) const override;
    // An image past `MaxImageDataSize` is refused from its header before it is decoded, with an
    // error naming the file.
    std::optional<ImageData2D> doDecode(std::span<const char> data) override;
};

}
