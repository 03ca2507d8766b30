/*
 * Decodes a WebP file with libwebp in two stages: the header alone gives the size and whether
 * there is alpha, then the pixels are decoded in the matching format. The rows are handed to
 * `fromTopRows` to build the image.
 */
#include "Base/WebPImporter.h"

#include <cstring>

#include <webp/decode.h>

namespace LumaraEngine::Trade {

bool WebPImporter::hasSignature(std::span<const char> data) {
    // Bytes 4 to 7 hold the RIFF chunk size, which differs between files and is not compared.
    return data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 && std::memcmp(data.data() + 8, "WEBP", 4) == 0;
}

bool WebPImporter::doCheckData(std::span<const char> data) const {
    if(hasSignature(data)) return true;
    printError("openData", "not a WebP file");
    return false;
}

std::optional<ImageData2D> WebPImporter::doDecode(std::span<const char> data) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes, data.size(), &features);
    if(status != VP8_STATUS_OK) {
        printError("image2D", status == VP8_STATUS_NOT_ENOUGH_DATA ? "the file is truncated" : "damaged WebP header");
        return std::nullopt;
    }
    const PixelFormat format = features.has_alpha ? PixelFormat::RGBA8Unorm : PixelFormat::RGB8Unorm;
    // Tested on the header's size, before libwebp allocates memory for the pixels.
    if(!fitsTheLimit(format, std::uint64_t(features.width), std::uint64_t(features.height)))
        return std::nullopt;

    int width = 0, height = 0;
    std::uint8_t* decoded = features.has_alpha ? WebPDecodeRGBA(bytes, data.size(), &width, &height) :
        WebPDecodeRGB(bytes, data.size(), &width, &height);
    if(!decoded) {
        printError("image2D", "damaged or truncated WebP data");
        return std::nullopt;
    }
    /* libwebp delivers the top row first, rows tightly packed */
    ImageData2D image = fromTopRows(format, Vector2i{width, height}, reinterpret_cast<const char*>(decoded),
        std::size_t(width)*pixelFormatSize(format));
    // The buffer is libwebp's allocation and needs its own free function, called only after
    // `fromTopRows` has read the rows.
    WebPFree(decoded);
    return image;
}

}
