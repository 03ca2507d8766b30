/*
 * Decodes an OpenEXR file held in memory into one RGBA float image. The header is first scanned by
 * hand for its data window, so that an image over the size limit is turned down before OpenEXR
 * opens the file. OpenEXR then reads the same bytes through a memory stream and fills a pixel
 * buffer laid out by four channel slices. Afterwards the rows are flipped and a grey channel is
 * spread over the colour. Exceptions thrown on the way end in an error message and an empty
 * result.
 */
#include "Base/OpenExrImporter.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

#include <OpenEXR/Iex.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>

namespace LumaraEngine::Trade {

namespace {

/* The file's bytes as an OpenEXR input stream; OpenEXR reports a short read by the exception */
class ExrMemoryStream: public Imf::IStream {
public:
    // Keeps only a view, so the bytes must outlive the stream.
    explicit ExrMemoryStream(std::span<const char> data): Imf::IStream{"image"}, _data{data} {}

    bool read(char c[], int n) override {
        // `seekg` takes any position, so the position is capped at the size before subtracting;
        // otherwise the unsigned difference would wrap. With 10 bytes and position 12, nothing is
        // left and a read of 1 byte throws.
        if(n < 0 || std::uint64_t(n) > _data.size() - std::min<std::uint64_t>(_position, _data.size()))
            throw Iex::InputExc{"unexpected end of file"};
        std::memcpy(c, _data.data() + _position, std::size_t(n));
        _position += std::uint64_t(n);
        // False once the last byte has been handed out; that is not an error.
        return _position < _data.size();
    }
    std::uint64_t tellg() override { return _position; }
    void seekg(std::uint64_t position) override { _position = position; }

private:
    std::span<const char> _data;
    std::uint64_t _position = 0;
};

/* The data window as the header states it (the first part's in a multi-part file): read from the
   header's attributes before OpenEXR allocates anything for the image. Nothing for a damaged
   header, left to OpenEXR to report. */
std::optional<Imath::Box2i> headerDataWindow(std::span<const char> data) {
    const std::string_view bytes{data.data(), data.size()};
    /* Magic number and version, then attributes (name, type, size, value) up to an empty name */
    std::size_t position = 8;
    // Each round handles one attribute. A "dataWindow" at 8 has its name end at 18, its type
    // "box2i" end at 24, the size at 25 and the value at 29; the next attribute starts at 45.
    while(position < bytes.size()) {
        const std::size_t nameEnd = bytes.find('\0', position);
        if(nameEnd == std::string_view::npos || nameEnd == position) return {};
        const std::size_t typeEnd = bytes.find('\0', nameEnd + 1);
        if(typeEnd == std::string_view::npos || bytes.size() - typeEnd - 1 < 4) return {};
        std::int32_t size;
        std::memcpy(&size, bytes.data() + typeEnd + 1, 4);
        const std::size_t value = typeEnd + 5;
        // Compared with the bytes left instead of adding to `value`, which also keeps the next
        // `position` within the data.
        if(size < 0 || std::size_t(size) > bytes.size() - value) return {};
        if(bytes.substr(position, nameEnd - position) == "dataWindow" && bytes.substr(nameEnd + 1, typeEnd - nameEnd - 1) == "box2i" && size == 16) {
            std::int32_t box[4];
            std::memcpy(box, bytes.data() + value, 16);
            return Imath::Box2i{Imath::V2i{box[0], box[1]}, Imath::V2i{box[2], box[3]}};
        }
        position = value + std::size_t(size);
    }
    return {};
}

/* Whether the window has pixels; their count along each side */
bool windowSize(const Imath::Box2i& window, std::int64_t& width, std::int64_t& height) {
    // The window's maximum is inclusive, hence the + 1: 0 to 1919 is 1920 pixels. The 64-bit
    // difference can't overflow for extreme corners.
    width = std::int64_t(window.max.x) - window.min.x + 1;
    height = std::int64_t(window.max.y) - window.min.y + 1;
    return width > 0 && height > 0;
}

}

bool OpenExrImporter::hasSignature(std::span<const char> data) {
    return data.size() >= 4 && std::memcmp(data.data(), "\x76\x2f\x31\x01", 4) == 0;
}

bool OpenExrImporter::doCheckData(std::span<const char> data) const {
    if(hasSignature(data)) return true;
    printError("openData", "not an OpenEXR file");
    return false;
}

// The handler covers the whole body, including the opening of the file.
std::optional<ImageData2D> OpenExrImporter::doDecode(std::span<const char> data) try {
    std::int64_t width, height;
    if(const std::optional<Imath::Box2i> stated = headerDataWindow(data); stated && windowSize(*stated, width, height) &&
       !fitsTheLimit(PixelFormat::RGBA32F, std::uint64_t(width), std::uint64_t(height)))
        return std::nullopt;

    ExrMemoryStream stream{data};
    Imf::InputFile file{stream};
    const Imath::Box2i window = file.header().dataWindow();
    if(!windowSize(window, width, height)) {
        printError("image2D", "the image has no pixels");
        return std::nullopt;
    }
    // Checked again because the scan may have found no window, and the buffer below is sized from
    // this one.
    if(!fitsTheLimit(PixelFormat::RGBA32F, std::uint64_t(width), std::uint64_t(height)))
        return std::nullopt;

    /* Decoded with the picture's top row first, then the rows are swapped in place */
    constexpr std::size_t PixelSize = 4*sizeof(float);
    const std::size_t rowStride = std::size_t(width)*PixelSize;
    std::vector<char> pixels(rowStride*std::size_t(height));
    const Imf::ChannelList& channels = file.header().channels();
    // Y counts only when R, G and B are all absent; a file with Y and R is read as colour.
    const bool grey = !channels.findChannel("R") && !channels.findChannel("G") && !channels.findChannel("B") &&
        channels.findChannel("Y");
    Imf::FrameBuffer frameBuffer;
    const char* const names[]{grey ? "Y" : "R", "G", "B", "A"};
    // `Make` takes the window so that its minimum corner lands on the first pixel, even when it
    // isn't (0, 0). The last argument fills a channel the file lacks.
    for(std::size_t channel = 0; channel != (grey ? 1 : 3); ++channel)
        frameBuffer.insert(names[channel], Imf::Slice::Make(Imf::FLOAT, pixels.data() + channel*sizeof(float), window,
            PixelSize, rowStride, 1, 1, 0.0));
    frameBuffer.insert("A", Imf::Slice::Make(Imf::FLOAT, pixels.data() + 3*sizeof(float), window, PixelSize, rowStride, 1, 1, 1.0));
    file.setFrameBuffer(frameBuffer);
    file.readPixels(window.min.y, window.max.y);

    // An odd middle row stays in place: with 5 rows, 0 swaps with 4 and 1 with 3.
    for(std::int64_t y = 0; y < height/2; ++y)
        std::swap_ranges(pixels.data() + y*rowStride, pixels.data() + (y + 1)*rowStride, pixels.data() + (height - 1 - y)*rowStride);
    // Only the first float was read for grey, so it is copied to the second and third.
    if(grey) for(std::size_t i = 0; i < pixels.size(); i += PixelSize) {
        std::memcpy(pixels.data() + i + sizeof(float), pixels.data() + i, sizeof(float));
        std::memcpy(pixels.data() + i + 2*sizeof(float), pixels.data() + i, sizeof(float));
    }
    return ImageData2D{PixelFormat::RGBA32F, Vector2i{int(width), int(height)}, std::move(pixels)};
} catch(const std::exception& error) {
    /* OpenEXR reports damaged and truncated files by exceptions */
    printError("image2D", error.what());
    return std::nullopt;
}

}
