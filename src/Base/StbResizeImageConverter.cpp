/*
 * Resizes an image in one stb_image_resize call. The target size comes from the configuration, and
 * the pixel format decides the component type and colour space passed to the library. The output
 * keeps the input's format and row alignment. A bad size, an unsupported format, an empty image or
 * a failed resize prints an error and returns nothing.
 */
#include "Base/StbResizeImageConverter.h"

#include <sstream>

#include <stb_image_resize.h>

namespace LumaraEngine::Trade {

std::optional<Image2D> StbResizeImageConverter::doConvert(const ImageView2D& image) {
    Vector2i size{0};
    {
        std::istringstream in{configuration().value("size")};
        in >> size.x >> size.y;
        // A missing value, or one with a single number such as "512", fails the extraction; zero
        // and negative sizes are refused as well.
        if(!in || size.x <= 0 || size.y <= 0) {
            Error{} << "Trade::StbResizeImageConverter::convert(): output size was not specified";
            return std::nullopt;
        }
    }

    stbir_datatype type;
    stbir_colorspace colorspace = STBIR_COLORSPACE_LINEAR;
    switch(image.format()) {
        case PixelFormat::R8Srgb: case PixelFormat::RG8Srgb: case PixelFormat::RGB8Srgb: case PixelFormat::RGBA8Srgb:
            // sRGB formats differ from the other 8-bit ones only in colour space, hence the fall
            // through to the shared component type.
            colorspace = STBIR_COLORSPACE_SRGB;
            [[fallthrough]];
        case PixelFormat::R8Unorm: case PixelFormat::RG8Unorm: case PixelFormat::RGB8Unorm: case PixelFormat::RGBA8Unorm:
        case PixelFormat::R8UI: case PixelFormat::RG8UI: case PixelFormat::RGB8UI: case PixelFormat::RGBA8UI:
            type = STBIR_TYPE_UINT8;
            break;
        case PixelFormat::R16Unorm: case PixelFormat::RG16Unorm: case PixelFormat::RGB16Unorm: case PixelFormat::RGBA16Unorm:
        case PixelFormat::R16UI: case PixelFormat::RG16UI: case PixelFormat::RGB16UI: case PixelFormat::RGBA16UI:
            type = STBIR_TYPE_UINT16;
            break;
        case PixelFormat::R32F: case PixelFormat::RG32F: case PixelFormat::RGB32F: case PixelFormat::RGBA32F:
            type = STBIR_TYPE_FLOAT;
            break;
        default:
            Error{} << "Trade::StbResizeImageConverter::convert(): unsupported format" << image.format();
            return std::nullopt;
    }
    const StridedArrayView2D<const char> pixels = image.pixels();
    if(pixels.empty()) {
        Error{} << "Trade::StbResizeImageConverter::convert(): the image is empty";
        return std::nullopt;
    }

    const int channels = int(pixelFormatChannelCount(image.format()));
    PixelStorage storage;
    // Only the alignment is carried over, so skips and row length of the input do not reach the
    // output. With alignment 4, a row of 5 RGB8 pixels takes 16 bytes instead of 15.
    storage.setAlignment(image.storage().alignment());
    const std::size_t outputStride = storage.rowStride(image.pixelSize(), size.x);
    std::vector<char> output(storage.dataSize(image.pixelSize(), size));
    // The input's own row stride is passed, so its padding is stepped over. Alpha is given as a
    // zero-based index, 3 for four channels; two-channel images have none. The flags value 0 means
    // alpha is not premultiplied, so the library weights colours by it while filtering.
    if(!stbir_resize(pixels.byteData(), image.size().x, image.size().y, int(pixels.stride().first),
        output.data(), size.x, size.y, int(outputStride), type, channels, channels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE, 0,
        STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_FILTER_DEFAULT, colorspace, nullptr))
    {
        Error{} << "Trade::StbResizeImageConverter::convert(): resizing failed";
        return std::nullopt;
    }
    return Image2D{storage, image.format(), size, std::move(output)};
}

}
