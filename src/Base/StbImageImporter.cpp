#include "Base/StbImageImporter.h"

#include <cstring>
#include <limits>

#include <stb_image.h>

namespace LumaraEngine::Trade {

bool StbImageImporter::doOpenData(std::span<const char> data) {
    if(data.empty() || data.size() > std::size_t(std::numeric_limits<int>::max())) {
        Error{} << "Trade::StbImageImporter::openData(): the file is empty or too large";
        return false;
    }
    int width, height, channels;
    if(!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(data.data()), int(data.size()), &width, &height, &channels)) {
        Error{} << "Trade::StbImageImporter::openData(): unsupported or damaged image:" << stbi_failure_reason();
        return false;
    }
    _data.assign(data.begin(), data.end());
    _opened = true;
    return true;
}

std::optional<ImageData2D> StbImageImporter::doImage2D(std::uint32_t, std::uint32_t) {
    const auto* bytes = reinterpret_cast<const stbi_uc*>(_data.data());
    const int byteCount = int(_data.size());
    int width = 0, height = 0, channels = 0;
    void* decoded = nullptr;
    PixelFormat channelFormat;
    if(stbi_is_hdr_from_memory(bytes, byteCount)) {
        decoded = stbi_loadf_from_memory(bytes, byteCount, &width, &height, &channels, 0);
        channelFormat = PixelFormat::R32F;
    } else if(stbi_is_16_bit_from_memory(bytes, byteCount)) {
        decoded = stbi_load_16_from_memory(bytes, byteCount, &width, &height, &channels, 0);
        channelFormat = PixelFormat::R16Unorm;
    } else {
        decoded = stbi_load_from_memory(bytes, byteCount, &width, &height, &channels, 0);
        channelFormat = PixelFormat::R8Unorm;
    }
    if(!decoded || channels < 1 || channels > 4) {
        Error{} << "Trade::StbImageImporter::image2D(): cannot decode the image:" << stbi_failure_reason();
        stbi_image_free(decoded);
        return std::nullopt;
    }

    const PixelFormat format = pixelFormat(channelFormat, std::uint32_t(channels));
    const Vector2i size{width, height};
    const PixelStorage storage;
    const std::size_t rowBytes = std::size_t(width)*pixelFormatSize(format);
    const std::size_t stride = storage.rowStride(pixelFormatSize(format), width);
    std::vector<char> pixels(storage.dataSize(pixelFormatSize(format), size));
    /* stb_image delivers the top row first; store it last */
    for(int y = 0; y != height; ++y)
        std::memcpy(pixels.data() + std::size_t(height - 1 - y)*stride, static_cast<const char*>(decoded) + std::size_t(y)*rowBytes, rowBytes);
    stbi_image_free(decoded);
    return ImageData2D{format, size, std::move(pixels)};
}

}
