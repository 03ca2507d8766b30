#pragma once
// "TiffImporter": reads the first image of a TIFF file with libtiff's RGBA interface (any
// photometric interpretation, bit depth and compression libtiff converts) into one RGBA8Unorm
// 2D image with straight (not premultiplied) alpha. Rows are stored bottom to top.
// "AnyImageImporter" picks it for ".tif" and ".tiff".

#include "Base/ImageFileImporter.h"

namespace LumaraEngine::Trade {

class TiffImporter: public ImageFileImporter {
public:
    TiffImporter(): ImageFileImporter{"TiffImporter"} {}

    // Whether `data` starts with a little- or big-endian TIFF (or BigTIFF) header.
    static bool hasSignature(std::span<const char> data);

private:
    bool doCheckData(std::span<const char> data) const override;
    std::optional<ImageData2D> doDecode(std::span<const char> data) override;
};

}
