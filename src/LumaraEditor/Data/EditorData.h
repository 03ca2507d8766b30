#pragma once
// `EditorData`: the editor's whole view of the open project: its paths, the compiled scene data,
// the resource managers, the object selection, the translation data, the viewport camera angles,
// whether a project is open, and the project file. The editor owns one; view modules get a pointer
// to it. The project loader destroys and rebuilds it in place for each created or loaded project,
// so pointers into it (accessors, scene data, resources) do not survive a load.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LumaraEditor/Data/EditorSceneData.h"
#include "LumaraEditor/Data/LocalizationData.h"
#include "LumaraEditor/Data/ProjectData.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/ResourceManagers.h"
#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/Data/Id.h"

namespace LumaraEngine {

class EditorData {
public:
    // Builds the members in declaration order; the project file starts with the project defaults.
    EditorData();
    // Frees the members in reverse order.
    ~EditorData();
    // Members are referred to by address (the project file's sections, the scene's managers).
    EditorData(const EditorData&) = delete;
    EditorData& operator=(const EditorData&) = delete;

    // Grows `selectedFlags` to at least `count` bits; never shrinks.
    void resizeSelectedFlags(std::size_t count);
    // Selects the object; without `add`, everything else is deselected first.
    void selectObject(std::uint16_t id, bool add);
    void setSelected(std::uint16_t id, bool selected);
    void deselectObject(std::uint16_t id);
    // Whether the object is selected. Like the three calls above it first grows the set to hold
    // `id`, so any 16-bit id is accepted.
    bool isSelected(std::uint16_t id);
    void selectObject(Data::Id id, bool add) { selectObject(std::uint16_t(id), add); }
    void setSelected(Data::Id id, bool selected) { setSelected(std::uint16_t(id), selected); }
    void deselectObject(Data::Id id) { deselectObject(std::uint16_t(id)); }
    bool isSelected(Data::Id id) { return isSelected(std::uint16_t(id)); }

    std::unique_ptr<ProjectData> projectData;
    std::unique_ptr<EditorSceneData> sceneData;
    std::unique_ptr<ResourceManagers> resources;
    // Bit i set when the object of id i is selected; starts with 128 clear bits.
    BitSet selectedFlags;
    // The record keys of the pipeline and the font selected in the resource list; empty when none.
    std::string selectedPipeline, selectedFont;
    // Ids of the FileWatch watches set up for the project's files.
    std::vector<std::uint32_t> fileWatches;
    std::unique_ptr<LocalizationData> localizationData;
    // The 3D viewport's camera orientation in degrees.
    float cameraPitch = -25.0f;
    float cameraYaw = -45.0f;
    // Set by the project loader once a project was created or loaded; cleared again when a load
    // fails, which leaves an empty project without a file behind.
    bool projectOpen = false;
    // Why the last project load failed (the loader's error lines); empty after a project was
    // created or loaded.
    std::string projectError;
    ProjectFile projectFile;
    // Milliseconds since the editor started, written by the editor's per-frame update.
    float timeSinceStart = 0.0f;
};

}
