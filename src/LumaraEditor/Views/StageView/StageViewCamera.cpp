/* Camera navigation: the fly velocity, the orbit distance along the camera's backward axis,
   focusing on objects and their world bounding spheres */

#include "LumaraEditor/Views/StageView/StageView.h"

#include <algorithm>
#include <cmath>

#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/EditorSceneData.h"

namespace LumaraEngine {

// Turns yaw and pitch in degrees into the camera's orientation and moves the camera along its
// backward axis. Pitch is applied first and yaw then turns the result about the Y axis, so no roll
// arises. Zooming and focusing share this rotation and _orbitDistance: focus() places the camera
// and stores its distance from the pivot, and setOrbitDistance() later moves it relative to that
// stored value. Both mark the camera dirty after writing its local transformation.
Quaternion StageView::cameraRotation() const {
    return glm::angleAxis(glm::radians(editorData->cameraYaw), Vector3{0.0f, 1.0f, 0.0f})*
        glm::angleAxis(glm::radians(editorData->cameraPitch), Vector3{1.0f, 0.0f, 0.0f});
}

// The squared length is tested first because normalizing a zero direction would give NaN.
// Normalizing makes diagonal flight as fast as flight along one axis.
void StageView::updateFlyVelocity(const float factor) {
    if(glm::dot(_flyDirection, _flyDirection) < 1e-5f) _cameraVelocity = Vector3{0.0f};
    else _cameraVelocity = glm::normalize(_flyDirection)*_flySpeed*factor;
}

// Only the difference to the old distance is travelled, so the orbited point stays put: going from
// 3 to 5 moves the camera 2 units backward. A request beyond a limit that is already reached moves
// it by 0.
void StageView::setOrbitDistance(const float distance) {
    const float clamped = std::clamp(distance, _cameraViews.near(_cameraView), _cameraViews.far(_cameraView));
    DualQuaternion& camera = _cameraScene.localTransformation(_cameraObject);
    const Vector3 backward = cameraRotation()*Vector3{0.0f, 0.0f, 1.0f};
    camera = DualQuaternion::fromRotationTranslation(camera.rotation(),
        camera.translation() + backward*(clamped - _orbitDistance));
    _orbitDistance = clamped;
    _cameraScene.setDirty(_cameraObject);
}

BoundingSphere StageView::getObjectAbsoluteBoundingSphere(const std::uint16_t position) {
    Scene& m = mainScene();
    const auto& graph = m.sceneGraph;
    BoundingSphere sphere;
    if(m.meshManagerIndex < 0) return sphere;
    const std::vector<BoundingSphere>& spheres = sceneData()._boundingSpheres;
    for(const Data::Id component: graph.componentsOfType(position, (unsigned short)m.meshManagerIndex)) {
        const std::uint16_t mesh = m.meshManager.mesh(component);
        if(mesh >= spheres.size()) continue;
        BoundingSphere meshSphere = spheres[mesh];
        meshSphere.transform(graph.absoluteTransformation(position));
        meshSphere.scale(graph.absoluteScaling(position));
        sphere.join(meshSphere);
    }
    return sphere;
}

void StageView::focus(const BitSetView objects) {
    Scene& m = mainScene();
    auto& graph = m.sceneGraph;
    BoundingSphere total;
    Vector3 sum{0.0f};
    std::size_t count = 0;
    for(std::size_t id = 0; id < objects.size() && id < graph.capacity(); ++id) {
        if(!objects[id] || !graph.isValid(Data::Id(id))) continue;
        const std::uint16_t position = graph.toIndex(Data::Id(id));
        BoundingSphere sphere = getObjectAbsoluteBoundingSphere(position);
        /* Without meshes of its own an object is framed by its descendants' */
        if(sphere.radius <= BoundingSphere::emptyRadius) {
            // Descendants directly follow their object in the graph's order, so position 4 with 3
            // descendants covers 5 to 7.
            const std::size_t end = position + std::size_t(graph.objectData(position).descendantCount);
            for(std::size_t d = position + 1; d <= end; ++d)
                sphere.join(getObjectAbsoluteBoundingSphere(std::uint16_t(d)));
        }
        total.join(sphere);
        sum += graph.absoluteTransformation(position).translation();
        ++count;
    }
    /* Nothing to frame: the camera stays where it is */
    if(!count) return;

    // The pivot is the mean of the objects' origins; the joined sphere only decides the distance.
    const Vector3 pivot = sum/float(count);
    float distance = 3.0f;
    if(total.radius > BoundingSphere::emptyRadius) {
        float fov = _cameraViews.fov(_cameraView)*3.14159265358979f/180.0f*0.8f;
        const Vector4i viewport = _cameraViews.viewport(_cameraView);
        // A wide viewport is limited by its height, so the angle shrinks. With a 60 degree view,
        // 0.8 leaves 48; at 1600x800 the half-angle tangent drops from 0.445 to 0.223, and the
        // distance grows from about 2.2 to 4.5 radii.
        if(viewport.z > viewport.w) fov = 2.0f*std::atan(std::tan(fov/2.0f)*float(viewport.w)/float(viewport.z));
        distance = total.radius/std::tan(fov/2.0f);
    }

    const Quaternion rotation = cameraRotation();
    const DualQuaternion world = DualQuaternion::fromRotationTranslation(rotation, pivot + rotation*Vector3{0.0f, 0.0f, distance});
    const Data::Id parent = _cameraScene.parent(_cameraObject);
    _cameraScene.computeAbsoluteTransformations();
    // The pose was built in world space, so the parent's inverse makes it local; the parent's
    // absolute transformation has to be computed before it is read here.
    _cameraScene.localTransformation(_cameraObject) = _cameraScene.absoluteTransformation(parent).invertedNormalized()*world;
    _cameraScene.setDirty(_cameraObject);
    _orbitDistance = distance;
}

}
