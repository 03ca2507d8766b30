#pragma once
// `Trade::SceneData`: a scene as an importer delivers it: a number of objects (the mapping bound)
// and fields that map objects to a parent, a transformation, meshes with materials, skins,
// cameras and lights. A field that the importer does not provide is absent (an empty optional),
// which differs from a field that is present but empty.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Base/MathTypes.h"

namespace LumaraEngine::Trade {

// Separate translation, rotation and scaling of an object.
struct SceneObjectTrs {
    std::uint32_t object;
    Vector3 translation{0.0f};
    Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 scaling{1.0f};
};

struct SceneObjectTransformation {
    std::uint32_t object;
    Matrix4 transformation{1.0f};
};

// A mesh of an object with its material (-1 for none).
struct SceneObjectMesh {
    std::uint32_t object;
    std::uint32_t mesh;
    std::int32_t material;
};

class SceneData {
public:
    // A scene of objects 0 to `mappingBound` − 1, 3D or 2D.
    explicit SceneData(std::uint64_t mappingBound, bool is3D = true) noexcept: _mappingBound{mappingBound}, _is3D{is3D} {}

    std::uint64_t mappingBound() const { return _mappingBound; }
    bool is3D() const { return _is3D; }

    // (object, parent) pairs, −1 for a top-level object; the order of the pairs is the order of
    // children within their parent.
    std::optional<std::vector<std::pair<std::uint32_t, std::int32_t>>> parents;
    // The local transformation of each transformed object, as a matrix.
    std::optional<std::vector<SceneObjectTransformation>> transformations;
    // The same objects' transformations as separate parts, when the file gives them that way.
    std::optional<std::vector<SceneObjectTrs>> translationsRotationsScalings;
    std::optional<std::vector<SceneObjectMesh>> meshesMaterials;
    // (object, skin), (object, camera) and (object, light) pairs.
    std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> skins;
    std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> cameras;
    std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> lights;

    // The children of `parent` (−1: the top-level objects) in field order; empty without a parent field.
    std::vector<std::uint32_t> childrenFor(std::int64_t parent) const;
    // The separate transformation parts of `object`, when the scene has them.
    std::optional<SceneObjectTrs> translationRotationScalingFor(std::uint32_t object) const;

private:
    std::uint64_t _mappingBound;
    bool _is3D;
};

}
