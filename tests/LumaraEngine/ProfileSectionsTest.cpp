/*
 * Pins the profiler's section table: the name and default visibility at each index must match the
 * expected row, so renaming or reordering a section fails here.
 */
#include "LumaraEngine/ProfileSections.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(ProfileSections, TableOfNamesAndDefaultVisibility) {
    const std::pair<const char*, bool> expected[SectionCount]{
        {"Frame", true}, {"Meshes", true}, {"Texts", false}, {"Skinning", true}, {"Render", true},
        {"JobSystem", true}, {"PreRender", false}, {"Animations", false}, {"Inputs", false},
        {"JavaScript", true}, {"SceneGraph", true}, {"Physics", true}, {"Views", false},
        {"Lights", true}, {"LightsUpload", false}, {"Materials", false}, {"Shadows", false},
        {"Culling", false}, {"PostRender", false}, {"TextureStreaming", false}, {"Frame (GPU)", true},
    };
    for(std::size_t i = 0; i != SectionCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(SectionNames[i], expected[i].first);
        EXPECT_EQ(SectionVisible[i], expected[i].second);
    }
    // The enumerator must index the last of the 21 rows, or enum and table have drifted apart.
    EXPECT_STREQ(SectionNames[std::size_t(ProfileSection::FrameGpu)], "Frame (GPU)");
}
