#pragma once
// "OpenExrImporter": reads the first part of an OpenEXR file (scan lines or tiles, any
// compression OpenEXR decodes) into one RGBA32F 2D image, the float form that ".hdr" files also
// import to: half, float and integer channels R, G, B and A become floats; a missing colour channel
// is 0, a missing alpha 1; a luminance-only file (channel Y) is grey. Rows are stored bottom to
// top. "AnyImageImporter" picks it for ".exr" files.

#include "Base/ImageFileImporter.h"

namespace LumaraEngine::Trade {

class OpenExrImporter: public ImageFileImporter {
public:
    OpenExrImporter(): ImageFileImporter{"OpenExrImporter"} {}

    // Whether `data` starts with the OpenEXR magic number.
    static bool hasSignature(std::span<const char> data);

private:
    bool doCheckData(std::span<const char> data) const override;
    std::optional<ImageData2D> doDecode(std::span<const char> data) override;
};

}
