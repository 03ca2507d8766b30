#pragma once
// The tiling of the view modules' windows, which stands in for docking: the area below the main
// menu bar and above the status line holds a left column (the hierarchy), the viewport in the
// middle, a right column (the inspector, then project settings, preferences and localization
// stacked below it) and a strip along the bottom that the other panels share side by side.
// `EditorView::beginWindow` places each window there on first use and keeps it there while the
// user has neither moved nor resized it.

#include <span>
#include <string_view>

#include <imgui.h>

namespace LumaraEngine {

// A window rectangle in display coordinates, whole pixels.
struct ViewTile {
    ImVec2 position;
    ImVec2 size;

    bool operator==(const ViewTile& other) const {
        return position.x == other.position.x && position.y == other.position.y &&
            size.x == other.size.x && size.y == other.size.y;
    }
};

// The tile of the view module `plugin` (module name, "HierarchyView") in the work area from
// `workMin` to `workMax` while the modules `openPlugins` (in module order, `plugin` among them)
// have their windows open. Columns and the strip are sized from the work area; the tiles of open
// views never overlap and never leave the work area. A module the layout does not know goes into
// the bottom strip; "WorkspaceFrame", which draws no window of its own there, gets the whole area
// and takes no place.
ViewTile viewTile(std::string_view plugin, std::span<const std::string_view> openPlugins, ImVec2 workMin, ImVec2 workMax);

}
