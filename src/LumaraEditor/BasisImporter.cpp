/*
 * Opens Basis data by converting it at once into the configured format, so that later image
 * requests only copy a stored result. Opening checks the header, writes the bytes into a work
 * folder and runs the external program there, then reads back either a KTX file of GPU blocks or a
 * PNG. Block formats end up in `_image` and plain pixels in `_pixels`; at most one of them is
 * expected to be set. The work folder and the ASTC encoder are created on first use and kept for
 * the files opened after that.
 */
#include "LumaraEditor/BasisImporter.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include <astcenc.h>

#include "Base/ByteReads.h"
#include "Base/Format.h"
#include "Base/ImageFileImporter.h"
#include "Base/Ktx2Importer.h"
#include "Base/PluginRegistry.h"
#include "Base/PngImporter.h"
#include "LumaraEditor/BasisTools.h"
#include "LumaraEditor/BasisWorkFolder.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine::Trade {

namespace {

constexpr std::string_view ImporterName = "BasisImporter";

constexpr std::pair<std::string_view, std::string_view> ImporterDefaults[]{
    {"format", "RGBA"},
    {"path", ""},
};

/* Codes of the program's transcoder formats used here */
constexpr int Etc2RGBACode = 1;
constexpr int Bc3RGBACode = 3;
constexpr int Bc7RGBACode = 6;

constexpr unsigned char KtxIdentifier[12]{0xab, 'K', 'T', 'X', ' ', '1', '1', 0xbb, '\r', '\n', 0x1a, '\n'};
// 12 identifier bytes followed by 13 words of 4 bytes. The key/value data starts right after it,
// then comes the 4-byte size of level 0 and its blocks.
constexpr std::size_t KtxHeaderSize = 64;

/* The first image of a KTX 1 file written by the program: the blocks of level 0 */
std::optional<CompressedImage2D> readKtx(std::span<const char> data, CompressedPixelFormat blockFormat, std::string& error) {
    // The extra 4 bytes are for the image size word. The length test comes first because the
    // comparison and the word reads after it rely on it. The word at offset 12 has this value only
    // when the file's byte order is little-endian.
    if(data.size() < KtxHeaderSize + 4 || std::memcmp(data.data(), KtxIdentifier, sizeof(KtxIdentifier)) != 0 ||
       readWord(data, 12) != 0x04030201)
    {
        error = "the transcoded file is no little-endian KTX file";
        return std::nullopt;
    }
    const Vector2i size{int(readWord(data, 36)), int(readWord(data, 40))};
    const std::size_t keyValueBytes = readWord(data, 60);
    // The subtraction cannot wrap, since the length test above guarantees at least 68 bytes.
    // Passing this test also keeps the image size word read below inside the file.
    if(keyValueBytes > data.size() - KtxHeaderSize - 4) {
        error = "the transcoded file is truncated";
        return std::nullopt;
    }
    const std::size_t at = KtxHeaderSize + keyValueBytes;
    const std::size_t imageSize = readWord(data, at);
    const Vector3i block = compressedPixelFormatBlockSize(blockFormat);
    // Partial blocks at the right and top edges count as whole ones. A 5x5 image in 4x4 blocks of
    // 16 bytes has (5 + 3)/4 = 2 blocks each way, so 2*2*16 = 64 bytes are expected.
    const std::size_t expected = std::size_t((size.x + block.x - 1)/block.x)*std::size_t((size.y + block.y - 1)/block.y)*
        compressedPixelFormatBlockDataSize(blockFormat);
    // Sizes are read as unsigned words, so one too large for an int shows up as negative here. The
    // byte count has to match exactly and lie within what follows its own word, otherwise the copy
    // below would read past the end.
    if(size.x <= 0 || size.y <= 0 || imageSize != expected || imageSize > data.size() - at - 4) {
        error = format("the transcoded file holds {} bytes for a {}x{} image, expected {}", imageSize, size.x, size.y, expected);
        return std::nullopt;
    }
    return CompressedImage2D{blockFormat, size, std::vector<char>(data.data() + at + 4, data.data() + at + 4 + imageSize)};
}

/* The file in `folder` whose name contains `part` and ends with `suffix`; empty when none */
std::string findOutput(const std::string& folder, std::string_view part, std::string_view suffix) {
    // With an error code given, a folder that cannot be opened yields an empty listing instead of
    // an exception. Directory order is unspecified, so the name parts passed in must be narrow
    // enough to pick out one file.
    std::error_code error;
    for(const auto& entry: std::filesystem::directory_iterator{folder, error}) {
        const std::string name = entry.path().filename().string();
        if(name.find(part) != std::string::npos && name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return entry.path().string();
    }
    return {};
}

}

// Owns the encoder context. The pointer stays null until allocation succeeds, so an instance whose
// setup failed can be destroyed as well.
struct BasisImporter::AstcContext {
    ~AstcContext() { if(context) astcenc_context_free(context); }
    astcenc_context* context = nullptr;
};

// Defined here and not in the header because the unique pointers need the complete types of the
// work folder and the encoder context to delete them.
BasisImporter::BasisImporter() = default;
BasisImporter::~BasisImporter() = default;

// Drops only the results. The work folder and the encoder context stay for the next file.
void BasisImporter::doClose() {
    _image.reset();
    _pixels.reset();
    _opened = false;
}

bool BasisImporter::doOpenData(std::span<const char> data) {
    const auto fail = [](const std::string& reason) {
        Error{} << "Trade::BasisImporter::openData():" << reason;
        return false;
    };

    /* A KTX2 file is checked by the program */
    std::string error;
    // Set before any transcoding, because the input's file name and the size check in
    // `unpackPixels` depend on it.
    _ktx2 = Ktx2Importer::hasSignature(data);
    if(!_ktx2 && !checkBasisFile(data, error)) return fail(error);

    const std::string target = configuration().value("format");
    bool transcoded;
    // Nothing is converted for this format: both results stay empty and the image count is 0,
    // although the file counts as opened.
    if(target == "RGBA") transcoded = true;
    else if(target == "RGBA8") transcoded = unpackPixels(data, error);
    else if(target == "Bc3RGBA") transcoded = transcodeWithProgram(data, CompressedPixelFormat::Bc3RGBAUnorm, Bc3RGBACode, error);
    else if(target == "Bc7RGBA") transcoded = transcodeWithProgram(data, CompressedPixelFormat::Bc7RGBAUnorm, Bc7RGBACode, error);
    else if(target == "Etc2RGBA") transcoded = transcodeWithProgram(data, CompressedPixelFormat::Etc2RGBA8Unorm, Etc2RGBACode, error);
    else if(target == "Astc4x4RGBA") transcoded = encodeAstc(data, error);
    else return fail(format("unknown format '{}'", target));
    if(!transcoded) return fail(error);

    _opened = true;
    return true;
}

// Needs a result to be present, that is an image count of 1; without pixels the block image is
// dereferenced unchecked. The result is copied so that it can be requested again.
std::optional<ImageData2D> BasisImporter::doImage2D(std::uint32_t, std::uint32_t) {
    if(_pixels) {
        const std::span<const char> data = _pixels->data();
        return ImageData2D{_pixels->storage(), _pixels->format(), _pixels->size(), std::vector<char>(data.begin(), data.end())};
    }
    const std::span<const char> data = _image->data();
    return ImageData2D{_image->format(), _image->size(), std::vector<char>(data.begin(), data.end())};
}

// On success the output files are left in the work folder. The caller has to find and read them,
// then clear the folder.
bool BasisImporter::unpack(std::span<const char> data, int code, bool pngs, std::string& error) {
    if(!_folder) _folder = std::make_unique<BasisWorkFolder>();
    if(_folder->path().empty()) {
        error = "cannot create a work folder";
        return false;
    }
    // Leftovers of an earlier run, such as a failed one, would otherwise be picked up by
    // `findOutput`.
    _folder->clear();
    const std::string basisPath = Path::join(_folder->path(), _ktx2 ? "image.ktx2" : "image.basis");
    if(!writeFileBytes(basisPath, data)) {
        error = "cannot write the file into the work folder";
        return false;
    }
    /* The unpack mode writes its files into the working folder */
    const std::string program = basisProgramPath(configuration().value("path"));
    return runBasisProgram({program, "-unpack", "-file", basisPath, "-format_only", format("{}", code),
        "-no_multithreading", pngs ? "-no_ktx" : "-ktx_only"}, _folder->path(), error);
}

bool BasisImporter::transcodeWithProgram(std::span<const char> data, CompressedPixelFormat target, int code, std::string& error) {
    if(!unpack(data, code, false, error)) return false;
    const std::string path = findOutput(_folder->path(), "_transcoded_", "_0000.ktx");
    std::optional<std::vector<char>> ktx = path.empty() ? std::nullopt : readFileBytes(path);
    // The file has been read into memory by now, so the folder can be emptied before the result is
    // judged, and every path from here leaves it clean.
    _folder->clear();
    if(!ktx) {
        error = "the program wrote no transcoded file";
        return false;
    }
    _image = readKtx(*ktx, target, error);
    return bool(_image);
}

std::optional<ImageData2D> BasisImporter::unpackPng(std::span<const char> data, std::string& error) {
    /* The file's pixels: the program unpacks them through BC7, which keeps ETC1S and UASTC
       blocks nearly exact */
    if(!unpack(data, Bc7RGBACode, true, error)) return std::nullopt;
    const std::string path = findOutput(_folder->path(), "_unpacked_rgba_", "_0000.png");
    std::optional<ImageData2D> pixels;
    {
        std::ostringstream pngError;
        // The PNG importer's own messages are caught and dropped until the end of this scope, so
        // that a failure is reported once, by the caller of this method.
        Error redirect{&pngError, Debug::NoNewlineAtTheEnd};
        PngImporter png;
        if(!path.empty() && png.openFile(path)) pixels = png.image2D(0);
    }
    _folder->clear();
    // The callers read the rows as 3 or 4 bytes per pixel, so any other format has to stop here.
    if(!pixels || pixels->isCompressed() || (pixels->format() != PixelFormat::RGB8Unorm && pixels->format() != PixelFormat::RGBA8Unorm)) {
        error = "the program wrote no readable RGB or RGBA picture";
        return std::nullopt;
    }
    return pixels;
}

bool BasisImporter::unpackPixels(std::span<const char> data, std::string& error) {
    /* The size is known from the header before anything is unpacked (a KTX2 file's was checked
       by its importer) */
    if(!_ktx2) {
        // The same bytes passed this check in `doOpenData`, so the result is used without a test.
        // It is called again only for the image size.
        const std::optional<BasisFileInfo> info = checkBasisFile(data, error);
        const std::size_t dataSize = PixelStorage{}.dataSize(4, info->size);
        if(dataSize > ImageFileImporter::MaxImageDataSize) {
            error = format("the image is {}x{} RGBA8, {} bytes decoded, more than the limit of {} bytes",
                info->size.x, info->size.y, dataSize, ImageFileImporter::MaxImageDataSize);
            return false;
        }
    }
    std::optional<ImageData2D> pixels = unpackPng(data, error);
    if(!pixels) return false;
    if(pixels->format() == PixelFormat::RGBA8Unorm) {
        _pixels = std::move(pixels);
        return true;
    }
    /* An opaque picture gets its alpha channel */
    const Vector2i size = pixels->size();
    const PixelStorage storage;
    std::vector<char> rgba(storage.dataSize(4, size));
    for(int y = 0; y != size.y; ++y) {
        // Source and destination rows have the same index, so the bottom to top order is kept.
        // Both strides come from their storage, as rows may be padded.
        const char* from = pixels->pixels().rowData(std::size_t(y));
        char* to = rgba.data() + std::size_t(y)*storage.rowStride(4, size.x);
        for(int x = 0; x != size.x; ++x) {
            std::memcpy(to + 4*x, from + 3*x, 3);
            to[4*x + 3] = char(0xff);
        }
    }
    _pixels = ImageData2D{PixelFormat::RGBA8Unorm, size, std::move(rgba)};
    return true;
}

bool BasisImporter::encodeAstc(std::span<const char> data, std::string& error) {
    std::optional<ImageData2D> pixels = unpackPng(data, error);
    if(!pixels) return false;

    /* Rows in the file's order (the PNG importer gives them bottom to top), four channels */
    const Vector2i size = pixels->size();
    const std::size_t channels = pixelFormatChannelCount(pixels->format());
    const StridedArrayView2D<const char> rows = pixels->pixels();
    std::vector<std::uint8_t> rgba(std::size_t(size.x)*std::size_t(size.y)*4);
    for(int y = 0; y != size.y; ++y) {
        // Turns the rows over: with a height of 4, output row 0 is read from source row 3. The
        // target buffer is tightly packed, with no row padding.
        const auto* from = reinterpret_cast<const std::uint8_t*>(rows.rowData(std::size_t(size.y - 1 - y)));
        std::uint8_t* to = rgba.data() + std::size_t(y)*std::size_t(size.x)*4;
        // Channels the picture lacks are filled with 255, which makes an RGB picture fully opaque.
        for(int x = 0; x != size.x; ++x)
            for(std::size_t c = 0; c != 4; ++c) to[4*x + c] = c < channels ? from[channels*x + c] : 255;
    }

    // Set up once and reused, since creating a context is costly. It is stored only after both
    // steps succeed, so a failed setup is tried again with the next file.
    if(!_astc) {
        auto astc = std::make_unique<AstcContext>();
        astcenc_config config;
        astcenc_error status = astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FAST, 0, &config);
        if(status == ASTCENC_SUCCESS) status = astcenc_context_alloc(&config, 1, &astc->context);
        if(status != ASTCENC_SUCCESS) {
            error = format("cannot set up the ASTC encoder: {}", astcenc_get_error_string(status));
            return false;
        }
        _astc = std::move(astc);
    }

    // Each ASTC block takes 16 bytes whatever its footprint, and partial blocks count as whole. A
    // 10x6 image needs 3*2*16 = 96 bytes.
    std::vector<char> blocks(std::size_t((size.x + 3)/4)*std::size_t((size.y + 3)/4)*16);
    void* slices[]{rgba.data()};
    astcenc_image image{unsigned(size.x), unsigned(size.y), 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    const astcenc_error status = astcenc_compress_image(_astc->context, &image, &swizzle,
        reinterpret_cast<std::uint8_t*>(blocks.data()), blocks.size(), 0);
    // The library requires a reset before the context can compress another image. It comes before
    // the status test so that a failed image does not block the next one.
    astcenc_compress_reset(_astc->context);
    if(status != ASTCENC_SUCCESS) {
        error = format("ASTC encoding failed: {}", astcenc_get_error_string(status));
        return false;
    }
    _image = CompressedImage2D{CompressedPixelFormat::Astc4x4RGBAUnorm, size, std::move(blocks)};
    return true;
}

void registerBasisImporter() {
    PluginRegistry::registerImporter(ImporterName, []() -> std::unique_ptr<AbstractImporter> {
        return std::make_unique<BasisImporter>();
    });
    for(const auto& entry: ImporterDefaults)
        PluginRegistry::setImporterDefault(ImporterName, entry.first, entry.second);
}

namespace {

/* Makes the importer known by name in every program that links this library whole */
struct ImporterRegistration {
    // Runs during static initialization, before `main` when the library is linked into the
    // executable.
    ImporterRegistration() { registerBasisImporter(); }
} importerRegistration;

}

}
