/*
 * Defines the display names and the default visibility of the profiled sections, two tables
 * indexed by the same section number, so both must keep the order of ProfileSection.
 */
#include "LumaraEngine/ProfileSections.h"

namespace LumaraEngine {

const char* const SectionNames[SectionCount]{
    "Frame", "Meshes", "Texts", "Skinning", "Render", "JobSystem", "PreRender", "Animations",
    "Inputs", "JavaScript", "SceneGraph", "Physics", "Views", "Lights", "LightsUpload", "Materials",
    "Shadows", "Culling", "PostRender", "TextureStreaming", "Frame (GPU)"
};

bool SectionVisible[SectionCount]{
    true, true, false, true, true, true, false, false, false, true, true, true, false, true, false,
    false, false, false, false, false, true
};

}
