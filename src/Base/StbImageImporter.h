#pragma once
// "StbImageImporter": reads JPEG, PNG, BMP, TGA, GIF (first frame), PSD and HDR files with
// stb_image into one 2D image: 8-bit channels as R8..RGBA8Unorm, 16-bit PNG channels as
// R16..RGBA16Unorm, HDR as R32F..RGBA32F. Rows are stored bottom to top, aligned to 4 bytes.

#include <vector>

#include "Base/AbstractImporter.h"

namespace LumaraEngine::Trade {

class StbImageImporter: public AbstractImporter {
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
