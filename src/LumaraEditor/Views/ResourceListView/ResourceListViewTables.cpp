/* The cells and context menus of the seven resource tables, one function per kind. A cell that
   needs the loaded resource shows "?" when the record's link does not resolve. */

#include "ResourceListView.h"

#include <cfloat>
#include <string>

#include <imgui.h>
#include <rapidjson/document.h>

#include "ResourceListViewIcons.h"
#include "Base/AnimationData.h"
#include "Base/Format.h"
#include "Base/ImageData.h"
#include "Base/MeshData.h"
#include "Base/SkinData.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/SceneEditing.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

using namespace ResourceListViewIcons;
using RapidJsonUtils::pointerToken;

namespace {

// The payload the record's link resolves to in `manager`; null when it does not resolve.
template<class T> const T* resolve(ResourceManager<T>& manager, const RecordAccess& record) {
    // Null has three causes here: the record has no link, the link finds no valid resource, or the
    // id lies beyond the manager's size. The pointer is not owned, and the row functions use it
    // only while they draw.
    const FileLink link = ValueAccess{record}.fileLink();
    if(link.empty()) return nullptr;
    const Resource<T> resource = manager.resolveLink(link);
    if(!resource.valid() || resource.id() >= manager.size()) return nullptr;
    return resource.get();
}

// Moves to the next column itself, so a caller must not do so first, or a column would stay empty.
void textCell(const std::string& text) {
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(text.c_str());
}

void tooltip(const char* text) {
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    if(ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

constexpr const char* CompressionTooltip =
    "Compress image with Basis Universal.\n\nReduces packaged image size and improves runtime\n"
    "performance, but may result in compression artifacts.\n\nNone: original quality, largest size\n"
    "ETC1S: medium quality, smallest size\nUASTC: good quality, medium size";
constexpr const char* StreamTooltip =
    "Dynamically stream texture in and out of the texture atlas.\n\nCurrently only supported for compressed textures.\n"
    "If disabled, the image is always resident. This may eliminate\npop-in but reduces available space for other streamed images.";

}

// The order of the calls is the order of the columns. The names given to _ui are relative, so the
// record's key scope has to be current. The mesh is null when the link does not resolve, and every
// use of it below checks for that.
void ResourceListView::drawMeshRow(const RecordAccess& record, const std::string& key) {
    const MeshData* mesh = resolve(editorData->resources->meshes, record);
    thumbnailCell(format("m{}", _editor->_assetCompiler->meshInstance(key)));
    // A true result means that the popup has begun, so EndPopup() has to follow inside the block,
    // as in the other rows.
    if(idCell("meshes", key, record, "Mesh - ", 64.0f)) {
        menuItemDeleteResource(key, "meshes", mesh != nullptr);
        ImGui::EndPopup();
    }
    ImGui::TableNextColumn();
    _ui->renameable("name");

    textCell(mesh ? format("{}", mesh->vertexCount()) : "?");
    // Three cases: "?" without a loaded mesh, "N/A" for a mesh without indices, otherwise the
    // count. An indexed cube with 24 vertices shows 24 and 36; the same cube without indices would
    // show 36 and "N/A".
    textCell(!mesh ? "?" : mesh->isIndexed() ? format("{}", mesh->indexCount()) : "N/A");
    // The column is entered even when the mesh gets no controls. Otherwise the cells after it
    // would slide one column to the left.
    ImGui::TableNextColumn();
    if(mesh && mesh->isIndexed()) {
        _ui->inputFloat("importScaling", 0.0f, FLT_MAX, 0.001f, 0.01f);
        tooltip("Uniform scaling to apply to this mesh.");
    }
    ImGui::TableNextColumn();
    if(mesh && mesh->isIndexed()) {
        _ui->checkboxUnlabled("simplify");
        // Has to come before the next control, because the tooltip belongs to the item drawn last.
        tooltip("Auto-simplify this mesh");
        ImGui::SameLine();
        _ui->inputFloat("simplifyTarget", 0.0f, 1.0f, 0.1f, 0.01f);
    }
    sourceCell(ValueAccess{record}.fileLink().key(), !mesh);
}

// Size and size limit need the loaded image and show "?" without it. Compression and streaming are
// settings of the record alone, so they can be edited in either case.
void ResourceListView::drawImageRow(const RecordAccess& record, const std::string& key) {
    const Trade::ImageData2D* image = resolve(editorData->resources->images, record);
    thumbnailCell(format("{}", _editor->_assetCompiler->imageInstance(key)));
    if(idCell("images", key, record, "Image - ", 64.0f)) {
        menuItemDeleteResource(key, "images", image != nullptr);
        ImGui::EndPopup();
    }
    ImGui::TableNextColumn();
    _ui->renameable("name");

    const Vector2i size = image ? image->size() : Vector2i{0};
    textCell(image ? format("{}x{}", size.x, size.y) : "?");

    /* The source size halved k times, for k from 0 up to the largest with a width of at least 64
       pixels left: at least the source size itself, however small. An image without pixels has
       no size to offer. */
    ImGui::TableNextColumn();
    if(image && size.x > 0 && size.y > 0) {
        const Vector2i maxSize = std::as_const(record).subValue("maxSize").asVector2i();
        // The stored limit is capped by the source size, each side on its own. For a source of
        // 2048x1024 a limit of 4096x4096 shows as 2048x1024, and a limit of 512x256 shows
        // unchanged.
        const Vector2i preview{std::min(size.x, maxSize.x), std::min(size.y, maxSize.y)};
        // A tiny negative width stretches the combo to the right edge of the cell.
        ImGui::SetNextItemWidth(-FLT_MIN);
        if(ImGui::BeginCombo("##maxSize", format("{}x{}", preview.x, preview.y).c_str())) {
            // Only the width decides. A source of 1024x512 gives four steps, so the list runs from
            // 1024x512 down to 64x32; a source 100 pixels wide gives none, as half of it is
            // already below 64.
            int steps = 0;
            while((size.x >> (steps + 1)) >= 64) ++steps;
            for(int k = 0; k <= steps; ++k) {
                const Vector2i entry{size.x >> k, size.y >> k};
                // The entry equal to the shown size is marked. A limit that is not one of the
                // halvings, such as 300x300 for a source of 1024x512, marks none.
                if(ImGui::Selectable(format("{}x{}", entry.x, entry.y).c_str(), entry == preview)) {
                    ChangeManager& changes = *_editor->_changeManager;
                    // Both sides go into one array and one change, so an undo restores them
                    // together. The array takes its memory from the change manager's allocator
                    // rather than from a local one that would end with this block.
                    rapidjson::Value value{rapidjson::kArrayType};
                    value.PushBack(entry.x, changes.allocator()).PushBack(entry.y, changes.allocator());
                    changes.pushChange(format("/images/{}/maxSize", pointerToken(key)), value, false);
                }
            }
            ImGui::EndCombo();
        }
    } else ImGui::TextUnformatted("?");

    ImGui::TableNextColumn();
    _ui->inputEnum("compression", {"none", "etc1s", "uastc"});
    tooltip(CompressionTooltip);
    ImGui::TableNextColumn();
    _ui->checkboxUnlabled("stream");
    tooltip(StreamTooltip);
    sourceCell(ValueAccess{record}.fileLink().key(), !image);
}

// A texture has no picture of its own, so the thumbnail is that of the image its "image" field
// names. Nothing is resolved through a resource manager here; the cells work from the record.
void ResourceListView::drawTextureRow(const RecordAccess& record, const std::string& key) {
    thumbnailCell(format("{}", _editor->_assetCompiler->imageInstance(std::as_const(record).subValue("image").asString())));
    const bool linked = std::as_const(record).subValue("link").readValueNoDefault();
    if(idCell("textures", key, record, "Texture - ", 64.0f)) {
        // The search for the original runs only for a texture that has a link.
        menuItemDeleteResource(key, "textures",
            linked && editorData->projectFile.sections().textures.existsOriginal(ValueAccess{record}.fileLink()));
        ImGui::EndPopup();
    }
    ImGui::TableNextColumn();
    _ui->renameable("name");
    ImGui::TableNextColumn();
    _ui->selectResource("image", editorData->resources->images);
    linkedSourceCell(record, "textures");
}

// Stage and source name come straight from the record, so this row needs no loaded resource and
// has no "?" case. The row is one frame high because it has no thumbnail. The popup that idCell()
// may have begun still has to be ended.
void ResourceListView::drawShaderRow(const RecordAccess& record, const std::string& key) {
    /* Shaders have no context menu */
    if(idCell("shaders", key, record, "Shader - ", ImGui::GetFrameHeight())) ImGui::EndPopup();
    ImGui::TableNextColumn();
    _ui->renameable("name");
    textCell(std::string{std::as_const(record).subValue("stage").asString()});
    ImGui::TableNextColumn();
    _ui->checkboxUnlabled("packageUnused");
    textCell(std::string{std::as_const(record)["link/name"].asString()});
}

// The context menu depends on the link. Duplicate is offered in every case, while Unlink appears
// only for a material whose link no longer leads to an original.
void ResourceListView::drawMaterialRow(const RecordAccess& record, const std::string& key) {
    thumbnailCell(format("ma{}", _editor->_assetCompiler->materialInstance(key)));
    const bool linked = std::as_const(record).subValue("link").readValueNoDefault();
    if(idCell("materials", key, record, "Material - ", 64.0f)) {
        if(ImGui::MenuItem((std::string{Duplicate} + " Duplicate").c_str())) {
            LumaraEditor* editor = _editor;
            // The edit captures the editor pointer and a copy of the key, not this view or the
            // row's reference.
            dispatchEdit([editor, key] { duplicateResource(*editor, "materials", key); });
        }
        // The menu item stands last in the condition, so it is drawn only when both tests before
        // it hold. Choosing it removes just the link field; the other values of the material stay.
        if(linked && !editorData->projectFile.sections().materials.existsOriginal(ValueAccess{record}.fileLink()) &&
            ImGui::MenuItem((std::string{Unlink} + " Unlink").c_str()))
            _editor->_changeManager->pushRemoval(format("/materials/{}/link", pointerToken(key)));
        menuItemDeleteResource(key, "materials", linked);
        ImGui::EndPopup();
    }
    ImGui::TableNextColumn();
    _ui->renameable("name");
    ImGui::TableNextColumn();
    _ui->selectResource("pipeline", "pipelines");
    linkedSourceCell(record, "materials");
}

// Track count and length need the loaded animation. The pack setting lives in the record, so it
// can be edited even when the link does not resolve.
void ResourceListView::drawAnimationRow(const RecordAccess& record, const std::string& key) {
    const Trade::AnimationData* animation = resolve(editorData->resources->animations, record);
    if(idCell("animations", key, record, "Animation - ", ImGui::GetFrameHeight())) {
        menuItemDeleteResource(key, "animations", animation != nullptr);
        ImGui::EndPopup();
    }
    ImGui::TableNextColumn();
    _ui->renameable("name");
    textCell(animation ? format("{}", animation->trackCount()) : "?");
    ImGui::TableNextColumn();
    // The duration is a range that need not begin at zero, so the length is the difference of its
    // ends: 0.5 to 2.0 shows as "1.500000 s".
    if(animation) ImGui::Text("%f s", double(animation->duration().max() - animation->duration().min()));
    else ImGui::TextUnformatted("?");
    ImGui::TableNextColumn();
    _ui->checkboxUnlabled("pack");
    sourceCell(ValueAccess{record}.fileLink().key(), !animation);
}

// Like animations, skins have no thumbnail, so the row needs only one frame height instead of 64
// pixels. The count shown is the number of joints.
void ResourceListView::drawSkinRow(const RecordAccess& record, const std::string& key) {
    const Trade::SkinData3D* skin = resolve(editorData->resources->skins, record);
    if(idCell("skins", key, record, "Skin - ", ImGui::GetFrameHeight())) {
        menuItemDeleteResource(key, "skins", skin != nullptr);
        ImGui::EndPopup();
    }
    ImGui::TableNextColumn();
    _ui->renameable("name");
    textCell(skin ? format("{}", skin->joints().size()) : "?");
    sourceCell(ValueAccess{record}.fileLink().key(), !skin);
}

}
