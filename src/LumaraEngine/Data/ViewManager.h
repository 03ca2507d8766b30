#pragma once
// `Data::ViewManager`: the cameras of a scene, registered as "view". Each view keeps its
// projection, viewport and clip values in the stored buffer (they travel in the scene file); at
// run time it also keeps the view transformation (world to camera) and the framebuffer the view
// renders into. The renderer draws and culls with these; the shadow cascades read them.
//
// Storage behind the base regions: projection matrices (Matrix4), viewports (x, y, width,
// height as Vector4i), then near, far and horizontal field of view in degrees (three floats),
// 92 bytes per component slot.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "LumaraEngine/Data/ComponentManager.h"

namespace LumaraEngine::GL { class Framebuffer; }

namespace LumaraEngine::Data {

// Only the instance for `unsigned short` exists.
template<class IndexType> class ViewManager: public ComponentManager<IndexType> {
public:
    using Base = ComponentManager<IndexType>;
    using Base::allocate;
    using Base::updateComponent;

    // Child bytes per component slot.
    static constexpr std::size_t ComponentBytes = 92;

    // An empty manager with room for `capacity` views.
    explicit ViewManager(IndexType capacity);
    // Adopts a stored buffer (a loaded scene's).
    explicit ViewManager(Array<char>&& data);

    std::string_view name() const override { return "view"; }

    Matrix4& projectionMatrix(IndexType i) { return _projectionMatrices[i]; }
    const Matrix4& projectionMatrix(IndexType i) const { return _projectionMatrices[i]; }
    Matrix4& projectionMatrix(Id id) { return projectionMatrix(this->toIndex(id)); }
    const Matrix4& projectionMatrix(Id id) const { return projectionMatrix(this->toIndex(id)); }
    // (x, y, width, height) in pixels.
    Vector4i& viewport(IndexType i) { return _viewports[i]; }
    const Vector4i& viewport(IndexType i) const { return _viewports[i]; }
    Vector4i& viewport(Id id) { return viewport(this->toIndex(id)); }
    const Vector4i& viewport(Id id) const { return viewport(this->toIndex(id)); }
    float& near(IndexType i) { return _clipValues[i].x; }
    float near(IndexType i) const { return _clipValues[i].x; }
    float& near(Id id) { return near(this->toIndex(id)); }
    float near(Id id) const { return near(this->toIndex(id)); }
    float& far(IndexType i) { return _clipValues[i].y; }
    float far(IndexType i) const { return _clipValues[i].y; }
    float& far(Id id) { return far(this->toIndex(id)); }
    float far(Id id) const { return far(this->toIndex(id)); }
    // Horizontal field of view in degrees.
    float& fov(IndexType i) { return _clipValues[i].z; }
    float fov(IndexType i) const { return _clipValues[i].z; }
    float& fov(Id id) { return fov(this->toIndex(id)); }
    float fov(Id id) const { return fov(this->toIndex(id)); }
    // World to camera: the inverse of the view object's world transformation at the last update.
    DualQuaternion& viewTransform(IndexType i) { return _viewTransforms[i]; }
    const DualQuaternion& viewTransform(IndexType i) const { return _viewTransforms[i]; }
    DualQuaternion& viewTransform(Id id) { return viewTransform(this->toIndex(id)); }
    const DualQuaternion& viewTransform(Id id) const { return viewTransform(this->toIndex(id)); }
    // The framebuffer the view renders into (not owned; null until its renderer sets it).
    GL::Framebuffer*& targetFramebuffer(IndexType i) { return _targetFramebuffers[i]; }
    GL::Framebuffer* targetFramebuffer(IndexType i) const { return _targetFramebuffers[i]; }
    GL::Framebuffer*& targetFramebuffer(Id id) { return targetFramebuffer(this->toIndex(id)); }
    GL::Framebuffer* targetFramebuffer(Id id) const { return targetFramebuffer(this->toIndex(id)); }

    // Projection × view transformation, for drawing and culling.
    Matrix4 viewProjectionMatrix(IndexType i) const;
    Matrix4 viewProjectionMatrix(Id id) const { return viewProjectionMatrix(this->toIndex(id)); }
    // The culling matrix of one view: its view-projection matrix.
    Matrix4 cullingMatrix(Id view) const { return viewProjectionMatrix(view); }
    // One matrix whose frustum contains the frusta of two eyes (stereo rendering): a perspective
    // frustum from the left eye's outer plane to the right eye's, moved back so that it starts
    // behind both eyes. The eyes must be separated along the left eye's x axis and look the same
    // way.
    Matrix4 cullingMatrix(Id left, Id right) const;

    // The horizontal field of view in degrees of a perspective projection. Aborts with
    // "ViewManager::fovFromProjectionMatrix(): expected a perspective projection matrix" when
    // [2][3] is (nearly) zero.
    static float fovFromProjectionMatrix(const Matrix4& projection);

    // Recomputes the view transformation from the world transformation of the view's object, as
    // the scene graph stores it.
    void updateComponent(IndexType index) override;
    void allocate(IndexType capacity) override;

protected:
    void doInit() override;
    void doSwap(IndexType a, IndexType b) override;
    // Appended views keep their projection, viewport, clip values and view transformation; their
    // framebuffers belong to the other scene's renderer and start null here.
    void doAppend(const Base& other) override;

private:
    std::span<Matrix4> _projectionMatrices;
    std::span<Vector4i> _viewports;
    std::span<Vector3> _clipValues;
    std::vector<DualQuaternion> _viewTransforms;
    std::vector<GL::Framebuffer*> _targetFramebuffers;
};

extern template class ViewManager<unsigned short>;

}
