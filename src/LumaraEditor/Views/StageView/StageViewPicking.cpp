/* Picking: the component-id pass that fills the id attachment, the read-back that turns its
   pixels into object ids, and the selection (or object pick) under a rectangle */

#include "LumaraEditor/Views/StageView/StageView.h"

#include <algorithm>
#include <cstring>

#include <imgui.h>

#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Shaders/ComponentId.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEngine/Renderer/WebGL2Renderer.h"

namespace LumaraEngine {

void StageView::componentIdPass() {
    // reloadShaders() creates a new shader each time, so the pass is skipped until one exists and
    // reports that it is compiled.
    if(!_componentId || !_componentId->asyncCompile(false)) return;
    Scene& m = mainScene();
    WebGL2Renderer& r = *_renderer;

    const DualQuaternion& worldToView = _cameraViews.viewTransform(_cameraView);
    _componentId->setViewport(_cameraViews.viewport(_cameraView));
    // The inverse of the world-to-view transformation takes the view's origin back to the world,
    // so its translation is the camera position.
    _componentId->setViewPosition(worldToView.invertedNormalized().translation());
    _componentId->setWorldToView(worldToView);
    _componentId->setProjectionMatrix(_cameraViews.projectionMatrix(_cameraView));

    const auto pipelines = r.pipelines();
    const auto cull = [&pipelines](std::size_t batch) {
        // Sets the state in both cases, so a double-sided batch does not affect the next one. A
        // batch without a pipeline of the same index is drawn with culling on.
        if(batch < pipelines.size() && pipelines[batch].doubleSided) glDisable(GL_CULL_FACE);
        else glEnable(GL_CULL_FACE);
    };
    const auto hasSomething = [&r](std::uint32_t batch) {
        Batch& b = r.batch(batch);
        return b._meshBatch.meshCount() != 0 || !b._drawRanges.empty();
    };

    auto& meshes = m.meshManager;
    _componentId->setType(Shaders::ComponentId::Type::Mesh);
    // Batch b is paired with component group b, so the loop stops at the shorter of the two lists.
    for(std::uint32_t b = 0; b < meshes.groupsCount() && b < r.batchCount(); ++b) {
        if(r.batchType(b) != BatchType::Mesh || !hasSomething(b)) continue;
        cull(b);
        // The read-back looks an index up in the whole mesh manager, so the shader is told where
        // this group starts in it.
        _componentId->setComponentBatchIndex(meshes.groupStart((unsigned short)b, 0));
        r.renderBatch(*_componentId, b);
    }

    auto& texts = m.textManager;
    _componentId->setType(Shaders::ComponentId::Type::Text);
    for(std::uint32_t b = 0; b < texts.groupsCount() && b < r.batchCount(); ++b) {
        if(r.batchType(b) != BatchType::Text || !hasSomething(b)) continue;
        cull(b);
        _componentId->setComponentBatchIndex(texts.groupStart((unsigned short)b));
        r.renderBatch(*_componentId, b);
    }

    // The last text batch may have left culling off.
    glEnable(GL_CULL_FACE);
    if(_lightBatch.hasLights(r)) {
        _componentId->setType(Shaders::ComponentId::Type::Light).setComponentBatchIndex(0);
        r.renderBatch(*_componentId, _lightBatch.batchIndex);
    }
    // The direct GL calls above bypass the renderer's record of the state, so that record is
    // marked as stale.
    r.state.valid = false;
}

// Returns each object once, in the order its first pixel is met. The list is empty without a
// framebuffer or for a range without area.
std::vector<Data::Id> StageView::objectsInRange(const Range2Di& range) {
    std::vector<Data::Id> out;
    if(!_framebuffer.id() || range.sizeX() <= 0 || range.sizeY() <= 0) return out;
    _framebuffer.mapForRead(GL::Framebuffer::ColorAttachment{1});
    const Image2D image = _framebuffer.read(range, PixelFormat::RGBA8Unorm);
    // Reading goes back to the first attachment, so other reads do not get ids.
    _framebuffer.mapForRead(GL::Framebuffer::ColorAttachment{0});

    Scene& m = mainScene();
    const auto& graph = m.sceneGraph;
    const std::span<const char> pixels = image.data();
    for(std::size_t at = 0; at + 4 <= pixels.size(); at += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, pixels.data() + at, 4);
        // The upper 16 bits are the component index, the lowest byte its type: 0x00050001 is index
        // 5 of type 1.
        const std::uint32_t unpacked = Shaders::ComponentId::unpack(pixel);
        const std::uint32_t index = unpacked >> 16;
        Data::Id object;
        switch(Shaders::ComponentId::Type(unpacked & 0xFF)) {
            case Shaders::ComponentId::Type::Mesh:
                // The pixels may be older than the scene, so an index past the manager's end is
                // skipped, here and for the other types.
                if(index >= m.meshManager.size()) continue;
                object = m.meshManager.object((unsigned short)index);
                break;
            case Shaders::ComponentId::Type::Text:
                if(index >= m.textManager.size()) continue;
                object = m.textManager.object((unsigned short)index);
                break;
            case Shaders::ComponentId::Type::Light:
                if(index >= m.lightManager.size()) continue;
                object = m.lightManager.object((unsigned short)index);
                break;
            default:
                continue;
        }
        // The capacity test comes first because toIndex() is meant only for ids within it.
        if(std::uint16_t(object) >= graph.capacity() || graph.toIndex(object) >= graph.size()) continue;
        if(std::find(out.begin(), out.end(), object) == out.end()) out.push_back(object);
    }
    return out;
}

Range2Di StageView::mouseRange() {
    const ImVec2 mouse = ImGui::GetMousePos();
    const Vector2 scale = framebufferScale();
    const int height = _framebuffer.viewport().sizeY();
    const int x = int(float(int(mouse.x) - _viewportPosition.x)*scale.x);
    // With a height of 600 and a scale of 2, a cursor 20 below the top gives 600 - 40 - 1 = 559.
    // The extra 1 keeps the top edge at row 599, the last one, instead of 600.
    const int y = int(float(height) - float(int(mouse.y) - _viewportPosition.y)*scale.y - 1.0f);
    return Range2Di{{x, y}, {x + 1, y + 1}};
}

// Also serves a single click when given a one-pixel range such as mouseRange() returns. Toggling
// has an effect only together with `add`, since the selection is otherwise cleared first.
void StageView::selectObjectsInBox(const Range2Di& range, const bool add, const bool toggle) {
    const std::vector<Data::Id> ids = objectsInRange(range);
    Scene& m = mainScene();

    /* An object picker waits: the first object answers it, the selection stays */
    if(_ui && _ui->_objectPickId != 0) {
        /* Over no object the picker keeps waiting */
        if(ids.empty()) return;
        _pickedKey = std::string{m.idManager.nameOf(ids.front())};
        _ui->_pickedObject = _pickedKey;
        return;
    }

    EditorData& data = *editorData;
    if(!add) data.selectedFlags.setAll(false);
    const auto& graph = m.sceneGraph;
    for(const Data::Id id: ids) {
        // Id 0 is not selectable, and ids the scene graph does not hold are passed over.
        if(std::uint16_t(id) == 0 || std::uint16_t(id) >= graph.capacity() || graph.toIndex(id) >= graph.size()) continue;
        if(toggle && data.isSelected(id)) data.deselectObject(id);
        else data.selectObject(id, true);
    }
}

}
