/* Gizmo editing: the transform gizmo over the selected objects and the transform changes its drags
   make. The scene graph follows every frame of a drag at once; the project records change through
   merged changes of one group per drag, so a whole drag undoes in one step. */

#include "LumaraEditor/Views/StageView/StageView.h"

#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <imgui.h>

#include "Base/Format.h"
#include "Base/Svd.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Widgets/Gizmo.h"

namespace LumaraEngine {

std::uint32_t StageView::gizmoGroupKey(const std::span<const Data::Id> objects) const {
    const std::uint32_t shift = std::uint32_t(8*objects.size()) % 32;
    std::uint32_t key = 0;
    for(const Data::Id id: objects) key ^= std::uint32_t(std::uint16_t(id)) << shift;
    return key ^ (std::uint32_t(_gizmoOperation) << 30 | std::uint32_t(_gizmoMode) << 28);
}

void StageView::moveObjects(const std::span<const Data::Id> objects, const std::uint32_t key, const Matrix4& delta) {
    Scene& m = mainScene();
    auto& graph = m.sceneGraph;

    /* 7. The group of the ongoing drag, or a new one */
    ChangeManager& changes = *_editor->_changeManager;
    if(_manipulating && changes._groupKey == key) {
        changes._group = changes._groupCounter;
        changes._groupKey = key;
    } else changes.beginGroup(key);
    _manipulating = true;

    /* 8. Each object in the scene graph at once, and its record as a merged change */
    for(const Data::Id id: objects) {
        const std::string_view recordKey = m.idManager.nameOf(id);
        if(_gizmoOperation == ImGuizmo::Scale) {
            graph.localScaling(id) *= Vector3{glm::length(Vector3{delta[0]}), glm::length(Vector3{delta[1]}),
                glm::length(Vector3{delta[2]})};
        } else {
            const Matrix4 parent = graph.absoluteTransformationAsMatrixSafe(graph.parent(id));
            const Matrix4 local = editorData->projectFile.sections().objects[RapidJsonUtils::pointerToken(recordKey)].asTransform();
            const Matrix4 moved = glm::inverse(parent)*delta*parent*local;
            const Math::Svd3 svd = Math::svd3(Matrix3{moved});
            const Quaternion rotation = glm::normalize(glm::quat_cast(svd.u*glm::transpose(svd.v)));
            graph.localTransformation(id) = DualQuaternion::fromRotationTranslation(rotation, Vector3{moved[3]});
        }
        graph.setDirty(id);
        const Matrix4 transformation = graph.localTransformation(id).toMatrix()*glm::scale(Matrix4{1.0f}, graph.localScaling(id));
        changes.pushTransformChange(RapidJsonUtils::childPointer("/objects", recordKey), transformation, true);
    }
    changes.commit();
}

void StageView::editGizmo() {
    /* 1. The image's rectangle */
    ImGuizmo::SetRect(float(_viewportPosition.x), float(_viewportPosition.y), float(_viewportSize.x), float(_viewportSize.y));

    /* 2. The selected objects in pre-order; a selected object's descendants move with it */
    Scene& m = mainScene();
    auto& graph = m.sceneGraph;
    const bool physics = _editor->_editorState.simulatePhysics;
    std::vector<Data::Id> objects;
    for(unsigned short i = 1; i < graph.size(); ) {
        const Data::Id id = graph.toId(i);
        if(!editorData->isSelected(id)) {
            ++i;
            continue;
        }
        if(!physics || !isSimulatedRigidBody(m, id)) objects.push_back(id);
        i = static_cast<unsigned short>(i + 1 + graph.objectData(i).descendantCount);
    }

    if(!objects.empty()) {
        /* 3.–4. At the centroid, with the first object's world rotation */
        const std::uint32_t key = gizmoGroupKey(objects);
        Vector3 centroid{0.0f};
        for(const Data::Id id: objects) centroid += graph.absoluteTransformationSafe(id).translation();
        centroid /= float(objects.size());
        Matrix4 gizmo = glm::mat4_cast(graph.absoluteTransformationSafe(objects.front()).rotation());
        gizmo[3] = Vector4{centroid, 1.0f};
        Matrix4 delta{1.0f};

        /* 5. Snapping by the switches, or always while Ctrl is held */
        const bool ctrl = ImGui::GetIO().KeyCtrl;
        const float* snap = nullptr;
        switch(_gizmoOperation) {
            case ImGuizmo::Translate: if(_snapTranslationEnabled || ctrl) snap = &_translationSnap.x; break;
            case ImGuizmo::Rotate: if(_snapRotationEnabled || ctrl) snap = &_rotationSnap; break;
            case ImGuizmo::Scale: if(_snapScalingEnabled || ctrl) snap = &_scalingSnap.x; break;
        }

        /* 6. */
        const Matrix4 view = glm::inverse(_cameraScene.absoluteTransformationAsMatrixSafe(_cameraObject));
        const Matrix4& projection = _cameraViews.projectionMatrix(_cameraView);
        if(ImGuizmo::Manipulate(glm::value_ptr(view), glm::value_ptr(projection), ImGuizmo::Operation(_gizmoOperation),
            ImGuizmo::Mode(_gizmoMode), glm::value_ptr(gizmo), glm::value_ptr(delta), snap))
            moveObjects(objects, key, delta);
    }

    /* 9. */
    if(!ImGuizmo::IsUsing()) _manipulating = false;
}

}
