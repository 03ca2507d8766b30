#pragma once
// "IcoImporter": reads the largest image of a Windows icon (.ico) file: a PNG inside goes through
// "PngImporter" (its format as PNG gives it), a bitmap inside (1, 4 or 8 bits with a palette, 24
// or 32 bits, uncompressed, with its transparency mask) becomes RGBA8Unorm. Rows are stored bottom
// to top, aligned to 4 bytes. "AnyImageImporter" picks it for ".ico" files.

#include "Base/ImageFileImporter.h"

namespace LumaraEngine::Trade {

class IcoImporter: public ImageFileImporter {
public:
    IcoImporter(): ImageFileImporter{"IcoImporter"} {}

    // Whether `data` starts with an icon directory of at least one image.
    static bool hasSignature(std::span<const char> data);

private:
    bool doCheckData(std::span<const char> data) const override;
    std::optional<ImageData2D> doDecode(std::span<const char> data) override;
    std::optional<ImageData2D> decodeBitmap(std::span<const char> bitmap) const;
};

}
