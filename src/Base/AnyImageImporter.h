#pragma once
// "AnyImageImporter": opens an image of any supported kind and hands it to the importer of that
// kind, found in its table of kinds: first by the file's leading bytes (PNG files go to
// "PngImporter", ...), then, for a file whose bytes no kind claims, by its lower-cased suffix;
// everything else goes to "StbImageImporter" (JPEG, BMP, TGA, GIF, PSD, HDR). The importers are
// created through the `PluginRegistry`, so a kind whose importer a library registers works once
// that library is linked.

#include <cstddef>
#include <memory>
#include <span>

#include "Base/AbstractImporter.h"

namespace LumaraEngine::Trade {

class AnyImageImporter: public AbstractImporter {
public:
    // How many leading bytes of a file the choice of its kind looks at.
    static constexpr std::size_t SignatureSize = 32;

    // Whether `prefix` (a file's first bytes, `SignatureSize` of them or all of a shorter file)
    // starts like an image of a kind this importer reads: one of its table's kinds or stb_image's
    // JPEG, GIF, BMP, PSD and HDR. TGA has no signature and is known by its suffix only.
    static bool hasImageSignature(std::span<const char> prefix);

private:
    bool doIsOpened() const override { return _importer && _importer->isOpened(); }
    void doClose() override { _importer.reset(); }
    bool doOpenData(std::span<const char> data) override;
    bool doOpenFile(const std::string& path) override;
    std::uint32_t doImage2DCount() const override { return _importer->image2DCount(); }
    std::uint32_t doImage2DLevelCount(std::uint32_t id) const override { return _importer->image2DLevelCount(id); }
    std::string doImage2DName(std::uint32_t id) const override { return _importer->image2DName(id); }
    std::optional<ImageData2D> doImage2D(std::uint32_t id, std::uint32_t level) override { return _importer->image2D(id, level); }

    std::unique_ptr<AbstractImporter> _importer;
};

}
