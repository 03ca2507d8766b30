/* The pipelines and fonts tabs of the resource list: a table of the entries on the left, the
   selected entry's settings on the right; pipelines reorder by drag and drop, and selecting one
   completes its feature values. */

#include "ResourceListView.h"

#include <algorithm>
#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>
#include <rapidjson/document.h>

#include "ResourceListViewIcons.h"
#include "Base/Format.h"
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

// Both tables share these flags. ScrollY gives a table its own scrolling region, which the frozen
// header row and the row clipper rely on; ScrollX lets the columns grow wider than the half of the
// window they sit in.
constexpr ImGuiTableFlags TableFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
    ImGuiTableFlags_Hideable | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY;

// Shaders whose stage begins with "f" (fragment shaders).
bool isFragmentShader(const ValueAccess& shader) {
    // An empty stage does not match. The table cell and the settings panel both pass this filter,
    // so they offer the same shaders.
    return std::as_const(shader).subValue("stage").asString().starts_with('f');
}

}

// Makes the item drawn just before the call a drop target. `before` is the key of the pipeline
// that the dropped one goes in front of; an empty key stands for the end of the list.
void ResourceListView::pipelineDropTarget(std::string_view before) {
    /* The default target rectangle is hidden; a line across the row's top edge marks where the
       pipeline goes */
    ImGui::PushStyleColor(ImGuiCol_DragDropTarget, ImVec4{0.0f, 0.0f, 0.0f, 0.0f});
    if(ImGui::BeginDragDropTarget()) {
        // AcceptBeforeDelivery hands out the payload while the mouse button is still down, so the
        // line can follow the drag. The edit therefore has to wait for IsDelivery(), or it would
        // run in every frame of hovering.
        if(const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("DND_PIPELINE",
            ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect))
        {
            const ImVec2 min = ImGui::GetItemRectMin();
            const ImVec2 max = ImGui::GetItemRectMax();
            ImGui::GetWindowDrawList()->AddLine({min.x, min.y}, {max.x, min.y},
                ImGui::GetColorU32(Ui::LumaraPink), 3.0f);
            if(payload->IsDelivery()) {
                // The edit owns copies of both keys, so it depends neither on the drag payload's
                // buffer nor on the view in `before` when it runs. The payload's length comes from
                // DataSize; no terminator is expected.
                LumaraEditor* editor = _editor;
                dispatchEdit([editor, dropped = std::string{static_cast<const char*>(payload->Data), std::size_t(payload->DataSize)},
                        before = std::string{before}] {
                    movePipeline(*editor, dropped, before);
                });
            }
        }
        ImGui::EndDragDropTarget();
    }
    ImGui::PopStyleColor();
}

// Lays out a tab and runs both callbacks before it returns, so they may capture locals by
// reference. The scopes pushed here turn relative names such as "name" in the callbacks into
// fields of the section's record, and each push needs its pop on every path.
void ResourceListView::drawSplitTab(std::string_view section, const std::function<void()>& table, const char* heading,
    const char* none, const std::string& selected, const std::function<void()>& settings)
{
    _ui->pushScope(section);
    ImGui::Columns(2, "columns", true);
    // Only the table goes without labels, since its column headers name the fields. The flag is
    // popped before the right side is drawn, where the settings need their labels.
    _ui->pushFlags(Ui::Flag::NoLabel);
    table();
    _ui->popFlags();

    ImGui::NextColumn();
    ImGui::Spacing();
    ImGui::TextUnformatted(heading);
    ImGui::Spacing();
    ImGui::Indent();
    if(selected.empty()) ImGui::TextUnformatted(none);
    else {
        _ui->pushKeyScope(selected);
        settings();
        _ui->popScope();
    }
    ImGui::Unindent();
    ImGui::Columns(1);
    _ui->popScope();
}

// Needs an open table and the section's scope, and draws one table row for each position of the
// search result that is in view. `row` runs inside the record's key scope and fills the cells from
// the first column on.
void ResourceListView::forEachShownRecord(float rowHeight,
    const std::function<void(const RecordAccess&, const std::string&)>& row)
{
    /* Only the rows in view are drawn: the clipper advances the cursor over the others */
    const ValueAccessRange range = _searchResult.range();
    ImGuiListClipper clipper;
    // A height of 0 becomes -1, which makes the clipper measure the first row itself. A positive
    // height is taken as it is and has to match what the rows really occupy, or the scroll
    // position drifts from the content.
    clipper.Begin(int(range.size()), rowHeight > 0.0f ? rowHeight : -1.0f);
    while(clipper.Step()) for(int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        // The table row is opened before the record is looked at, so a position without a record
        // still counts as a row and the following ones keep their index.
        ImGui::TableNextRow(ImGuiTableRowFlags_None, rowHeight);
        /* Positions that hold no record any more (deleted since the search) stay empty */
        const RecordAccess record = *(range.begin() + unsigned(i));
        if(!record.value()) continue;
        // An owned string: the callbacks pass it on by reference and copy it into the edits they
        // dispatch.
        const std::string key{record.key()};
        _ui->pushKeyScope(key);
        row(record, key);
        _ui->popScope();
    }
}

void ResourceListView::drawPipelines() {
    /* The selected key is copied: the panel's edits may move the string */
    drawSplitTab("pipelines", [&] { drawPipelineTable(); }, "Selected pipeline:", "No pipeline selected.",
        std::string{editorData->selectedPipeline}, [&] { drawPipelineSettings(); });
}

void ResourceListView::drawPipelineTable() {
    if(ImGui::BeginTable("pipelines", 3, TableFlags)) {
        // Keeps the header row in place while the entries scroll.
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("id", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("shader", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableHeadersRow();

        forEachShownRecord(0.0f, [&](const RecordAccess& record, const std::string& key) {
            bool clicked = false;
            // A true result means that the row's context menu is open, so the block has to end
            // with EndPopup(). A click on the cell comes back separately through `clicked`, and
            // the callback makes the cell a drop target for reordering.
            if(idCell("pipelines", key, record, "Pipeline - ", ImGui::GetFrameHeight(),
                key == editorData->selectedPipeline, &clicked, [&] { pipelineDropTarget(key); }))
            {
                if(ImGui::MenuItem((std::string{Duplicate} + " Duplicate").c_str())) {
                    LumaraEditor* editor = _editor;
                    dispatchEdit([editor, key] { duplicateResource(*editor, "pipelines", key); });
                }
                ImGui::EndPopup();
            }
            if(clicked) {
                // The selection has to be set first, because the feature cache reads the key from
                // there.
                editorData->selectedPipeline = key;
                cacheSelectedPipelineFeatures();
            }

            ImGui::TableNextColumn();
            _ui->renameable("name");
            ImGui::TableNextColumn();
            // The feature list depends on the shader, so a new choice rebuilds it. The rebuild
            // works on the selected pipeline, whichever row was edited.
            if(_ui->selectResource("shader", "shaders", false, isFragmentShader)) cacheSelectedPipelineFeatures();
        });

        /* The space below the last row moves a dropped pipeline to the end */
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // The filler is a selectable only to have an item that can take the drop; without these
        // colours it would light up under the mouse like an entry.
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4{0.0f, 0.0f, 0.0f, 0.0f});
        ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4{0.0f, 0.0f, 0.0f, 0.0f});
        // Fills what is left of the table but never shrinks below one frame height, so a full
        // table keeps a target at its end. With 300 pixels left and a padding of 3 the height is
        // 297; with 10 left and a frame height of 19 it is 19.
        const float height = std::max(ImGui::GetFrameHeight(), ImGui::GetContentRegionAvail().y - ImGui::GetStyle().FramePadding.y);
        ImGui::Selectable("##enddrop", false, ImGuiSelectableFlags_SpanAllColumns, {0.0f, height});
        ImGui::PopStyleColor(2);
        pipelineDropTarget({});
        ImGui::EndTable();
    }
}

// Runs inside the key scope that drawSplitTab() pushes, so the bare field names belong to the
// selected pipeline. The feature checkboxes come from the cached list, not from the shader record.
void ResourceListView::drawPipelineSettings() {
    const std::string key = editorData->selectedPipeline;
    _ui->inputText("name");
    ImGui::Spacing();
    if(_ui->selectResource("shader", "shaders", false, isFragmentShader)) cacheSelectedPipelineFeatures();

    ImGui::TextDisabled("Features:");
    _ui->pushScope("features");
    for(const std::string& feature: _selectedPipelineFeatures) _ui->checkbox(feature);
    _ui->popScope();
    const std::string_view shader = editorData->projectFile[format("/pipelines/{}/shader", pointerToken(key))].asString();
    // An empty feature list has two causes, and the shader field tells them apart: either no
    // shader is chosen, or the chosen one offers no features.
    if(shader.empty()) {
        ImGui::TextColored(WarningColor, "%s No shader selected.", WarningSign);
    } else if(_selectedPipelineFeatures.empty())
        ImGui::TextUnformatted("This shader does not provide any selectable features.");

    ImGui::Spacing();
    ImGui::TextDisabled("Geometry settings:");
    _ui->checkbox("doubleSided");
    _ui->checkbox("castShadows");
    ImGui::Spacing();
    ImGui::TextDisabled("Depth settings:");
    _ui->checkbox("depthTest");
    ImGui::SameLine();
    _ui->checkbox("depthWrite");
    _ui->inputEnum("depthFunction", depthFunctions);
    ImGui::Spacing();
    ImGui::TextDisabled("Blending setup:");
    _ui->checkbox("blending");
    for(const char* name: {"blendSrcRgb", "blendSrcAlpha", "blendDestRgb", "blendDestAlpha"})
        _ui->inputEnum(name, blendFunctions);
    for(const char* name: {"blendEqRgb", "blendEqAlpha"})
        _ui->inputEnum(name, blendEquations);
    ImGui::Spacing();
    _ui->checkbox("sampleAlphaToCoverage");
}

void ResourceListView::drawFonts() {
    drawSplitTab("fonts", [&] { drawFontTable(); }, "Selected font:", "No font selected.",
        std::string{editorData->selectedFont}, [&] { drawFontSettings(); });
}

void ResourceListView::drawFontTable() {
    const float half = ImGui::GetContentRegionAvail().x*0.5f;
    // With ScrollX on, a stretch column needs an explicit inner width to take its share from. A
    // window 1000 pixels wide gives 700 here: 384 go to the thumbnail, name and outline columns,
    // and the source column gets what the id column and the padding leave.
    if(ImGui::BeginTable("fonts", 5, TableFlags, {half, 0.0f}, ImGui::GetWindowWidth()*0.5f + 200.0f)) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("thumb", ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableSetupColumn("id", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed, 200.0f);
        ImGui::TableSetupColumn("outline", ImGuiTableColumnFlags_WidthFixed, 120.0f);
        ImGui::TableSetupColumn("source", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableHeadersRow();

        ResourceManager<Array<char>>& fonts = editorData->resources->fonts;
        // The thumbnail's 64 pixels plus the cell padding above and below; a padding of 2 gives
        // 68. The clipper relies on this figure for the rows it skips.
        forEachShownRecord(64.0f + 2.0f*ImGui::GetStyle().CellPadding.y, [&](const RecordAccess& record, const std::string& key) {
            const FileLink link = ValueAccess{record}.fileLink();
            // An empty link is not looked up; the default resource stands in for it.
            const Resource<Array<char>> font = link.empty() ? Resource<Array<char>>{} : fonts.resolveLink(link);
            // The id has to lie within the manager's current size as well. Without a loaded font
            // the outline cell shows "?" instead of controls.
            const bool available = font.valid() && font.id() < fonts.size();

            // The prefix keeps the kinds apart, since instance numbers alone could coincide:
            // instance 7 is "font7" for a font and "m7" for a mesh.
            thumbnailCell(format("font{}", _editor->_assetCompiler->fontInstance(key)));
            bool clicked = false;
            if(idCell("fonts", key, record, "Font - ", 64.0f, key == editorData->selectedFont, &clicked)) {
                if(ImGui::MenuItem((std::string{Duplicate} + " Duplicate").c_str())) {
                    LumaraEditor* editor = _editor;
                    dispatchEdit([editor, key] { duplicateResource(*editor, "fonts", key); });
                }
                ImGui::EndPopup();
            }
            if(clicked) editorData->selectedFont = key;
            ImGui::TableNextColumn();
            _ui->renameable("name");
            ImGui::TableNextColumn();
            if(available) {
                _ui->checkboxUnlabled("outline");
                ImGui::SameLine();
                _ui->inputFloat("outlineSize", 0.0f, FLT_MAX, 0.1f, 0.01f);
            } else ImGui::TextUnformatted("?");
            sourceCell(link.key(), !available);
        });
        ImGui::EndTable();
    }
}

void ResourceListView::drawFontSettings() {
    _ui->inputText("name");
    ImGui::Spacing();
    _ui->checkbox("outline");
    // Tests the item drawn last, so it has to stay directly behind the checkbox.
    if(ImGui::IsItemHovered())
        ImGui::SetTooltip("Support outline effect in text components.\n\nRoughly doubles the packaged font size in the .bin file.\nTurn off to save space.");
    _ui->inputFloat("outlineSize", -FLT_MAX, FLT_MAX, 0.1f, 0.01f);
    _ui->inputTextMultiline("characters");
}

// Rebuilds the sorted feature list of the selected pipeline and adds the values its record lacks,
// so a call can change the project. It has to run after the selection or the shader changes.
// Without a selection, a record or a shader it returns early and leaves the list empty.
void ResourceListView::cacheSelectedPipelineFeatures() {
    _selectedPipelineFeatures.clear();
    const std::string key = editorData->selectedPipeline;
    if(key.empty()) return;
    ProjectFile& project = editorData->projectFile;
    const RecordAccess pipeline = project.sections().pipelines[pointerToken(key)];
    if(!pipeline.exists()) return;
    const std::string shader{std::as_const(pipeline).subValue("shader").asString()};
    if(shader.empty()) return;

    const RecordAccess shaderRecord = project.sections().shaders[pointerToken(shader)];
    const RecordAccess features = std::as_const(shaderRecord).subValue("features");
    // The names are copied, so the list does not point into the project data that the changes
    // below modify.
    for(const std::string_view feature: features.asStringViewArray()) _selectedPipelineFeatures.emplace_back(feature);
    // Gives the checkboxes an alphabetical order, independent of the order in the shader record.
    std::sort(_selectedPipelineFeatures.begin(), _selectedPipelineFeatures.end());

    /* Every feature gets an explicit value in the pipeline's own record (whether it is linked or
       not), as one undoable change group, so that the project file says what the pipeline uses */
    ChangeManager& changes = *_editor->_changeManager;
    // The group is opened at the first missing value, so a complete pipeline adds no empty undo
    // step. If the shader offers A, B and C and the pipeline has B, then A and C are pushed as
    // false in one group; a second call pushes nothing.
    bool grouped = false;
    for(const std::string& feature: _selectedPipelineFeatures) {
        // A feature that already has a value is left alone, so one that was switched on stays on.
        if(std::as_const(pipeline)[format("features/{}", pointerToken(feature))].exists()) continue;
        if(!grouped) {
            changes.beginGroup();
            grouped = true;
        }
        changes.pushChange(format("/pipelines/{}/features/{}", pointerToken(key), pointerToken(feature)), rapidjson::Value{false}, false);
    }
    if(grouped) changes.commit();
}

}
