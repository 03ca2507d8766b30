/*
 * Decodes image files held in memory with stb_image. The data is checked first for a readable
 * header, then the size the header states is held against the limit, and only then are the pixels
 * decoded. The decoded size and format are checked once more before the rows are handed to
 * fromTopRows(). The channel type is chosen by one shared function, so the header check and the
 * decoder agree on it.
 */
#include "Base/StbImageImporter.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include <stb_image.h>

namespace LumaraEngine::Trade {

bool StbImageImporter::doCheckData(std::span<const char> data) const {
    // stb_image takes the length as an int; this bound keeps the int(data.size()) casts here and
    // in the later steps from overflowing.
    if(data.empty() || data.size() > std::size_t(std::numeric_limits<int>::max())) {
        Error{} << "Trade::StbImageImporter::openData(): the file is empty or too large";
        return false;
    }
    int width, height, channels;
    if(!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(data.data()), int(data.size()), &width, &height, &channels)) {
        Error{} << "Trade::StbImageImporter::openData(): unsupported or damaged image:" << stbi_failure_reason();
        return false;
    }
    return true;
}

namespace {

/* The format of one channel as stb_image decodes the file */
PixelFormat channelFormatOf(std::span<const char> data) {
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
    const int byteCount = int(data.size());
    // The type found here also selects the stb_image loader in doDecode(), so the two must be
    // changed together.
    if(stbi_is_hdr_from_memory(bytes, byteCount)) return PixelFormat::R32F;
    if(stbi_is_16_bit_from_memory(bytes, byteCount)) return PixelFormat::R16Unorm;
    return PixelFormat::R8Unorm;
}

}

// Also returns true when the header is unreadable or its channel count is outside 1 to 4;
// doDecode() then goes on and reports the failure itself. A height of -480 is checked as 480,
// widened to 64 bits first because the smallest int has no positive counterpart.
bool StbImageImporter::headerFits(std::span<const char> data) const {
    /* A top-down BMP's height comes as its header stores it, negative */
    int width = 0, height = 0, channels = 0;
    return !stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(data.data()), int(data.size()), &width, &height, &channels) ||
        channels < 1 || channels > 4 ||
        fitsTheLimit(pixelFormat(channelFormatOf(data), std::uint32_t(channels)), std::uint64_t(std::abs(std::int64_t(width))),
            std::uint64_t(std::abs(std::int64_t(height))));
}

std::optional<ImageData2D> StbImageImporter::doDecode(std::span<const char> data) {
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
    const int byteCount = int(data.size());
    const PixelFormat channelFormat = channelFormatOf(data);

    /* The header's size and channels first: nothing is decoded for an image past the limit */
    if(!headerFits(data)) return std::nullopt;

    int width = 0, height = 0, channels = 0;
    void* decoded = nullptr;
    // The final 0 asks for the file's own channel count instead of a forced one.
    if(channelFormat == PixelFormat::R32F)
        decoded = stbi_loadf_from_memory(bytes, byteCount, &width, &height, &channels, 0);
    else if(channelFormat == PixelFormat::R16Unorm)
        decoded = stbi_load_16_from_memory(bytes, byteCount, &width, &height, &channels, 0);
    else
        decoded = stbi_load_from_memory(bytes, byteCount, &width, &height, &channels, 0);
    if(!decoded || channels < 1 || channels > 4) {
        Error{} << "Trade::StbImageImporter::image2D(): cannot decode the image:" << stbi_failure_reason();
        stbi_image_free(decoded);
        return std::nullopt;
    }

    // Uses the channel count the decoder returned. Decoded rows are tightly packed, so their
    // stride is just width times pixel size.
    const PixelFormat format = pixelFormat(channelFormat, std::uint32_t(channels));
    const Vector2i size{width, height};
    /* Decoding can give more channels than the header says (palettes) */
    if(!fitsTheLimit(format, width, height)) {
        stbi_image_free(decoded);
        return std::nullopt;
    }
    /* stb_image delivers the top row first */
    ImageData2D image = fromTopRows(format, size, static_cast<const char*>(decoded), std::size_t(width)*pixelFormatSize(format));
    // Freed only now, because fromTopRows() reads from this buffer.
    stbi_image_free(decoded);
    return image;
}

}
