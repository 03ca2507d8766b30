#include "LumaraEditor/ViewLayout.h"

#include <algorithm>
#include <cmath>

namespace LumaraEngine {

namespace {

enum class Region { Frame, Left, Centre, Right, Bottom };

Region regionOf(std::string_view plugin) {
    /* The menu bar and status line's module has no window of its own to tile */
    if(plugin == "WorkspaceFrame") return Region::Frame;
    if(plugin == "HierarchyView") return Region::Left;
    if(plugin == "StageView") return Region::Centre;
    if(plugin == "InspectorView" || plugin == "ProjectConfigView" || plugin == "SettingsView" ||
       plugin == "TranslationView")
        return Region::Right;
    return Region::Bottom;
}

/* `plugin`'s slot among the open views of its region and how many share the region */
std::pair<std::size_t, std::size_t> slotOf(std::string_view plugin, std::span<const std::string_view> openPlugins) {
    const Region region = regionOf(plugin);
    std::size_t slot = 0, count = 0;
    bool found = false;
    for(const std::string_view open: openPlugins) {
        if(regionOf(open) != region) continue;
        if(open == plugin) found = true;
        else if(!found) ++slot;
        ++count;
    }
    /* A view that is not in the list yet takes the last slot */
    if(!found) ++count;
    return {slot, count};
}

}

ViewTile viewTile(std::string_view plugin, std::span<const std::string_view> openPlugins, ImVec2 workMin, ImVec2 workMax) {
    const float x = std::floor(workMin.x), y = std::floor(workMin.y);
    const float width = std::max(std::floor(workMax.x) - x, 0.0f), height = std::max(std::floor(workMax.y) - y, 0.0f);
    /* The columns and the strip grow with the window, within limits that keep their content
       usable and leave the viewport the larger part */
    const float side = std::floor(std::min(std::max(width*0.2f, 220.0f), std::min(width*0.3f, 420.0f)));
    const float bottom = std::floor(std::min(std::max(height*0.3f, 160.0f), height*0.45f));
    const float top = height - bottom;

    const auto [slot, count] = slotOf(plugin, openPlugins);
    /* Equal shares of `length` in whole pixels; the last share takes the rest */
    auto share = [&](float start, float length) {
        const float step = std::floor(length/float(count));
        const float from = start + step*float(slot);
        return std::pair{from, slot + 1 == count ? start + length - from : step};
    };

    switch(regionOf(plugin)) {
        case Region::Frame:
            return {{x, y}, {width, height}};
        case Region::Left:
            return {{x, y}, {side, top}};
        case Region::Centre:
            return {{x + side, y}, {std::max(width - 2.0f*side, 0.0f), top}};
        case Region::Right: {
            const auto [from, length] = share(y, top);
            return {{x + width - side, from}, {side, length}};
        }
        case Region::Bottom: {
            const auto [from, length] = share(x, width);
            return {{from, y + top}, {length, bottom}};
        }
    }
    return {};
}

}
