/*
 * Creates the parts an open project consists of and keeps the object selection as one bit per id;
 * every call here that takes an id first grows the set to cover it.
 */
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

EditorData::EditorData():
    projectData{std::make_unique<ProjectData>()},
    sceneData{std::make_unique<EditorSceneData>()},
    resources{std::make_unique<ResourceManagers>()},
    selectedFlags{128},
    localizationData{std::make_unique<LocalizationData>()} {}

EditorData::~EditorData() = default;

void EditorData::resizeSelectedFlags(std::size_t count) {
    if(selectedFlags.size() < count) selectedFlags.resize(count);
}

void EditorData::selectObject(std::uint16_t id, bool add) {
    // Id 128 is the first past the starting 128 bits: it asks for 129, and later calls with
    // smaller ids leave that size alone.
    resizeSelectedFlags(std::size_t(id) + 1);
    if(!add) selectedFlags.setAll(false);
    selectedFlags.set(id);
}

void EditorData::setSelected(std::uint16_t id, bool selected) {
    resizeSelectedFlags(std::size_t(id) + 1);
    selectedFlags.set(id, selected);
}

void EditorData::deselectObject(std::uint16_t id) {
    resizeSelectedFlags(std::size_t(id) + 1);
    selectedFlags.reset(id);
}

bool EditorData::isSelected(std::uint16_t id) {
    resizeSelectedFlags(std::size_t(id) + 1);
    return selectedFlags[id];
}

}
