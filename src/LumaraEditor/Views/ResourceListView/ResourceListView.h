#pragma once
// `ResourceListView`: the "Resources" window, the project's resources of one kind at a time in a
// tab bar of tables (meshes, images, textures, shaders, materials, animations, skins) with their
// thumbnails, names, editable properties and source files, plus the pipelines and fonts tabs with
// a settings panel for the selected entry. Rows are drag sources for the pickers of other views;
// their context menus duplicate, unlink and delete resources; textures and materials can be
// created here. Every edit goes through the editor's change manager; structural edits run as
// main-thread jobs after the frame's drawing. The module library ResourceListView.so holds it;
// its tests draw it headless after `bind()`.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/EditorView.h"
#include "LumaraEditor/Ui.h"

namespace LumaraEngine {

class ThumbnailManager;

class ResourceListView: public EditorView {
public:
    // The kinds by index: the project section of each, whether it has a tab, and which revision
    // counter of the editor scene data moves when resources of that kind are recompiled.
    static constexpr std::array<std::string_view, 11> resourceNames{
        "objects", "meshes", "images", "textures", "shaders", "materials", "animations", "skins",
        "pipelines", "sceneDatas", "fonts"};
    static constexpr std::array<int, 11> resourceAssetType{0, 2, 3, 7, 4, 8, 9, 10, 5, 12, 13};

    // Column names of the seven resource tables.
    static constexpr std::array<std::string_view, 8> meshTableHeaders{
        "thumb", "id", "name", "vertices", "indices", "scaling", "simplify", "source"};
    static constexpr std::array<std::string_view, 8> imageTableHeaders{
        "thumb", "id", "name", "srcSize", "maxSize", "compression", "stream", "source"};
    static constexpr std::array<std::string_view, 5> textureTableHeaders{"thumb", "id", "name", "image", "source"};
    static constexpr std::array<std::string_view, 5> shaderTableHeaders{"id", "name", "stage", "packageUnused", "source"};
    static constexpr std::array<std::string_view, 5> materialTableHeaders{"thumb", "id", "name", "pipeline", "source"};
    static constexpr std::array<std::string_view, 6> animationTableHeaders{
        "id", "name", "track count", "duration", "pack", "source"};
    static constexpr std::array<std::string_view, 4> skinTableHeaders{"id", "name", "joints", "source"};

    // Choices of the pipeline settings panel.
    static constexpr std::array<std::string_view, 8> depthFunctions{
        "never", "always", "less", "less or equal", "equal", "not equal", "greater or equal", "greater"};
    static constexpr std::array<std::string_view, 11> blendFunctions{
        "zero", "one", "source color", "one minus source color", "source alpha", "source alpha saturate",
        "one minus source alpha", "destination color", "one minus destination color", "destination alpha",
        "one minus destination alpha"};
    static constexpr std::array<std::string_view, 5> blendEquations{"add", "subtract", "reverse subtract", "min", "max"};

    ResourceListView(HotReload& host, std::string_view plugin);
    ~ResourceListView() override;

    // "Resources".
    const char* title() const override;
    // The base initialisation, then binds the application's editor, widget kit and thumbnails.
    void init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* application) override;
    // The window (in the layout's bottom strip), then drawContent().
    void draw() override;

    // Binds the view to an editor, a widget kit and a thumbnail atlas without an application, so
    // that drawContent() can run inside any ImGui window (headless frames).
    void bind(LumaraEditor& editor, Ui& ui, ThumbnailManager& thumbnails);
    // Everything inside the window: tabs, search, the shown kind's table or panel, the file drop.
    void drawContent();

    // Adds a texture or material record named `name`, or name.000, name.001, ... when a record of
    // the section has that name, as one undoable change; compiles it and returns its key.
    std::string addTexture(std::string_view name);
    std::string addMaterial(std::string_view name);

    // The " Delete" entry of a row's context menu for the record `key` of `section`; `disabled`
    // draws it disabled with a tooltip saying why. Choosing it deletes the record after the frame.
    void menuItemDeleteResource(std::string_view key, std::string_view section, bool disabled);

    // Refreshes `_selectedPipelineFeatures` from the selected pipeline's shader (sorted) and gives
    // each feature the pipeline record does not mention the value false, in one undoable change
    // group. Nothing is written when no pipeline is selected or its shader is empty or unknown.
    void cacheSelectedPipelineFeatures();

    /* State kept between frames */

    // Index into resourceNames of the kind shown.
    std::int32_t _tab = 5;
    // Feature names of the selected pipeline's shader, in ascending byte order.
    std::vector<std::string> _selectedPipelineFeatures;
    // The search query, NUL-terminated.
    char _search[128]{};
    // The records of the shown kind that match the query, and the revision and query they were
    // found for.
    Ui::SearchResult _searchResult;
    std::uint32_t _searchRevision = 0;
    std::string _searchQuery;

private:
    // The revision counter of kind `tab`.
    std::uint32_t revision(int tab) const;
    // The search bar (and the Create button on the textures and materials tabs); recomputes the
    // search when the tab, the query or the kind's revision changed.
    void drawSearch(bool tabChanged);
    // One of the seven resource tables.
    void drawTable(int tab);
    // The cells of one row of the table of `tab`, with the record's key pushed as scope.
    void drawMeshRow(const RecordAccess& record, const std::string& key);
    void drawImageRow(const RecordAccess& record, const std::string& key);
    void drawTextureRow(const RecordAccess& record, const std::string& key);
    void drawShaderRow(const RecordAccess& record, const std::string& key);
    void drawMaterialRow(const RecordAccess& record, const std::string& key);
    void drawAnimationRow(const RecordAccess& record, const std::string& key);
    void drawSkinRow(const RecordAccess& record, const std::string& key);
    // The "thumb" cell: the thumbnail `thumbnailKey` at 64 × 64, or "N/A".
    void thumbnailCell(const std::string& thumbnailKey);
    // The "id" cell: the row's selectable (`dropTarget`, when given, makes it a drop target
    // before it becomes the drag source); returns whether its context menu is open (the caller
    // draws the entries and calls ImGui::EndPopup()).
    bool idCell(std::string_view section, const std::string& key, const RecordAccess& record, std::string_view dragLabel,
        float height, bool selected = false, bool* clicked = nullptr, const std::function<void()>& dropTarget = {});
    // The "source" cell: the link text, then "(missing)" in red when `missing`.
    static void sourceCell(std::string_view text, bool missing);
    // The link text and whether the original is gone, for textures and materials.
    void linkedSourceCell(const RecordAccess& record, std::string_view section);

    // The pipelines and fonts tabs: the section's scope, a table on the left and on the right
    // `heading` with the selected entry's settings under its key (or `none` when nothing is
    // selected).
    void drawSplitTab(std::string_view section, const std::function<void()>& table, const char* heading,
        const char* none, const std::string& selected, const std::function<void()>& settings);
    // Calls `row` in a new table row of `rowHeight` (0: the rows' own height) for each record of
    // the search result that the table's visible part shows, in section order, with the record's
    // key pushed as scope; the rows out of view only take their space.
    void forEachShownRecord(float rowHeight, const std::function<void(const RecordAccess&, const std::string&)>& row);
    void drawPipelines();
    void drawPipelineTable();
    void drawPipelineSettings();
    void drawFonts();
    void drawFontTable();
    void drawFontSettings();
    // The drop target for "DND_PIPELINE" on the item drawn last: the insertion line while a
    // payload hovers it, and the move (before `before`, at the end when empty) once dropped.
    void pipelineDropTarget(std::string_view before);

    // The shared part of addTexture() and addMaterial().
    std::string addResource(std::string_view section, std::string_view name);
    // Runs `edit` as a main-thread job after the frame's drawing (job flag 1, no dependencies).
    void dispatchEdit(std::function<void()> edit);

    LumaraEditor* _editor = nullptr;
    Ui* _ui = nullptr;
    ThumbnailManager* _thumbnails = nullptr;
};

}
