#pragma once
// Small image files of the formats the image importers read, written by the tests themselves with
// the same libraries (libwebp, libtiff, OpenEXR, OpenJPEG, libpng and zlib) or, for icons and
// damaged headers, byte by byte: each
// holds the 4×4 `samplePixels`. A test that uses these links `LumaraTestImageFiles`.

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <openjpeg.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include "Base/ImageView.h"
#include "Base/PngImageConverter.h"
#include "TestSupport.h"

namespace LumaraEngine::TestSupport {

constexpr int KnownSize = 4;

// The 4×4 RGBA pixels, top row first: every colour different, alpha 255 but for two pixels
// (192 and 160).
inline std::array<std::uint8_t, 64> samplePixels() {
    std::array<std::uint8_t, 64> pixels;
    for(int y = 0; y != KnownSize; ++y) for(int x = 0; x != KnownSize; ++x) {
        std::uint8_t* pixel = pixels.data() + (y*KnownSize + x)*4;
        pixel[0] = std::uint8_t(10 + 60*x);
        pixel[1] = std::uint8_t(20 + 60*y);
        pixel[2] = std::uint8_t(5 + 25*(x + y));
        pixel[3] = x == 1 && y == 1 ? 192 : x == 2 && y == 3 ? 160 : 255;
    }
    return pixels;
}

// The known pixels with `channels` (3 or 4) of each, top row first.
inline std::vector<std::uint8_t> samplePixels(int channels) {
    const std::array<std::uint8_t, 64> rgba = samplePixels();
    std::vector<std::uint8_t> out;
    for(std::size_t i = 0; i != rgba.size(); ++i) if(i % 4 < std::size_t(channels)) out.push_back(rgba[i]);
    return out;
}

// A lossless WebP of the known pixels, with their alpha or opaque (RGB only).
inline std::string webpFile(bool withAlpha) {
    const std::vector<std::uint8_t> pixels = samplePixels(withAlpha ? 4 : 3);
    std::uint8_t* encoded = nullptr;
    const std::size_t size = withAlpha ?
        WebPEncodeLosslessRGBA(pixels.data(), KnownSize, KnownSize, KnownSize*4, &encoded) :
        WebPEncodeLosslessRGB(pixels.data(), KnownSize, KnownSize, KnownSize*3, &encoded);
    std::string out{reinterpret_cast<const char*>(encoded), size};
    WebPFree(encoded);
    return out;
}

// A WebP file of only its extended header (alpha, a canvas of `size` × `size` pixels). The format
// caps the canvas at 2^32 pixels.
inline std::string webpHeader(std::uint32_t size) {
    std::string out{"RIFF\x16\0\0\0WEBPVP8X\x0a\0\0\0\x10\0\0\0", 24};
    for(int i = 0; i != 2; ++i) for(int byte = 0; byte != 3; ++byte) out += char((size - 1) >> (8*byte));
    return out;
}

// An RGBA TIFF (8 bits, unassociated alpha, LZW) of the known pixels, written by libtiff in
// `folder`.
inline std::string tiffFile(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder/"written.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, KnownSize);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, KnownSize);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    const std::uint16_t extra[]{EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, KnownSize);
    std::array<std::uint8_t, 64> pixels = samplePixels();
    for(int y = 0; y != KnownSize; ++y) TIFFWriteScanline(tiff, pixels.data() + y*KnownSize*4, y, 0);
    TIFFClose(tiff);
    return readFile(path);
}

// A little-endian TIFF of one grey strip whose directory states `width` × `height` pixels.
inline std::string tiffHeader(std::uint32_t width, std::uint32_t height) {
    std::string out{"II*\0\x08\0\0\0", 8};
    const auto put16 = [&](std::uint32_t value) { out += char(value & 0xff); out += char(value >> 8); };
    const auto put32 = [&](std::uint32_t value) { put16(value & 0xffff); put16(value >> 16); };
    const std::uint32_t entries[][3]{
        /* tag, type (3 short, 4 long), value */
        {256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
        {273, 4, 8 + 2 + 8*12 + 4}, {277, 3, 1}, {278, 4, height}, {279, 4, 16},
    };
    put16(std::size(entries));
    for(const auto& entry: entries) {
        put16(entry[0]);
        put16(entry[1]);
        put32(1);
        put32(entry[2]);
    }
    put32(0);
    out.append(16, '\x7f');
    return out;
}

// An OpenEXR file of the known pixels as floats (channel / 255) in `folder`: RGBA in half floats,
// or RGB (no alpha) in 32-bit floats.
inline std::string exrFile(const std::filesystem::path& folder, bool half) {
    const std::filesystem::path path = folder/"written.exr";
    const std::array<std::uint8_t, 64> known = samplePixels();
    std::array<float, 64> floats;
    for(std::size_t i = 0; i != floats.size(); ++i) floats[i] = known[i]/255.0f;
    std::array<Imath::half, 64> halves;
    for(std::size_t i = 0; i != halves.size(); ++i) halves[i] = floats[i];
    Imf::Header header{KnownSize, KnownSize};
    const char* const names[]{"R", "G", "B", "A"};
    const int channels = half ? 4 : 3;
    Imf::FrameBuffer frameBuffer;
    for(int c = 0; c != channels; ++c) {
        header.channels().insert(names[c], Imf::Channel{half ? Imf::HALF : Imf::FLOAT});
        char* base = half ? reinterpret_cast<char*>(halves.data() + c) : reinterpret_cast<char*>(floats.data() + c);
        const std::size_t size = half ? sizeof(Imath::half) : sizeof(float);
        frameBuffer.insert(names[c], Imf::Slice{half ? Imf::HALF : Imf::FLOAT, base, 4*size, 4*KnownSize*size});
    }
    {
        Imf::OutputFile file{path.c_str(), header};
        file.setFrameBuffer(frameBuffer);
        file.writePixels(KnownSize);
    }
    return readFile(path);
}

// The value the known pixels' channel has in `exrFile`, as the importer gives it.
inline float exrChannel(std::uint8_t value, bool half) {
    return half ? float(Imath::half{value/255.0f}) : value/255.0f;
}

// A lossless JPEG 2000 (JP2 container) of the known RGBA pixels, written by OpenJPEG in `folder`.
inline std::string jp2File(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder/"written.jp2";
    opj_image_cmptparm_t components[4]{};
    for(opj_image_cmptparm_t& component: components) {
        component.dx = component.dy = 1;
        component.w = component.h = KnownSize;
        component.prec = 8;
    }
    opj_image_t* image = opj_image_create(4, components, OPJ_CLRSPC_SRGB);
    image->x1 = image->y1 = KnownSize;
    image->comps[3].alpha = 1;
    const std::array<std::uint8_t, 64> known = samplePixels();
    for(int c = 0; c != 4; ++c) for(int i = 0; i != KnownSize*KnownSize; ++i) image->comps[c].data[i] = known[i*4 + c];
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = 2;
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_setup_encoder(codec, &parameters, image);
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    const bool written = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return written ? readFile(path) : std::string{};
}

// `file` (a JPEG 2000 file of `jp2File`) with its header and codestream stating `size` × `size`
// pixels in one tile.
inline std::string jp2WithSize(std::string file, std::uint32_t size) {
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for(int i = 0; i != 4; ++i) file[at + i] = char(value >> (24 - 8*i));
    };
    /* The image header box: height, width; the SIZ marker: Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz */
    const std::size_t ihdr = file.find("ihdr");
    put32(ihdr + 4, size);
    put32(ihdr + 8, size);
    const std::size_t siz = file.find("\xff\x51");
    for(std::size_t at: {siz + 6, siz + 10, siz + 22, siz + 26}) put32(at, size);
    return file;
}

// The known pixels as a PNG (RGBA8), through the PNG converter; with a header stating `statedSize`
// pixels each way (and a matching checksum) when that is not 0.
inline std::string pngFile(std::uint32_t statedSize = 0) {
    std::array<std::uint8_t, 64> known = samplePixels();
    /* The converter takes the bottom row first */
    std::array<char, 64> bottomFirst;
    for(int y = 0; y != KnownSize; ++y) std::memcpy(bottomFirst.data() + y*16, known.data() + (KnownSize - 1 - y)*16, 16);
    Trade::PngImageConverter converter;
    const std::optional<std::vector<char>> png = converter.convertToData(
        ImageView2D{PixelFormat::RGBA8Unorm, {KnownSize, KnownSize}, std::span<const char>{bottomFirst}});
    if(!png) return {};
    std::string out{png->begin(), png->end()};
    if(statedSize) {
        const auto put32 = [&](std::size_t at, std::uint32_t value) {
            for(int i = 0; i != 4; ++i) out[at + i] = char(value >> (24 - 8*i));
        };
        /* IHDR: width and height after the chunk's length and type, its CRC after the 13 bytes */
        put32(16, statedSize);
        put32(20, statedSize);
        put32(29, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.data() + 12), 17)));
    }
    return out;
}

// A bitmap as icons hold it, of the known pixels: 32 bits (BGRA) or 8 bits with a palette of the
// sixteen colours; the transparency mask marks the top-right pixel. `width` and `height` state
// the header's size (the rows are those of 4 × 4).
inline std::string iconBitmap(int bitCount, std::int32_t width = KnownSize, std::int32_t height = KnownSize) {
    std::string out;
    const auto put16 = [&](std::uint32_t value) { out += char(value & 0xff); out += char(value >> 8); };
    const auto put32 = [&](std::uint32_t value) { put16(value & 0xffff); put16(value >> 16); };
    put32(40);
    put32(std::uint32_t(width));
    put32(std::uint32_t(2*height));
    put16(1);
    put16(std::uint32_t(bitCount));
    for(int i = 0; i != 6; ++i) put32(bitCount == 8 && i == 4 ? 16 : 0);
    const std::array<std::uint8_t, 64> known = samplePixels();
    if(bitCount == 8) for(int i = 0; i != 16; ++i) {
        out += char(known[i*4 + 2]);
        out += char(known[i*4 + 1]);
        out += char(known[i*4 + 0]);
        out += '\0';
    }
    /* Rows bottom to top, each a multiple of 4 bytes already */
    for(int y = KnownSize - 1; y >= 0; --y) for(int x = 0; x != KnownSize; ++x) {
        const int i = y*KnownSize + x;
        if(bitCount == 8) out += char(i);
        else {
            out += char(known[i*4 + 2]);
            out += char(known[i*4 + 1]);
            out += char(known[i*4 + 0]);
            out += char(known[i*4 + 3]);
        }
    }
    for(int y = KnownSize - 1; y >= 0; --y) {
        out += char(y == 0 ? 0x10 : 0);
        out.append(3, '\0');
    }
    return out;
}

// An icon file of `images`, each with the size its directory entry states.
inline std::string icoFile(const std::vector<std::pair<int, std::string>>& images) {
    std::string out;
    const auto put16 = [&](std::uint32_t value) { out += char(value & 0xff); out += char(value >> 8); };
    const auto put32 = [&](std::uint32_t value) { put16(value & 0xffff); put16(value >> 16); };
    put16(0);
    put16(1);
    put16(std::uint32_t(images.size()));
    std::uint32_t offset = std::uint32_t(6 + 16*images.size());
    for(const auto& [size, data]: images) {
        out += char(size & 0xff);
        out += char(size & 0xff);
        put16(0);
        put16(1);
        put16(32);
        put32(std::uint32_t(data.size()));
        put32(offset);
        offset += std::uint32_t(data.size());
    }
    for(const auto& image: images) out += image.second;
    return out;
}

}
