/*
 * Decodes a TIFF held in memory into an RGBA8 image by letting libtiff pull the bytes through
 * stream callbacks. The callbacks share one `TiffMemoryStream` on the stack of `doDecode`, passed
 * as the opaque handle, so the TIFF has to be closed before that function returns. What libtiff
 * reports as an error lands in the same stream and is appended to the message printed on failure.
 */
#include "Base/TiffImporter.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include <tiffio.h>

namespace LumaraEngine::Trade {

namespace {

/* The file's bytes as libtiff's client stream, and the first error it reported */
struct TiffMemoryStream {
    std::span<const char> data;
    toff_t position = 0;
    std::string error;
};

// Copies at most what is left: with 10 bytes of data and the position at 8, a request for 4
// returns 2, and the next one returns 0.
tmsize_t readBytes(thandle_t handle, void* out, tmsize_t size) {
    TiffMemoryStream& stream = *static_cast<TiffMemoryStream*>(handle);
    if(size < 0 || stream.position >= stream.data.size()) return 0;
    const tmsize_t count = tmsize_t(std::min<toff_t>(toff_t(size), stream.data.size() - stream.position));
    std::memcpy(out, stream.data.data() + stream.position, std::size_t(count));
    stream.position += toff_t(count);
    return count;
}

tmsize_t writeBytes(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek(thandle_t handle, toff_t offset, int whence) {
    TiffMemoryStream& stream = *static_cast<TiffMemoryStream*>(handle);
    toff_t base = 0;
    // SEEK_SET keeps the base at 0. From position 100, a move by -20 arrives as 2^64 - 20 and the
    // sum wraps to 80.
    if(whence == SEEK_CUR) base = stream.position;
    else if(whence == SEEK_END) base = stream.data.size();
    /* Offsets are unsigned: a backward move wraps around to the right position. Reads past the
       end give nothing. */
    stream.position = base + offset;
    return stream.position;
}

int closeStream(thandle_t) { return 0; }
toff_t streamSize(thandle_t handle) { return static_cast<TiffMemoryStream*>(handle)->data.size(); }
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

// Later messages are dropped, and one longer than 511 characters is cut. Returning 1 keeps libtiff
// from passing the error on to its global handler.
int onError(TIFF*, void* userData, const char*, const char* format, va_list arguments) {
    TiffMemoryStream& stream = *static_cast<TiffMemoryStream*>(userData);
    if(stream.error.empty()) {
        char message[512];
        std::vsnprintf(message, sizeof(message), format, arguments);
        stream.error = message;
    }
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}

bool TiffImporter::hasSignature(std::span<const char> data) {
    if(data.size() < 4) return false;
    return (std::memcmp(data.data(), "II", 2) == 0 && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
           (std::memcmp(data.data(), "MM", 2) == 0 && data[2] == 0 && (data[3] == 42 || data[3] == 43));
}

bool TiffImporter::doCheckData(std::span<const char> data) const {
    if(hasSignature(data)) return true;
    printError("openData", "not a TIFF file");
    return false;
}

std::optional<ImageData2D> TiffImporter::doDecode(std::span<const char> data) {
    TiffMemoryStream stream{data, 0, {}};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, nullptr);
    /* Memory-mapping is off ("m"): the bytes are read through the stream functions */
    TIFF* tiff = TIFFClientOpenExt("image", "rm", &stream, readBytes, writeBytes, seek, closeStream,
        streamSize, mapNothing, unmapNothing, options);
    TIFFOpenOptionsFree(options);
    // `tiff` is null here when opening failed, hence the test before closing.
    const auto fail = [&](const std::string& reason) -> std::optional<ImageData2D> {
        printError("image2D", stream.error.empty() ? reason : reason + ": " + stream.error);
        if(tiff) TIFFClose(tiff);
        return std::nullopt;
    };
    if(!tiff) return fail("damaged TIFF header");

    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if(!width || !height) return fail("the image has no pixels");
    // Has to come before the pixel buffer is allocated, because the dimensions are whatever the
    // file claims.
    if(!fitsTheLimit(PixelFormat::RGBA8Unorm, width, height)) {
        TIFFClose(tiff);
        return std::nullopt;
    }
    char reason[1024]{};
    if(!TIFFRGBAImageOK(tiff, reason)) return fail(std::string{"unsupported TIFF image: "} + reason);

    /* RGBA packed in 32 bits (red lowest), the bottom row first: the stored layout as it is */
    std::vector<char> pixels(std::size_t(width)*height*4);
    // The final 1 makes libtiff stop at the first error, so damaged data fails as a whole instead
    // of giving a partly filled image.
    if(!TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<std::uint32_t*>(pixels.data()), ORIENTATION_BOTLEFT, 1))
        return fail("damaged or truncated TIFF data");
    TIFFClose(tiff);
    /* libtiff hands out colours multiplied by alpha; images keep them apart */
    for(std::size_t i = 0; i != pixels.size(); i += 4) {
        const unsigned alpha = std::uint8_t(pixels[i + 3]);
        // Alpha 0 would divide by zero, and 255 would change nothing. With alpha 128 a stored 64
        // becomes (64*255 + 64)/128 = 128. A colour above its alpha would exceed 255, so the
        // result is clamped before it is narrowed to a byte.
        if(alpha == 0 || alpha == 255) continue;
        for(std::size_t c = 0; c != 3; ++c)
            pixels[i + c] = char(std::min(255u, (std::uint8_t(pixels[i + c])*255u + alpha/2)/alpha));
    }
    return ImageData2D{PixelFormat::RGBA8Unorm, Vector2i{int(width), int(height)}, std::move(pixels)};
}

}
