/*
 * Builds the payloads of the asset kinds, without chunk headers, as byte arrays with fixed
 * offsets. Each function sizes its array up front, writes the fixed fields through writeBytesAt
 * and copies variable data behind them with writeBytes. Gaps and string terminators are not
 * written, so the layouts rely on Array's size constructor zero-filling. Over-long names, codes or
 * shader sources are reported and yield no value, while mismatched counts and wrong hash lengths
 * go to the assertion macros.
 */
#include "LumaraEngine/Data/AssetData.h"

#include <bit>
#include <cstring>

#include "Base/Assert.h"

namespace LumaraEngine::Data {

static_assert(std::endian::native == std::endian::little, "payloads are written in memory order");

namespace {

template<class T> void writeBytesAt(char* at, const T& value) { std::memcpy(at, &value, sizeof(T)); }

// The test keeps a null pointer of an empty span away from memcpy.
void writeBytes(char* at, std::span<const char> bytes) {
    if(!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
}

// The string bytes of a packed string array: its data up to the last offset.
std::span<const char> stringBytes(const StringArrayView& strings) {
    // The last offset marks the end of the used bytes, so whatever the array holds beyond it is
    // not stored. Without offsets the result is empty.
    const std::size_t end = strings.offsets().empty() ? 0 : std::size_t(strings.offsets().back());
    return strings.data().first(end);
}

}

// Layout: flags at 0, stage at 4, source length at 6, type at 8, name from 9, source from 140. The
// name field is 131 bytes, so the name limit must stay at or below 130 to leave a terminator.
std::optional<Array<char>> createShaderData(std::string_view name, std::string_view source,
    Shaders::ShaderProgramFlags flags, Shaders::ShaderType type, ShaderStage stage)
{
    if(name.size() > MaxShaderNameLength) {
        Error{} << "createShaderData(): Shader name too long.";
        return std::nullopt;
    }
    if(source.size() > MaxShaderSourceLength) {
        Error{} << "createShaderData(): Shader source of" << name << "too long:" << source.size()
            << "characters, at most" << MaxShaderSourceLength << "fit";
        return std::nullopt;
    }
    Array<char> out{140 + source.size() + 1};
    writeBytesAt(out.data() + 0, std::uint32_t(flags.value()));
    writeBytesAt(out.data() + 4, std::uint16_t(stage));
    // The stored length includes the terminator, so a 10-character source stores 11. The source
    // limit has to stay at or below 65534 for this to fit 16 bits.
    writeBytesAt(out.data() + 6, std::uint16_t(source.size() + 1));
    writeBytesAt(out.data() + 8, std::uint8_t(type));
    writeBytes(out.data() + 9, {name.data(), name.size()});
    writeBytes(out.data() + 140, {source.data(), source.size()});
    return out;
}

// The name field spans bytes 8 to 71, so the name limit must stay at or below 63 to keep a
// terminator. Work on a copy leaves the caller's pipeline untouched, and clearing its padding
// makes equal pipelines give equal bytes.
std::optional<Array<char>> createPipelineData(std::string_view name, const Pipeline& pipeline, std::int32_t index,
    bool alphaMasked, const StringArrayView& features, std::int32_t viewVertexShader)
{
    if(name.size() > MaxPipelineNameLength) {
        Error{} << "createPipelineData(): Pipeline name too long:" << name;
        return std::nullopt;
    }
    /* Stored records never carry the renderer's own state or stray padding */
    Pipeline stored = pipeline;
    stored.depthPrepass = 0;
    stored.padding0[0] = stored.padding0[1] = stored.padding0[2] = 0;
    stored.padding1[0] = stored.padding1[1] = 0;
    stored.padding2 = 0;

    const std::span<const char> featureBytes = stringBytes(features);
    Array<char> out{144 + featureBytes.size()};
    writeBytesAt(out.data() + 0, index);
    // Only the count and the string bytes are stored; the offsets of the feature strings are not.
    writeBytesAt(out.data() + 4, std::uint32_t(features.size()));
    writeBytes(out.data() + 8, {name.data(), name.size()});
    writeBytesAt(out.data() + 72, std::uint8_t(alphaMasked ? 1 : 0));
    writeBytesAt(out.data() + 76, viewVertexShader);
    // The record is copied whole and the features start at 144, so Pipeline must not grow beyond
    // 64 bytes without moving them.
    writeBytesAt(out.data() + 80, stored);
    writeBytes(out.data() + 144, featureBytes);
    return out;
}

// The struct's memory layout is the stored format, so changing a member of Draw changes the
// payload.
Array<char> createDrawData(const Draw& draw) {
    Array<char> out{sizeof(Draw)};
    writeBytesAt(out.data(), draw);
    return out;
}

Array<char> createTextureData(std::uint16_t image, SamplerFilter minificationFilter,
    SamplerFilter magnificationFilter, SamplerMipmap mipmapFilter, const std::array<SamplerWrapping, 3>& wrapping)
{
    Array<char> out{32};
    // The image index takes 16 bits and the next field starts at 4, leaving bytes 2 and 3 as a
    // gap.
    writeBytesAt(out.data() + 0, image);
    writeBytesAt(out.data() + 4, std::uint32_t(minificationFilter));
    writeBytesAt(out.data() + 8, std::uint32_t(magnificationFilter));
    writeBytesAt(out.data() + 12, std::uint32_t(mipmapFilter));
    // Wrapping modes land at 16, 20 and 24, widened to 32 bits like the filters.
    for(std::size_t i = 0; i != 3; ++i) writeBytesAt(out.data() + 16 + 4*i, std::uint32_t(wrapping[i]));
    writeBytesAt(out.data() + 28, std::uint8_t(2));
    return out;
}

Array<char> createTextureData(const Trade::TextureData& texture) {
    // The image index is narrowed to 16 bits, so it must be below 65536.
    return createTextureData(std::uint16_t(texture.image()), texture.minificationFilter(),
        texture.magnificationFilter(), texture.mipmapFilter(), texture.wrapping());
}

Array<char> createMaterialData(std::int32_t pipeline, const Shaders::AlphaMaterial& alpha,
    const Shaders::Material& material)
{
    return createMaterialData(pipeline, alpha, material.data());
}

Array<char> createMaterialData(std::int32_t pipeline, const Shaders::AlphaMaterial& alpha,
    std::span<const char> data)
{
    Array<char> out{4 + sizeof(Shaders::AlphaMaterial) + data.size()};
    writeBytesAt(out.data(), pipeline);
    writeBytesAt(out.data() + 4, alpha);
    // 20 is the 4-byte pipeline index plus an AlphaMaterial of 16 bytes. The array is sized with
    // sizeof, so a change to that struct has to be matched here.
    writeBytes(out.data() + 20, data);
    return out;
}

Array<char> createSkinData(std::span<const DualQuaternion> transformations, std::span<const Vector3> scalings,
    std::span<const std::uint16_t> jointIds)
{
    const std::size_t count = jointIds.size();
    LUMARA_ASSERT(transformations.size() == count && scalings.size() == count,
        "createSkinData(): expected" << count << "transformations and scalings but got" << transformations.size()
        << "and" << scalings.size());
    // Each joint takes 32 + 12 + 2 = 46 bytes, but the data lies in three blocks rather than joint
    // by joint. Two joints put the transformations at 4, the scalings at 68 and the ids at 92, 96
    // bytes in all.
    Array<char> out{4 + 46*count};
    writeBytesAt(out.data(), std::uint32_t(count));
    char* at = out.data() + 4;
    for(const DualQuaternion& t: transformations) {
        // Spelling out x, y, z, w fixes the stored order whatever order the quaternion type uses
        // in memory.
        const float values[8]{t.real.x, t.real.y, t.real.z, t.real.w, t.dual.x, t.dual.y, t.dual.z, t.dual.w};
        writeBytesAt(at, values);
        at += 32;
    }
    for(const Vector3& s: scalings) {
        const float values[3]{s.x, s.y, s.z};
        writeBytesAt(at, values);
        at += 12;
    }
    writeBytes(at, {reinterpret_cast<const char*>(jointIds.data()), 2*count});
    return out;
}

namespace {

// Common start of both image forms: it fills the first 20 bytes and leaves `rest` bytes for the
// caller. The kind is 0 for a file name and 1 for hashes.
Array<char> imageHeader(std::uint32_t count, std::uint8_t kind, const Vector3i& size, std::size_t rest) {
    Array<char> out{20 + rest};
    writeBytesAt(out.data() + 0, count);
    writeBytesAt(out.data() + 4, kind);
    writeBytesAt(out.data() + 8, size.x);
    writeBytesAt(out.data() + 12, size.y);
    writeBytesAt(out.data() + 16, size.z);
    return out;
}

}

Array<char> createImageData(const Vector3i& size, std::string_view fileName) {
    // The extra byte holds the terminator: a 9-character name makes 30 bytes. The hash count is 0
    // in this form.
    Array<char> out = imageHeader(0, 0, size, fileName.size() + 1);
    writeBytes(out.data() + 20, {fileName.data(), fileName.size()});
    return out;
}

Array<char> createImageData(const Vector3i& size, StringIterable hashes) {
    // Hashes are stored back to back without lengths, so hash i is found at 20 + HashSize·i only
    // if each has exactly that size.
    for(std::string_view hash: hashes) {
        if(hash.size() != ImageData::HashSize) LUMARA_INTERNAL_ASSERT_FAILED("hash.size() == ImageData::HashSize");
    }
    Array<char> out = imageHeader(std::uint32_t(hashes.size()), 1, size, ImageData::HashSize*hashes.size());
    char* at = out.data() + 20;
    for(std::string_view hash: hashes) {
        writeBytes(at, {hash.data(), hash.size()});
        at += ImageData::HashSize;
    }
    return out;
}

Array<char> createPhysXData(PhysXData::Type type, std::uint16_t index, std::span<const char> cooked) {
    Array<char> out{4 + cooked.size()};
    writeBytesAt(out.data(), std::uint16_t(type));
    writeBytesAt(out.data() + 2, index);
    writeBytes(out.data() + 4, cooked);
    return out;
}

Array<char> createFontData(std::span<const char> blob) {
    Array<char> out{blob.size()};
    writeBytes(out.data(), blob);
    return out;
}

// The name occupies bytes 0 to 63 and the code 64 to 95, so the limits must stay at or below 63
// and 31 to keep terminators. The term count follows at 96 and the string bytes at 100. Both
// lengths are checked before anything is allocated.
std::optional<Array<char>> createLanguageData(std::string_view name, std::string_view code, std::uint32_t termCount,
    const StringArrayView& strings)
{
    if(name.size() > MaxLanguageNameLength) {
        Error{} << "createLanguageData(): Language name too long.";
        return std::nullopt;
    }
    if(code.size() > MaxLanguageCodeLength) {
        Error{} << "createLanguageData(): Language code too long.";
        return std::nullopt;
    }
    const std::span<const char> bytes = stringBytes(strings);
    Array<char> out{100 + bytes.size()};
    writeBytes(out.data(), {name.data(), name.size()});
    writeBytes(out.data() + 64, {code.data(), code.size()});
    writeBytesAt(out.data() + 96, termCount);
    writeBytes(out.data() + 100, bytes);
    return out;
}

// Headers and links are matched by position, as are names and languages, hence the equal counts.
// The payload holds the two counts, the link headers copied as they lie in memory, then the string
// bytes.
Array<char> createLocaleData(std::span<const std::pair<std::string_view, std::string_view>> languages,
    StringIterable names, std::span<const std::pair<std::string_view, std::string_view>> links,
    std::span<const LocaleLinkHeader> headers)
{
    LUMARA_ASSERT(names.size() == languages.size() && headers.size() == links.size(),
        "createLocaleData(): expected as many names as languages and headers as links but got" << names.size()
        << "names for" << languages.size() << "languages and" << headers.size() << "headers for" << links.size()
        << "links");
    StringArray strings{24};
    // The order of adding is part of the format: three strings per language, then one per link.
    // With 2 languages, link j is string 6 + j.
    for(std::size_t i = 0; i != languages.size(); ++i) {
        strings.add(languages[i].first);
        strings.add(languages[i].second);
        strings.add(names[i]);
    }
    for(const auto& link: links) strings.add(link.first);

    const std::span<const char> bytes = stringBytes(strings);
    const std::size_t headerBytes = sizeof(LocaleLinkHeader)*headers.size();
    Array<char> out{8 + headerBytes + bytes.size()};
    writeBytesAt(out.data(), std::uint32_t(languages.size()));
    writeBytesAt(out.data() + 4, std::uint32_t(links.size()));
    writeBytes(out.data() + 8, {reinterpret_cast<const char*>(headers.data()), headerBytes});
    writeBytes(out.data() + 8 + headerBytes, bytes);
    return out;
}

}
