#pragma once
// `Trade::ImageFileImporter`: the common part of the importers that read one 2D image from one
// file (PNG, stb_image's formats, WebP, TIFF, OpenEXR, JPEG 2000, ICO, ...). It keeps the opened
// bytes and the file's name, refuses an image whose decoded pixels would pass `MaxImageDataSize`
// (checked from the header, before any pixel memory is allocated) and prints each failure as one
// error line naming the file. `AnyImageImporter` picks among these importers (see its table).
//
// A subclass names itself for the error lines, checks the bytes at opening (the signature, no
// decoding) and decodes in `doDecode`.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/AbstractImporter.h"

namespace LumaraEngine::Trade {

class ImageFileImporter: public AbstractImporter {
public:
    // The most pixel data an image may decode to: 1 GiB (rows aligned to 4 bytes).
    static constexpr std::size_t MaxImageDataSize = std::size_t{1} << 30;

protected:
    // `name` is the plug-in name that starts the error lines ("Trade::<name>::image2D(): ...").
    explicit ImageFileImporter(const char* name): _name{name} {}

    // Whether the bytes may be opened (their signature, usually); prints the error when not.
    virtual bool doCheckData(std::span<const char> data) const = 0;
    // Decodes the opened bytes into the image, rows bottom to top; an empty optional, with one
    // error printed, when that fails.
    virtual std::optional<ImageData2D> doDecode(std::span<const char> data) = 0;

    // The opened file's path, "the image" for bytes opened from memory.
    std::string fileLabel() const { return _fileName.empty() ? std::string{"the image"} : _fileName; }
    // Prints "Trade::<name>::<function>(): <file>: <reason>".
    void printError(const char* function, std::string_view reason) const;
    // Whether `width` × `height` pixels of `format` (rows aligned to 4 bytes) stay within the
    // limit; prints "Trade::<name>::image2D(): <file> is <w>x<h> <format>, <n> bytes decoded, more
    // than the limit of <limit> bytes" when not. An image of no width or no height is no image
    // either ("... is <w>x<h> <format>, an image without pixels"). The block-compressed form takes
    // the data size.
    bool fitsTheLimit(PixelFormat format, std::uint64_t width, std::uint64_t height) const;
    bool fitsTheLimit(CompressedPixelFormat format, std::uint64_t width, std::uint64_t height, std::uint64_t dataSize) const;
    // The image of `size` pixels of `format` whose rows `topRows` holds top row first,
    // `topRowStride` bytes apart; stored bottom to top with rows aligned to 4 bytes. The size must
    // have passed `fitsTheLimit()`.
    static ImageData2D fromTopRows(PixelFormat format, const Vector2i& size, const char* topRows, std::size_t topRowStride);

private:
    bool doIsOpened() const final { return _opened; }
    void doClose() final;
    bool doOpenData(std::span<const char> data) final;
    bool doOpenFile(const std::string& path) final;
    std::uint32_t doImage2DCount() const final { return 1; }
    std::optional<ImageData2D> doImage2D(std::uint32_t id, std::uint32_t level) final;
    template<class Format> bool fitsTheLimit(Format format, std::uint64_t width, std::uint64_t height, std::uint64_t dataSize) const;

    const char* _name;
    std::vector<char> _data;
    std::string _fileName;          /* of the open file, empty for data opened from memory */
    std::string _openingFileName;   /* while doOpenFile reads it */
    bool _opened = false;
};

}
