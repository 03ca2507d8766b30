/*
 * Keeps the projection, viewport, clip values, view transformation and target framebuffer of each
 * view component, and derives combined matrices from them. The first three live in the component
 * buffer, the other two in vectors beside it, and a slot index has to mean the same component in
 * both. updateComponent() caches the inverse of the object's world transformation; the matrix
 * methods read that cache, so they follow a moved object only after the next update.
 */
#include "LumaraEngine/Data/ViewManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Base/Assert.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"

namespace LumaraEngine::Data {

namespace {

/* The dual-quaternion inverse: the quaternion conjugate divided by the dual squared length
   |r|² + ε·2(r·d). For the unit transformations of the scene graph it is the plain conjugate. */
DualQuaternion inverted(const DualQuaternion& q) {
    // Worked case: real part 2 and dual part 0 give a = 4 and b = 0, so the inverse has real part
    // 0.5. A zero real part would divide by zero.
    const float a = glm::dot(q.real, q.real);
    const float b = 2.0f*glm::dot(q.real, q.dual);
    const Quaternion real = glm::conjugate(q.real);
    const Quaternion dual = glm::conjugate(q.dual);
    return {real/a, (dual*a - real*b)/(a*a)};
}

}

// init() is called here because a virtual call made during the base constructor would not reach
// this class's doInit().
template<class IndexType> ViewManager<IndexType>::ViewManager(IndexType capacity):
    Base{ComponentBytes*capacity, capacity} { this->init(); }

template<class IndexType> ViewManager<IndexType>::ViewManager(Array<char>&& data):
    Base{std::move(data)} { this->init(); }

template<class IndexType> void ViewManager<IndexType>::doInit() {
    Base::doInit();
    Utils::MemoryPartition& partition = this->_partition;
    const std::size_t capacity = this->capacity();
    // The base has added its own regions by now, so this count is the index of the first one added
    // here. The order of the three regions fixes the buffer layout, and an adopted buffer must
    // have been written with the same order.
    const std::size_t first = partition.usedRegionCount();
    partition.reserveRegions(3)
        .template addRegion<Matrix4>(capacity, true)
        .template addRegion<Vector4i>(capacity, false)
        .template addRegion<Vector3>(capacity, false);
    _projectionMatrices = partition.template region<Matrix4>(first, this->data(), true);
    _viewports = partition.template region<Vector4i>(first + 1, this->data(), false);
    _clipValues = partition.template region<Vector3>(first + 2, this->data(), false);

    // These vectors only grow, so values already cached in the lower slots are kept.
    if(_viewTransforms.size() < capacity) _viewTransforms.resize(capacity, DualQuaternion{});
    if(_targetFramebuffers.size() < capacity) _targetFramebuffers.resize(capacity, nullptr);
}

template<class IndexType> void ViewManager<IndexType>::allocate(IndexType capacity) {
    Base::allocate(ComponentBytes*capacity, capacity);
}

template<class IndexType> void ViewManager<IndexType>::updateComponent(IndexType index) {
    DynamicSceneGraph<IndexType>* graph = this->sceneGraph();
    LUMARA_ASSERT(graph, "ViewManager::updateComponent(): the manager is not registered in a scene graph");
    // World to view space: an object at z = 5 without rotation gives a translation of -5 along z.
    _viewTransforms[index] = inverted(graph->absoluteTransformation(this->object(index)));
}

template<class IndexType> Matrix4 ViewManager<IndexType>::viewProjectionMatrix(IndexType i) const {
    return _projectionMatrices[i]*_viewTransforms[i].toMatrix();
}

// Builds one frustum that encloses both eyes. Near and far are read from the left projection
// alone, and the right eye is taken to lie `ipd` along the left eye's x axis, so both eyes need
// equal depth planes and the same orientation.
template<class IndexType> Matrix4 ViewManager<IndexType>::cullingMatrix(Id left, Id right) const {
    const Matrix4& pl = projectionMatrix(left);
    const Matrix4& pr = projectionMatrix(right);
    const DualQuaternion& vl = viewTransform(left);
    const DualQuaternion& vr = viewTransform(right);

    /* Eye positions: the inverse view transformations applied to the origin */
    const Vector3 leftEye = inverted(vl).translation();
    const Vector3 rightEye = inverted(vr).translation();
    const float ipd = glm::length(rightEye - leftEye);

    const float near = pl[3][2]/(pl[2][2] - 1.0f);
    const float far = pl[3][2]/(pl[2][2] + 1.0f);
    // Slopes of the outer side planes, both positive for a plane on its own side of the view axis;
    // off-centre projections are covered by the [2][0] terms.
    const float leftTan = (1.0f - pl[2][0])/pl[0][0];
    const float rightTan = (pr[2][0] + 1.0f)/pr[0][0];

    /* Move back until the outer planes of both eyes meet in one apex */
    const float recession = ipd/(leftTan + rightTan);
    const float combinedNear = near + recession;
    const float combinedFar = far + recession;
    const float leftEdge = -leftTan*combinedNear;
    const float rightEdge = rightTan*near + ipd - leftTan*recession;

    const float topTan = std::max((pl[2][1] + 1.0f)/pl[1][1], (pr[2][1] + 1.0f)/pr[1][1]);
    const float bottomTan = std::min((pl[2][1] - 1.0f)/pl[1][1], (pr[2][1] - 1.0f)/pr[1][1]);
    // Sizes the height to match the wider eye exactly at the far plane; nearer planes get some
    // excess. With near 1, far 9 and recession 1 the scale is 9*2/10 = 1.8, which grows to 9 at
    // the combined far distance of 10.
    const float scale = far*combinedNear/combinedFar;
    const float top = topTan*scale;
    const float bottom = bottomTan*scale;

    Matrix4 projection{0.0f};
    projection[0][0] = 2.0f*combinedNear/(rightEdge - leftEdge);
    projection[1][1] = 2.0f*combinedNear/(top - bottom);
    projection[2][0] = (rightEdge + leftEdge)/(rightEdge - leftEdge);
    projection[2][1] = (top + bottom)/(top - bottom);
    projection[2][3] = -1.0f;
    if(combinedFar == std::numeric_limits<float>::infinity()) {
        projection[2][2] = -1.0f;
        projection[3][2] = -2.0f*combinedNear;
    } else {
        projection[2][2] = (combinedNear + combinedFar)/(combinedNear - combinedFar);
        projection[3][2] = 2.0f*combinedFar*combinedNear/(combinedNear - combinedFar);
    }

    /* The left eye moved right and back to the apex */
    const DualQuaternion view = DualQuaternion::translation({-leftTan*recession, 0.0f, -recession})*vl;
    // A point on the left eye's near plane, at z = -near, lands at -near - recession, the combined
    // near plane.
    return projection*view.toMatrix();
}

// Full horizontal angle in degrees, for a symmetric frustum: [0][0] = 1 gives 2*45 = 90.
template<class IndexType> float ViewManager<IndexType>::fovFromProjectionMatrix(const Matrix4& projection) {
    LUMARA_ASSERT(projection[2][3] != 0.0f && !(std::abs(projection[2][3]) < 1.0e-5f),
        "ViewManager::fovFromProjectionMatrix(): expected a perspective projection matrix");
    const float pi = 3.1415927f;
    return 2.0f*(std::atan(1.0f/projection[0][0])*180.0f/pi);
}

// A per-component array added to this class must be swapped here too, or its values stay behind
// with the wrong component.
template<class IndexType> void ViewManager<IndexType>::doSwap(IndexType a, IndexType b) {
    std::swap(_viewTransforms[a], _viewTransforms[b]);
    std::swap(_projectionMatrices[a], _projectionMatrices[b]);
    std::swap(_viewports[a], _viewports[b]);
    std::swap(_clipValues[a], _clipValues[b]);
    std::swap(_targetFramebuffers[a], _targetFramebuffers[b]);
}

template<class IndexType> void ViewManager<IndexType>::doAppend(const Base& other) {
    const auto& views = static_cast<const ViewManager&>(other);
    // size() must still be the count before the append, and the capacity must already hold both:
    // with 3 own and 2 appended views, slots 3 and 4 are written.
    const std::size_t start = this->size();
    const std::size_t count = other.size();
    std::copy_n(views._projectionMatrices.begin(), count, _projectionMatrices.begin() + start);
    std::copy_n(views._viewports.begin(), count, _viewports.begin() + start);
    std::copy_n(views._clipValues.begin(), count, _clipValues.begin() + start);
    std::copy_n(views._viewTransforms.begin(), count, _viewTransforms.begin() + start);
    // Framebuffer pointers are not taken over from the other manager; appended views start without
    // a target.
    std::fill_n(_targetFramebuffers.begin() + start, count, nullptr);
}

// The member definitions are in this source file, so another index type would need its own
// instantiation here.
template class ViewManager<unsigned short>;

}
