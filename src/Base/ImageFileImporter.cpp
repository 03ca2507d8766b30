/*
 * Keeps a copy of an opened file's bytes and decodes them on request through the subclass. Opening
 * runs doCheckData() before anything is stored, and doImage2D() passes the stored bytes to
 * doDecode() at each call. The size checks and the row flip are helpers for subclasses, to be used
 * in that order: limit first, then allocation.
 */
#include "Base/ImageFileImporter.h"

#include <cstring>
#include <limits>

namespace LumaraEngine::Trade {

void ImageFileImporter::doClose() {
    _data.clear();
    _fileName.clear();
    _opened = false;
}

bool ImageFileImporter::doOpenData(std::span<const char> data) {
    /* The file's name is known to the checks, so that their errors name it */
    _fileName = _openingFileName;
    if(!doCheckData(data)) {
        _fileName.clear();
        return false;
    }
    _data.assign(data.begin(), data.end());
    _opened = true;
    return true;
}

bool ImageFileImporter::doOpenFile(const std::string& path) {
    _openingFileName = path;
    const bool opened = AbstractImporter::doOpenFile(path);
    // Cleared whatever the outcome, so that data later opened from memory does not carry this
    // path.
    _openingFileName.clear();
    return opened;
}

std::optional<ImageData2D> ImageFileImporter::doImage2D(std::uint32_t, std::uint32_t) {
    return doDecode(_data);
}

void ImageFileImporter::printError(const char* function, std::string_view reason) const {
    Error{} << "Trade::" << Debug::nospace << _name << Debug::nospace << "::" << Debug::nospace << function
        << Debug::nospace << "():" << fileLabel() << Debug::nospace << ":" << reason;
}

template<class Format> bool ImageFileImporter::fitsTheLimit(Format format, std::uint64_t width, std::uint64_t height, std::uint64_t dataSize) const {
    // Tested before the limit, since an image without pixels has a data size of 0 and would pass
    // it.
    if(!width || !height) {
        Error{} << "Trade::" << Debug::nospace << _name << Debug::nospace << "::image2D():" << fileLabel()
            << "is" << width << Debug::nospace << "x" << Debug::nospace << height << format << Debug::nospace
            << ", an image without pixels";
        return false;
    }
    if(dataSize <= MaxImageDataSize) return true;
    Error{} << "Trade::" << Debug::nospace << _name << Debug::nospace << "::image2D():" << fileLabel()
        << "is" << width << Debug::nospace << "x" << Debug::nospace << height << format << Debug::nospace << ","
        << dataSize << "bytes decoded, more than the limit of" << MaxImageDataSize << "bytes";
    return false;
}

bool ImageFileImporter::fitsTheLimit(PixelFormat format, std::uint64_t width, std::uint64_t height) const {
    /* Rows aligned to 4 bytes; a product past 64 bits (absurd headers) saturates */
    constexpr std::uint64_t Most = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t pixelSize = pixelFormatSize(format);
    std::uint64_t dataSize = Most;
    // The margin of 3 leaves room for the rounding below, where 5 pixels of 3 bytes make 15 bytes
    // and become a 16-byte row.
    if(width <= Most/pixelSize - 3) {
        const std::uint64_t rowStride = (width*pixelSize + 3)/4*4;
        // The zero test guards the division. When a product would not fit, dataSize stays at the
        // maximum, which is over the limit.
        if(height == 0 || rowStride <= Most/height) dataSize = rowStride*height;
    }
    return fitsTheLimit(format, width, height, dataSize);
}

bool ImageFileImporter::fitsTheLimit(CompressedPixelFormat format, std::uint64_t width, std::uint64_t height, std::uint64_t dataSize) const {
    // The explicit template argument is needed: a plain call would prefer this very overload and
    // recurse without end.
    return fitsTheLimit<CompressedPixelFormat>(format, width, height, dataSize);
}

ImageData2D ImageFileImporter::fromTopRows(PixelFormat format, const Vector2i& size, const char* topRows, std::size_t topRowStride) {
    const PixelStorage storage;
    const std::size_t rowBytes = std::size_t(size.x)*pixelFormatSize(format);
    const std::size_t stride = storage.rowStride(pixelFormatSize(format), size.x);
    std::vector<char> pixels(storage.dataSize(pixelFormatSize(format), size));
    // With 3 rows, source row 0 lands in row 2. Only rowBytes are copied, so the padding stays
    // zero and the source is not read past its row's pixels.
    for(int y = 0; y != size.y; ++y)
        std::memcpy(pixels.data() + std::size_t(size.y - 1 - y)*stride, topRows + std::size_t(y)*topRowStride, rowBytes);
    return ImageData2D{format, size, std::move(pixels)};
}

}
