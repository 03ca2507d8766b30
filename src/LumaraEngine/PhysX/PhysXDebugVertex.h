#pragma once
// `Data::PhysXDebugVertex`: one end of a line of the PhysX manager's debug visualization (the
// viewport's "PhysX Shapes" overlay), in world space, with the colour of its body's motion. Two
// consecutive vertices make one line.

#include "Base/MathTypes.h"
#include "LumaraEngine/PhysX/PhysXMotion.h"

namespace LumaraEngine::Data {

struct PhysXDebugVertex {
    Vector3 position;
    Color4 color;
};

// The outline colour of a body by its motion: static green, kinematic blue, dynamic orange,
// trigger magenta, query-only grey.
constexpr Color4 PhysXStaticColor{0.3f, 0.85f, 0.3f, 1.0f};
constexpr Color4 PhysXKinematicColor{0.3f, 0.55f, 1.0f, 1.0f};
constexpr Color4 PhysXDynamicColor{1.0f, 0.6f, 0.1f, 1.0f};
constexpr Color4 PhysXTriggerColor{1.0f, 0.25f, 0.85f, 1.0f};
constexpr Color4 PhysXQueryColor{0.6f, 0.6f, 0.6f, 1.0f};

// The colour of a motion (PhysXQueryColor for None, which draws nothing).
constexpr Color4 physxDebugColor(PhysXMotion motion) {
    switch(motion) {
        case PhysXMotion::Static: return PhysXStaticColor;
        case PhysXMotion::Kinematic: return PhysXKinematicColor;
        case PhysXMotion::Dynamic: return PhysXDynamicColor;
        case PhysXMotion::Trigger: return PhysXTriggerColor;
        case PhysXMotion::None:
        case PhysXMotion::Query: break;
    }
    return PhysXQueryColor;
}

}
