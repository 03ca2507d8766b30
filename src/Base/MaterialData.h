#pragma once
// `Trade::MaterialData`: a material as an importer delivers it: the shading models it describes
// and a list of named, typed attributes ("BaseColor", "BaseColorTexture", "Roughness", ...).
// The scene loader turns these into material records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Base/Assert.h"
#include "Base/EnumSet.h"
#include "Base/MathTypes.h"

namespace LumaraEngine::Trade {

// Shading models a material describes (a set of these).
enum class MaterialType: std::uint32_t {
    Flat = 1 << 0, Phong = 1 << 1, PbrMetallicRoughness = 1 << 2, PbrSpecularGlossiness = 1 << 3, PbrClearCoat = 1 << 4,
};
LUMARA_ENUM_FLAGS(MaterialType)
using MaterialTypes = EnumSet<MaterialType>;

// How the alpha of the base colour is used.
enum class MaterialAlphaMode: std::uint8_t { Opaque, Mask, Blend };

// The attribute names importers use. Texture attributes hold texture ids (UnsignedInt),
// "...TextureCoordinates" the texture coordinate set (UnsignedInt).
namespace MaterialAttribute {
    inline constexpr std::string_view BaseColor = "BaseColor";                       // Vector4
    inline constexpr std::string_view BaseColorTexture = "BaseColorTexture";
    inline constexpr std::string_view BaseColorTextureCoordinates = "BaseColorTextureCoordinates";
    inline constexpr std::string_view Metalness = "Metalness";                       // Float
    inline constexpr std::string_view Roughness = "Roughness";                       // Float
    // Roughness in green, metalness in blue.
    inline constexpr std::string_view NoneRoughnessMetallicTexture = "NoneRoughnessMetallicTexture";
    inline constexpr std::string_view MetalnessTextureCoordinates = "MetalnessTextureCoordinates";
    inline constexpr std::string_view NormalTexture = "NormalTexture";
    inline constexpr std::string_view NormalTextureScale = "NormalTextureScale";     // Float
    inline constexpr std::string_view NormalTextureCoordinates = "NormalTextureCoordinates";
    inline constexpr std::string_view OcclusionTexture = "OcclusionTexture";
    inline constexpr std::string_view OcclusionTextureStrength = "OcclusionTextureStrength"; // Float
    inline constexpr std::string_view OcclusionTextureCoordinates = "OcclusionTextureCoordinates";
    inline constexpr std::string_view EmissiveColor = "EmissiveColor";               // Vector3
    inline constexpr std::string_view EmissiveTexture = "EmissiveTexture";
    inline constexpr std::string_view EmissiveTextureCoordinates = "EmissiveTextureCoordinates";
    inline constexpr std::string_view AlphaMask = "AlphaMask";                       // Float (cutoff)
    inline constexpr std::string_view AlphaBlend = "AlphaBlend";                     // Bool
    inline constexpr std::string_view DoubleSided = "DoubleSided";                   // Bool
}

// One attribute: a name and a value of one of the supported types.
struct MaterialAttributeData {
    using Value = std::variant<bool, float, std::uint32_t, std::int32_t, Vector2, Vector3, Vector4, std::string>;
    std::string name;
    Value value;
};

class MaterialData {
public:
    MaterialData(MaterialTypes types, std::vector<MaterialAttributeData> attributes):
        _types{types}, _attributes{std::move(attributes)} {}

    MaterialTypes types() const { return _types; }
    const std::vector<MaterialAttributeData>& attributes() const { return _attributes; }
    bool hasAttribute(std::string_view name) const { return find(name) != nullptr; }

    // The attribute's value as `T`; aborts when it is missing or of another type.
    template<class T> const T& attribute(std::string_view name) const {
        const MaterialAttributeData* found = find(name);
        LUMARA_ASSERT(found, "Trade::MaterialData::attribute(): attribute" << name << "not found");
        const T* value = std::get_if<T>(&found->value);
        LUMARA_ASSERT(value, "Trade::MaterialData::attribute(): attribute" << name << "has another type");
        return *value;
    }
    // The attribute's value when present with type `T`.
    template<class T> std::optional<T> findAttribute(std::string_view name) const {
        const MaterialAttributeData* found = find(name);
        if(!found) return std::nullopt;
        const T* value = std::get_if<T>(&found->value);
        if(!value) return std::nullopt;
        return *value;
    }

    // Blend when "AlphaBlend" is true, Mask when "AlphaMask" is present, else Opaque.
    MaterialAlphaMode alphaMode() const;
    // The "AlphaMask" cutoff, 0.5 when absent.
    float alphaMask() const;
    bool isDoubleSided() const { return findAttribute<bool>(MaterialAttribute::DoubleSided).value_or(false); }

private:
    const MaterialAttributeData* find(std::string_view name) const {
        for(const MaterialAttributeData& attribute: _attributes)
            if(attribute.name == name) return &attribute;
        return nullptr;
    }

    MaterialTypes _types;
    std::vector<MaterialAttributeData> _attributes;
};

}
