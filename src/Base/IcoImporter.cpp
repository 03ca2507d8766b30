/*
 * Picks the best image in an icon's directory and decodes it to pixels. The bytes pass
 * doCheckData() at opening, which lets doDecode() read the directory entries without further size
 * checks. doDecode() ranks the entries, cuts out the chosen image's bytes and hands them either to
 * a PngImporter or to decodeBitmap(). A failure on either path ends in an error line and an empty
 * optional.
 */
#include "Base/IcoImporter.h"

#include <cstring>
#include <sstream>

#include "Base/Format.h"
#include "Base/PngImporter.h"

namespace LumaraEngine::Trade {

namespace {

constexpr std::size_t IcoHeaderSize = 6;
constexpr std::size_t EntrySize = 16;
constexpr std::size_t BitmapHeaderSize = 40;

// Little-endian. The casts through uint8_t keep a byte above 127 from sign-extending into the
// higher bits. Bounds are not checked here, so callers must have done it.
std::uint32_t read16(std::span<const char> data, std::size_t offset) {
    return std::uint32_t(std::uint8_t(data[offset])) | std::uint32_t(std::uint8_t(data[offset + 1])) << 8;
}

std::uint32_t read32(std::span<const char> data, std::size_t offset) {
    return read16(data, offset) | read16(data, offset + 2) << 16;
}

}

bool IcoImporter::hasSignature(std::span<const char> data) {
    // The size test has to come first, as it keeps the three reads within the data.
    return data.size() >= IcoHeaderSize && read16(data, 0) == 0 && read16(data, 2) == 1 && read16(data, 4) != 0;
}

bool IcoImporter::doCheckData(std::span<const char> data) const {
    if(!hasSignature(data)) {
        printError("openData", "not an icon file");
        return false;
    }
    // Three images, for example, need 6 + 16*3 = 54 bytes.
    if(data.size() < IcoHeaderSize + EntrySize*read16(data, 4)) {
        printError("openData", "the icon directory is truncated");
        return false;
    }
    return true;
}

std::optional<ImageData2D> IcoImporter::doDecode(std::span<const char> data) {
    /* The largest image (a size byte of 0 is 256), the deepest of those */
    const std::uint32_t count = read16(data, 4);
    std::size_t chosen = 0;
    std::uint64_t chosenRank = 0;
    for(std::uint32_t i = 0; i != count; ++i) {
        const std::size_t entry = IcoHeaderSize + EntrySize*i;
        const std::uint64_t width = std::uint8_t(data[entry]) ? std::uint8_t(data[entry]) : 256;
        const std::uint64_t height = std::uint8_t(data[entry + 1]) ? std::uint8_t(data[entry + 1]) : 256;
        // The pixel count sits above the 16 bits of depth, so depth decides only between equal
        // areas: 48x48 at 8 bits (2304 << 16 | 8) beats 32x32 at 32 bits (1024 << 16 | 32).
        // 256x256 shifted by 16 is 2^32, hence the 64-bit type. On a full tie the earlier entry
        // stays.
        const std::uint64_t rank = (width*height << 16) | read16(data, entry + 6);
        if(i == 0 || rank > chosenRank) {
            chosen = entry;
            chosenRank = rank;
        }
    }
    const std::uint64_t size = read32(data, chosen + 8), offset = read32(data, chosen + 12);
    // Testing the offset first keeps the subtraction from wrapping around; adding offset and size
    // is avoided altogether.
    if(offset > data.size() || size > data.size() - offset) {
        printError("image2D", "the image data lies outside the file");
        return std::nullopt;
    }
    const std::span<const char> image = data.subspan(std::size_t(offset), std::size_t(size));
    if(!PngImporter::hasSignature(image)) return decodeBitmap(image);

    /* The PNG importer's own error goes into this importer's one line, naming the icon file */
    std::ostringstream pngError;
    std::optional<ImageData2D> decoded;
    {
        Error redirect{&pngError, Debug::NoNewlineAtTheEnd};
        PngImporter png;
        if(png.openData(image)) decoded = png.image2D(0);
    }
    if(!decoded) {
        std::string reason = pngError.str();
        // Drops the inner "Trade::...(): " start, since printError() adds its own. Text without
        // that mark is kept whole.
        if(const std::size_t prefix = reason.find("): "); prefix != std::string::npos) reason.erase(0, prefix + 3);
        printError("image2D", "PNG image: " + reason);
    }
    return decoded;
}

std::optional<ImageData2D> IcoImporter::decodeBitmap(std::span<const char> bitmap) const {
    const auto fail = [&](const std::string& reason) -> std::optional<ImageData2D> {
        printError("image2D", reason);
        return std::nullopt;
    };
    // The header's size field is read only once 40 bytes are known to exist. Larger headers are
    // accepted, and the palette is then found by the stated size.
    if(bitmap.size() < BitmapHeaderSize || read32(bitmap, 0) < BitmapHeaderSize || read32(bitmap, 0) > bitmap.size())
        return fail("truncated bitmap header");
    const std::uint32_t headerSize = read32(bitmap, 0);
    const std::int32_t width = std::int32_t(read32(bitmap, 4));
    /* The height counts the colour rows and the transparency mask's rows */
    const std::int32_t doubledHeight = std::int32_t(read32(bitmap, 8));
    const std::uint32_t bitCount = read16(bitmap, 14), compression = read32(bitmap, 16), usedColors = read32(bitmap, 32);
    // A doubled height of 64 means 32 rows. Requiring at least 2 leaves one row or more after
    // halving and also refuses negative heights.
    if(width <= 0 || doubledHeight < 2) return fail("the bitmap has no pixels");
    const std::uint32_t height = std::uint32_t(doubledHeight)/2;
    if(compression != 0) return fail(format("unsupported bitmap compression {}", compression));
    if(bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return fail(format("unsupported bitmap bit depth {}", bitCount));
    // Prints its own error, so fail() is not used. Passing it also bounds the pixel allocation
    // below.
    if(!fitsTheLimit(PixelFormat::RGBA8Unorm, std::uint32_t(width), height)) return std::nullopt;

    // A used count of 0, or one not below the full palette, means the full palette: at 4 bits, 0
    // gives 16 entries and 10 gives 10.
    const std::uint64_t paletteSize = bitCount <= 8 ? (usedColors && usedColors < (1u << bitCount) ? usedColors : 1u << bitCount) : 0;
    // Rows are padded to 32 bits: 17 pixels at 4 bits are 68 bits, so 12 bytes, and their mask row
    // takes 4.
    const std::uint64_t colorStride = (std::uint64_t(width)*bitCount + 31)/32*4;
    const std::uint64_t maskStride = (std::uint64_t(width) + 31)/32*4;
    const std::uint64_t colorOffset = headerSize + paletteSize*4;
    const std::uint64_t maskOffset = colorOffset + colorStride*height;
    /* Every image has its mask, but 32-bit ones carry alpha and are taken without it */
    const bool hasMask = maskOffset + maskStride*height <= bitmap.size();
    // The colour rows must be complete at every depth, as the loop below reads them unchecked.
    if(maskOffset > bitmap.size() || (!hasMask && bitCount != 32)) return fail("truncated bitmap data");

    /* Both bitmaps store the bottom row first, as the image does */
    const auto colorRow = reinterpret_cast<const std::uint8_t*>(bitmap.data() + colorOffset);
    const auto palette = reinterpret_cast<const std::uint8_t*>(bitmap.data() + headerSize);
    std::vector<char> pixels(std::size_t(width)*height*4);
    bool anyAlpha = false;
    for(std::uint32_t y = 0; y != height; ++y) {
        const std::uint8_t* row = colorRow + y*colorStride;
        for(std::uint32_t x = 0; x != std::uint32_t(width); ++x) {
            auto* out = reinterpret_cast<std::uint8_t*>(pixels.data() + (std::size_t(y)*width + x)*4);
            const std::uint8_t* bgr;
            if(bitCount >= 24) bgr = row + x*(bitCount/8);
            else {
                // Pixels are packed from the high bits down. At 4 bits, x = 3 gives bit 12: byte
                // 1, shift 8 - 4 - 4 = 0, the low half.
                const std::uint32_t bit = x*bitCount;
                const std::uint32_t index = (row[bit/8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
                // A shortened palette can be smaller than the index range; without this test,
                // colour or mask bytes would be read as palette entries.
                if(index >= paletteSize) return fail("a pixel names a colour past the palette");
                bgr = palette + index*4;
            }
            // The file stores blue first, RGBA8Unorm wants red first.
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
            out[3] = bitCount == 32 ? bgr[3] : 255;
            anyAlpha = anyAlpha || (bitCount == 32 && bgr[3]);
        }
    }
    /* Without alpha in the colours (older 32-bit icons leave it all zero), the mask's set bits are
       the transparent pixels */
    if(hasMask && !anyAlpha) for(std::uint32_t y = 0; y != height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(bitmap.data() + maskOffset + y*maskStride);
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
        for(std::uint32_t x = 0; x != std::uint32_t(width); ++x)
            pixels[(std::size_t(y)*width + x)*4 + 3] = char((row[x/8] >> (7 - x % 8)) & 1 ? 0 : 255);
    }
    return ImageData2D{PixelFormat::RGBA8Unorm, Vector2i{width, std::int32_t(height)}, std::move(pixels)};
}

}
