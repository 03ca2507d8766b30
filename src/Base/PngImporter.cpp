/*
 * Decodes a PNG held in memory into one 2D image. doCheckData() tests the signature; doDecode()
 * then sets up a DecodeState that decode() and the libpng callbacks share, with the input and read
 * position going in and format, size and pixels, or an error text, coming out. Errors from libpng
 * and those raised here with png_error() jump to the setjmp in decode(), which frees the libpng
 * structs and returns false.
 */
#include "Base/PngImporter.h"

#include <cstring>
#include <string>

#include <png.h>

namespace LumaraEngine::Trade {

namespace {

constexpr unsigned char Signature[8]{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

/* Everything the decoder changes after setjmp lives here, in memory owned by the caller, so that
   nothing is left in registers when libpng jumps back on an error */
struct DecodeState {
    std::span<const char> input;
    std::size_t position = 0;
    std::string error;
    std::vector<char> pixels;
    std::vector<png_bytep> rows;
    PixelFormat format{};
    Vector2i size{0};
    /* Set when the header declares more pixel data than allowed; nothing was allocated */
    bool refused = false;
};

void onPngReadError(png_structp png, png_const_charp message) {
    static_cast<DecodeState*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void onPngReadWarning(png_structp, png_const_charp) {}

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
    DecodeState& state = *static_cast<DecodeState*>(png_get_io_ptr(png));
    // `position` stays within the input, so the subtraction cannot wrap, whereas adding `count` to
    // it might. With 100 bytes of input and position 96, a request for 8 exceeds the 4 left;
    // png_error() does not return, so nothing is copied.
    if(count > state.input.size() - state.position) png_error(png, "unexpected end of data");
    std::memcpy(out, state.input.data() + state.position, count);
    state.position += count;
}

bool decode(DecodeState* state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, onPngReadError, onPngReadWarning);
    if(!png) {
        state->error = "cannot create the decoder";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if(!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        state->error = "cannot create the decoder";
        return false;
    }
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    png_set_read_fn(png, state, readFromMemory);
    png_read_info(png, info);

    // These describe the file as stored and choose the conversions; the values after conversion
    // are read again further down.
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if(colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if(colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if(png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    /* PNG stores 16-bit channels big-endian */
    if(bitDepth == 16) png_set_swap(png);
    // Has to precede png_read_update_info(); png_read_image() then runs all passes of an
    // interlaced file over the same rows.
    png_set_interlace_handling(png);
    // From here on the getters describe converted rows: a 4-bit palette image with a transparency
    // chunk now reports 4 channels of 8 bits.
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    const int depth = png_get_bit_depth(png, info);
    if(channels < 1 || channels > 4 || (depth != 8 && depth != 16)) png_error(png, "unsupported channel layout");
    // Sizes up to and including 65536 pass, which also keeps both casts to int below in range.
    if(width > 65536 || height > 65536) png_error(png, "image too large");

    // The one-channel format gives the channel type: depth 16 with 3 channels becomes RGB16Unorm.
    state->format = pixelFormat(depth == 16 ? PixelFormat::R16Unorm : PixelFormat::R8Unorm, std::uint32_t(channels));
    state->size = Vector2i{int(width), int(height)};
    const PixelStorage storage;
    const std::size_t stride = storage.rowStride(pixelFormatSize(state->format), int(width));
    const std::size_t dataSize = storage.dataSize(pixelFormatSize(state->format), state->size);
    // Leaves without a jump and without an error text; format and size are already stored, and
    // doDecode() needs them to report the refusal.
    if(dataSize > ImageFileImporter::MaxImageDataSize) {
        state->refused = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // libpng does not write the padding at the end of a row, so the zeros give those bytes a
    // defined value.
    state->pixels.assign(dataSize, 0);
    state->rows.resize(height);
    /* The picture's top row goes last: rows are stored bottom to top */
    for(png_uint_32 y = 0; y != height; ++y)
        state->rows[y] = reinterpret_cast<png_bytep>(state->pixels.data() + (height - 1 - y)*stride);
    png_read_image(png, state->rows.data());
    // Reads the chunks after the pixels; an error there still fails the decoding although the rows
    // are complete.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}

bool PngImporter::hasSignature(std::span<const char> data) {
    // The size is compared first, so memcmp() does not read past the end of short or empty data.
    return data.size() >= sizeof(Signature) && std::memcmp(data.data(), Signature, sizeof(Signature)) == 0;
}

bool PngImporter::doCheckData(std::span<const char> data) const {
    if(hasSignature(data)) return true;
    Error{} << "Trade::PngImporter::openData(): wrong file signature";
    return false;
}

std::optional<ImageData2D> PngImporter::doDecode(std::span<const char> data) {
    DecodeState state;
    state.input = data;
    if(!decode(&state)) {
        if(state.refused) {
            /* Prints the error */
            fitsTheLimit(state.format, state.size.x, state.size.y);
            return std::nullopt;
        }
        Error{} << "Trade::PngImporter::image2D(): error while reading PNG file:" << state.error;
        return std::nullopt;
    }
    return ImageData2D{state.format, state.size, std::move(state.pixels)};
}

}
