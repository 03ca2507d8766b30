/* Drag and drop into the viewport: a file dropped anywhere is imported; a material, a texture or
   an image file previews on the object under the cursor as a real change, which moves with the
   cursor, is taken back when the payload leaves and stays when it is dropped */

#include "LumaraEditor/Views/StageView/StageView.h"

#include <cstring>

#include <imgui.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Tools/FileImports.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

using RapidJsonUtils::pointerToken;

namespace {

/* A record key payload: its bytes, no terminator */
std::string_view keyOf(const ImGuiPayload& payload) {
    // The view points into the payload's own bytes, so it must not outlive the payload. A negative
    // size counts as 0 instead of wrapping to a huge length.
    return {static_cast<const char*>(payload.Data), std::size_t(std::max(payload.DataSize, 0))};
}

/* A file path payload: the text before its terminating NUL */
std::string pathOf(const ImGuiPayload& payload) {
    const auto* data = static_cast<const char*>(payload.Data);
    // The scan stops at the payload's size even if no NUL is found, and the text is copied.
    return {data, strnlen(data, std::size_t(std::max(payload.DataSize, 0)))};
}

}

// Runs once per frame from draw(). dropInScene() answers true only when a preview has to be made
// for a new target, so holding the cursor over one object pushes its change once, not in each
// frame. _dropPreview, _dropTarget and _dropPreviewChange carry the pending preview from frame to
// frame.
void StageView::dropTargets() {
    // After the payload leaves, the first frame takes the preview back and a later one forgets the
    // texture name, so the next image file is looked up anew.
    if(!Ui::beginDragDropTargetWindow()) {
        /* 2. Nothing hovers the window */
        if(_dropPreview) takeBackDropPreview();
        else _dropTextureName.clear();
        return;
    }

    /* 1.1 A file dropped anywhere is imported */
    if(const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("DND_ASSET_CELL")) {
        const std::string path = pathOf(*payload);
        Debug{} << "Dropped file" << path;
        loadFile(path, *_editor, LoadMode(0), false);
    }

    /* 1.2 Material */
    const ImGuiPayload* payload = nullptr;
    // dropInScene() has to come first: it sets _dropTarget, which the mesh test reads, and has by
    // then taken back the previous object's preview. A target without a mesh leaves _dropPreview
    // false and is tested again in the next frame.
    if(dropInScene("DND_MATERIAL", &payload) && objectHasComponent(_dropTarget, "mesh")) {
        setObjectMaterial(_dropTarget, keyOf(*payload));
        _dropPreview = true;
        _dropPreviewChange = _editor->_changeManager->lastChangeIndex();
    }

    /* 1.3 Texture */
    if(dropInScene("DND_TEXTURE", &payload) && objectHasComponent(_dropTarget, "mesh")) {
        // The result is false when no texture parameter could be set; nothing is then marked for
        // undoing.
        _dropPreview = setObjectTexture(_dropTarget, keyOf(*payload));
        _dropPreviewChange = _editor->_changeManager->lastChangeIndex();
    }

    /* 1.4 Image file: imported on its first hover, its texture record previewed */
    if(dropInScene("DND_ASSET_CELL", &payload) && objectHasComponent(_dropTarget, "mesh")) {
        const std::string path = pathOf(*payload);
        bool found = true;
        // The name is kept while the payload hovers, so moving on to another object neither
        // imports nor looks up the file again.
        if(_dropTextureName.empty()) {
            if(!isImagePath(path) || (!isImageLoaded(path, *_editor) && !loadImage(path, *_editor, false))) found = false;
            else _dropTextureName = editorData->projectFile.sections().textures.resourceByName(path.substr(path.rfind('/') + 1));
        }
        if(found && !_dropTextureName.empty()) {
            _dropPreview = setObjectTexture(_dropTarget, _dropTextureName);
            _dropPreviewChange = _editor->_changeManager->lastChangeIndex();
        }
    }

    ImGui::EndDragDropTarget();
}

bool StageView::dropInScene(const char* type, const ImGuiPayload** payload) {
    // This flag returns the payload while it still hovers, which makes a preview possible;
    // IsDelivery() then tells the release apart.
    const ImGuiPayload* hovering = ImGui::AcceptDragDropPayload(type, ImGuiDragDropFlags_AcceptBeforeDelivery);
    if(!hovering) return false;

    const std::vector<Data::Id> ids = objectsInRange(mouseRange());
    if(ids.empty()) {
        // Over empty space the payload still hovers the window, so the preview has to be taken
        // back here rather than in dropTargets().
        if(_dropPreview) takeBackDropPreview();
        return false;
    }
    const Data::Id id = ids.front();
    if(_dropPreview && id == _dropTarget) {
        /* Dropped on the previewed object: the preview stays */
        if(hovering->IsDelivery()) _dropPreview = false;
        return false;
    }
    // The old preview must be undone before the caller pushes the new one, while it is still the
    // last change.
    if(_dropPreview) takeBackDropPreview();
    _dropTarget = id;
    *payload = hovering;
    return true;
}

void StageView::takeBackDropPreview() {
    ChangeManager& changes = *_editor->_changeManager;
    /* Another edit came after the preview: undoing now would take back that edit instead */
    if(changes.lastChangeIndex() == _dropPreviewChange) changes.undoLast();
    else Warning{} << "StageView: the drop preview is kept, other changes followed it";
    // The preview is given up on both paths, so a kept one is not tried again in the next frame.
    _dropPreview = false;
    _dropPreviewChange = -1;
}

// Looks at the project's records, not at the scene graph's components.
bool StageView::objectHasComponent(const Data::Id object, const std::string_view type) {
    const std::string_view key = mainScene().idManager.nameOf(object);
    const RecordAccess components = editorData->projectFile.sections().objects[pointerToken(key)]["components"];
    for(const RecordAccess component: components)
        if(component["type"].asString() == type) return true;
    return false;
}

void StageView::setObjectMaterial(const Data::Id object, const std::string_view material) {
    ChangeManager& changes = *_editor->_changeManager;
    const std::string key{mainScene().idManager.nameOf(object)};
    const RecordAccess components = editorData->projectFile.sections().objects[pointerToken(key)]["components"];
    // One group holds the changes to all mesh components, so taking back the preview undoes them
    // together.
    changes.beginGroup();
    bool mesh = false;
    for(std::size_t i = 0, count = components.exists() ? components.size() : 0; i != count; ++i) {
        if(components[unsigned(i)]["type"].asString() != "mesh") continue;
        // For key "12" and its second component the path is
        // /objects/12/components/1/mesh/material.
        changes.pushChange(format("/objects/{}/components/{}/mesh/material", pointerToken(key), i), material, false);
        mesh = true;
    }
    changes.commit();
    if(!mesh) Error{} << "Cannot set material on object without mesh component!";
}

// Follows each mesh component to its material, pipeline and shader and sets the first sampler
// parameter. The change goes into the material's record, so other objects with the same material
// show the texture too. Components for which a step finds nothing are skipped, and the result
// tells whether a change was pushed.
bool StageView::setObjectTexture(const Data::Id object, const std::string_view texture) {
    ChangeManager& changes = *_editor->_changeManager;
    ProjectFile& project = editorData->projectFile;
    EditorSceneData& s = sceneData();
    const std::string key{mainScene().idManager.nameOf(object)};
    const RecordAccess components = project.sections().objects[pointerToken(key)]["components"];
    changes.beginGroup();
    bool changed = false;
    for(std::size_t i = 0, count = components.exists() ? components.size() : 0; i != count; ++i) {
        const RecordAccess component = components[unsigned(i)];
        if(component["type"].asString() != "mesh") continue;
        const std::string material{component["mesh/material"].asString()};
        if(material.empty()) continue;
        /* A pipeline that was not compiled has no parameter layout: the mesh is passed over */
        const std::string pipeline{project.sections().materials[pointerToken(material)]["pipeline"].asString()};
        const std::uint16_t pipelineIndex = pipeline.empty() ? 0 : _editor->_assetCompiler->pipelineInstance(pipeline);
        // Index 0 stands for no pipeline; the upper bound is checked before the index reads the
        // definitions.
        if(pipelineIndex == 0 || pipelineIndex >= s._materialDefinitions.size()) continue;
        const Shaders::MaterialDefinition& definition = s._materialDefinitions[pipelineIndex];
        const std::vector<std::uint32_t> samplers = definition.findProperties(Shaders::MaterialDefinition::DataType::Sampler);
        if(samplers.empty()) continue;
        const std::string shader{project.sections().pipelines[pointerToken(pipeline)]["shader"].asString()};
        const std::string shaderName{project.sections().shaders[pointerToken(shader)]["name"].asString()};
        // Parameters are stored under the shader's name: material "m1", shader "Phong" and sampler
        // "diffuse" give /materials/m1/Phong/diffuse.
        changes.pushChange(format("/materials/{}/{}/{}", pointerToken(material), pointerToken(shaderName),
            pointerToken(definition.paramName(samplers.front()))),
            texture, false);
        changed = true;
    }
    changes.commit();
    return changed;
}

}
