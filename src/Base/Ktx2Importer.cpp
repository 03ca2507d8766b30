/*
 * Reads level 0 of a KTX2 file in two stages. `readKtx2Header` condenses the header into a
 * `Ktx2Layout` or an error; `doCheckData` and `doDecode` both call it, and no layout is kept
 * between them. `doDecode` then hands the whole file to another importer, returns compressed
 * blocks as they are, or passes pixel rows to `fromTopRows`, with red and blue swapped first for
 * BGRA. Zstandard data is unpacked before the last two. The size limit is checked ahead of
 * decompression.
 */
#include "Base/Ktx2Importer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>

#include <zstd.h>

#include "Base/ByteReads.h"
#include "Base/Format.h"
#include "Base/PluginRegistry.h"

namespace LumaraEngine::Trade {

namespace {

constexpr unsigned char Identifier[12]{0xab, 'K', 'T', 'X', ' ', '2', '0', 0xbb, '\r', '\n', 0x1a, '\n'};
constexpr std::size_t Ktx2HeaderSize = 80;
// Three 64-bit values: the level's offset in the file, its stored length and its uncompressed
// length.
constexpr std::size_t LevelEntrySize = 24;

constexpr std::uint32_t SchemeNone = 0, SchemeBasisLZ = 1, SchemeZstandard = 2, SchemeZlib = 3;
/* The colour model of UASTC data in the data format descriptor */
constexpr std::uint32_t ModelUastc = 166;

/* Vulkan formats read here */
struct VulkanFormatCode {
    std::uint32_t code;
    PixelFormat format;
};
constexpr VulkanFormatCode Formats[]{
    {9, PixelFormat::R8Unorm}, {15, PixelFormat::R8Srgb}, {16, PixelFormat::RG8Unorm}, {22, PixelFormat::RG8Srgb},
    {23, PixelFormat::RGB8Unorm}, {29, PixelFormat::RGB8Srgb}, {37, PixelFormat::RGBA8Unorm}, {43, PixelFormat::RGBA8Srgb},
    {70, PixelFormat::R16Unorm}, {76, PixelFormat::R16F}, {77, PixelFormat::RG16Unorm}, {83, PixelFormat::RG16F},
    {84, PixelFormat::RGB16Unorm}, {90, PixelFormat::RGB16F}, {91, PixelFormat::RGBA16Unorm}, {97, PixelFormat::RGBA16F},
    {100, PixelFormat::R32F}, {103, PixelFormat::RG32F}, {106, PixelFormat::RGB32F}, {109, PixelFormat::RGBA32F},
};
/* BGRA, copied with red and blue swapped */
constexpr std::uint32_t Bgra8Unorm = 44, Bgra8Srgb = 50;

/* BC1 to BC7: Vulkan formats 131 to 146 in the order of the compressed formats */
constexpr std::uint32_t FirstBlockCode = 131, LastBlockCode = 146;

std::string schemeName(std::uint32_t scheme) {
    if(scheme == SchemeZlib) return "ZLIB";
    return format("{}", scheme);
}

/* What the header says: a Basis Universal file, or the format of level 0 and where it lies; a
   reason when the file is not read */
struct Ktx2Layout {
    // When set, just `size` is filled in besides; the formats and the level's place keep their
    // defaults.
    bool basis = false;
    PixelFormat format{};
    CompressedPixelFormat compressedFormat{};
    bool bgra = false;
    bool zstd = false;
    Vector2i size{0};
    std::size_t offset = 0, length = 0, uncompressedLength = 0;
    std::string error;
};

Ktx2Layout readKtx2Header(std::span<const char> data) {
    Ktx2Layout layout;
    // The layout returned on failure may be partly filled, so `error` has to be looked at before
    // the other fields.
    const auto fail = [&layout](std::string reason) {
        layout.error = std::move(reason);
        return std::move(layout);
    };
    if(!Ktx2Importer::hasSignature(data)) return fail("not a KTX2 file");
    // Covers the reads at fixed positions below, the last of which ends at byte 104. Only the
    // descriptor, whose place the file chooses, needs its own check.
    if(data.size() < Ktx2HeaderSize + LevelEntrySize) return fail("the KTX2 header is truncated");

    const std::uint32_t vkFormat = readWord(data, 12), width = readWord(data, 20), height = readWord(data, 24),
        depth = readWord(data, 28), layers = readWord(data, 32), faces = readWord(data, 36), scheme = readWord(data, 44);
    // The upper bound is the largest int, since the size is stored in a `Vector2i`.
    if(!width || !height || width > 0x7fffffff || height > 0x7fffffff)
        return fail(format("the KTX2 header gives an image of {}x{} pixels", width, height));
    // Zero depth or layers are accepted as well as one. The face count must be exactly one, which
    // keeps out cube maps.
    if(depth > 1 || layers > 1 || faces != 1) return fail("only single 2D KTX2 textures are supported");
    layout.size = Vector2i{int(width), int(height)};

    /* UASTC data names its colour model in the data format descriptor (its first block) */
    const std::uint32_t dfdOffset = readWord(data, 48), dfdLength = readWord(data, 52);
    // The order of the tests matters: the offset is compared first so that the subtraction cannot
    // wrap, and both come before the byte is read. With 200 bytes, an offset of 190 and a length
    // of 16 fail, as 10 bytes remain.
    const bool uastc = vkFormat == 0 && dfdLength >= 16 && dfdOffset <= data.size() && dfdLength <= data.size() - dfdOffset &&
        std::uint8_t(data[dfdOffset + 12]) == ModelUastc;
    // Comes before the scheme check, which would refuse BasisLZ, and before the format lookup,
    // which has no entry for format 0.
    if(scheme == SchemeBasisLZ || uastc) {
        layout.basis = true;
        return layout;
    }
    if(scheme != SchemeNone && scheme != SchemeZstandard)
        return fail("Unsupported KTX2 supercompression scheme " + schemeName(scheme));

    layout.bgra = vkFormat == Bgra8Unorm || vkFormat == Bgra8Srgb;
    if(layout.bgra) layout.format = vkFormat == Bgra8Unorm ? PixelFormat::RGBA8Unorm : PixelFormat::RGBA8Srgb;
    for(const VulkanFormatCode& entry: Formats) if(entry.code == vkFormat) layout.format = entry.format;
    // Relies on the enum listing its values in Vulkan's order without gaps: code 131 gives
    // `Bc1RGBUnorm` and code 146 the value fifteen places later.
    if(vkFormat >= FirstBlockCode && vkFormat <= LastBlockCode)
        layout.compressedFormat = CompressedPixelFormat(std::uint32_t(CompressedPixelFormat::Bc1RGBUnorm) + vkFormat - FirstBlockCode);
    // Both fields still at their defaults means that no lookup above matched.
    if(layout.format == PixelFormat{} && layout.compressedFormat == CompressedPixelFormat{})
        return fail(format("Unsupported KTX2 format {}", vkFormat));

    /* Level 0 is the first entry of the level index */
    const std::uint64_t offset = readLong(data, Ktx2HeaderSize), length = readLong(data, Ktx2HeaderSize + 8),
        uncompressedLength = readLong(data, Ktx2HeaderSize + 16);
    // Written as a subtraction because the sum of two 64-bit values from the file could wrap and
    // pass.
    if(offset > data.size() || length > data.size() - offset) return fail("the KTX2 file is truncated");
    layout.zstd = scheme == SchemeZstandard;
    layout.offset = std::size_t(offset);
    layout.length = std::size_t(length);
    // Without supercompression the stored length counts and the header's third value is ignored.
    // For Zstandard the claimed length is capped to what `std::size_t` can hold.
    layout.uncompressedLength = layout.zstd ? std::size_t(std::min<std::uint64_t>(uncompressedLength, SIZE_MAX)) : layout.length;
    return layout;
}

}

bool Ktx2Importer::hasSignature(std::span<const char> data) {
    return data.size() >= sizeof(Identifier) && std::memcmp(data.data(), Identifier, sizeof(Identifier)) == 0;
}

bool Ktx2Importer::doCheckData(std::span<const char> data) const {
    const Ktx2Layout layout = readKtx2Header(data);
    if(layout.error.empty()) return true;
    printError("openData", layout.error);
    return false;
}

std::optional<ImageData2D> Ktx2Importer::doDecode(std::span<const char> data) {
    // The layout's error is not looked at here, so the data must already have passed
    // `doCheckData`.
    const Ktx2Layout layout = readKtx2Header(data);
    const Vector2i size = layout.size;

    if(layout.basis) {
        if(!fitsTheLimit(PixelFormat::RGBA8Unorm, std::uint64_t(size.x), std::uint64_t(size.y))) return std::nullopt;
        std::unique_ptr<AbstractImporter> basis;
        {
            /* The registry's complaint is replaced by the line below */
            std::ostringstream ignored;
            // The redirection ends with this scope, so the message below is printed normally.
            // `ignored` is declared first and outlives it.
            Error redirect{&ignored, Debug::NoNewlineAtTheEnd};
            basis = PluginRegistry::instantiateImporter("BasisImporter");
        }
        if(!basis) {
            printError("image2D", "Basis Universal KTX2 files need the BasisImporter plug-in");
            return std::nullopt;
        }
        // Asks for plain pixels, the format the limit was checked with above.
        basis->configuration().setValue("format", "RGBA8");
        if(!basis->openData(data) || !basis->image2DCount()) return std::nullopt;
        return basis->image2D(0);
    }

    // Block formats round up to whole 4×4 blocks: 5×5 pixels take 2×2 blocks, or 64 bytes with
    // 16-byte blocks.
    const bool compressed = layout.compressedFormat != CompressedPixelFormat{};
    /* Level data is tightly packed: rows are not padded */
    const std::size_t expected = compressed ?
        (std::size_t(size.x) + 3)/4*((std::size_t(size.y) + 3)/4)*compressedPixelFormatBlockDataSize(layout.compressedFormat) :
        std::size_t(size.x)*std::size_t(size.y)*pixelFormatSize(layout.format);
    if(compressed ? !fitsTheLimit(layout.compressedFormat, std::uint64_t(size.x), std::uint64_t(size.y), expected) :
                    !fitsTheLimit(layout.format, std::uint64_t(size.x), std::uint64_t(size.y)))
        return std::nullopt;
    // For Zstandard this tests the header's claim alone; the real amount is checked after
    // decompression.
    if(layout.uncompressedLength < expected) {
        printError("image2D", format("level 0 holds {} bytes, expected {}", layout.uncompressedLength, expected));
        return std::nullopt;
    }

    std::span<const char> level = data.subspan(layout.offset, layout.length);
    std::vector<char> decompressed;
    if(layout.zstd) {
        /* Only the bytes of the image, whatever the level claims to hold beyond them */
        decompressed.resize(expected);
        const std::unique_ptr<ZSTD_DCtx, std::size_t(*)(ZSTD_DCtx*)> context{ZSTD_createDCtx(), ZSTD_freeDCtx};
        ZSTD_inBuffer in{level.data(), level.size(), 0};
        ZSTD_outBuffer out{decompressed.data(), decompressed.size(), 0};
        // Any nonzero value lets the loop start; the library returns 0 once a frame is complete.
        std::size_t result = 1;
        while(context && out.pos != out.size && result != 0) {
            const std::size_t before = in.pos + out.pos;
            result = ZSTD_decompressStream(context.get(), &out, &in);
            // A call that neither consumes nor produces anything means the input ran out, and
            // without this break the loop would not end.
            if(ZSTD_isError(result) || in.pos + out.pos == before) break;
        }
        // A full buffer is the one sign of success, so a frame that ends early fails even if the
        // library reported no error.
        if(out.pos != out.size) {
            printError("image2D", format("cannot decompress level 0: {}",
                context && ZSTD_isError(result) ? ZSTD_getErrorName(result) : "the data ends early"));
            return std::nullopt;
        }
        // From here `level` views `decompressed`, which must stay alive until the image has been
        // built.
        level = decompressed;
    }

    if(compressed) return ImageData2D{layout.compressedFormat, size, std::vector<char>(level.begin(), level.begin() + expected)};
    const std::size_t rowBytes = std::size_t(size.x)*pixelFormatSize(layout.format);
    if(!layout.bgra) return fromTopRows(layout.format, size, level.data(), rowBytes);
    // The input is read-only, so the swap works on a copy, cut to the image's own bytes.
    std::vector<char> rows(level.begin(), level.begin() + expected);
    // Swaps bytes 0 and 2 of each four-byte pixel, turning B, G, R, A into R, G, B, A.
    for(std::size_t i = 0; i != rows.size(); i += 4) std::swap(rows[i], rows[i + 2]);
    return fromTopRows(layout.format, size, rows.data(), rowBytes);
}

}
