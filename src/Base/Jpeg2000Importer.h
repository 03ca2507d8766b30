#pragma once
// "Jpeg2000Importer": reads JPEG 2000 files (the JP2 container or a bare codestream) with
// OpenJPEG into one 2D image: one to four components (grey, grey-alpha, RGB, RGBA; more are
// ignored) of up to 8 bits as R8..RGBA8Unorm, deeper ones as R16..RGBA16Unorm, scaled to the full
// range. Subsampled components and YCC or CMYK colour spaces are refused with an error. Rows are
// stored bottom to top, aligned to 4 bytes. "AnyImageImporter" picks it for ".jp2" files.

#include "Base/ImageFileImporter.h"

namespace LumaraEngine::Trade {

class Jpeg2000Importer: public ImageFileImporter {
public:
    Jpeg2000Importer(): ImageFileImporter{"Jpeg2000Importer"} {}

    // Whether `data` starts with the JP2 signature box or a codestream's first markers.
    static bool hasSignature(std::span<const char> data);

private:
    bool doCheckData(std::span<const char> data) const override;
    std::optional<ImageData2D> doDecode(std::span<const char> data) override;
};

}
