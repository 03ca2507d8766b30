#pragma once
// "BasisImporter": opens a Basis Universal file (.basis, or a KTX2 file holding Basis data) and
// gives its first image in the GPU format the configuration names. The asset compiler's texture
// compression keeps one instance per job-system worker, opens each tile's file with it and shows
// the result in the viewport; image imports take the uncompressed pixels.
// Linking the library `LumaraEditorBasis` (whole archive) registers the name.
//
// Configuration, with the defaults every instance starts from:
// - "format" ("RGBA"): the GPU format: "Bc3RGBA", "Bc7RGBA" and "Etc2RGBA" are transcoded by the
//   `basisu` program's unpack mode limited to that format; "Astc4x4RGBA" is encoded in process
//   with libastcenc from the file's pixels (unpacked through BC7); "RGBA8" gives those pixels
//   uncompressed (RGBA8Unorm, rows bottom to top, refused past `MaxImageDataSize` from the
//   header), as image imports take them; "RGBA" gives no image;
// - "path" (""): the program; empty for "basisu-linux-x64-sse" next to the running executable.
//
// Opening checks the header of a .basis file (signature, version, sizes, header and data CRC-16s,
// slice table; the program checks a KTX2 file) and transcodes right away, so that a file that
// opens always gives its image.

#include <memory>
#include <optional>
#include <vector>

#include "Base/AbstractImporter.h"

namespace LumaraEngine::Trade {

class BasisWorkFolder;

class BasisImporter: public AbstractImporter {
public:
    BasisImporter();
    ~BasisImporter() override;

private:
    bool doIsOpened() const override { return _opened; }
    void doClose() override;
    // Checks and transcodes; false, with one error line "Trade::BasisImporter::openData(): <reason>",
    // for a bad file, an unknown "format" or a failing transcode.
    bool doOpenData(std::span<const char> data) override;
    // One image for a GPU format, none for "RGBA".
    std::uint32_t doImage2DCount() const override { return _image || _pixels ? 1 : 0; }
    // A copy of the transcoded image (block-compressed, or the RGBA8 pixels; the file's first
    // image at its size).
    std::optional<ImageData2D> doImage2D(std::uint32_t id, std::uint32_t level) override;

    // Runs the unpack mode for the program's format `code`; the file's bytes are written first.
    bool unpack(std::span<const char> data, int code, bool pngs, std::string& error);
    bool transcodeWithProgram(std::span<const char> data, CompressedPixelFormat target, int code, std::string& error);
    bool encodeAstc(std::span<const char> data, std::string& error);
    // The file's first image as the program unpacks it, RGB8 or RGBA8 rows bottom to top.
    std::optional<ImageData2D> unpackPng(std::span<const char> data, std::string& error);
    bool unpackPixels(std::span<const char> data, std::string& error);

    struct AstcContext;

    std::unique_ptr<BasisWorkFolder> _folder;
    std::unique_ptr<AstcContext> _astc;
    std::optional<CompressedImage2D> _image;
    std::optional<ImageData2D> _pixels;
    bool _ktx2 = false;
    bool _opened = false;
};

// Registers "BasisImporter" with its default configuration (done once when the library is linked
// whole; calling it again restores the registration).
void registerBasisImporter();

}
