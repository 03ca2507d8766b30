#pragma once
// "DdsImporter": reads the first image (level 0 of a 2D texture) of a DDS file. Uncompressed
// pixels become the matching pixel format, rows stored bottom to top, aligned to 4 bytes:
// 8-bit RGB(A) and luminance(-alpha) layouts of the legacy header with whole-byte channel masks
// (BGR orders swapped into RGB), 16-bit luminance, and the DX10 header's R8, RG8, RGBA8 (also
// sRGB), BGRA8, BGRX8 (alpha 255), 16-bit unorm, half- and single-float formats (as do the legacy
// header's numeric codes of the 16-bit and float formats). BC1 to BC7 ("DXT1".."DXT5", "ATI1",
// "ATI2", "BC4U", "BC4S", "BC5U", "BC5S" or their DX10 codes) are kept compressed, blocks in the
// file's order. Anything else, cube maps, volumes and arrays are refused when the file is opened,
// with an error naming the format ("Unsupported DDS format YUY2").

#include "Base/ImageFileImporter.h"

namespace LumaraEngine::Trade {

class DdsImporter: public ImageFileImporter {
public:
    DdsImporter(): ImageFileImporter{"DdsImporter"} {}

    // Whether `data` starts with the DDS signature "DDS ".
    static bool hasSignature(std::span<const char> data);

private:
    // Reads and checks the header: false, with one error line, for a file that is no DDS file, is
    // truncated or holds a format, kind or size that is not read.
    bool doCheckData(std::span<const char> data) const override;
    // An image past `MaxImageDataSize` is refused from the header, before any pixel memory is
    // allocated; a file too short for its image fails.
    std::optional<ImageData2D> doDecode(std::span<const char> data) override;
};

}
