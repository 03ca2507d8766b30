#pragma once
// "PngImageConverter": encodes R8/RG8/RGB8/RGBA8 (Unorm or Srgb) and R16/RG16/RGB16/RGBA16Unorm
// images as PNG files with libpng. Rows are read bottom to top, as images store them, so a file
// written here and read by "PngImporter" gives the same image back.
//
// Configuration: "compression_level" (not set: zlib's default) from 0 to 9; 0 also turns the row
// filters off, for a file that is quickest to write and to read back (work files of other
// programs).

#include "Base/AbstractImageConverter.h"

namespace LumaraEngine::Trade {

class PngImageConverter: public AbstractImageConverter {
private:
    std::optional<std::vector<char>> doConvertToData(const ImageView2D& image) override;
};

}
