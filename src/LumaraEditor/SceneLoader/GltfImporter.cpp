/*
 * Turns a glTF file, text or binary, into the engine's scene, mesh, material, skin, camera, light
 * and animation data. open() checks the container, the JSON, the buffer ranges and the URIs before
 * tinygltf parses anything, and tinygltf then reads external files through callbacks confined to a
 * few folders. The parsed model is kept in State, which the per-item methods convert on request,
 * so a file must be open before they are called. Geometry, skin matrices and animation samples all
 * pass through readAccessor(), which yields tightly packed copies. Ids are indices into the file's
 * own arrays, except for meshes, where each primitive counts as one.
 */
#include "LumaraEditor/SceneLoader/GltfImporter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>
#include <rapidjson/document.h>
#include "LumaraEditor/SceneLoader/TinyGltf.h"

#include "Base/AnyImageImporter.h"
#include "Base/Format.h"
#include "Base/Packing.h"
#include "Base/PluginRegistry.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/SceneLoader/ImportedFiles.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine::Trade {

namespace {

/* -- Reading files -------------------------------------------------------- */

/* Context of the file callbacks: whether external files may be read, and from where. tinygltf
   asks for the base directory joined with each decoded URI, then for the URI below the working
   directory; only the first form is looked at, and a file is read beneath one of the allowed
   folders (links followed only as far as they stay inside it), bounded in size. */
struct FileAccess {
    bool allowed = false;
    // readWholeFile() tells tinygltf's two path forms apart by this prefix: with "assets/scene/"
    // it takes "assets/scene/a.bin" and turns down a bare "a.bin".
    std::string prefix;                 // the base directory followed by "/"
    // Tried in order; the first folder that does not answer EXDEV decides.
    std::vector<ConfinedFolder> roots;  // the folders files may come from
    // Kept apart from tinygltf's error text so that open() can fail and name each file, whatever
    // tinygltf makes of the failed read.
    std::vector<std::string> refused;   // URIs whose files lie outside them
    std::vector<std::string> tooLarge;  // why files past the size limit were not read
};

/* URIs are used as they stand: no shell-style expansion, which could run commands named in a file */
std::string expandFilePath(const std::string& path, void*) { return path; }

bool fileExists(const std::string& path, void* userData) {
    const FileAccess& access = *static_cast<FileAccess*>(userData);
    /* Without file access, let the read report why; a file missing from the base directory is
       missing, and the read says so */
    return !access.allowed || path.starts_with(access.prefix);
}

// The read callback of tinygltf: fills `out` and returns true, or appends a line to `error` and
// returns false. It also leaves notes in the FileAccess for open(), which reads them once tinygltf
// has returned.
bool readWholeFile(std::vector<unsigned char>* out, std::string* error, const std::string& path, void* userData) {
    FileAccess& access = *static_cast<FileAccess*>(userData);
    if(!access.allowed) {
        if(error) *error += "external file " + path + " cannot be read from a file opened from memory\n";
        return false;
    }
    // This is tinygltf's second attempt, with the URI taken below the working directory. Reading
    // it would pick up files that merely share a name with the one the scene means.
    if(!path.starts_with(access.prefix)) {
        if(error) *error += "cannot open file " + path + "\n";
        return false;
    }
    /* The first folder that holds it; only regular files, so a folder or a FIFO is no file */
    std::string reason;
    std::optional<std::vector<unsigned char>> bytes;
    // Stays true when every folder answers EXDEV, and also when there is no folder at all, so the
    // file is then refused rather than reported as missing.
    bool outside = true;
    /* Relative to the working directory, as the base directory is */
    const std::string absolute = Path::absolute(path);
    for(const ConfinedFolder& root: access.roots) {
        bytes = root.readUnsignedBytes(absolute, &reason, GltfImporter::MaxExternalFileSize);
        // EXDEV means only that the path leads out of this folder, so the next one may still hold
        // it. Any other error comes from a folder that does cover the path, and asking further
        // folders would hide the real reason.
        if(bytes || errno != EXDEV) {
            outside = false;
            break;
        }
    }
    if(!bytes) {
        if(outside) {
            // Cutting the prefix off leaves the decoded URI: "assets/scene/../../x.bin" is listed
            // as "../../x.bin".
            access.refused.push_back(path.substr(access.prefix.size()));
            if(error) *error += "refused " + path + "\n";
        } else if(errno == EFBIG) {
            // errno still holds the value from the failed read here; a call placed between the
            // read and this test could overwrite it.
            access.tooLarge.push_back(reason);
            if(error) *error += reason + "\n";
        } else {
            // Misses are recorded as well as finds, since a file that turns up later would change
            // what the import gives.
            ImportedFiles::absent(path);
            if(error) *error += "cannot open file " + path + "\n";
        }
        return false;
    }
    ImportedFiles::found(path);
    *out = std::move(*bytes);
    return true;
}

/* The chunks of a binary file: its JSON text and the size of its binary chunk (none without one),
   or why its layout is damaged. Checked here, since tinygltf lets a binary chunk end up to 8 bytes
   past the file. */
struct GlbLayout {
    // Points into the bytes given to glbLayout(), so it is valid only as long as they are.
    std::string_view json;
    // Nothing and zero differ: nothing means the file ends after its JSON chunk, zero that there
    // is a binary chunk which declares no bytes.
    std::optional<std::uint64_t> binarySize;
    std::string error;
};

// Walks the fixed layout: a 12-byte file header, then an 8-byte chunk header and the JSON, then
// optionally another 8-byte chunk header and the binary data. A returned `error` that is not empty
// means the other members are unset.
GlbLayout glbLayout(std::span<const char> data) {
    GlbLayout out;
    // Copies the four bytes, since a chunk header may sit at an unaligned address, and widens them
    // to 64 bits so that sums such as 20 + jsonLength cannot wrap. The caller must have checked
    // that `at` + 4 lies within the data.
    const auto word = [&](std::uint64_t at) {
        std::uint32_t value;
        std::memcpy(&value, data.data() + at, 4);
        return std::uint64_t{value};
    };
    // 20 bytes are the file header and the first chunk header together, so the reads at 8, 12 and
    // 16 below stay inside the data.
    if(data.size() < 20) {
        out.error = "the binary file is shorter than its header";
        return out;
    }
    const std::uint64_t length = word(8), jsonLength = word(12);
    // Only a declared length beyond the data is an error. Bytes after the declared length are
    // tolerated and ignored, as everything below is measured against `length`.
    if(length > data.size()) {
        out.error = format("the binary file says it is {} bytes long, but it has {}", length, data.size());
        return out;
    }
    // `length < 20` is tested before `length - 20` is formed, because the unsigned subtraction
    // would otherwise wrap to a huge number and let any JSON length pass.
    if(std::memcmp(data.data() + 16, "JSON", 4) != 0 || jsonLength == 0 || length < 20 || jsonLength > length - 20) {
        out.error = "the binary file's JSON chunk is damaged";
        return out;
    }
    const std::uint64_t binaryAt = 20 + jsonLength;
    if(binaryAt != length) {
        // With length 100 and a JSON chunk of 52 bytes, binaryAt is 72 and 28 bytes remain; 8 of
        // them are the chunk header, so the chunk may declare at most 20. The first test keeps the
        // later reads and the subtraction in range, and comparing four bytes of "BIN" includes its
        // terminating zero.
        if(length - binaryAt < 8 || std::memcmp(data.data() + binaryAt + 4, "BIN", 4) != 0 ||
           word(binaryAt) > length - binaryAt - 8) {
            out.error = "the binary file's binary chunk is damaged or runs past the file";
            return out;
        }
        out.binarySize = word(binaryAt);
    }
    out.json = {data.data() + 20, std::size_t(jsonLength)};
    return out;
}

/* Member `name` of `object` as an unsigned integer: `fallback` when absent, nothing when it is
   something else */
std::optional<std::uint64_t> unsignedMember(const rapidjson::Value& object, const char* name, std::optional<std::uint64_t> fallback) {
    // Passing nothing as `fallback` makes the member mandatory, as for byteLength, since absent
    // and malformed then look the same to the caller. Negative numbers and fractions such as 1.5
    // are not unsigned integers and give nothing.
    const auto member = object.FindMember(name);
    if(member == object.MemberEnd()) return fallback;
    if(!member->value.IsUint64()) return std::nullopt;
    return member->value.GetUint64();
}

/* The objects of the array `name` of `document`; empty when there is none */
std::vector<const rapidjson::Value*> arrayObjects(const rapidjson::Value& document, const char* name) {
    std::vector<const rapidjson::Value*> out;
    const auto member = document.FindMember(name);
    if(member == document.MemberEnd() || !member->value.IsArray()) return out;
    // An entry that is not an object becomes a null pointer instead of being dropped, so positions
    // in the result stay equal to the indices the file uses. Callers must test for null.
    for(const rapidjson::Value& entry: member->value.GetArray()) out.push_back(entry.IsObject() ? &entry : nullptr);
    return out;
}

/* Why the buffers, buffer views and what names them do not fit together, or nothing. Every
   buffer has bytes, every view lies within its buffer and every image and accessor names a view
   there is, before tinygltf sees them: it hands an image's view to the image loader without
   looking at its range, and a binary buffer of no bytes makes it throw. tinygltf loads exactly
   `byteLength` bytes for a buffer or fails, so the declared lengths are the real ones. A binary
   file's buffers without a URI are its binary chunk, of `binarySize` bytes. */
std::optional<std::string> rangeError(const rapidjson::Document& document, bool binary, std::optional<std::uint64_t> binarySize) {
    // The lengths are gathered in file order, so a view's `buffer` number indexes this list
    // directly. The same holds for viewLengths and `bufferView` below.
    std::vector<std::uint64_t> bufferLengths;
    for(const rapidjson::Value* buffer: arrayObjects(document, "buffers")) {
        const std::size_t i = bufferLengths.size();
        const std::optional<std::uint64_t> length = buffer ? unsignedMember(*buffer, "byteLength", std::nullopt) : std::nullopt;
        if(!length || *length == 0) return format("buffer {} has no byteLength of at least one byte", i);
        // Without a binary chunk the limit is 0, and as the length is at least 1 here, a buffer
        // without a URI is then always reported. Buffers with a URI are not compared with the
        // chunk.
        if(binary && !buffer->HasMember("uri") && *length > binarySize.value_or(0))
            return format("buffer {} is longer than the file's binary chunk of {} bytes", i, binarySize.value_or(0));
        bufferLengths.push_back(*length);
    }
    std::vector<std::uint64_t> viewLengths;
    for(const rapidjson::Value* view: arrayObjects(document, "bufferViews")) {
        const std::size_t i = viewLengths.size();
        const std::optional<std::uint64_t> buffer = view ? unsignedMember(*view, "buffer", std::nullopt) : std::nullopt;
        if(!buffer || *buffer >= bufferLengths.size()) return format("buffer view {} names no buffer of the file", i);
        const std::optional<std::uint64_t> offset = unsignedMember(*view, "byteOffset", 0),
            length = unsignedMember(*view, "byteLength", std::nullopt);
        const std::uint64_t bufferLength = bufferLengths[*buffer];
        // The offset is checked first and the length then compared with what is left, so no sum
        // can overflow. For a buffer of 100 bytes, offset 60 and length 50 fail because 50 is more
        // than 40; offset 100 with length 0 passes.
        if(!offset || !length || *offset > bufferLength || *length > bufferLength - *offset)
            return format("buffer view {} lies outside its buffer of {} bytes", i, bufferLength);
        viewLengths.push_back(*length);
    }
    /* The image loader takes a view's length as an int */
    const auto namedView = [&](const rapidjson::Value* entry) -> std::optional<std::uint64_t> {
        // An entry without a view is valid, such as an image with a URI or an accessor of zeros.
        // It counts as length 0, which passes both checks below; nothing is returned only for a
        // view number that is malformed or too high.
        if(!entry || !entry->HasMember("bufferView")) return std::uint64_t{0};
        const std::optional<std::uint64_t> view = unsignedMember(*entry, "bufferView", std::nullopt);
        if(!view || *view >= viewLengths.size()) return std::nullopt;
        return viewLengths[*view];
    };
    const std::vector<const rapidjson::Value*> images = arrayObjects(document, "images");
    for(std::size_t i = 0; i != images.size(); ++i) {
        const std::optional<std::uint64_t> length = namedView(images[i]);
        if(!length || *length > std::uint64_t(std::numeric_limits<int>::max()))
            return format("image {} names no buffer view of the file or one too large for an image", i);
    }
    // Only the view number is checked here. Whether the elements fit inside the view is settled by
    // accessorRangeError() after loading, when component types and strides are known.
    const std::vector<const rapidjson::Value*> accessors = arrayObjects(document, "accessors");
    for(std::size_t i = 0; i != accessors.size(); ++i)
        if(!namedView(accessors[i])) return format("accessor {} names no buffer view of the file", i);
    return std::nullopt;
}

/* Whether a URI starts with a scheme ("http:", "file:", ...): letters, digits, "+", "-" and "."
   after a first letter, then ":" */
bool hasScheme(std::string_view uri) {
    const std::size_t colon = uri.find(':');
    if(colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0]))) return false;
    // Every character before the first colon must belong to a scheme, so "textures/a:b.png" has
    // none because of its slash, while "C:" counts as one.
    return std::all_of(uri.begin(), uri.begin() + std::ptrdiff_t(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

/* A URI's path as tinygltf decodes it: "%" and two hex digits are a byte, "+" is a space */
std::string percentDecoded(std::string_view uri) {
    // Characters that are not hex digits are returned unchanged.
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c;
    };
    std::string out;
    for(std::size_t i = 0; i < uri.size(); ++i) {
        if(uri[i] == '+') out += ' ';
        else if(uri[i] == '%' && i + 2 < uri.size()) {
            // "%2F" gives (2 << 4) | 15 = 47, the byte for "/". The condition above requires both
            // digits to be present, so a "%" too near the end is copied as it is.
            out += char((hex(uri[i + 1]) << 4) | hex(uri[i + 2]));
            i += 2;
        } else out += uri[i];
    }
    return out;
}

/* Why a buffer or image URI is refused before anything is read, or nothing: only relative paths
   and the base64 data URIs that tinygltf decodes, of at most `dataLimit` decoded bytes. Where a
   relative path leads is checked when it is read. */
std::optional<std::string> refusedUri(const std::string& uri, std::uint64_t dataLimit) {
    if(uri.starts_with("data:")) {
        // Asked first because the size estimate below relies on the comma that a supported base64
        // URI has before its data.
        if(!tinygltf::IsDataURI(uri)) return std::string{"the data URI is not a base64 one of a supported type"};
        /* Base64: three bytes per four characters, less one per padding character */
        const std::string_view encoded = std::string_view{uri}.substr(uri.find(',') + 1);
        const std::size_t padding = encoded.ends_with("==") ? 2 : encoded.ends_with('=') ? 1 : 0;
        // "AAAAAA==" has 8 characters: 8/4*3 = 6, less 2 for padding, gives 4 bytes. The minimum
        // keeps the subtraction from wrapping when fewer than four characters are present, where
        // the estimate is 0.
        if(encoded.size()/4*3 - std::min(padding, encoded.size()/4*3) > dataLimit)
            return "its data exceeds the limit of " + std::to_string(dataLimit) + " bytes";
        return std::nullopt;
    }
    /* tinygltf reads the path percent-decoded */
    const std::string path = percentDecoded(uri);
    // The slash tests look at the decoded path, since that is the one which gets opened:
    // "%2Fdata/a.bin" is absolute once decoded, though the URI itself starts with "%".
    if(hasScheme(uri) || path.starts_with('/') || path.starts_with('\\'))
        return std::string{"only relative paths and data URIs are allowed"};
    return std::nullopt;
}

/* How a URI is named in messages: a data URI only up to its comma */
std::string uriName(const std::string& uri) {
    // Keeps a long base64 payload out of the error line.
    if(!uri.starts_with("data:")) return uri;
    const std::size_t comma = uri.find(',');
    return comma == std::string::npos || uri.size() <= comma + 1 ? uri : uri.substr(0, comma + 1) + "...";
}

// Fills the writer's place among tinygltf's file callbacks; the importer only loads, so a write
// always fails.
bool writeWholeFile(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    if(error) *error += "writing is not supported\n";
    return false;
}

/* Keeps the encoded image bytes; they are decoded when the image is asked for */
bool keepEncodedImage(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
    const unsigned char* bytes, int size, void*)
{
    /* The views of images were checked against their buffers before the file was read */
    if(size < 0) return false;
    // These are the bytes of the image file, not pixels; doImage2D() hands them to a decoder.
    // Storing pixels here would break it. The size of −1 by −1 goes with that, as no dimensions
    // are known yet.
    image->image.assign(bytes, bytes + size);
    image->width = image->height = -1;
    return true;
}

/* -- Accessors ------------------------------------------------------------ */

std::size_t componentSize(int componentType) {
    // The result 0 marks a type no read supports, including tinygltf's 32-bit signed and double
    // types. Callers multiply it into the element size, so one test for zero catches an unknown
    // component type and an unknown element type alike.
    switch(componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT: case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
        default: return 0;
    }
}

// Counts scalars per element, so a MAT4 of floats takes 16*4 = 64 bytes. An unknown type gives 0,
// as in componentSize().
std::size_t componentCount(int type) {
    switch(type) {
        case TINYGLTF_TYPE_SCALAR: return 1;
        case TINYGLTF_TYPE_VEC2: return 2;
        case TINYGLTF_TYPE_VEC3: return 3;
        case TINYGLTF_TYPE_VEC4: return 4;
        case TINYGLTF_TYPE_MAT2: return 4;
        case TINYGLTF_TYPE_MAT3: return 9;
        case TINYGLTF_TYPE_MAT4: return 16;
        default: return 0;
    }
}

/* An accessor's elements, copied tightly packed, sparse substitutions applied */
struct Accessed {
    // Owned bytes, independent of the model's buffers, so callers may move them straight into a
    // mesh.
    std::vector<char> data;
    std::size_t count = 0;
    int componentType = 0;
    // Components per element, 3 for a VEC3.
    std::size_t components = 0;
    // Whether integer components stand for fractions; componentAsFloat() acts on it.
    bool normalized = false;
    // Component size times `components`, so also the distance between neighbours: 12 for a VEC3 of
    // floats, whatever stride the file used.
    std::size_t elementSize = 0;

    const char* element(std::size_t i) const { return data.data() + i*elementSize; }
};

/* A byte range of a buffer view, checked against the view and its buffer */
const unsigned char* viewBytes(const tinygltf::Model& model, int viewIndex, std::size_t offset, std::size_t count,
    std::size_t stride, std::size_t elementSize, std::string& error)
{
    // Indices are checked again here because sparse accessors bring view numbers that rangeError()
    // did not look at.
    if(viewIndex < 0 || std::size_t(viewIndex) >= model.bufferViews.size()) {
        error = "buffer view " + std::to_string(viewIndex) + " out of range";
        return nullptr;
    }
    const tinygltf::BufferView& view = model.bufferViews[std::size_t(viewIndex)];
    if(view.buffer < 0 || std::size_t(view.buffer) >= model.buffers.size()) {
        error = "buffer " + std::to_string(view.buffer) + " out of range";
        return nullptr;
    }
    const std::vector<unsigned char>& buffer = model.buffers[std::size_t(view.buffer)].data;
    // Compares with the bytes actually loaded, subtracting rather than adding so that large
    // offsets cannot wrap around.
    if(view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset) {
        error = "buffer view " + std::to_string(viewIndex) + " out of bounds for its buffer";
        return nullptr;
    }
    if(count) {
        // Where the first element ends, counted from the start of the view.
        const std::size_t needed = offset + elementSize;
        // For a view of 100 bytes, offset 4, elements of 12 and stride 16, needed is 16 and (100 -
        // 16)/16 = 5 further elements fit, so a count of 6 passes; the last one covers bytes 84 to
        // 95. The first two tests must come first, as they guarantee the subtraction does not
        // wrap. The maximum avoids dividing by a zero stride.
        const bool fits = offset <= view.byteLength && elementSize <= view.byteLength - offset &&
            (count - 1) <= (view.byteLength - needed)/std::max<std::size_t>(stride, 1);
        if(!fits || needed > view.byteLength) {
            error = "data of buffer view " + std::to_string(viewIndex) + " out of bounds";
            return nullptr;
        }
    }
    return buffer.data() + view.byteOffset + offset;
}

/* The first element of accessor `index`, which has a buffer view, with elements of
   `elementSize` bytes `stride` bytes apart; null, with `error` saying why, when they are not all
   inside its view and buffer */
const unsigned char* accessorBytes(const tinygltf::Model& model, std::size_t index, std::size_t elementSize, std::size_t& stride,
    std::string& error)
{
    const tinygltf::Accessor& accessor = model.accessors[index];
    // An index past the views gives stride 0 here and is then reported by viewBytes().
    const std::size_t viewStride = std::size_t(accessor.bufferView) < model.bufferViews.size() ?
        model.bufferViews[std::size_t(accessor.bufferView)].byteStride : 0;
    // A view without a stride is tightly packed. With one, accessors can interleave: float
    // positions in a 32-byte vertex have elements of 12 bytes and a stride of 32.
    stride = viewStride ? viewStride : elementSize;
    const unsigned char* bytes = viewBytes(model, accessor.bufferView, accessor.byteOffset, accessor.count, stride, elementSize, error);
    if(!bytes) error = "accessor " + std::to_string(index) + ": " + error;
    return bytes;
}

/* Why an accessor's elements do not lie inside its view and buffer, or nothing; accessors of
   types that no read takes are left to the reads */
std::optional<std::string> accessorRangeError(const tinygltf::Model& model) {
    // Runs once when the file is opened and stops at the first bad accessor, so a damaged file
    // fails there and not halfway through its meshes. Sparse index and value ranges are left to
    // readAccessor().
    for(std::size_t i = 0; i != model.accessors.size(); ++i) {
        const tinygltf::Accessor& accessor = model.accessors[i];
        const std::size_t elementSize = componentSize(accessor.componentType)*componentCount(accessor.type);
        std::size_t stride;
        std::string error;
        if(accessor.bufferView >= 0 && elementSize && !accessorBytes(model, i, elementSize, stride, error)) return error;
    }
    return std::nullopt;
}

// Copies accessor `index` in two layers: first the base elements from the buffer view, or zeros
// without one, then the sparse replacements over them. Returns nothing with the reason in `error`,
// which is left alone on success.
std::optional<Accessed> readAccessor(const tinygltf::Model& model, int index, std::string& error) {
    if(index < 0 || std::size_t(index) >= model.accessors.size()) {
        error = "accessor " + std::to_string(index) + " out of range";
        return std::nullopt;
    }
    const tinygltf::Accessor& accessor = model.accessors[std::size_t(index)];
    Accessed out;
    out.componentType = accessor.componentType;
    out.components = componentCount(accessor.type);
    out.normalized = accessor.normalized;
    out.count = accessor.count;
    // Tested for zero before it divides the size cap below or serves as a stride.
    out.elementSize = componentSize(accessor.componentType)*out.components;
    if(!out.elementSize) {
        error = "accessor " + std::to_string(index) + " has an unsupported type";
        return std::nullopt;
    }
    /* Accessors without a buffer view are zeros; keep their size sane */
    if(accessor.bufferView < 0 && out.count > (std::size_t{1} << 28)/out.elementSize) {
        // The cap is 256 MiB: with 16-byte elements, 2^28/16 = 16,777,216 of them. It is needed
        // only without a view, because a view already bounds the count by the bytes there are.
        error = "accessor " + std::to_string(index) + " is too large";
        return std::nullopt;
    }

    if(accessor.bufferView >= 0) {
        std::size_t stride;
        const unsigned char* bytes = accessorBytes(model, std::size_t(index), out.elementSize, stride, error);
        if(!bytes) return std::nullopt;
        // Squeezes out the gaps between elements: with a stride of 16 and elements of 12 bytes,
        // element 2 moves from byte 32 of the source to byte 24 of the copy.
        out.data.resize(out.count*out.elementSize);
        for(std::size_t i = 0; i != out.count; ++i)
            std::memcpy(out.data.data() + i*out.elementSize, bytes + i*stride, out.elementSize);
    } else out.data.assign(out.count*out.elementSize, 0);

    if(accessor.sparse.isSparse) {
        // tinygltf keeps this count as a signed integer; a negative one is taken as no
        // substitutions rather than converted to a huge size.
        const std::size_t sparseCount = std::size_t(std::max(accessor.sparse.count, 0));
        const int indexType = accessor.sparse.indices.componentType;
        const std::size_t indexSize = componentSize(indexType);
        // Leaves the three unsigned types. Signed or floating-point bytes would be misread as
        // element numbers below.
        if(indexSize == 0 || indexType == TINYGLTF_COMPONENT_TYPE_BYTE || indexType == TINYGLTF_COMPONENT_TYPE_SHORT ||
           indexType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
            error = "accessor " + std::to_string(index) + " has sparse indices of an unsupported type";
            return std::nullopt;
        }
        const unsigned char* indices = viewBytes(model, accessor.sparse.indices.bufferView,
            std::size_t(std::max(accessor.sparse.indices.byteOffset, 0)), sparseCount, indexSize, indexSize, error);
        // Looked up only when the indices were found, so `error` keeps the first failure and is
        // not overwritten by a second one.
        const unsigned char* values = indices ? viewBytes(model, accessor.sparse.values.bufferView,
            std::size_t(std::max(accessor.sparse.values.byteOffset, 0)), sparseCount, out.elementSize, out.elementSize, error) : nullptr;
        if(!indices || !values) {
            error = "sparse accessor " + std::to_string(index) + ": " + error;
            return std::nullopt;
        }
        // Substitutions are applied in file order, so if an index occurs twice the later value
        // wins.
        for(std::size_t i = 0; i != sparseCount; ++i) {
            std::uint32_t target = 0;
            if(indexSize == 1) target = indices[i];
            else if(indexSize == 2) { std::uint16_t v; std::memcpy(&v, indices + 2*i, 2); target = v; }
            else std::memcpy(&target, indices + 4*i, 4);
            // Must come before the copy, as the target is taken from the file's data. With 4
            // elements, index 3 is the highest accepted.
            if(target >= out.count) {
                error = "sparse accessor " + std::to_string(index) + " has an index out of range";
                return std::nullopt;
            }
            // With 12-byte elements, target 2 overwrites bytes 24 to 35 of the copy; the buffer in
            // the model is not changed.
            std::memcpy(out.data.data() + target*out.elementSize, values + i*out.elementSize, out.elementSize);
        }
    }
    return out;
}

/* Component `c` of element `i` as a float, normalized integers mapped to [0, 1] or [-1, 1] */
float componentAsFloat(const Accessed& data, std::size_t i, std::size_t c) {
    // The bytes are copied into a variable of the right type and not cast in place, because the
    // array is one of chars and the position need not suit the type.
    const char* p = data.element(i) + c*componentSize(data.componentType);
    switch(data.componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: { std::int8_t v; std::memcpy(&v, p, 1); return data.normalized ? Math::unpack(v) : float(v); }
        // A byte of 255 gives 1.0 when normalized and 255.0 otherwise.
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: { std::uint8_t v; std::memcpy(&v, p, 1); return data.normalized ? Math::unpack(v) : float(v); }
        case TINYGLTF_COMPONENT_TYPE_SHORT: { std::int16_t v; std::memcpy(&v, p, 2); return data.normalized ? Math::unpack(v) : float(v); }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { std::uint16_t v; std::memcpy(&v, p, 2); return data.normalized ? Math::unpack(v) : float(v); }
        // The normalized flag is not consulted for this type; values above 2^24 are rounded to the
        // nearest float.
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: { std::uint32_t v; std::memcpy(&v, p, 4); return float(v); }
        // Only floats arrive here, since readAccessor() refuses component types without a size and
        // the integer ones are handled above.
        default: { float v; std::memcpy(&v, p, 4); return v; }
    }
}

// Chooses by size alone, so a signed or float component would come back as its raw bits. Callers
// check for an unsigned type first, as doMesh() does for joints and indices.
std::uint32_t componentAsUnsigned(const Accessed& data, std::size_t i, std::size_t c) {
    const char* p = data.element(i) + c*componentSize(data.componentType);
    switch(componentSize(data.componentType)) {
        case 1: return std::uint8_t(*p);
        case 2: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
        default: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

/* The vertex format of an accessor, or none for combinations glTF does not allow */
std::optional<VertexFormat> vertexFormatOf(const Accessed& data) {
    // Vertex formats have one to four components; a MAT3 with 9 or a MAT4 with 16 has none.
    if(data.components < 1 || data.components > 4) return std::nullopt;
    VertexFormat component;
    switch(data.componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: component = VertexFormat::Byte; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: component = VertexFormat::UnsignedByte; break;
        case TINYGLTF_COMPONENT_TYPE_SHORT: component = VertexFormat::Short; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: component = VertexFormat::UnsignedShort; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: component = VertexFormat::UnsignedInt; break;
        case TINYGLTF_COMPONENT_TYPE_FLOAT: component = VertexFormat::Float; break;
        default: return std::nullopt;
    }
    // Normalization applies to 8 and 16-bit integers only, so the flag on a wider type makes the
    // accessor unusable as a vertex attribute.
    if(data.normalized && (component == VertexFormat::UnsignedInt || component == VertexFormat::Float)) return std::nullopt;
    return vertexFormat(component, std::uint32_t(data.components), data.normalized);
}

/* -- Meshes --------------------------------------------------------------- */

struct PendingAttribute {
    MeshAttribute name;
    VertexFormat format;
    // 0 for a plain attribute. Joint ids and weights hold the number of components per vertex
    // here, four per set: JOINTS_0 with JOINTS_1 gives 8.
    std::uint16_t arraySize;
    // Bytes per vertex, which also become the attribute's stride in the finished mesh.
    std::size_t elementSize;
    // One element per vertex, tightly packed; doMesh() appends these arrays one after another.
    std::vector<char> data;
};

std::string number(int value) { return std::to_string(value); }

}

// All that is kept of an opened file. It is built completely by open() before being stored, and
// its presence is what doIsOpened() reports, so the methods reading it never meet a half-loaded
// model.
struct GltfImporter::State {
    tinygltf::Model model;
    /* Flattened primitives: (glTF mesh, primitive) per mesh id, and each glTF mesh's first id */
    std::vector<std::pair<std::size_t, std::size_t>> primitives;
    // For glTF meshes with 2, 3 and 1 primitives this holds 0, 2 and 5. Mesh id 3 is then the pair
    // (1, 1), the second primitive of the second mesh.
    std::vector<std::uint32_t> firstPrimitive;
};

GltfImporter::GltfImporter() = default;
GltfImporter::~GltfImporter() = default;

// The count, name and data methods below use _state without testing it, so they need a file to be
// open.
bool GltfImporter::doIsOpened() const { return bool(_state); }
void GltfImporter::doClose() { _state.reset(); }

// With no folder to resolve against, only embedded data can be used: data URIs and the binary
// chunk. A URI naming another file makes the read callback fail with the reason.
bool GltfImporter::doOpenData(std::span<const char> data) {
    return open(data, {}, false);
}

bool GltfImporter::doOpenFile(const std::string& path) {
    /* Read beneath its own folder, as its external files are (a link in its place that leads out
       of it is no file of the scene), up to the size the reader takes */
    const std::string folder = std::filesystem::path{path}.parent_path().string();
    // A bare file name has an empty parent path and is read from the working directory, ".".
    const ConfinedFolder files{folder.empty() ? std::string{"."} : folder};
    std::string reason;
    // The limit is the largest length tinygltf can be told, as it takes an unsigned int.
    const std::optional<std::vector<char>> data = files.readBytes(Path::absolute(path), &reason,
        std::numeric_limits<unsigned>::max());
    if(!data) {
        Error{} << "Trade::GltfImporter::openFile(): cannot open file" << path << Debug::nospace << ":" << reason;
        return false;
    }
    return open(*data, folder.empty() ? std::string{"."} : folder, true);
}

// Runs the checks from the outside in: container, JSON nesting and syntax, buffer ranges, URIs.
// Only then does tinygltf load the file, after which accessor ranges are checked against the
// loaded buffers. Each failure prints its reason and returns false before _state is touched, so
// the order matters: later steps rely on what earlier ones have ruled out.
bool GltfImporter::open(std::span<const char> data, const std::string& baseDirectory, bool allowExternalFiles) {
    // Needed here too, since data opened from memory did not pass the limit in doOpenFile(). It
    // makes the casts of the size to unsigned below exact.
    if(data.size() > std::numeric_limits<unsigned>::max()) {
        Error{} << "Trade::GltfImporter::openData(): file too large";
        return false;
    }
    // The first four bytes decide the format, so a file's extension plays no part. The size test
    // keeps the comparison within the data.
    const bool binary = data.size() >= 4 && std::memcmp(data.data(), "glTF", 4) == 0;

    /* Every buffer and image URI is checked before tinygltf reads or decodes anything. A binary
       file without a JSON chunk is left to tinygltf to report. */
    const std::uint64_t dataLimit = configuration().hasValue("maxDataUriSize") ?
        configuration().value<unsigned>("maxDataUriSize") : DefaultMaxDataUriSize;
    // A text file is JSON from start to end, so its layout is just a view of all the data, with no
    // binary chunk.
    const GlbLayout layout = binary ? glbLayout(data) : GlbLayout{{data.data(), data.size()}, {}, {}};
    if(!layout.error.empty()) {
        Error{} << "Trade::GltfImporter::openData(): cannot load the file:" << layout.error;
        return false;
    }
    std::string_view json = layout.json;
    // These three bytes are the UTF-8 byte order mark, which is not part of the JSON text.
    if(json.starts_with("\xEF\xBB\xBF")) json.remove_prefix(3);
    // Has to come before the parse: rapidjson's default parser recurses once per nesting level,
    // and deeply nested input could exhaust the call stack.
    if(const std::optional<std::string> tooDeep = RapidJsonUtils::jsonDepthError(json)) {
        Error{} << "Trade::GltfImporter::openData(): cannot load the file:" << *tooDeep;
        return false;
    }
    rapidjson::Document document;
    if(!json.empty() && document.Parse(json.data(), json.size()).HasParseError()) {
        // The offset counts from the start of the JSON text. In a binary file that text begins at
        // byte 20, so offset 5 is byte 25 of the file.
        Error{} << "Trade::GltfImporter::openData(): cannot load the file: invalid JSON at byte" << document.GetErrorOffset();
        return false;
    }
    // Empty text and JSON that is not an object skip these checks, which have no members to look
    // at, and go on to tinygltf.
    if(document.IsObject()) {
        if(const std::optional<std::string> error = rangeError(document, binary, layout.binarySize)) {
            Error{} << "Trade::GltfImporter::openData(): cannot load the file:" << *error;
            return false;
        }
        // Collected in a flag and not returned at once, so that a single attempt lists every
        // refused URI of both arrays.
        bool refused = false;
        for(const char* list: {"buffers", "images"}) {
            const auto member = document.FindMember(list);
            if(member == document.MemberEnd() || !member->value.IsArray()) continue;
            for(const rapidjson::Value& entry: member->value.GetArray()) {
                if(!entry.IsObject() || !entry.HasMember("uri") || !entry["uri"].IsString()) continue;
                // Built with the explicit length because a JSON string may contain a zero
                // character, at which a plain C string would end.
                const std::string uri{entry["uri"].GetString(), entry["uri"].GetStringLength()};
                if(const std::optional<std::string> reason = refusedUri(uri, dataLimit)) {
                    Error{} << "Trade::GltfImporter::openData(): refusing the URI" << uriName(uri)
                        << Debug::nospace << ":" << *reason;
                    refused = true;
                }
            }
        }
        if(refused) return false;
    }

    /* External files may lie in the opened file's folder or in the project */
    FileAccess access{allowExternalFiles, baseDirectory.ends_with('/') ? baseDirectory : baseDirectory + "/", {}, {}, {}};
    if(allowExternalFiles) {
        // The scene's own folder comes before the project, so it wins when both hold the path.
        for(const std::string& folder: {baseDirectory, configuration().value("projectRoot")}) {
            if(folder.empty()) continue;
            ConfinedFolder root{folder};
            // A folder that cannot be opened is left out. If none remains, the read callback
            // treats external files as lying outside and refuses them.
            if(root.isOpen()) access.roots.push_back(std::move(root));
        }
    }
    tinygltf::TinyGLTF loader;
    // tinygltf gets a bare pointer to `access`, which therefore has to outlive the load; both are
    // local to this method.
    loader.SetFsCallbacks(tinygltf::FsCallbacks{fileExists, expandFilePath, readWholeFile, writeWholeFile, &access});
    // Replaces tinygltf's own decoding, so opening a scene does not pay for images nobody asks
    // for.
    loader.SetImageLoader(keepEncodedImage, nullptr);

    auto state = std::make_unique<State>();
    std::string error, warning;
    bool loaded = false;
    /* What the reader throws is one more reason the file does not load */
    try {
        // The base directory passed here is the one from which the prefix in `access` was made; a
        // different spelling of the same folder would make the read callback turn down every path.
        loaded = binary ?
            loader.LoadBinaryFromMemory(&state->model, &error, &warning, reinterpret_cast<const unsigned char*>(data.data()),
                unsigned(data.size()), baseDirectory) :
            loader.LoadASCIIFromString(&state->model, &error, &warning, data.data(), unsigned(data.size()), baseDirectory);
    } catch(const std::exception& exception) {
        // The exception may come after text was written to `error`, which is replaced so that the
        // message names the actual cause.
        loaded = false;
        error = format("the glTF reader failed: {}", exception.what());
    }
    // Tested before `loaded`, so a refused file fails the open whatever tinygltf concluded, and
    // the message names the file and not a consequence of its absence.
    if(!access.refused.empty()) {
        for(const std::string& uri: access.refused)
            Error{} << "Trade::GltfImporter::openData(): refusing the URI" << uri
                << Debug::nospace << ": it lies outside the project and the file's folder";
        return false;
    }
    if(!access.tooLarge.empty()) {
        for(const std::string& reason: access.tooLarge)
            Error{} << "Trade::GltfImporter::openData(): cannot read the external file" << reason;
        return false;
    }
    if(!loaded) {
        while(!error.empty() && error.back() == '\n') error.pop_back();
        Error{} << "Trade::GltfImporter::openData(): cannot load the file:" << error;
        return false;
    }
    // Can only run after loading, as it compares with the bytes in the buffers. From here on
    // accessorBytes() succeeds for accessors of known types with a view.
    if(const std::optional<std::string> rangeFailure = accessorRangeError(state->model)) {
        Error{} << "Trade::GltfImporter::openData(): cannot load the file:" << *rangeFailure;
        return false;
    }
    /* A buffer whose file could not be read leaves tinygltf without data; later reads fail on it */
    for(const tinygltf::Mesh& mesh: state->model.meshes) {
        // Noted before the mesh adds its primitives, so it is the id of the first one. A mesh
        // without primitives gets the same number as the mesh after it and contributes no ids.
        state->firstPrimitive.push_back(std::uint32_t(state->primitives.size()));
        for(std::size_t i = 0; i != mesh.primitives.size(); ++i)
            state->primitives.emplace_back(std::size_t(&mesh - state->model.meshes.data()), i);
    }
    // The only place where the state is replaced; everything before works on the local copy.
    _state = std::move(state);
    return true;
}

/* -- Scenes and objects --------------------------------------------------- */

std::int32_t GltfImporter::doDefaultScene() const {
    // A missing or out-of-range default falls back to the first scene, so −1 is returned only for
    // a file without scenes.
    if(_state->model.defaultScene >= 0 && std::size_t(_state->model.defaultScene) < _state->model.scenes.size())
        return _state->model.defaultScene;
    return _state->model.scenes.empty() ? -1 : 0;
}

std::uint32_t GltfImporter::doSceneCount() const { return std::uint32_t(_state->model.scenes.size()); }
// Counts all nodes of the file, including those no scene reaches, because object ids are node
// indices.
std::uint64_t GltfImporter::doObjectCount() const { return _state->model.nodes.size(); }
std::string GltfImporter::doObjectName(std::uint64_t id) const { return _state->model.nodes[std::size_t(id)].name; }

// Walks the node tree of scene `id` and fills one list per kind of data, each entry tagged with
// its node index. The lists follow the walk, so parents come before their children. A bad node
// number or a node met twice fails the scene, while references to absent meshes, skins, cameras
// and lights are merely left out.
std::optional<SceneData> GltfImporter::doScene(std::uint32_t id) {
    const tinygltf::Model& model = _state->model;
    const std::size_t nodeCount = model.nodes.size();
    std::vector<std::pair<std::uint32_t, std::int32_t>> parents;
    std::vector<SceneObjectTransformation> transformations;
    std::vector<SceneObjectTrs> trs;
    std::vector<SceneObjectMesh> meshes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> skins, cameras, lights;

    /* Depth-first from the scene's root nodes; each node may be reached once only */
    std::vector<bool> reached(nodeCount);
    // Pairs of node and parent, −1 for a root. An explicit stack keeps a very deep hierarchy from
    // using up the call stack.
    std::vector<std::pair<int, std::int32_t>> stack;
    const std::vector<int>& roots = model.scenes[id].nodes;
    // Pushed in reverse because the last one pushed is visited first. For roots 4 and 7, where 4
    // has children 5 and 6, the visiting order is 4, 5, 6, 7.
    for(auto it = roots.rbegin(); it != roots.rend(); ++it) stack.emplace_back(*it, -1);
    while(!stack.empty()) {
        const auto [node, parent] = stack.back();
        stack.pop_back();
        // Child numbers come unchecked from the file, so this has to precede any indexing with
        // `node`.
        if(node < 0 || std::size_t(node) >= nodeCount) {
            Error{} << "Trade::GltfImporter::scene(): node" << node << "out of range for" << nodeCount << "nodes";
            return std::nullopt;
        }
        // Also what ends the walk on a cycle: each node is expanded at most once, so the loop runs
        // at most nodeCount times before it finishes or fails.
        if(reached[std::size_t(node)]) {
            Error{} << "Trade::GltfImporter::scene(): node" << node << "is reached more than once, the node hierarchy has a cycle or a node with two parents";
            return std::nullopt;
        }
        reached[std::size_t(node)] = true;
        const auto object = std::uint32_t(node);
        parents.emplace_back(object, parent);
        const tinygltf::Node& data = model.nodes[std::size_t(node)];

        /* The local transformation: a matrix, or translation, rotation and scaling */
        if(data.matrix.size() == 16) {
            Matrix4 matrix{1.0f};
            // glTF stores matrices column by column, and glm's first index is the column too.
            // Elements 12 to 14, the translation, thus land in matrix[3][0] to matrix[3][2].
            for(int c = 0; c != 4; ++c) for(int r = 0; r != 4; ++r) matrix[c][r] = float(data.matrix[std::size_t(c*4 + r)]);
            transformations.push_back({object, matrix});
        } else {
            // Parts the node does not give keep the defaults of SceneObjectTrs. Only nodes without
            // a matrix get such an entry, so `trs` can be shorter than `transformations` and must
            // be matched by object id, not by position.
            SceneObjectTrs parts{object};
            if(data.translation.size() == 3) parts.translation = Vector3{float(data.translation[0]), float(data.translation[1]), float(data.translation[2])};
            if(data.rotation.size() == 4) {
                // glTF orders a quaternion x, y, z, w. Setting the members by name avoids
                // depending on the argument order of glm's constructor, which takes w first.
                parts.rotation.x = float(data.rotation[0]);
                parts.rotation.y = float(data.rotation[1]);
                parts.rotation.z = float(data.rotation[2]);
                parts.rotation.w = float(data.rotation[3]);
            }
            if(data.scale.size() == 3) parts.scaling = Vector3{float(data.scale[0]), float(data.scale[1]), float(data.scale[2])};
            // Applied from right to left: scaling, rotation, translation. With scale 2 and
            // translation (1, 0, 0), the point (1, 0, 0) goes to (2, 0, 0) and then (3, 0, 0).
            const Matrix4 matrix = glm::translate(Matrix4{1.0f}, parts.translation)*glm::mat4_cast(parts.rotation)*glm::scale(Matrix4{1.0f}, parts.scaling);
            transformations.push_back({object, matrix});
            trs.push_back(parts);
        }

        // One node can yield several entries. If its mesh has 3 primitives and first id 2, it gets
        // mesh ids 2, 3 and 4, each with the material of its own primitive, which is negative when
        // there is none.
        if(data.mesh >= 0 && std::size_t(data.mesh) < model.meshes.size()) {
            const tinygltf::Mesh& mesh = model.meshes[std::size_t(data.mesh)];
            for(std::size_t i = 0; i != mesh.primitives.size(); ++i)
                meshes.push_back({object, _state->firstPrimitive[std::size_t(data.mesh)] + std::uint32_t(i), std::int32_t(mesh.primitives[i].material)});
        }
        if(data.skin >= 0 && std::size_t(data.skin) < model.skins.size()) skins.emplace_back(object, std::uint32_t(data.skin));
        if(data.camera >= 0 && std::size_t(data.camera) < model.cameras.size()) cameras.emplace_back(object, std::uint32_t(data.camera));
        // The light's number is read from the extension's own JSON object, and a node without the
        // "light" member simply has no light.
        const auto light = data.extensions.find("KHR_lights_punctual");
        if(light != data.extensions.end() && light->second.Has("light")) {
            const int lightId = light->second.Get("light").GetNumberAsInt();
            if(lightId >= 0 && std::size_t(lightId) < model.lights.size()) lights.emplace_back(object, std::uint32_t(lightId));
        }

        // Reversed like the roots, so siblings come out in the order the file lists them.
        for(auto it = data.children.rbegin(); it != data.children.rend(); ++it) stack.emplace_back(*it, std::int32_t(node));
    }

    // Sized for all nodes of the file, since the entries carry node indices and those can be
    // higher than the number of nodes reached.
    SceneData scene{nodeCount};
    scene.parents = std::move(parents);
    scene.transformations = std::move(transformations);
    scene.translationsRotationsScalings = std::move(trs);
    scene.meshesMaterials = std::move(meshes);
    scene.skins = std::move(skins);
    scene.cameras = std::move(cameras);
    scene.lights = std::move(lights);
    return scene;
}

/* -- Images, textures, materials ------------------------------------------ */

std::uint32_t GltfImporter::doImage2DCount() const { return std::uint32_t(_state->model.images.size()); }
std::string GltfImporter::doImage2DName(std::uint32_t id) const { return _state->model.images[id].name; }

// Decodes the kept file bytes anew on each call; nothing is cached, so callers should hold on to
// the result. The level argument is not used.
std::optional<ImageData2D> GltfImporter::doImage2D(std::uint32_t id, std::uint32_t) {
    const tinygltf::Image& image = _state->model.images[id];
    // An image file that could not be read leaves no bytes. It is reported here, when the image is
    // asked for, with its URI if it has one.
    if(image.image.empty()) {
        Error{} << "Trade::GltfImporter::image2D(): image" << id << "has no data" << (image.uri.empty() ? "" : "(" + image.uri + ")");
        return std::nullopt;
    }
    AnyImageImporter decoder;
    if(!decoder.openData(std::span<const char>{reinterpret_cast<const char*>(image.image.data()), image.image.size()})) {
        Error{} << "Trade::GltfImporter::image2D(): cannot decode image" << id;
        return std::nullopt;
    }
    return decoder.image2D(0);
}

std::uint32_t GltfImporter::doTextureCount() const { return std::uint32_t(_state->model.textures.size()); }
std::string GltfImporter::doTextureName(std::uint32_t id) const { return _state->model.textures[id].name; }

std::optional<TextureData> GltfImporter::doTexture(std::uint32_t id) {
    const tinygltf::Model& model = _state->model;
    const tinygltf::Texture& texture = model.textures[id];
    if(texture.source < 0 || std::size_t(texture.source) >= model.images.size()) {
        Error{} << "Trade::GltfImporter::texture(): texture" << id << "has no valid image";
        return std::nullopt;
    }
    // These linear and repeating settings stand for whatever the file leaves open: no sampler, a
    // sampler number out of range, or an unset filter.
    SamplerFilter minification = SamplerFilter::Linear, magnification = SamplerFilter::Linear;
    SamplerMipmap mipmap = SamplerMipmap::Linear;
    std::array<SamplerWrapping, 3> wrapping{SamplerWrapping::Repeat, SamplerWrapping::Repeat, SamplerWrapping::Repeat};
    if(texture.sampler >= 0 && std::size_t(texture.sampler) < model.samplers.size()) {
        const tinygltf::Sampler& sampler = model.samplers[std::size_t(texture.sampler)];
        // The first word of a filter name is the filter within a level, the last one the filter
        // between levels. The two names without "MIPMAP" use the base level only. Cases that agree
        // with the defaults set nothing: NEAREST_MIPMAP_LINEAR changes just the first part, and
        // LINEAR_MIPMAP_LINEAR falls to the default case.
        switch(sampler.minFilter) {
            case TINYGLTF_TEXTURE_FILTER_NEAREST: minification = SamplerFilter::Nearest; mipmap = SamplerMipmap::Base; break;
            case TINYGLTF_TEXTURE_FILTER_LINEAR: mipmap = SamplerMipmap::Base; break;
            case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST: minification = SamplerFilter::Nearest; mipmap = SamplerMipmap::Nearest; break;
            case TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST: mipmap = SamplerMipmap::Nearest; break;
            case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR: minification = SamplerFilter::Nearest; break;
            default: break;
        }
        if(sampler.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST) magnification = SamplerFilter::Nearest;
        // Unknown modes count as repeating, which is also glTF's default.
        const auto wrap = [](int mode) {
            switch(mode) {
                case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE: return SamplerWrapping::ClampToEdge;
                case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT: return SamplerWrapping::MirroredRepeat;
                default: return SamplerWrapping::Repeat;
            }
        };
        // S and T are the two directions of a 2D texture; the third entry keeps its initial value.
        wrapping[0] = wrap(sampler.wrapS);
        wrapping[1] = wrap(sampler.wrapT);
    }
    // The image index is passed on as the image id, as images are numbered in file order.
    return TextureData{TextureType::Texture2D, minification, magnification, mipmap, wrapping, std::uint32_t(texture.source)};
}

std::uint32_t GltfImporter::doMaterialCount() const { return std::uint32_t(_state->model.materials.size()); }
std::string GltfImporter::doMaterialName(std::uint32_t id) const { return _state->model.materials[id].name; }

// Builds a flat list of named attributes. Factors for base colour, metalness, roughness and
// emission are always written, while textures and what modifies them appear only if the file has
// them, so a reader must treat those as optional.
std::optional<MaterialData> GltfImporter::doMaterial(std::uint32_t id) {
    const tinygltf::Material& material = _state->model.materials[id];
    std::vector<MaterialAttributeData> attributes;
    const auto addTexture = [&](std::string_view name, std::string_view coordinatesName, int index, int texCoord) {
        // A negative index means the slot has no texture; then neither the texture nor its
        // coordinate set is written, so the two occur together.
        if(index < 0) return;
        attributes.push_back({std::string{name}, std::uint32_t(index)});
        attributes.push_back({std::string{coordinatesName}, std::uint32_t(std::max(texCoord, 0))});
    };

    const tinygltf::PbrMetallicRoughness& pbr = material.pbrMetallicRoughness;
    Vector4 baseColor{1.0f};
    // Takes only as many numbers as the file has, at most four; the others stay 1. An empty factor
    // therefore gives opaque white.
    for(std::size_t i = 0; i != std::min<std::size_t>(4, pbr.baseColorFactor.size()); ++i) baseColor[glm::length_t(i)] = float(pbr.baseColorFactor[i]);
    attributes.push_back({std::string{MaterialAttribute::BaseColor}, baseColor});
    addTexture(MaterialAttribute::BaseColorTexture, MaterialAttribute::BaseColorTextureCoordinates, pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord);
    attributes.push_back({std::string{MaterialAttribute::Metalness}, float(pbr.metallicFactor)});
    attributes.push_back({std::string{MaterialAttribute::Roughness}, float(pbr.roughnessFactor)});
    // glTF keeps roughness and metalness in the green and blue channels of one texture, so a
    // single attribute covers both, with its coordinate set under the metalness name.
    addTexture(MaterialAttribute::NoneRoughnessMetallicTexture, MaterialAttribute::MetalnessTextureCoordinates,
        pbr.metallicRoughnessTexture.index, pbr.metallicRoughnessTexture.texCoord);
    // The scale means nothing without a normal map, so it is written only beside one. The
    // occlusion strength below follows the same rule.
    if(material.normalTexture.index >= 0) {
        addTexture(MaterialAttribute::NormalTexture, MaterialAttribute::NormalTextureCoordinates, material.normalTexture.index, material.normalTexture.texCoord);
        attributes.push_back({std::string{MaterialAttribute::NormalTextureScale}, float(material.normalTexture.scale)});
    }
    if(material.occlusionTexture.index >= 0) {
        addTexture(MaterialAttribute::OcclusionTexture, MaterialAttribute::OcclusionTextureCoordinates, material.occlusionTexture.index, material.occlusionTexture.texCoord);
        attributes.push_back({std::string{MaterialAttribute::OcclusionTextureStrength}, float(material.occlusionTexture.strength)});
    }
    Vector3 emissive{0.0f};
    // Missing components stay 0, so a material without this factor emits nothing.
    for(std::size_t i = 0; i != std::min<std::size_t>(3, material.emissiveFactor.size()); ++i) emissive[glm::length_t(i)] = float(material.emissiveFactor[i]);
    attributes.push_back({std::string{MaterialAttribute::EmissiveColor}, emissive});
    addTexture(MaterialAttribute::EmissiveTexture, MaterialAttribute::EmissiveTextureCoordinates, material.emissiveTexture.index, material.emissiveTexture.texCoord);
    // The third mode, opaque, is the absence of both attributes. The cutoff is written for masked
    // materials only.
    if(material.alphaMode == "MASK") attributes.push_back({std::string{MaterialAttribute::AlphaMask}, float(material.alphaCutoff)});
    else if(material.alphaMode == "BLEND") attributes.push_back({std::string{MaterialAttribute::AlphaBlend}, true});
    if(material.doubleSided) attributes.push_back({std::string{MaterialAttribute::DoubleSided}, true});

    MaterialTypes types = MaterialType::PbrMetallicRoughness;
    // Added to the metallic-roughness type and not put in its place, since the attributes above
    // are present either way.
    if(material.extensions.count("KHR_materials_unlit")) types |= MaterialType::Flat;
    return MaterialData{types, std::move(attributes)};
}

/* -- Meshes --------------------------------------------------------------- */

std::uint32_t GltfImporter::doMeshCount() const { return std::uint32_t(_state->primitives.size()); }
// All primitives of a glTF mesh report the same name, so names are not unique among mesh ids.
std::string GltfImporter::doMeshName(std::uint32_t id) const { return _state->model.meshes[_state->primitives[id].first].name; }

// Converts one primitive. Each attribute is read into its own packed array, with all of them
// agreeing on the vertex count, then the arrays are laid end to end in one block and the indices
// are checked against that count. Any unusable attribute fails the whole mesh through fail(),
// which prints the reason and returns nothing.
std::optional<MeshData> GltfImporter::doMesh(std::uint32_t id, std::uint32_t) {
    const tinygltf::Model& model = _state->model;
    const tinygltf::Primitive& primitive = model.meshes[_state->primitives[id].first].primitives[_state->primitives[id].second];
    std::string error;
    const auto fail = [&](const std::string& message) -> std::optional<MeshData> {
        Error{} << "Trade::GltfImporter::mesh():" << message;
        return std::nullopt;
    };

    MeshPrimitive meshPrimitive;
    switch(primitive.mode) {
        case TINYGLTF_MODE_POINTS: meshPrimitive = MeshPrimitive::Points; break;
        case TINYGLTF_MODE_LINE: meshPrimitive = MeshPrimitive::Lines; break;
        case TINYGLTF_MODE_LINE_LOOP: meshPrimitive = MeshPrimitive::LineLoop; break;
        case TINYGLTF_MODE_LINE_STRIP: meshPrimitive = MeshPrimitive::LineStrip; break;
        // −1 is the mode of a primitive that does not state one, and triangles are glTF's default.
        case -1: case TINYGLTF_MODE_TRIANGLES: meshPrimitive = MeshPrimitive::Triangles; break;
        case TINYGLTF_MODE_TRIANGLE_STRIP: meshPrimitive = MeshPrimitive::TriangleStrip; break;
        case TINYGLTF_MODE_TRIANGLE_FAN: meshPrimitive = MeshPrimitive::TriangleFan; break;
        default: return fail("unsupported primitive mode " + number(primitive.mode));
    }

    // Gives nothing both for an absent attribute and for a damaged one, and only the latter sets
    // `error`. Callers ask has() first, so nothing then always means a failure with a reason to
    // print.
    const auto read = [&](const std::string& name) -> std::optional<Accessed> {
        const auto found = primitive.attributes.find(name);
        if(found == primitive.attributes.end()) return std::nullopt;
        return readAccessor(model, found->second, error);
    };
    const auto has = [&](const std::string& name) { return primitive.attributes.count(name) != 0; };

    std::vector<PendingAttribute> attributes;
    std::optional<std::size_t> vertexCount;
    const auto checkCount = [&](const Accessed& data, const std::string& name) {
        // The first attribute read sets the count for the rest. With 24 positions, a NORMAL
        // accessor of 20 elements fails with "attribute NORMAL has 20 elements but 24 expected".
        if(!vertexCount) vertexCount = data.count;
        if(*vertexCount == data.count) return true;
        error = "attribute " + name + " has " + std::to_string(data.count) + " elements but " + std::to_string(*vertexCount) + " expected";
        return false;
    };

    /* Plain attributes keep the accessor's format */
    const std::pair<const char*, MeshAttribute> plain[]{
        {"POSITION", MeshAttribute::Position}, {"NORMAL", MeshAttribute::Normal},
        {"TANGENT", MeshAttribute::Tangent}, {"COLOR_0", MeshAttribute::Color},
    };
    for(const auto& [name, attribute]: plain) {
        if(!has(name)) continue;
        std::optional<Accessed> data = read(name);
        if(!data || !checkCount(*data, name)) return fail(error);
        const std::optional<VertexFormat> format = vertexFormatOf(*data);
        if(!format) return fail(std::string{"attribute "} + name + " has an unsupported format");
        // The data is moved out of the accessor copy, so `data` must not be used for its elements
        // afterwards.
        attributes.push_back({attribute, *format, 0, data->elementSize, std::move(data->data)});
    }

    /* Texture coordinates as floats with v flipped, to match images stored bottom to top */
    for(int set = 0; has("TEXCOORD_" + number(set)); ++set) {
        // Sets are taken from 0 upwards until one is missing, so with TEXCOORD_0 and TEXCOORD_2
        // only the first is read.
        const std::string name = "TEXCOORD_" + number(set);
        std::optional<Accessed> data = read(name);
        if(!data || !checkCount(*data, name)) return fail(error);
        if(data->components != 2 || !vertexFormatOf(*data)) return fail("attribute " + name + " has an unsupported format");
        std::vector<char> flipped(data->count*sizeof(Vector2));
        for(std::size_t i = 0; i != data->count; ++i) {
            // v = 0.25 becomes 0.75. Conversion to float has to come first: a normalized byte of
            // 255 is 1.0 and flips to 0.0, which its integer form could not express together with
            // the other formats.
            const Vector2 uv{componentAsFloat(*data, i, 0), 1.0f - componentAsFloat(*data, i, 1)};
            std::memcpy(flipped.data() + i*sizeof(Vector2), &uv, sizeof(Vector2));
        }
        attributes.push_back({MeshAttribute::TextureCoordinates, VertexFormat::Vector2, 0, sizeof(Vector2), std::move(flipped)});
    }

    /* JOINTS_n and WEIGHTS_n become one array attribute each */
    for(const bool joints: {true, false}) {
        // The first pass handles joints, the second weights. Both gather consecutive sets of four
        // and merge them, so that a vertex finds all its influences side by side.
        const std::string prefix = joints ? "JOINTS_" : "WEIGHTS_";
        std::vector<Accessed> sets;
        for(int set = 0; has(prefix + number(set)); ++set) {
            std::optional<Accessed> data = read(prefix + number(set));
            if(!data || !checkCount(*data, prefix + number(set))) return fail(error);
            if(data->components != 4) return fail("attribute " + prefix + number(set) + " is not a four-component vector");
            sets.push_back(std::move(*data));
        }
        if(sets.empty()) continue;

        /* One element format for all sets: the widest joint id type; weights keep theirs when all
           sets agree and become floats otherwise */
        VertexFormat format;
        if(joints) {
            std::size_t widest = 1;
            for(const Accessed& set: sets) {
                if(set.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && set.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
                   set.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
                    return fail("attribute " + prefix + " has an unsupported format");
                // A set of bytes beside a set of shorts makes all ids shorts: going to the widest
                // type means no id is cut off.
                widest = std::max(widest, componentSize(set.componentType));
            }
            format = widest == 1 ? VertexFormat::UnsignedByte : widest == 2 ? VertexFormat::UnsignedShort : VertexFormat::UnsignedInt;
        } else {
            for(const Accessed& set: sets)
                if(!vertexFormatOf(set)) return fail("attribute " + prefix + " has an unsupported format");
            // The component count needs no comparison, as each set was required to have four.
            // Equal sets can have their bytes copied unchanged; with differing ones, such as
            // normalized bytes and floats, all values go through componentAsFloat().
            const bool same = std::all_of(sets.begin(), sets.end(), [&](const Accessed& set) {
                return set.componentType == sets[0].componentType && set.normalized == sets[0].normalized;
            });
            format = same ? vertexFormatComponentFormat(*vertexFormatOf(sets[0])) : VertexFormat::Float;
        }

        const std::size_t elementSize = vertexFormatSize(format);
        const std::size_t elements = 4*sets.size();
        // The vertex count is set by now, because there is at least one set and reading it went
        // through checkCount().
        std::vector<char> combined(*vertexCount*elements*elementSize);
        for(std::size_t v = 0; v != *vertexCount; ++v)
            for(std::size_t s = 0; s != sets.size(); ++s)
                for(std::size_t c = 0; c != 4; ++c) {
                    // Ordered by vertex, then set, then component. For two sets of shorts there
                    // are 8 elements per vertex, so vertex 3, set 1, component 2 is element 3*8 +
                    // 4 + 2 = 30, at byte 60.
                    char* out = combined.data() + (v*elements + s*4 + c)*elementSize;
                    if(joints) {
                        const std::uint32_t value = componentAsUnsigned(sets[s], v, c);
                        std::memcpy(out, &value, elementSize);   /* little-endian: the low bytes */
                    } else if(format == VertexFormat::Float) {
                        const float value = componentAsFloat(sets[s], v, c);
                        std::memcpy(out, &value, 4);
                    } else std::memcpy(out, sets[s].element(v) + c*elementSize, elementSize);
                }
        attributes.push_back({joints ? MeshAttribute::JointIds : MeshAttribute::Weights, format, std::uint16_t(elements),
            elements*elementSize, std::move(combined)});
    }

    /* Attributes one after another, each 4-byte aligned */
    std::vector<char> vertexData;
    std::vector<MeshAttributeData> layout;
    // Without any attribute the count is 0, and then every index the primitive has is out of
    // range.
    const std::uint32_t count = std::uint32_t(vertexCount.value_or(0));
    for(PendingAttribute& attribute: attributes) {
        // Rounds up to the next multiple of four. Ten colours of three bytes take 30 bytes, so the
        // next attribute starts at (30 + 3)/4*4 = 32; the resize fills the two bytes between with
        // zeros.
        const std::size_t offset = (vertexData.size() + 3)/4*4;
        vertexData.resize(offset + attribute.data.size());
        std::memcpy(vertexData.data() + offset, attribute.data.data(), attribute.data.size());
        // Records offsets and not pointers, as vertexData may still be reallocated by the next
        // attribute.
        layout.emplace_back(attribute.name, attribute.format, offset, count, std::int32_t(attribute.elementSize), attribute.arraySize);
    }

    // A negative index accessor means the vertices are drawn in order.
    if(primitive.indices < 0) return MeshData{meshPrimitive, std::move(vertexData), std::move(layout), count};

    std::optional<Accessed> indices = readAccessor(model, primitive.indices, error);
    if(!indices) return fail(error);
    MeshIndexType indexType;
    // Settles that the type is unsigned before componentAsUnsigned() is used on it below.
    switch(indices->componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: indexType = MeshIndexType::UnsignedByte; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: indexType = MeshIndexType::UnsignedShort; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: indexType = MeshIndexType::UnsignedInt; break;
        default: return fail("indices have an unsupported type");
    }
    if(indices->components != 1) return fail("indices are not scalars");
    // Whoever draws or packs the mesh can look up vertices by index without checking again. With
    // 24 vertices, 23 is the highest index accepted.
    for(std::size_t i = 0; i != indices->count; ++i)
        if(componentAsUnsigned(*indices, i, 0) >= count) return fail("index " + std::to_string(i) + " out of range for " + std::to_string(count) + " vertices");
    // The index bytes were packed by readAccessor(), so they can be handed over as they are, in
    // the file's own index width.
    return MeshData{meshPrimitive, std::move(indices->data), indexType, std::move(vertexData), std::move(layout), count};
}

/* -- Skins, cameras, lights ----------------------------------------------- */

std::uint32_t GltfImporter::doSkin3DCount() const { return std::uint32_t(_state->model.skins.size()); }
std::string GltfImporter::doSkin3DName(std::uint32_t id) const { return _state->model.skins[id].name; }

// Gives the joints as node indices, which are the object ids of doScene(), with one inverse bind
// matrix per joint at the same position. A bad joint number fails the skin, as dropping it would
// shift the numbers that vertices use to name joints.
std::optional<SkinData3D> GltfImporter::doSkin3D(std::uint32_t id) {
    const tinygltf::Skin& skin = _state->model.skins[id];
    std::vector<std::uint32_t> joints;
    for(const int joint: skin.joints) {
        if(joint < 0 || std::size_t(joint) >= _state->model.nodes.size()) {
            Error{} << "Trade::GltfImporter::skin3D(): joint" << joint << "out of range for" << _state->model.nodes.size() << "nodes";
            return std::nullopt;
        }
        joints.push_back(std::uint32_t(joint));
    }
    // Identity matrices are what glTF prescribes when the skin names no accessor for them.
    std::vector<Matrix4> inverseBindMatrices(joints.size(), Matrix4{1.0f});
    if(skin.inverseBindMatrices >= 0) {
        std::string error;
        const std::optional<Accessed> data = readAccessor(_state->model, skin.inverseBindMatrices, error);
        // `error` is filled only if the read failed; for a wrong type or count it is empty and the
        // message goes without a detail. The count must match exactly, so the loop below never
        // runs past either array.
        if(!data || data->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || data->components != 16 || data->count != joints.size()) {
            Error{} << "Trade::GltfImporter::skin3D(): invalid inverse bind matrices" << (error.empty() ? "" : ": " + error);
            return std::nullopt;
        }
        // 64 bytes are 16 floats, in columns on both sides, so no transposing is needed.
        for(std::size_t i = 0; i != joints.size(); ++i) std::memcpy(&inverseBindMatrices[i], data->element(i), 64);
    }
    return SkinData3D{std::move(joints), std::move(inverseBindMatrices)};
}

std::uint32_t GltfImporter::doCameraCount() const { return std::uint32_t(_state->model.cameras.size()); }
std::string GltfImporter::doCameraName(std::uint32_t id) const { return _state->model.cameras[id].name; }

std::optional<CameraData> GltfImporter::doCamera(std::uint32_t id) {
    const tinygltf::Camera& camera = _state->model.cameras[id];
    if(camera.type == "perspective") {
        const auto& p = camera.perspective;
        // An aspect ratio that is absent or not positive counts as 1, for which the horizontal and
        // vertical angles are the same.
        const float aspectRatio = p.aspectRatio > 0.0 ? float(p.aspectRatio) : 1.0f;
        /* glTF gives the vertical field of view */
        const float fov = 2.0f*std::atan(std::tan(float(p.yfov)*0.5f)*aspectRatio);
        // glTF lets the far plane be left out for an infinite projection.
        const float far = p.zfar > 0.0 ? float(p.zfar) : std::numeric_limits<float>::infinity();
        return CameraData::perspective(fov, aspectRatio, float(p.znear), far);
    }
    if(camera.type == "orthographic") {
        const auto& o = camera.orthographic;
        // xmag and ymag are half extents: 5 and 3 describe a view 10 wide and 6 high.
        return CameraData::orthographic(Vector2{2.0f*float(o.xmag), 2.0f*float(o.ymag)}, float(o.znear), float(o.zfar));
    }
    Error{} << "Trade::GltfImporter::camera(): unknown camera type" << camera.type;
    return std::nullopt;
}

std::uint32_t GltfImporter::doLightCount() const { return std::uint32_t(_state->model.lights.size()); }
std::string GltfImporter::doLightName(std::uint32_t id) const { return _state->model.lights[id].name; }

// Converts one light of the KHR_lights_punctual extension. Position and direction are no part of
// it; they come from the node that refers to the light in doScene().
std::optional<LightData> GltfImporter::doLight(std::uint32_t id) {
    const tinygltf::Light& light = _state->model.lights[id];
    Color3 color{1.0f};
    // Components the file leaves out stay 1, so a light without a colour is white.
    for(std::size_t i = 0; i != std::min<std::size_t>(3, light.color.size()); ++i) color[glm::length_t(i)] = float(light.color[i]);
    // A range that is absent or 0 means no limit.
    const float range = light.range > 0.0 ? float(light.range) : std::numeric_limits<float>::infinity();
    if(light.type == "directional")
        return LightData{LightType::Directional, color, float(light.intensity), Vector3{1.0f, 0.0f, 0.0f}, range, 0.0f, 0.0f};
    if(light.type == "point")
        return LightData{LightType::Point, color, float(light.intensity), Vector3{1.0f, 0.0f, 1.0f}, range, 0.0f, 0.0f};
    // An outer angle of 0.4 radians in the file is a cone of 0.8 radians here.
    if(light.type == "spot")
        /* glTF cone angles are measured from the axis; ours are full cone angles */
        return LightData{LightType::Spot, color, float(light.intensity), Vector3{1.0f, 0.0f, 1.0f}, range,
            2.0f*float(light.spot.innerConeAngle), 2.0f*float(light.spot.outerConeAngle)};
    Error{} << "Trade::GltfImporter::light(): unknown light type" << light.type;
    return std::nullopt;
}

/* -- Animations ----------------------------------------------------------- */

std::uint32_t GltfImporter::doAnimationCount() const { return std::uint32_t(_state->model.animations.size()); }
std::string GltfImporter::doAnimationName(std::uint32_t id) const { return _state->model.animations[id].name; }

// Works in two passes. The first checks each channel and converts its samples into a PendingTrack
// with its own arrays; the second packs them into one block and creates the tracks as views into
// it. Apart from morph weights, which are skipped with a warning, one bad channel fails the whole
// animation.
std::optional<AnimationData> GltfImporter::doAnimation(std::uint32_t id) {
    const tinygltf::Model& model = _state->model;
    const tinygltf::Animation& animation = model.animations[id];

    struct PendingTrack {
        // The types differ for splines only: a key then stores a value with its tangents, while
        // the result is still a plain vector or quaternion.
        AnimationTrackType type, resultType;
        AnimationTrackTarget target;
        std::uint32_t node;
        AnimationInterpolation interpolation;
        std::vector<char> keys, values;
        // valueSize is the bytes per key, 12 for a linear translation and 3*4*4 = 48 for a spline
        // rotation.
        std::size_t keyCount, valueSize;
    };
    std::vector<PendingTrack> pending;
    std::string error;
    for(const tinygltf::AnimationChannel& channel: animation.channels) {
        // Tested before the sampler and node are looked at, so a weights channel never fails the
        // animation.
        if(channel.target_path == "weights") {
            Warning{} << "Trade::GltfImporter::animation(): morph target weights are not supported, skipping a track";
            continue;
        }
        if(channel.sampler < 0 || std::size_t(channel.sampler) >= animation.samplers.size() ||
           channel.target_node < 0 || std::size_t(channel.target_node) >= model.nodes.size()) {
            Error{} << "Trade::GltfImporter::animation(): channel with an invalid sampler or target node";
            return std::nullopt;
        }
        const tinygltf::AnimationSampler& sampler = animation.samplers[std::size_t(channel.sampler)];
        const std::optional<Accessed> keys = readAccessor(model, sampler.input, error);
        // Read only if the keys were, so `error` belongs to the first failure.
        const std::optional<Accessed> values = keys ? readAccessor(model, sampler.output, error) : std::nullopt;
        if(!keys || !values) {
            Error{} << "Trade::GltfImporter::animation():" << error;
            return std::nullopt;
        }

        PendingTrack track{};
        track.node = std::uint32_t(channel.target_node);
        const bool spline = sampler.interpolation == "CUBICSPLINE";
        // Any other or missing name is taken as linear, glTF's default.
        track.interpolation = spline ? AnimationInterpolation::Spline :
            sampler.interpolation == "STEP" ? AnimationInterpolation::Constant : AnimationInterpolation::Linear;
        std::size_t components;
        if(channel.target_path == "translation" || channel.target_path == "scale") {
            track.target = channel.target_path == "translation" ? AnimationTrackTarget::Translation3D : AnimationTrackTarget::Scaling3D;
            track.resultType = AnimationTrackType::Vector3;
            track.type = spline ? AnimationTrackType::CubicHermite3D : AnimationTrackType::Vector3;
            components = 3;
        } else if(channel.target_path == "rotation") {
            track.target = AnimationTrackTarget::Rotation3D;
            track.resultType = AnimationTrackType::Quaternion;
            track.type = spline ? AnimationTrackType::CubicHermiteQuaternion : AnimationTrackType::Quaternion;
            components = 4;
        } else {
            Error{} << "Trade::GltfImporter::animation(): unsupported target path" << channel.target_path;
            return std::nullopt;
        }

        // glTF stores three values per key for cubic splines: the tangent in, the value and the
        // tangent out.
        const std::size_t perKey = spline ? 3 : 1;
        // Ten spline keys need 30 values, ten linear ones just 10. The match ensures the loop
        // below fills track.values exactly. Keys must be floats already, since they are copied as
        // bytes.
        if(keys->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || keys->components != 1 ||
           values->components != components || values->count != keys->count*perKey) {
            Error{} << "Trade::GltfImporter::animation(): sampler" << channel.sampler << "has mismatched keys and values";
            return std::nullopt;
        }
        track.keyCount = keys->count;
        track.keys = keys->data;
        track.valueSize = perKey*components*sizeof(float);
        track.values.resize(keys->count*track.valueSize);
        /* Values as floats; (in-tangent, value, out-tangent) triples stay in that order */
        for(std::size_t i = 0; i != values->count; ++i)
            for(std::size_t c = 0; c != components; ++c) {
                // Integer samples are unpacked if they are normalized, as glTF allows for
                // rotations: a short of 32767 becomes 1.0.
                const float value = componentAsFloat(*values, i, c);
                // For a spline of vectors, the value of key 1 is sample 1*3 + 1 = 4, so its floats
                // start at number 12, byte 48; the key itself starts at byte 36.
                std::memcpy(track.values.data() + (i*components + c)*sizeof(float), &value, sizeof(float));
            }
        pending.push_back(std::move(track));
    }

    /* One byte array: each track's keys, then its values */
    std::size_t size = 0;
    for(const PendingTrack& track: pending) size += track.keys.size() + track.values.size();
    // Must have its final size before the loop below: the tracks point into it, and growing it
    // later would move the bytes away from under them.
    std::vector<char> data(size);
    std::vector<AnimationTrackData> tracks;
    std::size_t offset = 0;
    for(const PendingTrack& track: pending) {
        std::memcpy(data.data() + offset, track.keys.data(), track.keys.size());
        // All blocks consist of whole floats, so each offset is a multiple of four and the pointer
        // is aligned for a float.
        const auto* keys = reinterpret_cast<const float*>(data.data() + offset);
        offset += track.keys.size();
        std::memcpy(data.data() + offset, track.values.data(), track.values.size());
        const char* values = data.data() + offset;
        offset += track.values.size();
        // Each view has one entry per key; a spline's entry spans all three samples of that key.
        // Constant extrapolation on both sides holds the first and last value outside the keyed
        // time, as glTF asks.
        tracks.push_back({track.type, track.resultType, track.target, track.node,
            StridedArrayView<const float>{keys, track.keyCount, std::ptrdiff_t(sizeof(float))},
            StridedArrayView<const char>{values, track.keyCount, std::ptrdiff_t(track.valueSize)},
            track.interpolation, AnimationExtrapolation::Constant, AnimationExtrapolation::Constant});
    }
    // Moving a vector hands over its memory without copying it, so the views made above stay
    // valid. A copy in its place would leave them pointing at freed bytes.
    return AnimationData{std::move(data), std::move(tracks)};
}

namespace {

/* Makes the importer known by name while this library is loaded */
struct GltfRegistration {
    // Runs when the static object below is constructed, on loading the library. The registry gets
    // a function that makes a new importer, so separate users do not share an open file.
    GltfRegistration() {
        PluginRegistry::registerImporter("GltfImporter", []() -> std::unique_ptr<AbstractImporter> {
            return std::make_unique<GltfImporter>();
        });
    }
    // Removes the entry before the library's code goes away, since the registered function lives
    // in it.
    ~GltfRegistration() { PluginRegistry::unregisterImporter("GltfImporter"); }
} gltfRegistration;

}

}
