// The shadow setup of the light manager: which shadow maps exist for a view, their light-space
// views and projections, and the sun cascades fitted to the view's frustum.

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/Assert.h"
#include "Base/LookAt.h"
#include "Base/Projection.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/LightManager.h"
#include "LumaraEngine/Data/ViewManager.h"

namespace LumaraEngine::Data {

namespace {

constexpr float Pi = 3.1415927f;
// Near distance stored with each map and used by the spot projection; the sun's orthographic
// projection takes its depth from the fitted box instead.
constexpr float ShadowNear = 0.1f;
/* Every cascade's camera slice uses this field of view, whatever the view's own */
constexpr float CascadeFov = Pi/2.0f;
const Vector3 Up{0.0f, 1.0f, 0.0f};

/* Maps clip coordinates −1..1 to texture coordinates 0..1 in x, y and z */
Matrix4 biasMatrix() {
    // The diagonal 0.5 also lands in w, so the last column is replaced whole to put 1 back there.
    // With w = 1, clip x −1 gives 0.5·(−1) + 0.5 = 0, and x 1 gives 1.
    Matrix4 bias{0.5f};
    bias[3] = Vector4{0.5f, 0.5f, 0.5f, 1.0f};
    return bias;
}

Vector3 xyz(const Vector4& v) { return {v.x, v.y, v.z}; }

/* Row i of the mathematical matrix (GLM indexes [column][row]) */
Vector4 row(const Matrix4& m, int i) { return {m[0][i], m[1][i], m[2][i], m[3][i]}; }

/* Split float `index` of the flat run that starts at a sun light's first shadow */
float& splitAt(ShadowsData& shadows, std::size_t first, std::size_t index) {
    // Each entry packs four splits, so split 5 of a light is splits[1] of entry first + 1. A light
    // with n cascades has n entries and fills n/4 of them rounded up, so it stays within its own.
    return shadows.cameraSplits[first + index/4].splits[index%4];
}

}

// A sun light's maps are consecutive, so the first index and the count describe them all. A count
// of 0 passes the check whatever index is stored, and the returned first then means nothing.
template<class IndexType>
std::pair<std::size_t, std::size_t> LightManager<IndexType>::sunCascades(unsigned light, const char* function) const {
    const std::size_t count = std::size_t(std::max(cascadeCount(IndexType(light)), 0));
    const int first = shadowIndex(IndexType(light));
    // The sign is tested while the index is still an int: as a size_t, −1 plus a count of 2 would
    // wrap to 1 and pass the range test.
    LUMARA_ASSERT(!count || (first >= 0 && std::size_t(first) + count <= _shadows.shadowCount),
        "LightManager::" << Debug::nospace << function << Debug::nospace << "(): the cascades of light" << light << "are not set up");
    return {std::size_t(first), count};
}

// Each light gets consecutive maps, numbered by the running shadowCount. Only light indices, view
// parameters and sun splits are filled here; updateShadows() computes the matrices and finds the
// maps through the index stored here. So this runs first, and again after a light's shadows flag,
// cascade count or component index changes.
template<class IndexType>
void LightManager<IndexType>::setupShadows(DynamicSceneGraph<IndexType>&, ViewManager<IndexType>& views, Id view) {
    _shadows.clear();
    _shadows.reserveShadows(countShadows());

    const auto [sunStart, sunEnd] = lightsOfType(LightType::Sun);
    for(std::size_t i = sunStart; i != sunEnd; ++i) {
        const int cascades = cascadeCount(IndexType(i));
        if(!shadows(IndexType(i)) || cascades <= 0) continue;
        const std::uint32_t first = _shadows.shadowCount;
        for(int k = 0; k != cascades; ++k) {
            const std::uint32_t shadow = _shadows.addShadow();
            _shadows.lightIndices[shadow] = std::uint32_t(i);
            _shadows.viewParams[shadow] = {std::uint32_t(ShadowProjection::Orthographic), ShadowNear, _parameters[i].w, 0.0f, 0.0f};
        }
        // Must be stored before the next call, which looks the cascades up through this value.
        _computedParameters[i].w = float(first);
        setupShadowSplits(views, view, unsigned(i));
    }

    const auto [pointStart, pointEnd] = lightsOfType(LightType::Point);
    for(std::size_t i = pointStart; i != pointEnd; ++i) {
        if(!shadows(IndexType(i))) continue;
        const std::uint32_t first = _shadows.shadowCount;
        for(int hemisphere = 0; hemisphere != 2; ++hemisphere) {
            const std::uint32_t shadow = _shadows.addShadow();
            _shadows.lightIndices[shadow] = std::uint32_t(i);
            _shadows.viewParams[shadow] = {std::uint32_t(ShadowProjection::Paraboloid), ShadowNear, _parameters[i].w, 0.0f, 0.0f};
        }
        _computedParameters[i].w = float(first);
    }

    const auto [spotStart, spotEnd] = lightsOfType(LightType::Spot);
    for(std::size_t i = spotStart; i != spotEnd; ++i) {
        if(!shadows(IndexType(i))) continue;
        const std::uint32_t shadow = _shadows.addShadow();
        _shadows.lightIndices[shadow] = std::uint32_t(i);
        // The spot's field of view is its full outer cone angle, converted from degrees to
        // radians.
        _shadows.viewParams[shadow] = {std::uint32_t(ShadowProjection::Perspective), ShadowNear, _parameters[i].w,
            _parameters[i].x*Pi/180.0f, 0.0f};
        _computedParameters[i].w = float(shadow);
    }
}

template<class IndexType>
void LightManager<IndexType>::setupShadowSplits(ViewManager<IndexType>& views, Id view, unsigned light) {
    const auto [first, count] = sunCascades(light, "setupShadowSplits");
    if(!count) return;
    const float near = views.near(view);
    const float range = _parameters[light].w;

    _shadows.cameraSplits[first] = ShadowCameraSplits{{0.0f, 0.0f, 0.0f, 0.0f}};
    /* Half logarithmic, half uniform */
    for(std::size_t l = 1; l <= count; ++l) {
        const float t = float(l)/float(count);
        // With near 1, range 100 and two cascades, t = 0.5 gives 0.5·10 + 0.5·50.5 = 30.25 and t =
        // 1 gives 50 + 50 = 100, so the last cascade ends at the light's range. The near value is
        // a divisor here and must be above 0.
        splitAt(_shadows, first, l - 1) = 0.5f*near*std::pow(range/near, t) + 0.5f*(near + t*(range - near));
    }
}

// Walks the active lights type by type and rewrites the maps that setupShadows() assigned to them;
// it adds none, and a light whose stored index does not fit the list aborts.
template<class IndexType>
void LightManager<IndexType>::updateShadows(DynamicSceneGraph<IndexType>& graph, ViewManager<IndexType>& views, Id view) {
    const auto [sunStart, sunEnd] = lightsOfType(LightType::Sun);
    for(std::size_t i = sunStart; i != sunEnd; ++i) {
        if(!shadows(IndexType(i))) continue;
        updateShadowSplits(graph, views, view, unsigned(i));
        const auto [first, count] = sunCascades(unsigned(i), "updateShadows");
        // Each cascade holds its own copy of the light's shadow parameters. Copying them on every
        // update lets a changed bias take effect without a new setup.
        std::fill_n(_shadows.shadowParameters.begin() + first, count, _shadowParameters[i]);
    }

    const auto [pointStart, pointEnd] = lightsOfType(LightType::Point);
    for(std::size_t i = pointStart; i != pointEnd; ++i) {
        if(!shadows(IndexType(i))) continue;
        const std::size_t first = std::size_t(shadowIndex(IndexType(i)));
        LUMARA_ASSERT(shadowIndex(IndexType(i)) >= 0 && first + 2 <= _shadows.shadowCount,
            "LightManager::updateShadows(): the shadows of light" << i << "are not set up");
        const Vector3 position = xyz(_positions[i]);
        for(std::size_t j = 0; j != 2; ++j) {
            const std::size_t shadow = first + j;
            // The light shines against its stored direction, so the first map looks the way it
            // shines and the second the opposite way; together the two hemispheres surround the
            // light.
            const Vector3 d = j == 0 ? xyz(_directions[i]) : -xyz(_directions[i]);
            // The look-at result places the light in the world; its inverse takes world points
            // into light space.
            const DualQuaternion lightView = Math::lookAt(position, position - d, Up).invertedNormalized();
            _shadows.viewTransforms[shadow] = lightView;
            // A paraboloid mapping bends straight lines, so no matrix can express it. The
            // projection stays the identity, and the shadow matrix only goes from world to light
            // space, without the bias.
            _shadows.projectionMatrices[shadow] = Matrix4{1.0f};
            _shadows.shadowMatrices[shadow] = lightView.toMatrix();
            const ViewParams& params = _shadows.viewParams[shadow];
            // Unlike the other light types, a point light keeps only its bias: the normal bias is
            // 0, and the last two places carry the near and far distances stored by
            // setupShadows().
            _shadows.shadowParameters[shadow] = {_shadowParameters[i].x, 0.0f, params.near, params.far};
        }
    }

    const auto [spotStart, spotEnd] = lightsOfType(LightType::Spot);
    for(std::size_t i = spotStart; i != spotEnd; ++i) {
        if(!shadows(IndexType(i))) continue;
        const std::size_t shadow = std::size_t(shadowIndex(IndexType(i)));
        LUMARA_ASSERT(shadowIndex(IndexType(i)) >= 0 && shadow < _shadows.shadowCount,
            "LightManager::updateShadows(): the shadows of light" << i << "are not set up");
        const Vector3 position = xyz(_positions[i]);
        const DualQuaternion lightView = Math::lookAt(position, position - xyz(_directions[i]), Up).invertedNormalized();
        // An outer angle of 60 degrees becomes a field of view of about 1.047 radians. The aspect
        // ratio is 1 because the cone is round.
        const Matrix4 projection = Math::perspectiveProjection(_parameters[i].x*Pi/180.0f, 1.0f, ShadowNear, _parameters[i].w);
        _shadows.viewTransforms[shadow] = lightView;
        _shadows.projectionMatrices[shadow] = projection;
        _shadows.shadowMatrices[shadow] = biasMatrix()*projection*lightView.toMatrix();
        _shadows.shadowParameters[shadow] = _shadowParameters[i];
    }
}

// For each cascade, cuts a slice out of the camera's view between two splits, finds its eight
// world-space corners, and encloses them in a light-space box that becomes the orthographic
// projection. The splits are read as setupShadowSplits() left them.
template<class IndexType>
void LightManager<IndexType>::updateShadowSplits(DynamicSceneGraph<IndexType>& graph, ViewManager<IndexType>& views, Id view, unsigned light) {
    /* A pure rotation into light space, looking along the light */
    const DualQuaternion lightView = Math::lookAt(Vector3{0.0f}, -xyz(_directions[light]), Up).invertedNormalized();
    const Matrix4 viewMatrix = views.viewTransform(view).toMatrix();
    const DualQuaternion& camera = graph.absoluteTransformation(views.object(view));
    const Vector3 cameraPosition = camera.translation();
    const Vector3 right = camera.transformVector({1.0f, 0.0f, 0.0f});
    const Vector3 up = camera.transformVector({0.0f, 1.0f, 0.0f});
    // A camera looks along its local −Z axis.
    const Vector3 forward = camera.transformVector({0.0f, 0.0f, -1.0f});

    /* Width over height of the viewport (x, y, width, height); an empty one counts as square */
    const Vector4i& viewport = views.viewport(view);
    const float aspect = viewport.z > 0 && viewport.w > 0 ? float(viewport.z)/float(viewport.w) : 1.0f;

    const auto [first, count] = sunCascades(light, "updateShadowSplits");
    if(!count) return;
    const float range = _parameters[light].w;

    for(std::size_t k = 0; k != count; ++k) {
        const std::size_t shadow = first + k;
        // Each slice starts where the previous one ended and the first at the view's near plane,
        // so the slices leave no gap in depth.
        const float sliceNear = k == 0 ? views.near(view) : splitAt(_shadows, first, k - 1);
        const float sliceFar = splitAt(_shadows, first, k);
        ShadowCameraSlice& cameraSlice = _shadows.cameraSlices[shadow];
        cameraSlice.params = {std::uint32_t(ShadowProjection::Perspective), sliceNear, sliceFar, CascadeFov, aspect};
        cameraSlice.viewProjection = Math::perspectiveProjection(CascadeFov, aspect, sliceNear, sliceFar)*viewMatrix;

        /* The slice's corners in world space, near ones first */
        ShadowLightSlice& lightSlice = _shadows.lightSlices[shadow];
        // The field of view is horizontal here. At 90 degrees h is about 1, so at distance 10 with
        // aspect 2 the half width is 10 and the half height 5.
        const float h = std::tan(cameraSlice.params.fov*0.5f);
        const float distances[]{sliceNear, sliceFar};
        for(std::size_t n = 0; n != 2; ++n) {
            const float halfWidth = distances[n]*h;
            const float halfHeight = halfWidth/aspect;
            const Vector3 center = cameraPosition + forward*distances[n];
            Vector3* corners = lightSlice.corners + 4*n;
            corners[0] = center - right*halfWidth - up*halfHeight;
            corners[1] = center - right*halfWidth + up*halfHeight;
            corners[2] = center + right*halfWidth + up*halfHeight;
            corners[3] = center + right*halfWidth - up*halfHeight;
        }

        /* Their bounds in light space, reaching back toward the light by the range */
        Vector3 min{std::numeric_limits<float>::max()};
        // Starting from the opposite extremes makes the first corner replace both bounds.
        Vector3 max{-std::numeric_limits<float>::max()};
        for(const Vector3& corner: lightSlice.corners) {
            const Vector3 p = lightView.transformPoint(corner);
            min = glm::min(min, p);
            max = glm::max(max, p);
        }
        // Light space looks along −Z, so a larger z lies nearer the light. The fitted maximum is
        // overwritten with the range, counted from the world origin because lightView has no
        // translation; x, y and the far side keep the tight fit.
        max.z = range;

        updateLightSliceProjection(unsigned(shadow), lightView, min, max);
    }
}

template<class IndexType>
void LightManager<IndexType>::updateLightSliceProjection(unsigned shadow, const DualQuaternion& lightView, const Matrix4& projection,
    const Vector3& min, const Vector3& max)
{
    const Matrix4 m = projection*lightView.toMatrix();
    ShadowLightSlice& slice = _shadows.lightSlices[shadow];
    slice.min = min;
    slice.max = max;
    const Vector4 r0 = row(m, 0), r1 = row(m, 1), r2 = row(m, 2), r3 = row(m, 3);
    // A point is inside the clip volume when −w ≤ x, y, z ≤ w, so each sum or difference of rows
    // is a plane whose dot product with an inside point is not negative. As m starts from world
    // space, so do the planes: left, right, bottom, top, near, far. They are not normalized, so
    // the product gives a side, not a distance.
    slice.frustum[0] = r3 + r0;
    slice.frustum[1] = r3 - r0;
    slice.frustum[2] = r3 + r1;
    slice.frustum[3] = r3 - r1;
    slice.frustum[4] = r3 + r2;
    slice.frustum[5] = r3 - r2;
    _shadows.viewTransforms[shadow] = lightView;
    _shadows.projectionMatrices[shadow] = projection;
    // Applied right to left: world to light space, to clip space, to texture coordinates.
    _shadows.shadowMatrices[shadow] = biasMatrix()*m;
}

template<class IndexType>
void LightManager<IndexType>::updateLightSliceProjection(unsigned shadow, const DualQuaternion& lightView, const Vector3& min, const Vector3& max) {
    updateLightSliceProjection(shadow, lightView, Math::orthographicProjection(min, max), min, max);
}

using Lights = LightManager<unsigned short>;
using Graph = DynamicSceneGraph<unsigned short>;
using Views = ViewManager<unsigned short>;
// The members are defined in this source file and the header only declares the instance extern, so
// each one needs its instantiation here for other files to link against it.
template std::pair<std::size_t, std::size_t> Lights::sunCascades(unsigned, const char*) const;
template void Lights::setupShadows(Graph&, Views&, Id);
template void Lights::setupShadowSplits(Views&, Id, unsigned);
template void Lights::updateShadows(Graph&, Views&, Id);
template void Lights::updateShadowSplits(Graph&, Views&, Id, unsigned);
template void Lights::updateLightSliceProjection(unsigned, const DualQuaternion&, const Matrix4&, const Vector3&, const Vector3&);
template void Lights::updateLightSliceProjection(unsigned, const DualQuaternion&, const Vector3&, const Vector3&);

}
