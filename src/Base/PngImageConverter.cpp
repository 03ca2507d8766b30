/*
 * Encodes a 2D image as PNG bytes in memory. doConvertToData() first turns away unsupported
 * formats, empty images and bad settings and picks colour type and bit depth; encode() then drives
 * libpng, whose callbacks append output and keep the error text in a shared EncodeState. libpng
 * reports errors with a long jump back into encode().
 */
#include "Base/PngImageConverter.h"

#include <string>

#include <png.h>

namespace LumaraEngine::Trade {

namespace {

// Lives in the frame of doConvertToData(), which the jump does not cross, so the vectors are freed
// normally and the error text can still be read after a failure.
struct EncodeState {
    std::string error;
    std::vector<char> output;
    std::vector<png_const_bytep> rows;
};

// libpng requires that this does not return. The text is copied before the jump abandons libpng's
// stack frames.
void onPngWriteError(png_structp png, png_const_charp message) {
    static_cast<EncodeState*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// Warnings do not stop the encoding; an empty handler keeps libpng from printing them itself.
void onPngWriteWarning(png_structp, png_const_charp) {}

void writeToMemory(png_structp png, png_bytep data, png_size_t count) {
    std::vector<char>& output = static_cast<EncodeState*>(png_get_io_ptr(png))->output;
    output.insert(output.end(), reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + count);
}

// Memory needs no flushing, but without this function libpng would use its own, which expects a
// FILE.
void flush(png_structp) {}

bool encode(EncodeState* state, const ImageView2D* image, int colorType, int bitDepth, int compressionLevel) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, onPngWriteError, onPngWriteWarning);
    if(!png) {
        state->error = "cannot create the encoder";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if(!info) {
        png_destroy_write_struct(&png, nullptr);
        state->error = "cannot create the encoder";
        return false;
    }
    // Reached a second time, with a non-zero result, when libpng fails below. `png` and `info` are
    // set before this point and not changed until they are destroyed, so they are still valid
    // here.
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, state, writeToMemory, flush);
    if(compressionLevel >= 0) {
        png_set_compression_level(png, compressionLevel);
        if(compressionLevel == 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_IHDR(png, info, png_uint_32(image->size().x), png_uint_32(image->size().y), bitDepth, colorType,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores 16-bit channels big-endian, so the bytes of little-endian pixels are swapped on
    // the way out.
    if(bitDepth == 16) png_set_swap(png);
    const StridedArrayView2D<const char> pixels = image->pixels();
    const std::size_t height = pixels.size().first;
    state->rows.resize(height);
    /* Images are stored bottom to top, PNG files top to bottom */
    for(std::size_t y = 0; y != height; ++y)
        state->rows[y] = reinterpret_cast<png_const_bytep>(pixels.rowData(height - 1 - y));
    png_write_rows(png, const_cast<png_bytepp>(state->rows.data()), png_uint_32(height));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}

std::optional<std::vector<char>> PngImageConverter::doConvertToData(const ImageView2D& image) {
    int bitDepth;
    switch(image.format()) {
        case PixelFormat::R8Unorm: case PixelFormat::RG8Unorm: case PixelFormat::RGB8Unorm: case PixelFormat::RGBA8Unorm:
        // Srgb bytes are written unchanged and without a colour space chunk, so PngImporter gives
        // them back in a Unorm format.
        case PixelFormat::R8Srgb: case PixelFormat::RG8Srgb: case PixelFormat::RGB8Srgb: case PixelFormat::RGBA8Srgb:
            bitDepth = 8;
            break;
        case PixelFormat::R16Unorm: case PixelFormat::RG16Unorm: case PixelFormat::RGB16Unorm: case PixelFormat::RGBA16Unorm:
            bitDepth = 16;
            break;
        default:
            Error{} << "Trade::PngImageConverter::convertToData(): unsupported pixel format" << image.format();
            return std::nullopt;
    }
    if(image.size().x <= 0 || image.size().y <= 0 || !image.data().data()) {
        Error{} << "Trade::PngImageConverter::convertToData(): the image is empty";
        return std::nullopt;
    }
    int compressionLevel = -1;
    if(configuration().hasValue("compression_level")) {
        compressionLevel = configuration().value<int>("compression_level");
        if(compressionLevel < 0 || compressionLevel > 9) {
            Error{} << "Trade::PngImageConverter::convertToData(): compression_level" << compressionLevel << "is not between 0 and 9";
            return std::nullopt;
        }
    }
    // Indexed by channel count minus one: RGB8Unorm has 3 channels, and entry 2 is
    // PNG_COLOR_TYPE_RGB.
    static constexpr int ColorTypes[]{PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    EncodeState state;
    if(!encode(&state, &image, ColorTypes[pixelFormatChannelCount(image.format()) - 1], bitDepth, compressionLevel)) {
        Error{} << "Trade::PngImageConverter::convertToData(): error while writing PNG file:" << state.error;
        return std::nullopt;
    }
    // A member is not moved implicitly on return; without std::move the whole file would be
    // copied.
    return std::move(state.output);
}

}
