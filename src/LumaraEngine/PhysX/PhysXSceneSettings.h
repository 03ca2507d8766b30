#pragma once
// `Data::PhysXSceneSettings`: the scene-wide physics settings the PhysX manager keeps at the start
// of its stored buffer, eight 32-bit floats, so that a manager rebuilt from the buffer keeps them.
// The settings compile writes them from the project's "settings/physx" values.

#include <type_traits>

namespace LumaraEngine::Data {

struct PhysXSceneSettings {
    float maxTimestep = 0.05f;
    float contactOffset = 0.02f;
    float restOffset = 0.0f;
    float gravity[3]{0.0f, -9.81f, 0.0f};
    float lengthToleranceScale = 1.0f;
    float speedToleranceScale = 10.0f;
};

static_assert(sizeof(PhysXSceneSettings) == 32 && std::is_trivially_copyable_v<PhysXSceneSettings>,
    "the scene settings are stored as eight floats");

}
