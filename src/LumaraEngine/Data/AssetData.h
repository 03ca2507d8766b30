#pragma once
// The payload builders of the scene file's chunks: the asset compiler builds shader, pipeline,
// texture, material, skin, image, collision mesh, font and language payloads with them and keeps
// the results; packaging builds draw and locale payloads and wraps every payload in a chunk
// (AssetChunk.h). Each returns a new array holding exactly the payload, little-endian, with
// explicit zero padding.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "Base/Sampler.h"
#include "Base/StringIterable.h"
#include "Base/TextureData.h"
#include "LumaraEngine/Array.h"
#include "LumaraEngine/Data/Draw.h"
#include "LumaraEngine/Data/Pipeline.h"
#include "LumaraEngine/Shaders/AlphaMaterial.h"
#include "LumaraEngine/Shaders/Material.h"
#include "LumaraEngine/Shaders/ShaderProgramFlags.h"
#include "LumaraEngine/Shaders/ShaderType.h"
#include "LumaraEngine/StringArray.h"

namespace LumaraEngine::Data {

// The stage of a packaged shader source.
enum class ShaderStage: std::uint16_t {
    Vertex = 0,
    Fragment = 1,
    Include = 2,
};

// Cooked collision meshes.
struct PhysXData {
    enum class Type: std::uint16_t {
        TriangleMesh = 1,
        ConvexMesh = 2,
    };
};

// Images split into compressed tiles name each tile by a hash of this many characters.
struct ImageData {
    static constexpr std::size_t HashSize = 32;
};

// One term link of the locale record: which place a translated term fills. 12 bytes.
struct LocaleLinkHeader {
    std::uint16_t object = 0;    // object index
    std::uint16_t component = 0; // position among the object's components of the linked kind
    std::uint32_t type = 0;      // 1 project name, 2 text of a text component, 3 JavaScript string parameter
    std::uint32_t parameter = 0; // parameter index (type 3 only)
};
static_assert(sizeof(LocaleLinkHeader) == 12, "a locale link header is 12 bytes");

// Longest names the fixed fields hold.
constexpr std::size_t MaxShaderNameLength = 126;
constexpr std::size_t MaxPipelineNameLength = 63;
constexpr std::size_t MaxLanguageNameLength = 63;
constexpr std::size_t MaxLanguageCodeLength = 31;
// Longest shader source the 16-bit length field (which counts the NUL) can describe.
constexpr std::size_t MaxShaderSourceLength = 65534;

// Shader payload: the 140-byte header (flags, stage, source length with NUL, type, name) and the
// source with a NUL. A name over 126 characters ("createShaderData(): Shader name too long.") or a
// source over 65534 characters is an error: printed, and nothing is returned.
std::optional<Array<char>> createShaderData(std::string_view name, std::string_view source,
    Shaders::ShaderProgramFlags flags, Shaders::ShaderType type, ShaderStage stage);

// Pipeline payload: the 80-byte header (index, feature count, name, alpha-masked flag, view vertex
// shader index), the pipeline record (with `depthPrepass` and padding zeroed) and the feature
// names' string bytes. A name over 63 characters is an error: printed, and nothing is returned.
std::optional<Array<char>> createPipelineData(std::string_view name, const Pipeline& pipeline, std::int32_t index,
    bool alphaMasked, const StringArrayView& features, std::int32_t viewVertexShader);

// Draw payload: the 12-byte draw record.
Array<char> createDrawData(const Draw& draw);

// Texture payload (32 bytes): image index, filters, mipmap filter, wrapping and type 2 (2D).
Array<char> createTextureData(std::uint16_t image, SamplerFilter minificationFilter,
    SamplerFilter magnificationFilter, SamplerMipmap mipmapFilter, const std::array<SamplerWrapping, 3>& wrapping);
// The same from imported texture data; the image id is truncated to 16 bits, the type ignored.
Array<char> createTextureData(const Trade::TextureData& texture);

// Material payload: the pipeline index, the 16-byte alpha record and the material's packed bytes.
Array<char> createMaterialData(std::int32_t pipeline, const Shaders::AlphaMaterial& alpha,
    const Shaders::Material& material);
// The same from a material's packed bytes, as the editor's compiled materials keep them.
Array<char> createMaterialData(std::int32_t pipeline, const Shaders::AlphaMaterial& alpha,
    std::span<const char> materialData);

// Skin payload: the joint count (the number of ids), the joint transformations, their scalings and
// the joint object ids. The three views must be equally long (aborts otherwise).
Array<char> createSkinData(std::span<const DualQuaternion> transformations, std::span<const Vector3> scalings,
    std::span<const std::uint16_t> jointIds);

// Image payload of kind 0: the image is shipped as the file `fileName` (stored with a NUL).
Array<char> createImageData(const Vector3i& size, std::string_view fileName);
// Image payload of kind 1: the image is split into tiles named by `hashes`, each exactly
// `ImageData::HashSize` characters (aborts otherwise).
Array<char> createImageData(const Vector3i& size, StringIterable hashes);

// Collision mesh payload: the type, the mesh index and the cooked bytes.
Array<char> createPhysXData(PhysXData::Type type, std::uint16_t index, std::span<const char> cooked);

// Font payload: a copy of the font blob.
Array<char> createFontData(std::span<const char> blob);

// Language payload: the name (64-byte field), the code (32-byte field), the term count and the
// string bytes of `strings` (term and translation in turns, 2 × termCount strings). A name over 63
// or a code over 31 characters is an error ("createLanguageData(): Language name too long.",
// "createLanguageData(): Language code too long."): printed, and nothing is returned.
std::optional<Array<char>> createLanguageData(std::string_view name, std::string_view code, std::uint32_t termCount,
    const StringArrayView& strings);

// Locale payload: the language count, the link count, the link headers, then the strings: code,
// file name and display name of each language, then each link's term name. `languages` holds
// (code, file name) per language, `names` the display names in the same order, `links`
// (term name, record path) per link, parallel to `headers`.
Array<char> createLocaleData(std::span<const std::pair<std::string_view, std::string_view>> languages,
    StringIterable names, std::span<const std::pair<std::string_view, std::string_view>> links,
    std::span<const LocaleLinkHeader> headers);

}
