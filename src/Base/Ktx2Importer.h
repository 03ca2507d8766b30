#pragma once
// "Ktx2Importer": reads the first image (level 0 of a 2D texture) of a KTX2 file. Uncompressed
// 8-bit R, RG, RGB, RGBA (also sRGB) and BGRA, 16-bit unorm, half- and single-float formats become
// the matching pixel format, rows stored bottom to top, aligned to 4 bytes; BC1 to BC7 are kept
// compressed, blocks in the file's order. Levels without supercompression or Zstandard-
// supercompressed (libzstd) are read here; Basis Universal files (BasisLZ supercompression, or
// UASTC data) go whole to "BasisImporter", which gives their RGBA8 pixels when a library has
// registered it; other schemes, formats, cube maps, arrays and volumes are refused when the file
// is opened, with an error naming them ("Unsupported KTX2 supercompression scheme ZLIB").

#include "Base/ImageFileImporter.h"

namespace LumaraEngine::Trade {

class Ktx2Importer: public ImageFileImporter {
public:
    Ktx2Importer(): ImageFileImporter{"Ktx2Importer"} {}

    // Whether `data` starts with the KTX2 identifier.
    static bool hasSignature(std::span<const char> data);

private:
    // Reads and checks the header and the level index: false, with one error line, for a file
    // that is no KTX2 file, is truncated or holds what is not read.
    bool doCheckData(std::span<const char> data) const override;
    // An image past `MaxImageDataSize` is refused from the header, before any pixel memory is
    // allocated or anything decompressed; a level too short for its image fails.
    std::optional<ImageData2D> doDecode(std::span<const char> data) override;
};

}
