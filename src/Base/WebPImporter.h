#pragma once
// "WebPImporter": reads WebP files (lossy or lossless, the first frame of an animation) with
// libwebp into one 2D image: RGBA8Unorm when the file has alpha, RGB8Unorm otherwise. Rows are
// stored bottom to top, aligned to 4 bytes. "AnyImageImporter" picks it for ".webp" files.

#include "Base/ImageFileImporter.h"

namespace LumaraEngine::Trade {

class WebPImporter: public ImageFileImporter {
public:
    WebPImporter(): ImageFileImporter{"WebPImporter"} {}

    // Whether `data` starts with a RIFF header of the WebP form.
    static bool hasSignature(std::span<const char> data);

private:
    bool doCheckData(std::span<const char> data) const override;
    std::optional<ImageData2D> doDecode(std::span<const char> data) override;
};

}
