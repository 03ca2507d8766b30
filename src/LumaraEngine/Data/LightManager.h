#pragma once
// `Data::LightManager`: the point, spot and sun lights of a scene, registered as "light". The
// light type is the component's group, so the active lights of one type form one index range.
// Each update derives every active light's world position and direction (its object's local +Y
// axis; the light shines along the opposite way) and the spot cone cosines; the renderer uploads
// these arrays as they are. It also keeps the shadow maps of one view (`shadowsData()`), set up and
// updated by the viewport.
//
// Storage behind the grouped regions: colours (r, g, b, intensity), positions, directions,
// parameters (outer angle, inner angle in degrees, shadows flag, shadow range) and shadow
// parameters (bias, normal bias, texel size, cascade count), each a Vector4; 80 bytes per slot.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/Debug.h"
#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "LumaraEngine/Data/GroupedComponentManager.h"
#include "LumaraEngine/Data/ShadowsData.h"

namespace LumaraEngine::Data {

template<class IndexType> class DynamicSceneGraph;
template<class IndexType> class ViewManager;

// The type of a light, its group in the manager; stored as the group key.
enum class LightType: std::uint8_t {
    Point = 0,
    Spot = 1,
    Sun = 2
};

// Prints "LightType::Point" etc.; other values as "LightType(0x3)".
Debug& operator<<(Debug& debug, LightType value);
inline Debug& operator<<(Debug&& debug, LightType value) { return debug << value; }

// Only the instance for `unsigned short` exists.
template<class IndexType> class LightManager: public GroupedComponentManager<IndexType, 1> {
public:
    using Grouped = GroupedComponentManager<IndexType, 1>;
    using Base = ComponentManager<IndexType>;
    using Grouped::allocate;
    using Base::updateComponent;

    // Child bytes per component slot, behind the grouped part.
    static constexpr std::size_t ComponentBytes = 80;
    // One group per `LightType`.
    static constexpr IndexType GroupCount = 3;

    // An empty manager with room for `capacity` lights in three groups.
    explicit LightManager(IndexType capacity);
    // Adopts a stored buffer (a loaded scene's).
    explicit LightManager(Array<char>&& data);

    std::string_view name() const override { return "light"; }

    // Red, green, blue, and the intensity in w.
    Color4& color(IndexType i) { return _colors[i]; }
    const Color4& color(IndexType i) const { return _colors[i]; }
    Color4& color(Id id) { return color(this->toIndex(id)); }
    const Color4& color(Id id) const { return color(this->toIndex(id)); }
    // World position in xyz, recomputed every update.
    Vector4& position(IndexType i) { return _positions[i]; }
    const Vector4& position(IndexType i) const { return _positions[i]; }
    Vector4& position(Id id) { return position(this->toIndex(id)); }
    const Vector4& position(Id id) const { return position(this->toIndex(id)); }
    // World direction (the object's +Y axis) in xyz, recomputed every update.
    Vector4& direction(IndexType i) { return _directions[i]; }
    const Vector4& direction(IndexType i) const { return _directions[i]; }
    Vector4& direction(Id id) { return direction(this->toIndex(id)); }
    const Vector4& direction(Id id) const { return direction(this->toIndex(id)); }
    // Outer cone angle (full, degrees), inner cone angle (degrees), shadows flag (0 off), range.
    Vector4& parameters(IndexType i) { return _parameters[i]; }
    const Vector4& parameters(IndexType i) const { return _parameters[i]; }
    Vector4& parameters(Id id) { return parameters(this->toIndex(id)); }
    const Vector4& parameters(Id id) const { return parameters(this->toIndex(id)); }
    // Shadow bias, normal bias, texel size, cascade count (an integer stored as a float).
    Vector4& shadowParameters(IndexType i) { return _shadowParameters[i]; }
    const Vector4& shadowParameters(IndexType i) const { return _shadowParameters[i]; }
    Vector4& shadowParameters(Id id) { return shadowParameters(this->toIndex(id)); }
    const Vector4& shadowParameters(Id id) const { return shadowParameters(this->toIndex(id)); }

    float outerAngle(IndexType i) const { return _parameters[i].x; }
    float outerAngle(Id id) const { return outerAngle(this->toIndex(id)); }
    // Whether the light casts shadows: a flag other than 0 (NaN included).
    bool shadows(IndexType i) const { return _parameters[i].z != 0.0f; }
    bool shadows(Id id) const { return shadows(this->toIndex(id)); }
    float& shadowRange(IndexType i) { return _parameters[i].w; }
    float shadowRange(IndexType i) const { return _parameters[i].w; }
    float& shadowRange(Id id) { return shadowRange(this->toIndex(id)); }
    float shadowRange(Id id) const { return shadowRange(this->toIndex(id)); }
    // The stored cascade count truncated toward zero (NaN gives 0; out-of-range values saturate).
    // Only a positive count gives cascades.
    int cascadeCount(IndexType i) const;
    int cascadeCount(Id id) const { return cascadeCount(this->toIndex(id)); }
    // The index of the light's first shadow map, as the last shadow setup stored it.
    int shadowIndex(IndexType i) const;
    int shadowIndex(Id id) const { return shadowIndex(this->toIndex(id)); }

    LightType lightType(IndexType i) const { return LightType(this->group(i)); }
    LightType lightType(Id id) const { return lightType(this->toIndex(id)); }
    // Moves the light into its type's group (an active one into that type's range); returns its
    // index afterwards.
    IndexType setLightType(IndexType i, LightType type) { return this->setGroup(i, IndexType(type), 0); }
    IndexType setLightType(Id id, LightType type) { return setLightType(this->toIndex(id), type); }
    // The index range [first, end) of the active lights of a type.
    std::pair<IndexType, IndexType> lightsOfType(LightType type) const {
        return {this->groupStart(IndexType(type)), this->groupEnd(IndexType(type))};
    }
    IndexType lightsCount(LightType type) const { return this->groupSize(IndexType(type)); }

    // The first `size()` entries, as the renderer uploads them (positions, directions, colours,
    // computed parameters).
    std::span<Vector4> positions() { return _positions.first(this->size()); }
    std::span<const Vector4> positions() const { return _positions.first(this->size()); }
    std::span<Vector4> directions() { return _directions.first(this->size()); }
    std::span<const Vector4> directions() const { return _directions.first(this->size()); }
    std::span<Color4> colors() { return _colors.first(this->size()); }
    std::span<const Color4> colors() const { return _colors.first(this->size()); }
    // Not stored: x, y the cosines of half the outer and inner cone angles (spot lights), z 1 when
    // the light casts shadows else 0, w the index of its first shadow map.
    std::span<Vector4> computedParameters() { return std::span<Vector4>{_computedParameters}.first(this->size()); }
    std::span<const Vector4> computedParameters() const { return std::span<const Vector4>{_computedParameters}.first(this->size()); }

    // How many shadow maps the active lights need: the cascade count of each shadow-casting sun
    // (none for a count below 1), two per shadow-casting point light, one per shadow-casting spot.
    std::uint32_t countShadows() const;

    /* Shadows of one view (the shadow setup) */

    ShadowsData& shadowsData() { return _shadows; }
    const ShadowsData& shadowsData() const { return _shadows; }
    // Rebuilds the shadow list for a view: the sun cascades first, then the point-light pairs,
    // then the spot maps, each light's first index in its computed parameters' w; computes the
    // sun cascade splits with the view's near value.
    void setupShadows(DynamicSceneGraph<IndexType>& graph, ViewManager<IndexType>& views, Id view);
    // Recomputes the split distances of one sun light (a component index) whose cascades are set
    // up. Aborts with "LightManager::setupShadowSplits(): the cascades of light <i> are not set up"
    // when its shadows are not in the list.
    void setupShadowSplits(ViewManager<IndexType>& views, Id view, unsigned light);
    // Recomputes every map from the current light positions and directions and the view's camera
    // (its transformation from `graph`, the graph the view's object lives in). Run every frame
    // after the lights' and views' updates.
    void updateShadows(DynamicSceneGraph<IndexType>& graph, ViewManager<IndexType>& views, Id view);
    // Fits one sun light's cascades to the view's frustum slices. Aborts like setupShadowSplits().
    void updateShadowSplits(DynamicSceneGraph<IndexType>& graph, ViewManager<IndexType>& views, Id view, unsigned light);
    // Sets a map's light view, projection, bounds, culling frustum and shadow matrix
    // (bias × projection × light view).
    void updateLightSliceProjection(unsigned shadow, const DualQuaternion& lightView, const Matrix4& projection,
        const Vector3& min, const Vector3& max);
    // The same with the orthographic projection of the light-space box [min, max].
    void updateLightSliceProjection(unsigned shadow, const DualQuaternion& lightView, const Vector3& min, const Vector3& max);

    // Derives positions, directions and computed parameters of the active lights from their
    // objects' world transformations as the scene graph stores them.
    void doUpdate() override;
    // Lights are updated all at once by doUpdate().
    void updateComponent(IndexType) override {}
    void allocate(IndexType capacity) override;
    std::size_t calculateJointChildDataSize(const Base& other) const override;

protected:
    void doInit() override;
    void doSwap(IndexType a, IndexType b) override;
    // Appended lights keep their five stored regions; computed parameters are rebuilt by the
    // next update and shadow setup.
    void doAppend(const Base& other) override;
    void doMove(IndexType from, IndexType to) override;

private:
    /* The first shadow and the cascade count of a sun light, checked against the list */
    std::pair<std::size_t, std::size_t> sunCascades(unsigned light, const char* function) const;

    std::span<Color4> _colors;
    std::span<Vector4> _positions;
    std::span<Vector4> _directions;
    std::span<Vector4> _parameters;
    std::span<Vector4> _shadowParameters;
    std::vector<Vector4> _computedParameters;
    ShadowsData _shadows;
};

extern template class LightManager<unsigned short>;

}
