/* The viewport's menu bar ("Render Type", "Debug") and the texture overlay window with the
   renderer's debug-overlay switches and the compressed texture atlas's statistics */

#include "LumaraEditor/Views/StageView/StageView.h"

#include <imgui.h>

#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEngine/Renderer/WebGL2Renderer.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"

namespace LumaraEngine {

void StageView::menuBar() {
    // ImGui wants EndMenuBar() and EndMenu() only after the matching Begin call returned true,
    // hence the early return here and the End calls inside the branches below.
    if(!ImGui::BeginMenuBar()) return;
    WebGL2Renderer& r = *_renderer;
    EditorState& state = _editor->_editorState;

    if(ImGui::BeginMenu("Render Type")) {
        if(ImGui::MenuItem("Shaded", nullptr, _renderType == Shaded)) _renderType = Shaded;
        if(ImGui::MenuItem("Object ID", nullptr, _renderType == ObjectId)) _renderType = ObjectId;
        if(ImGui::MenuItem("Mesh Visualization", nullptr, _renderType == MeshVisualization)) _renderType = MeshVisualization;
        ImGui::EndMenu();
    }

    if(ImGui::BeginMenu("Debug")) {
        ImGui::MenuItem("Texture Atlasses", nullptr, &r.debugOverlay);
        ImGui::MenuItem("Objects", nullptr, &state.visualizeObjects);
        // MenuItem() has already flipped the flag when it returns true, so the second test means
        // "just switched off". The shapes collected so far are then dropped.
        if(ImGui::MenuItem("Collision Shapes", nullptr, &state.visualizeCollision) && !state.visualizeCollision)
            clearColliderBatch();
        ImGui::MenuItem("Overdraw", nullptr, &state.visualizeOverdraw);
        // ImGui toggles a copy, because setFreezeCulling() writes the real flag together with the
        // data it captures.
        if(bool freeze = state.freezeCulling; ImGui::MenuItem("Freeze Culling Frustum", nullptr, &freeze))
            setFreezeCulling(freeze);
        ImGui::MenuItem("PhysX Shapes", nullptr, &state.visualizePhysics);
        if(editorData->projectFile.root()["settings/physx/enable"].asBool()) {
            // The flag is passed by value, so ImGui only shows it and setSimulatePhysics() does
            // the change. "Alt + S" is just a label; keyPressEvent() handles the key.
            if(ImGui::MenuItem("Simulate PhysX", "Alt + S", state.simulatePhysics))
                setSimulatePhysics(!state.simulatePhysics);
        } else {
            ImGui::TextDisabled("Simulate PhysX");
            if(ImGui::IsItemHovered()) ImGui::SetTooltip("PhysX must be enabled in the Project Config to run simulations");
        }
        ImGui::EndMenu();
    }

    ImGui::EndMenuBar();
}

void StageView::clearColliderBatch() {
    WebGL2Renderer& r = *_renderer;
    // Index 0 means there is no collider batch, and an index past the count must not reach
    // batch().
    if(!r.colliderBatch() || r.colliderBatch() >= r.batchCount()) return;
    Batch& batch = r.batch(r.colliderBatch());
    // Meshes and draw ranges are cleared together, since leftover ranges would refer to meshes
    // that are gone.
    batch._meshBatch.removeMeshes(0, batch._meshBatch.meshCount());
    batch._drawRanges.clear();
}

void StageView::setFreezeCulling(const bool on) {
    _editor->_editorState.freezeCulling = on;
    // Takes a snapshot of the view's matrix, the range of sun lights and the shadow data. The
    // shadow data is a copy of its own because the light manager's is set up again from the live
    // camera on reload.
    if(on) {
        Data::LightManager<unsigned short>& lights = mainScene().lightManager;
        const auto suns = lights.lightsOfType(Data::LightType::Sun);
        _frozenViewProjection = _cameraViews.viewProjectionMatrix(_cameraView);
        _frozenLightRange = {suns.first, suns.second};
        _frozenShadows = std::make_unique<Data::ShadowsData>(lights.shadowsData());
    } else {
        _frozenLightRange = {};
        _frozenShadows.reset();
    }
}

void StageView::textureOverlay() {
    WebGL2Renderer& r = *_renderer;
    if(ImGui::Begin("Texture Overlay", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::InputInt("mip", &r.debugOverlayMipLevel, 1, 100);
        Ui::checkbox("texture atlas", &r.showTextureAtlas);
        Ui::checkbox("virtual atlas", &r.showVirtualAtlas);
        Ui::checkbox("tile feedback", &r.showTileFeedback);
        Ui::checkbox("streaming cache", &r.showTileCache);
        Ui::checkbox("shadow atlas", &r.showShadowMaps);
        ImGui::Spacing();
        ImGui::TextDisabled("Statistics");
        const TileStackTextureAtlas::Statistics statistics = r.compressedTextureAtlas().statistics();
        // The casts make each argument the size that %zu reads, whatever type the statistics field
        // has.
        ImGui::Text("tiles to add:\t\t\t%zu", std::size_t(statistics.tilesToAdd));
        ImGui::Text("tiles active:\t\t\t%zu", std::size_t(statistics.tilesActive));
        ImGui::Text("tiles locked:\t\t\t%zu", std::size_t(statistics.tilesLocked));
        ImGui::Text("tiles to remove:\t\t%zu", std::size_t(statistics.tilesToRemove));
        ImGui::Text("tiles to upload:\t\t%zu", std::size_t(statistics.tilesToUpload));
        ImGui::Text("cache capacity:\t\t%zu", std::size_t(statistics.cacheCapacity));
        ImGui::Text("compact list size:\t%zu", std::size_t(statistics.compactListSize));
    }
    // Unlike the menu calls, End() must follow Begin() even when that returned false for a
    // collapsed window.
    ImGui::End();
}

}
