/* The resource list's window: the tab bar, the search, the shared parts of the seven resource
   tables (thumbnail, id and source cells, the delete entry), creating textures and materials and
   the file drop. The kinds' cells are in ResourceListViewTables.cpp, the pipelines and fonts tabs
   in ResourceListViewPanels.cpp. */

#include "ResourceListView.h"

#include <imgui.h>
#include <rapidjson/document.h>

#include "ResourceListViewIcons.h"
#include "Base/Assert.h"
#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/SceneEditing.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Tools/FileImports.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

namespace LumaraEngine {

using namespace ResourceListViewIcons;

namespace {

// The tab label of a kind: its section name with the first letter in upper case.
std::string tabLabel(std::string_view section) {
    std::string label{section};
    // Only ASCII letters change, so "meshes" becomes "Meshes"; an empty section name stays empty.
    if(!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = char(label[0] - 'a' + 'A');
    return label;
}

}

ResourceListView::ResourceListView(HotReload& host, std::string_view plugin): EditorView{host, plugin} {}

ResourceListView::~ResourceListView() = default;

const char* ResourceListView::title() const { return "Resources"; }

void ResourceListView::init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* app) {
    EditorView::init(context, data, app);
    bind(editor(), ui(), *app->_thumbnails);
}

// Only pointers are kept, so all three objects must stay alive while the view is in use.
// editorData is set to the editor's own data, which keeps the project that is drawn and the one
// that addResource() and the delete job change the same.
void ResourceListView::bind(LumaraEditor& editor, Ui& ui, ThumbnailManager& thumbnails) {
    _editor = &editor;
    _ui = &ui;
    _thumbnails = &thumbnails;
    editorData = &editor._editorData;
}

void ResourceListView::draw() {
    beginWindow(0);
    drawContent();
    ImGui::End();
}

// The job takes over `edit` and runs it later, so the function must own what it uses: references
// to locals of the drawing code would be gone by then. Success is reported whatever the edit did,
// as `edit` returns nothing.
void ResourceListView::dispatchEdit(std::function<void()> edit) {
    _editor->_jobSystem->dispatch([edit = std::move(edit)](JobSystem&, int) {
        edit();
        return JobResult::Success;
    }, {}, JobFlag::MainThread);
}

std::uint32_t ResourceListView::revision(int tab) const {
    const EditorSceneData& scene = *editorData->sceneData;
    // The cases are asset type numbers, not tab indices: tab 3 (textures) maps to 7 and so to
    // _texturesRevision, while case 3 serves images, which are tab 2. Objects (0) and sceneDatas
    // (12) have no case and use the objects counter.
    switch(resourceAssetType[std::size_t(tab)]) {
        case 2: return scene._meshesRevision;
        case 3: return scene._imagesRevision;
        case 4: return scene._shadersRevision;
        case 5: return scene._pipelinesRevision;
        case 7: return scene._texturesRevision;
        case 8: return scene._materialsRevision;
        case 9: return scene._animationsRevision;
        case 10: return scene._skinsRevision;
        case 13: return scene._fontsRevision;
        default: return scene._objectsRevision;
    }
}

void ResourceListView::drawContent() {
    /* 1. The tab bar */
    int shown = _tab;
    /* Nine kinds do not fit a narrow view: the tabs keep their labels whole and the bar scrolls,
       with a list of them all at its left end */
    if(ImGui::BeginTabBar("ResourceTabs", ImGuiTabBarFlags_FittingPolicyScroll | ImGuiTabBarFlags_TabListPopupButton)) {
        for(std::size_t i = 0; i != resourceNames.size(); ++i) {
            // Objects (0) and sceneDatas (9) get no tab. The loop index still counts them, so
            // `shown` remains a valid index into resourceNames.
            if(i == 0 || i == 9) continue;
            if(ImGui::BeginTabItem(tabLabel(resourceNames[i]).c_str())) {
                shown = int(i);
                ImGui::EndTabItem();
            }
        }
        ImGui::EndTabBar();
    }
    // `shown` starts as the old tab, so a frame in which no tab item reports itself open keeps the
    // current kind. The change is noted before _tab is overwritten, because drawSearch() needs it
    // to drop the former kind's result.
    const bool tabChanged = shown != _tab;
    _tab = shown;

    /* 2. The search (and Create) */
    drawSearch(tabChanged);

    /* 3. The kind's table or panel */
    switch(_tab) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7:
            drawTable(_tab);
            break;
        case 8:
            drawPipelines();
            break;
        case 10:
            drawFonts();
            break;
        default:
            // Indices 0 and 9 have no tab to select them, so they arrive here only when _tab, a
            // public field, was set to one of them from outside.
            LUMARA_ASSERT_UNREACHABLE("Reached unreachable code at" << Debug::nospace << __FILE__
                << Debug::nospace << ":" << Debug::nospace << __LINE__);
    }

    /* 6. Files dropped from the project browser are imported */
    if(Ui::beginDragDropTargetWindow()) {
        if(const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("DND_ASSET_CELL")) {
            /* The payload carries the path with its NUL */
            const std::string path{static_cast<const char*>(payload->Data)};
            Debug{} << "Dropped file" << path;
            loadFile(path, *_editor, LoadMode(0), false);
        }
        ImGui::EndDragDropTarget();
    }
}

void ResourceListView::drawSearch(bool tabChanged) {
    const bool creates = _tab == 3 || _tab == 5;
    // Textures and materials leave 72 pixels more beside the search bar (83.5 instead of 11.5) for
    // the Create button on the same line.
    const float width = ImGui::GetContentRegionAvail().x - (creates ? 83.5f : 11.5f);
    const bool textChanged = Ui::searchBar("resourceSearch", _search, width, {4.0f, 0.0f}, 34.0f, false);
    if(creates) {
        ImGui::SameLine();
        if(Ui::button("Create")) {
            // Unlike deleting, creating runs at once, before the revision is read and the table is
            // drawn below.
            if(_tab == 3) addTexture("texture");
            else addMaterial("material");
        }
    }

    const std::uint32_t kindRevision = revision(_tab);
    const ProjectSection* section = editorData->projectFile.section(resourceNames[std::size_t(_tab)]);
    /* The query is compared too: the buffer may be set from outside the search bar */
    if(tabChanged || textChanged || kindRevision != _searchRevision || _searchQuery != _search) {
        _searchResult = section ? Ui::performResourceSearch(*section, "name", _search) : Ui::SearchResult{};
        _searchRevision = kindRevision;
        _searchQuery = _search;
    } else if(section && _searchResult.section.exists()) {
        /* The section's values may have moved (a project loaded in place): look at it as it is now */
        _searchResult.section = *section;
    }
}

// `tab` must be 1 to 7: for another value no columns are added and columns.front() below would
// read from an empty vector.
void ResourceListView::drawTable(int tab) {
    struct Column { std::string_view name; float width; };
    std::vector<Column> columns;
    const auto add = [&](auto headers, std::initializer_list<float> widths) {
        auto width = widths.begin();
        // Each table lists one width fewer than it has headers, so the last column gets 0 here.
        // That value is not used, because the last column is set up to stretch.
        for(const std::string_view header: headers) columns.push_back({header, width != widths.end() ? *width++ : 0.0f});
    };
    float extraWidth = 200.0f;
    switch(tab) {
        case 1: add(meshTableHeaders, {64, 32, 256, 0, 0, 80, 120}); break;
        case 2: add(imageTableHeaders, {64, 32, 256, 120, 180, 0, 0}); extraWidth = 250.0f; break;
        case 3: add(textureTableHeaders, {64, 0, 256, 200}); break;
        case 4: add(shaderTableHeaders, {0, 256, 120, 120}); break;
        case 5: add(materialTableHeaders, {64, 0, 256, 200}); break;
        case 6: add(animationTableHeaders, {0, 256, 120, 120, 0}); break;
        case 7: add(skinTableHeaders, {0, 256, 120}); extraWidth = 100.0f; break;
    }
    const bool thumbnails = columns.front().name == "thumb";
    const std::string_view section = resourceNames[std::size_t(tab)];

    _ui->pushScope(section);
    _ui->pushFlags(Ui::Flag::NoLabel);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
        ImGuiTableFlags_Hideable | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY;
    const std::string tableId{section};
    // The inner width exceeds the window's by extraWidth, so the table scrolls sideways: images in
    // a window 800 wide get 1050. With ScrollX the stretching last column needs such a fixed inner
    // width to fill.
    if(ImGui::BeginTable(tableId.c_str(), int(columns.size()), flags, {0.0f, 0.0f}, ImGui::GetWindowWidth() + extraWidth)) {
        // Keeps the header row in view while the records scroll.
        ImGui::TableSetupScrollFreeze(0, 1);
        for(std::size_t c = 0; c != columns.size(); ++c) {
            const std::string name{columns[c].name};
            if(c + 1 == columns.size()) ImGui::TableSetupColumn(name.c_str(), ImGuiTableColumnFlags_WidthStretch);
            else ImGui::TableSetupColumn(name.c_str(), ImGuiTableColumnFlags_WidthFixed, columns[c].width);
        }
        ImGui::TableHeadersRow();

        // The clipper finds the visible rows by dividing by one common height, so thumbnail rows
        // state theirs up front: a vertical cell padding of 2 gives 64 + 2*2 = 68. Text rows pass
        // -1, which lets the clipper measure the first row.
        const float rowHeight = thumbnails ? 64.0f + 2.0f*ImGui::GetStyle().CellPadding.y : 0.0f;
        const ValueAccessRange range = _searchResult.range();
        ImGuiListClipper clipper;
        clipper.Begin(int(range.size()), thumbnails ? rowHeight : -1.0f);
        while(clipper.Step()) for(int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            // The row is started before the record is checked, so a deleted record still takes up
            // a row and the count given to the clipper holds. The key scope is pushed only after
            // that check, so skipping leaves no scope behind.
            ImGui::TableNextRow(ImGuiTableRowFlags_None, rowHeight);
            /* Positions that hold no record any more (deleted since the search) stay empty */
            const RecordAccess record = *(range.begin() + unsigned(i));
            if(!record.value()) continue;
            const std::string key{record.key()};
            _ui->pushKeyScope(key);
            switch(tab) {
                case 1: drawMeshRow(record, key); break;
                case 2: drawImageRow(record, key); break;
                case 3: drawTextureRow(record, key); break;
                case 4: drawShaderRow(record, key); break;
                case 5: drawMaterialRow(record, key); break;
                case 6: drawAnimationRow(record, key); break;
                case 7: drawSkinRow(record, key); break;
            }
            _ui->popScope();
        }
        ImGui::EndTable();
    }
    _ui->popFlags();
    _ui->popScope();
}

void ResourceListView::thumbnailCell(const std::string& thumbnailKey) {
    ImGui::TableNextColumn();
    if(!_thumbnails->thumbnail(thumbnailKey, {64.0f, 64.0f})) ImGui::TextUnformatted("N/A");
}

// The selectable must be the last item when `dropTarget`, the drag source and the context menu
// follow, since each attaches to the item drawn last. A widget drawn in between would take over
// the drop, the drag and the menu.
bool ResourceListView::idCell(std::string_view section, const std::string& key, const RecordAccess& record,
    std::string_view dragLabel, float height, bool selected, bool* clicked, const std::function<void()>& dropTarget)
{
    ImGui::TableNextColumn();
    // The selectable covers the whole row, and AllowItemOverlap lets the widgets of the later
    // cells still receive the mouse on top of it.
    ImGuiSelectableFlags flags = ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
        ImGuiSelectableFlags_AllowItemOverlap;
    /* A double click belongs to the name field, which turns into a text field */
    if(ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) flags |= ImGuiSelectableFlags_Disabled;
    const bool pressed = ImGui::Selectable(key.c_str(), selected, flags, {0.0f, height});
    // Written on each call, so `clicked` also becomes false when the row was not pressed.
    if(clicked) *clicked = pressed;
    if(dropTarget) dropTarget();
    const std::string label = std::string{dragLabel} + std::string{std::as_const(record).subValue("name").asString()};
    Ui::resourceDragDropSource(section, key, label);
    return ImGui::BeginPopupContextItem();
}

void ResourceListView::sourceCell(std::string_view text, bool missing) {
    ImGui::TableNextColumn();
    // The end pointer is passed because a string_view need not be NUL-terminated.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if(missing) {
        ImGui::SameLine();
        ImGui::TextColored({1.0f, 0.0f, 0.0f, 1.0f}, "(missing)");
    }
}

void ResourceListView::linkedSourceCell(const RecordAccess& record, std::string_view section) {
    if(!std::as_const(record).subValue("link").readValueNoDefault()) {
        // The column is entered even without a link, so such a row has the same cells as the
        // others.
        ImGui::TableNextColumn();
        return;
    }
    const FileLink link = ValueAccess{record}.fileLink();
    const ProjectSection* projectSection = editorData->projectFile.section(section);
    // A section the project does not have counts as a missing original, which also keeps the null
    // pointer from being used.
    sourceCell(link.key(), !projectSection || !projectSection->existsOriginal(link));
}

void ResourceListView::menuItemDeleteResource(std::string_view key, std::string_view section, bool disabled) {
    if(disabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha*0.5f);
    const bool chosen = ImGui::MenuItem((std::string{Delete} + " Delete").c_str(), nullptr, false, !disabled);
    if(disabled) {
        // The alpha is restored before the tooltip, which would otherwise be drawn half
        // transparent too. Hovering has to allow disabled items, because ImGui reports those as
        // not hovered by default.
        ImGui::PopStyleVar();
        if(ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Cannot delete resources which\nhave valid asset references.");
    }
    if(chosen) {
        LumaraEditor* editor = _editor;
        // The job gets its own copies of the section and key, as the views passed in may point to
        // text that is gone when it runs. It captures the editor pointer rather than the view.
        dispatchEdit([editor, section = std::string{section}, key = std::string{key}] {
            deleteResource(*editor, section, key);
        });
    }
}

std::string ResourceListView::addTexture(std::string_view name) {
    const std::string key = addResource("textures", name);
    // An empty key means the change was not accepted; there is then no record to compile, and the
    // caller receives the empty key.
    if(!key.empty()) _editor->_assetCompiler->compileTextures(key);
    return key;
}

std::string ResourceListView::addMaterial(std::string_view name) {
    const std::string key = addResource("materials", name);
    if(!key.empty()) _editor->_assetCompiler->compileMaterials(key);
    return key;
}

// Finds a free name, takes a new key and adds the record under that key. The name is only a member
// of the record, so it can be changed later without moving the entry. Returns an empty string when
// the change manager refuses the change.
std::string ResourceListView::addResource(std::string_view sectionName, std::string_view name) {
    ProjectSection* section = editorData->projectFile.section(sectionName);
    std::string freeName{name};
    // The suffix is added to `name` rather than to the last attempt, so suffixes do not pile up:
    // with "texture" and "texture.000" taken, the second pass gives "texture.001". Without the
    // section there is nothing to collide with and the name is used as given.
    for(int counter = 0; section && !section->resourceByName(freeName).empty(); ++counter)
        freeName = format("{}.{:.3d}", name, counter);
    const std::string key = section ? section->generateId() : editorData->projectFile.generateId();

    /* The record with its name is one change, so that creating it can be undone and marks the
       project unsaved */
    ChangeManager& changes = *_editor->_changeManager;
    rapidjson::Value record{rapidjson::kObjectType};
    record.AddMember("name", RapidJsonUtils::stringValue(freeName, changes.allocator()),
        changes.allocator());
    // The path has the form /textures/ followed by the key, and the value is the whole new record,
    // so undoing this one change takes back the name together with the entry.
    if(!changes.pushChange(format("/{}/{}", sectionName, RapidJsonUtils::pointerToken(key)), record, false)) return {};
    return key;
}

}
