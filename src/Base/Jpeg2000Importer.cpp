/*
 * Turns the bytes of a JPEG 2000 file into an `ImageData2D`. `doCheckData` looks at just the
 * signature, so damage shows up later, in `doDecode`. There OpenJPEG pulls the bytes through the
 * read, skip and seek callbacks, which share one `Jpeg2000MemoryStream` with the error handler.
 * Callbacks and handlers are set before the header is read, and the header's size and components
 * are checked before the pixels are decoded. The separate component planes are then scaled,
 * interleaved and handed to `fromTopRows`.
 */
#include "Base/Jpeg2000Importer.h"

#include <algorithm>
#include <cstring>

#include <openjpeg.h>

#include "Base/Format.h"

namespace LumaraEngine::Trade {

namespace {

constexpr char Jp2Signature[]{0, 0, 0, 0x0c, 'j', 'P', ' ', ' ', '\r', '\n', char(0x87), '\n'};
constexpr char CodestreamSignature[]{char(0xff), 0x4f, char(0xff), 0x51};

bool startsWith(std::span<const char> data, std::span<const char> prefix) {
    return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

/* The file's bytes as OpenJPEG's input stream, and the first error it reported */
struct Jpeg2000MemoryStream {
    // A view, not a copy: the caller's bytes must stay alive for the whole decode.
    std::span<const char> data;
    std::size_t position = 0;
    std::string error;
};

OPJ_SIZE_T readBytes(void* out, OPJ_SIZE_T size, void* userData) {
    Jpeg2000MemoryStream& stream = *static_cast<Jpeg2000MemoryStream*>(userData);
    // OpenJPEG takes −1 as the end of the stream; a shorter count than asked for is a normal
    // partial read.
    if(stream.position >= stream.data.size()) return OPJ_SIZE_T(-1);
    const std::size_t count = std::min<std::size_t>(size, stream.data.size() - stream.position);
    std::memcpy(out, stream.data.data() + stream.position, count);
    stream.position += count;
    return count;
}

// Moves by at most what the data allows and returns the distance really moved. At position 10 of
// 100 bytes, a skip of 200 returns 90 and a skip of −20 returns −10.
OPJ_OFF_T skipBytes(OPJ_OFF_T count, void* userData) {
    Jpeg2000MemoryStream& stream = *static_cast<Jpeg2000MemoryStream*>(userData);
    if(count < 0) count = -OPJ_OFF_T(std::min<std::size_t>(std::size_t(-count), stream.position));
    else count = OPJ_OFF_T(std::min<std::uint64_t>(std::uint64_t(count), stream.data.size() - std::min(stream.position, stream.data.size())));
    stream.position += count;
    return count;
}

OPJ_BOOL seekTo(OPJ_OFF_T position, void* userData) {
    Jpeg2000MemoryStream& stream = *static_cast<Jpeg2000MemoryStream*>(userData);
    // A position equal to the size is accepted; the next read then reports the end of the stream.
    if(position < 0 || std::uint64_t(position) > stream.data.size()) return OPJ_FALSE;
    stream.position = std::size_t(position);
    return OPJ_TRUE;
}

void onError(const char* message, void* userData) {
    Jpeg2000MemoryStream& stream = *static_cast<Jpeg2000MemoryStream*>(userData);
    // Later errors are often consequences of the first, so just the first is kept for the message
    // `doDecode` prints.
    if(stream.error.empty()) {
        stream.error = message;
        /* OpenJPEG's messages end with a newline */
        while(!stream.error.empty() && (stream.error.back() == '\n' || stream.error.back() == ' ')) stream.error.pop_back();
    }
}

void ignoreMessage(const char*, void*) {}

/* Everything OpenJPEG allocated for one decode, released in any case */
struct Decoder {
    opj_stream_t* stream = nullptr;
    opj_codec_t* codec = nullptr;
    opj_image_t* image = nullptr;
    // The decode can stop after any step, so each pointer may still be null here.
    ~Decoder() {
        if(image) opj_image_destroy(image);
        if(codec) opj_destroy_codec(codec);
        if(stream) opj_stream_destroy(stream);
    }
};

// Names the colour spaces that are refused. A null result means the image is accepted, which
// includes files that leave their colour space unspecified.
const char* colorSpaceName(OPJ_COLOR_SPACE space) {
    switch(space) {
        case OPJ_CLRSPC_SYCC: return "sYCC";
        case OPJ_CLRSPC_EYCC: return "e-YCC";
        case OPJ_CLRSPC_CMYK: return "CMYK";
        default: return nullptr;
    }
}

}

bool Jpeg2000Importer::hasSignature(std::span<const char> data) {
    return startsWith(data, Jp2Signature) || startsWith(data, CodestreamSignature);
}

bool Jpeg2000Importer::doCheckData(std::span<const char> data) const {
    if(hasSignature(data)) return true;
    printError("openData", "not a JPEG 2000 file");
    return false;
}

std::optional<ImageData2D> Jpeg2000Importer::doDecode(std::span<const char> data) {
    // Declared before `decoder` and so destroyed after it, because the stream and the error
    // handler hold its address.
    Jpeg2000MemoryStream input{data, 0, {}};
    Decoder decoder;
    // Adds OpenJPEG's own first error to the reason, if it reported one.
    const auto fail = [&](const std::string& reason) -> std::optional<ImageData2D> {
        printError("image2D", input.error.empty() ? reason : reason + ": " + input.error);
        return std::nullopt;
    };

    decoder.stream = opj_stream_create(64*1024, OPJ_TRUE);
    decoder.codec = opj_create_decompress(startsWith(data, Jp2Signature) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if(!decoder.stream || !decoder.codec) return fail("cannot create the decoder");
    opj_stream_set_read_function(decoder.stream, readBytes);
    opj_stream_set_skip_function(decoder.stream, skipBytes);
    opj_stream_set_seek_function(decoder.stream, seekTo);
    // The null argument is the function that would free the user data; `input` lives on the stack
    // and needs none.
    opj_stream_set_user_data(decoder.stream, &input, nullptr);
    opj_stream_set_user_data_length(decoder.stream, data.size());
    opj_set_error_handler(decoder.codec, onError, &input);
    opj_set_warning_handler(decoder.codec, ignoreMessage, nullptr);
    opj_set_info_handler(decoder.codec, ignoreMessage, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if(!opj_setup_decoder(decoder.codec, &parameters) || !opj_read_header(decoder.stream, decoder.codec, &decoder.image))
        return fail("damaged JPEG 2000 header");

    const opj_image_t& header = *decoder.image;
    // The corners are unsigned, so this order has to be checked before the subtractions below,
    // which would otherwise wrap to huge sizes.
    if(header.x1 <= header.x0 || header.y1 <= header.y0 || !header.numcomps)
        return fail("the image has no pixels");
    if(const char* space = colorSpaceName(header.color_space))
        return fail(format("unsupported colour space {}", space));
    const std::uint32_t width = header.x1 - header.x0, height = header.y1 - header.y0;
    const std::uint32_t channels = std::min<std::uint32_t>(header.numcomps, 4);
    // The deepest of the used components decides the storage for the whole image: 8, 8 and 12 bits
    // give 16-bit channels throughout.
    std::uint32_t precision = 0;
    for(std::uint32_t c = 0; c != channels; ++c) {
        const opj_image_comp_t& component = header.comps[c];
        if(component.dx != 1 || component.dy != 1)
            return fail("subsampled components are not supported");
        if(component.prec < 1 || component.prec > 16)
            return fail(format("unsupported component precision {}", component.prec));
        precision = std::max(precision, component.prec);
    }
    const PixelFormat storedFormat = pixelFormat(precision > 8 ? PixelFormat::R16Unorm : PixelFormat::R8Unorm, channels);
    // The header alone gives the size, so an oversized image is turned away before `opj_decode`
    // allocates its samples.
    if(!fitsTheLimit(storedFormat, width, height)) return std::nullopt;

    if(!opj_decode(decoder.codec, decoder.stream, decoder.image) || !opj_end_decompress(decoder.codec, decoder.stream))
        return fail("damaged or truncated JPEG 2000 data");

    /* Components decode as one int per sample, the top row first; each is scaled from its own
       precision (and signedness) to the full range of the stored channels */
    const opj_image_t& image = *decoder.image;
    const std::uint32_t channelMax = precision > 8 ? 65535 : 255;
    const std::size_t channelSize = precision > 8 ? 2 : 1;
    const std::size_t topRowStride = std::size_t(width)*channels*channelSize;
    std::vector<char> topRows(topRowStride*height);
    for(std::uint32_t c = 0; c != channels; ++c) {
        const opj_image_comp_t& component = image.comps[c];
        // The loop below reads width × height samples from each plane, so the decoded plane must
        // really have that size and not just the header's promise.
        if(!component.data || component.w != width || component.h != height)
            return fail("damaged or truncated JPEG 2000 data");
        // Signed samples are centred on zero. For 8 bits, adding 128 moves −128..127 to 0..255.
        const std::int64_t offset = component.sgnd ? std::int64_t{1} << (component.prec - 1) : 0;
        const std::int64_t componentMax = (std::int64_t{1} << component.prec) - 1;
        for(std::size_t i = 0, count = std::size_t(width)*height; i != count; ++i) {
            const std::int64_t value = std::clamp<std::int64_t>(component.data[i] + offset, 0, componentMax);
            // Adding half the divisor rounds to nearest. A 5-bit sample of 16 becomes (16·255 +
            // 15)/31 = 132. The 64-bit type holds the product even for 16-bit samples and
            // channels.
            const std::uint32_t scaled = std::uint32_t((value*channelMax + componentMax/2)/componentMax);
            // Planes become interleaved pixels: with three 8-bit channels, channel 1 of pixel 2
            // lands at byte 7.
            char* out = topRows.data() + (i*channels + c)*channelSize;
            if(channelSize == 2) {
                const std::uint16_t wide = std::uint16_t(scaled);
                // Copied bytewise, as a char buffer is not accessed as 16-bit values; the bytes
                // stay in the machine's own order.
                std::memcpy(out, &wide, 2);
            } else *out = char(scaled);
        }
    }
    return fromTopRows(storedFormat, Vector2i{int(width), int(height)}, topRows.data(), topRowStride);
}

}
