#pragma once
// "StbImageImporter": reads JPEG, PNG, BMP, TGA, GIF (first frame), PSD and HDR files with
// stb_image into one 2D image: 8-bit channels as R8..RGBA8Unorm, 16-bit PNG channels as
// R16..RGBA16Unorm, HDR as R32F..RGBA32F. Rows are stored bottom to top, aligned to 4 bytes.
// The scene loader's library registers a form of it under its name that decodes each image in a
// process of its own first (SceneReadCheck.h), since some damaged files make stb_image read forever.

#include "Base/ImageFileImporter.h"

namespace LumaraEngine::Trade {

class StbImageImporter: public ImageFileImporter {
public:
    StbImageImporter(): ImageFileImporter{"StbImageImporter"} {}

protected:
    // Whether the size and channels the header states (when stb_image reads them) stay within
    // the limits, before anything is decoded; prints why not.
    bool headerFits(std::span<const char> data) const;

    bool doCheckData(std::span<const char> data) const override;
    // An image past `MaxImageDataSize` is refused from its header before it is decoded, with an
    // error naming the file.
    std::optional<ImageData2D> doDecode(std::span<const char> data) override;
};

}
