#include "Base/RegularFile.h"
#include "Base/AnyImageImporter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "Base/DdsImporter.h"
#include "Base/IcoImporter.h"
#include "Base/Jpeg2000Importer.h"
#include "Base/Ktx2Importer.h"
#include "Base/OpenExrImporter.h"
#include "Base/PluginRegistry.h"
#include "Base/PngImporter.h"
#include "Base/TiffImporter.h"
#include "Base/WebPImporter.h"

namespace LumaraEngine::Trade {

namespace {

/* One kind of image file: the importer's registered name, the test of the file's leading bytes
   (at most PrefixSize of them are looked at) and the lower-cased suffixes that choose it when no
   kind claims the bytes, so that a damaged file gets its own importer's error. PNG lists none: a
   file named ".png" whose bytes are another stb_image format opens as that format. */
struct FileKind {
    std::string_view importer;
    bool(*hasSignature)(std::span<const char> prefix);
    std::array<std::string_view, 2> suffixes;
};

constexpr std::size_t PrefixSize = AnyImageImporter::SignatureSize;

/* "sB", the start of a .basis file */
bool hasBasisSignature(std::span<const char> prefix) {
    return prefix.size() >= 2 && prefix[0] == 's' && prefix[1] == 'B';
}

constexpr FileKind FileKinds[]{
    {"PngImporter", PngImporter::hasSignature, {}},
    {"DdsImporter", DdsImporter::hasSignature, {".dds"}},
    {"Ktx2Importer", Ktx2Importer::hasSignature, {".ktx2"}},
    {"BasisImporter", hasBasisSignature, {".basis"}},
    {"WebPImporter", WebPImporter::hasSignature, {".webp"}},
    {"TiffImporter", TiffImporter::hasSignature, {".tif", ".tiff"}},
    {"OpenExrImporter", OpenExrImporter::hasSignature, {".exr"}},
    {"Jpeg2000Importer", Jpeg2000Importer::hasSignature, {".jp2"}},
    {"IcoImporter", IcoImporter::hasSignature, {".ico"}},
};

/* The leading bytes of the formats "StbImageImporter" reads, TGA aside */
bool hasStbSignature(std::span<const char> prefix) {
    const std::string_view bytes{prefix.data(), prefix.size()};
    constexpr std::string_view Signatures[]{"\xff\xd8\xff", "GIF87a", "GIF89a", "BM", "8BPS", "#?RADIANCE\n", "#?RGBE\n"};
    for(const std::string_view signature: Signatures)
        if(bytes.starts_with(signature)) return true;
    return false;
}

/* The kind's importer: by the bytes, then by the path's suffix (none for data from memory);
   "StbImageImporter" when neither picks one */
std::unique_ptr<AbstractImporter> importerFor(std::span<const char> prefix, std::string_view path) {
    const FileKind* chosen = nullptr;
    for(const FileKind& kind: FileKinds)
        if(kind.hasSignature && kind.hasSignature(prefix)) {
            chosen = &kind;
            break;
        }
    const std::size_t dot = path.rfind('.');
    if(!chosen && dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
        std::string suffix{path.substr(dot)};
        std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        for(const FileKind& kind: FileKinds)
            if(std::find(kind.suffixes.begin(), kind.suffixes.end(), suffix) != kind.suffixes.end()) {
                chosen = &kind;
                break;
            }
    }
    std::unique_ptr<AbstractImporter> importer = PluginRegistry::instantiateImporter(chosen ? chosen->importer : "StbImageImporter");
    /* A Basis file's pixels, not the GPU format that the asset compiler's tiles are transcoded to */
    if(importer && chosen && chosen->importer == "BasisImporter") importer->configuration().setValue("format", "RGBA8");
    return importer;
}

}

bool AnyImageImporter::hasImageSignature(std::span<const char> prefix) {
    for(const FileKind& kind: FileKinds)
        if(kind.hasSignature && kind.hasSignature(prefix)) return true;
    return hasStbSignature(prefix);
}

bool AnyImageImporter::doOpenData(std::span<const char> data) {
    std::unique_ptr<AbstractImporter> importer = importerFor(data.first(std::min(data.size(), PrefixSize)), {});
    if(!importer || !importer->openData(data)) return false;
    _importer = std::move(importer);
    return true;
}

/* The chosen importer opens the file itself, so that its errors name the file */
bool AnyImageImporter::doOpenFile(const std::string& path) {
    /* Only a regular file, and the open never blocks (a FIFO in an image's place) */
    std::string error;
    const std::optional<std::string> prefix = readRegularFilePrefix(path, PrefixSize, &error);
    if(!prefix) {
        Error{} << "Trade::AnyImageImporter::openFile():" << error;
        return false;
    }
    std::unique_ptr<AbstractImporter> importer = importerFor({prefix->data(), prefix->size()}, path);
    if(!importer || !importer->openFile(path)) return false;
    _importer = std::move(importer);
    return true;
}

}
