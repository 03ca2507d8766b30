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
    _fileName = _openingFileName;
    _opened = true;
    return true;
}

bool StbImageImporter::doOpenFile(const std::string& path) {
    _openingFileName = path;
    const bool opened = AbstractImporter::doOpenFile(path);
    _openingFileName.clear();
    return opened;
}

bool StbImageImporter::fitsTheLimit(const PixelFormat format, const Vector2i& size) const {
    const std::size_t dataSize = PixelStorage{}.dataSize(pixelFormatSize(format), size);
    if(dataSize <= MaxImageDataSize) return true;
    Error{} << "Trade::StbImageImporter::image2D():" << (_fileName.empty() ? std::string{"the image"} : _fileName)
        << "is" << size.x << Debug::nospace << "x" << Debug::nospace << size.y << format << Debug::nospace << ","
        << dataSize << "bytes decoded, more than the limit of" << MaxImageDataSize << "bytes";
    return false;
}

std::optional<ImageData2D> StbImageImporter::doImage2D(std::uint32_t, std::uint32_t) {
    const auto* bytes = reinterpret_cast<const stbi_uc*>(_data.data());
    const int byteCount = int(_data.size());
    PixelFormat channelFormat;
    if(stbi_is_hdr_from_memory(bytes, byteCount)) channelFormat = PixelFormat::R32F;
    else if(stbi_is_16_bit_from_memory(bytes, byteCount)) channelFormat = PixelFormat::R16Unorm;
    else channelFormat = PixelFormat::R8Unorm;

    /* The header's size and channels first: nothing is decoded for an image past the limit */
    int width = 0, height = 0, channels = 0;
    if(stbi_info_from_memory(bytes, byteCount, &width, &height, &channels) && channels >= 1 && channels <= 4 &&
       !fitsTheLimit(pixelFormat(channelFormat, std::uint32_t(channels)), Vector2i{width, height}))
        return std::nullopt;

    void* decoded = nullptr;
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

    const PixelFormat format = pixelFormat(channelFormat, std::uint32_t(channels));
    const Vector2i size{width, height};
    /* Decoding can give more channels than the header says (palettes) */
    if(!fitsTheLimit(format, size)) {
        stbi_image_free(decoded);
        return std::nullopt;
    }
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
