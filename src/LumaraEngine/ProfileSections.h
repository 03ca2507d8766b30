#pragma once
// The named sections of a profiled frame, in their fixed order: the section number identifies a
// section wherever frame timings are recorded (one frame record holds one value per section) or
// shown by the timing views.

#include <cstddef>

namespace LumaraEngine {

enum class ProfileSection: unsigned {
    Frame = 0, Meshes, Texts, Skinning, Render, JobSystem, PreRender, Animations, Inputs, JavaScript,
    SceneGraph, Physics, Views, Lights, LightsUpload, Materials, Shadows, Culling, PostRender,
    TextureStreaming, FrameGpu
};

constexpr std::size_t SectionCount = 21;

// Section names, indexed by section number ("Frame" … "Frame (GPU)").
extern const char* const SectionNames[SectionCount];
// Whether each section is shown by default in the timing display; callers may change them.
extern bool SectionVisible[SectionCount];

}
