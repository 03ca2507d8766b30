/* The material selector of the component editors and the material panel: the material's pipeline
   and the parameters its shader declares, with texture and font fields that take dropped files. */

#include "InspectorView.h"

#include <cstring>
#include <limits>

#include <imgui.h>
#include <imgui_internal.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/FileLink.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Tools/FileImports.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Data/PipelineData.h"
#include "LumaraEngine/Path.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

namespace LumaraEngine {

namespace {

using RapidJsonUtils::pointerToken;

// These limits are handed to the number fields of inputMaterialParam, so that nothing narrower
// than the type itself bounds a value.
constexpr float FloatMax = std::numeric_limits<float>::max();
constexpr int IntMin = std::numeric_limits<int>::min();
constexpr int IntMax = std::numeric_limits<int>::max();

}

// Works on the value named label below the Ui's current scope. The picker runs first and the key
// is then read from the project, so the arrow, the thumbnail and the panel all follow the stored
// key and not the picker's return value.
void InspectorView::selectMaterial(std::string_view label) {
    ProjectFile& project = editorData->projectFile;
    ChangeManager& changes = *_editor->_changeManager;

    /* 1. The picker */
    _ui->selectResource(label, editorData->resources->materials);

    /* 2. The unfold arrow */
    const std::string path = RapidJsonUtils::childPointer(_ui->scopePath(), label);
    // An owned copy, because a drop on the thumbnail can edit the project while the key is still
    // needed for the panel.
    const std::string material{project[path].asString()};
    bool unfolded = false;
    if(!material.empty()) {
        // Four transparent colours hide the frame of the tree node, which leaves its arrow. The
        // count in PopStyleColor has to match these pushes.
        ImGui::PushStyleColor(ImGuiCol_HeaderActive, {0.0f, 0.0f, 0.0f, 0.0f});
        ImGui::PushStyleColor(ImGuiCol_Header, {0.0f, 0.0f, 0.0f, 0.0f});
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, {0.0f, 0.0f, 0.0f, 0.0f});
        ImGui::PushStyleColor(ImGuiCol_Border, {0.0f, 0.0f, 0.0f, 0.0f});
        ImGui::Unindent(12.0f);
        // Measured after the Unindent, so the 36 pixels below count from the shifted left edge of
        // the arrow's row.
        const float rowStart = ImGui::GetCursorPosX();
        // ImGui's GetID takes a NUL-terminated string, which a string_view does not promise.
        const std::string id{label};
        // ImGui keeps the open state under this ID between frames. As NoTreePushOnOpen is set, an
        // open node pushes nothing and needs no TreePop.
        unfolded = ImGui::TreeNodeBehavior(ImGui::GetID(id.c_str()),
            ImGuiTreeNodeFlags_Framed | ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_AllowItemOverlap |
            ImGuiTreeNodeFlags_NoAutoOpenOnLog, "");
        ImGui::PopStyleColor(4);
        ImGui::Indent(12.0f);
        // SameLine leaves the row open. Without a thumbnail to continue it, the NewLine of step 3
        // ends it.
        ImGui::SameLine(rowStart + 36.0f);
    }

    /* 3. The thumbnail, a drop target for materials */
    const std::uint16_t index = material.empty() ? 0 : _editor->_assetCompiler->materialInstance(material);
    // Index 3 gives "ma3". Index 0 means that there is nothing to show, so it is tested before the
    // thumbnail is looked up.
    const std::string thumbnail = format("ma{}", index);
    if(index != 0 && _thumbnails->hasThumbnail(thumbnail)) {
        Ui::label("");
        _thumbnails->thumbnail(thumbnail);
        std::string_view dropped;
        if(Ui::acceptDragDropResources("materials", dropped)) changes.pushChange(path, dropped, false);
    } else if(!material.empty()) ImGui::NewLine();

    /* 4. The panel */
    if(!material.empty() && unfolded) drawMaterialPanel(material);
}

// Leaves the caller's scope for the material's own, draws the pipeline picker and then the
// parameter fields, and puts the saved scope path back at the end. A return added in between would
// leave the caller's later fields on the wrong path.
void InspectorView::drawMaterialPanel(std::string_view materialKey) {
    ProjectFile& project = editorData->projectFile;
    /* The key may point into the project, which edits below can move */
    const std::string material{materialKey};

    /* 1. The panel works on /materials/<key> whatever the caller's scope was */
    const std::string callerScope{_ui->scopePath()};
    while(!_ui->scopePath().empty()) _ui->popScope();
    _ui->pushScope("/materials");
    _ui->pushKeyScope(material);

    /* 2.-3. The pipeline; a change recompiles the selected object after this frame */
    const Data::Id object = selectedObject();
    // The picker stands first in the condition, so it is drawn even when no object is selected;
    // only the recompilation depends on the selection.
    if(_ui->selectResource("pipeline", "pipelines") && object != Data::Id{0}) {
        std::string key = objectKey(object);
        if(!key.empty()) {
            // The job outlives this call, so it captures the editor pointer and its own copy of
            // the key instead of references to locals.
            LumaraEditor* editor = _editor;
            _editor->_jobSystem->dispatch([editor, key = std::move(key)](JobSystem&, int) {
                return editor->_assetCompiler->compileObjects(key, true);
            }, {}, JobFlag::MainThread);
        }
    }

    /* 4. The parameters the compiled pipeline's shader declares. A pipeline that names no
       record or was not compiled has none to show. */
    const std::string pipeline{project[format("/materials/{}/pipeline", pointerToken(material))].asString()};
    const RecordAccess pipelineRecord = project.sections().pipelines[pointerToken(pipeline)];
    // The compiler is asked only for a pipeline that has a record. An empty key or a missing
    // record gives 0, which the next test rejects.
    const std::uint16_t pipelineIndex = pipeline.empty() || !pipelineRecord.readValueNoDefault() ? 0 :
        _editor->_assetCompiler->pipelineInstance(pipeline);
    EditorSceneData& sceneData = *editorData->sceneData;
    // The index must also lie inside the array: with 4 definitions, 1 to 3 pass, while 0 and 4
    // show no parameters.
    if(pipelineIndex != 0 && pipelineIndex < sceneData._materialDefinitions.size()) {
        // This view points into the project and is used up by the next line, before a field below
        // can edit the project. The name is copied because it has to last longer.
        const std::string_view shader = pipelineRecord["shader"].asString();
        const std::string shaderName{project[format("/shaders/{}/name", pointerToken(shader))].asString()};
        if(!shaderName.empty()) {
            /* The compiler reads the parameters below the shader's name as one member */
            _ui->pushKeyScope(shaderName);
            const Shaders::MaterialDefinition& definition = sceneData._materialDefinitions[pipelineIndex];
            // The fields' results are dropped: unlike a new pipeline, an edited parameter
            // dispatches no compilation here.
            for(std::size_t i = 0; i != definition.paramCount(); ++i)
                inputMaterialParam(definition.paramName(i), definition.paramType(i));

            /* 5. */
            if(pipelineIndex < sceneData._pipelineDatas.size()) {
                const Array<char>& payload = sceneData._pipelineDatas[pipelineIndex];
                // A payload that cannot be read gives an empty optional, and the extra field is
                // then left out.
                if(const std::optional<Data::PipelineData> data = Data::PipelineData::read({payload.data(), payload.size()})) {
                    for(const char* feature: data->enabledFeatures()) {
                        // The features are C strings, so their text is compared; == would compare
                        // addresses.
                        if(std::strcmp(feature, "ALPHA_MASKED") != 0) continue;
                        // Float with a count of 1 leads to the plain inputFloat field, drawn after
                        // the declared parameters and in the same shader scope.
                        inputMaterialParam("alphaMaskThreshold", {Shaders::MaterialDefinition::DataType::Float, 1, 0});
                        // One field is enough, even if the feature were listed twice.
                        break;
                    }
                }
            }
            // Pairs with the pushKeyScope of the shader's name.
            _ui->popScope();
        }
    }

    /* 6. Back to the caller's scope */
    while(!_ui->scopePath().empty()) _ui->popScope();
    if(!callerScope.empty()) _ui->pushScope(callerScope);
}

// Picks the field by data type first and by component count second, and returns what that field
// reports. A Float of count 3 becomes colorEdit3 when isColor() holds and inputFloat3 otherwise.
bool InspectorView::inputMaterialParam(std::string_view name, Shaders::MaterialDefinition::MaterialParamType type) {
    using DataType = Shaders::MaterialDefinition::DataType;
    switch(type.type) {
        case DataType::UnsignedInt:
        case DataType::Int:
            switch(type.count) {
                case 1: return _ui->inputInt(name, IntMin, IntMax, 1.0f);
                case 2: return _ui->inputInt2(name, IntMin, IntMax, 1.0f);
                case 3: return _ui->inputInt3(name, IntMin, IntMax, 1.0f);
                case 4: return _ui->inputInt4(name, IntMin, IntMax, 1.0f);
            }
            // A count outside 1 to 4 draws no field and reports no change.
            return false;
        case DataType::Float:
            switch(type.count) {
                case 1: return _ui->inputFloat(name, -FloatMax, FloatMax, 0.1f, 0.01f);
                case 2: return _ui->inputFloat2(name, -FloatMax, FloatMax, 0.1f, 0.01f);
                case 3:
                    return type.isColor() ? _ui->colorEdit3(name) : _ui->inputFloat3(name, -FloatMax, FloatMax, 0.1f, 0.01f);
                case 4:
                    return type.isColor() ? _ui->colorEdit4(name) : _ui->inputFloat4(name, -FloatMax, FloatMax, 0.1f, 0.01f);
            }
            return false;
        case DataType::Sampler: return inputResourceParam(name, false);
        case DataType::Font: return inputResourceParam(name, true);
    }
    // Reached only by a type value that has no case above.
    return false;
}

// The resource can be set in four ways: by the picker, by a file dropped on it, and by a file or a
// resource dropped on the thumbnail. The result is true if one of them reports a change.
bool InspectorView::inputResourceParam(std::string_view name, bool font) {
    ProjectFile& project = editorData->projectFile;
    ResourceManagers& resources = *editorData->resources;
    const std::string_view section = font ? "fonts" : "textures";
    bool changed = font ? _ui->selectResource(name, resources.fonts) : _ui->selectResource(name, resources.textures);
    // Has to follow the picker directly, since a drop target belongs to the last item. The |= runs
    // it even when the picker has already reported a change.
    changed |= fileDropTarget(name, font);

    /* The thumbnail of a compiled font, or of a texture's compiled image */
    const std::string path = RapidJsonUtils::childPointer(_ui->scopePath(), name);
    // Read after the picker and the file drop have run, and copied because the drops on the
    // thumbnail can edit the project.
    const std::string key{project[path].asString()};
    if(!key.empty()) {
        std::uint16_t index = 0;
        std::string thumbnail;
        if(font) {
            index = _editor->_assetCompiler->fontInstance(key);
            thumbnail = format("font{}", index);
        } else {
            // A texture has no thumbnail of its own: its key leads to its image, and the index of
            // the compiled image names the thumbnail. Index 3 gives "3" here and "font3" for a
            // font.
            const std::string_view image = project[format("/textures/{}/image", pointerToken(key))].asString();
            index = image.empty() ? 0 : _editor->_assetCompiler->imageInstance(image);
            thumbnail = format("{}", index);
        }
        /* The thumbnail takes the picker's drops too; without it the picker's own targets are
           the last item, and accepting there again would make one drop two changes */
        if(index != 0 && _thumbnails->hasThumbnail(thumbnail)) {
            Ui::label("");
            _thumbnails->thumbnail(thumbnail);
            changed |= fileDropTarget(name, font);
            std::string_view dropped;
            if(Ui::acceptDragDropResources(section, dropped)) changed |= _editor->_changeManager->pushChange(path, dropped, false);
        }
    }
    return changed;
}

// Imports a file dropped on the last item and stores the key of the resulting resource under name
// in the current scope. It returns false, with no change pushed, when there is no drop, the import
// fails or no resource is found.
bool InspectorView::fileDropTarget(std::string_view name, bool font) {
    // EndDragDropTarget may be called only after this has returned true.
    if(!ImGui::BeginDragDropTarget()) return false;
    const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("DND_ASSET_CELL");
    /* The path without its terminating NUL */
    std::string file;
    // ImGui delivers the payload when the mouse button is released; until then it is null and file
    // stays empty. The strnlen stops at DataSize, so data without a NUL is not read past its end.
    if(payload && payload->DataSize > 0)
        file.assign(static_cast<const char*>(payload->Data), strnlen(static_cast<const char*>(payload->Data), std::size_t(payload->DataSize)));
    ImGui::EndDragDropTarget();
    if(file.empty()) return false;

    Debug{} << "Dropped file" << file;
    ProjectFile& project = editorData->projectFile;
    std::string key;
    if(font) {
        if(!loadFont(file, *_editor, false)) return false;
        const std::string& root = editorData->projectData->root();
        // The font is looked up by its path relative to the project root, so the dropped path is
        // first made absolute and then cut back to that form.
        const std::string relative = Path::relativeTo(Path::absolute(Path::join(root, file)), root);
        key = project.sections().fonts.firstResourceWithLink(FileLink{relative, "font_0"});
    } else {
        if(!loadImage(file, *_editor, false)) return false;
        // "textures/wood.png" gives "wood.png". Without a slash, rfind returns npos, and npos + 1
        // wraps to 0, which keeps the whole name.
        key = project.sections().textures.resourceByName(std::string_view{file}.substr(file.rfind('/') + 1));
    }
    if(key.empty()) return false;
    return _editor->_changeManager->pushChange(RapidJsonUtils::childPointer(_ui->scopePath(), name), key, false);
}

}
