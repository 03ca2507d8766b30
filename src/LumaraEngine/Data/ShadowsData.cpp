/*
 * Keeps the nine shadow arrays and shadowCount in step: adding appends to each array, and clearing
 * empties them together with the count. A new array has to be added to all three methods, or its
 * entries no longer line up with the shadow index.
 */
#include "LumaraEngine/Data/ShadowsData.h"

namespace LumaraEngine::Data {

std::uint32_t ShadowsData::addShadow() {
    lightIndices.push_back(0);
    viewTransforms.push_back(DualQuaternion{});
    projectionMatrices.push_back(Matrix4{1.0f});
    shadowMatrices.push_back(Matrix4{1.0f});
    viewParams.push_back(ViewParams{0, 0.0f, 0.0f, 0.0f, 0.0f});
    shadowParameters.push_back(Vector4{0.0f});
    cameraSplits.push_back(ShadowCameraSplits{{0.0f, 0.0f, 0.0f, 0.0f}});
    cameraSlices.push_back(ShadowCameraSlice{ViewParams{0, 0.0f, 0.0f, 0.0f, 0.0f}, Matrix4{1.0f}});
    ShadowLightSlice slice{};
    // A plane (a, b, c, d) contains p when a·x + b·y + c·z + d ≥ 0, so this one keeps x + 1 ≥ 0,
    // that is x ≥ -1, and the next keeps x ≤ 1.
    slice.frustum[0] = {1.0f, 0.0f, 0.0f, 1.0f};
    slice.frustum[1] = {-1.0f, 0.0f, 0.0f, 1.0f};
    slice.frustum[2] = {0.0f, 1.0f, 0.0f, 1.0f};
    slice.frustum[3] = {0.0f, -1.0f, 0.0f, 1.0f};
    slice.frustum[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    slice.frustum[5] = {0.0f, 0.0f, -1.0f, 1.0f};
    for(Vector3& corner: slice.corners) corner = Vector3{0.0f};
    slice.min = Vector3{0.0f};
    slice.max = Vector3{0.0f};
    lightSlices.push_back(slice);
    // The old count is the index of the entry just appended: the first call returns 0 and leaves
    // the count at 1.
    return shadowCount++;
}

void ShadowsData::clear() {
    shadowCount = 0;
    lightIndices.clear();
    viewTransforms.clear();
    projectionMatrices.clear();
    shadowMatrices.clear();
    viewParams.clear();
    shadowParameters.clear();
    cameraSplits.clear();
    cameraSlices.clear();
    lightSlices.clear();
}

void ShadowsData::reserveShadows(std::uint32_t count) {
    lightIndices.reserve(count);
    viewTransforms.reserve(count);
    projectionMatrices.reserve(count);
    shadowMatrices.reserve(count);
    viewParams.reserve(count);
    shadowParameters.reserve(count);
    cameraSplits.reserve(count);
    cameraSlices.reserve(count);
    lightSlices.reserve(count);
}

}
