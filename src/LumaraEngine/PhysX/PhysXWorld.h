#pragma once
// `Data::PhysXWorld`: the Bullet rigid-body world behind one PhysX manager. It holds a body per
// component slot, steps the simulation in fixed steps of 1/60 s, and moves the bodies that follow
// their objects smoothly across the steps of an update, so that kinematic bodies push what they
// touch. The manager decides what each body is (PhysXMotion) and reads the simulated placements
// back; Bullet stays behind this class.

#include <cstdint>
#include <memory>

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "LumaraEngine/PhysX/PhysXMotion.h"
#include "LumaraEngine/PhysX/PhysXRecord.h"
#include "LumaraEngine/PhysX/PhysXSceneSettings.h"

namespace LumaraEngine::Data {

struct CookedMesh;

class PhysXWorld {
public:
    // The simulation's fixed step.
    static constexpr double FixedTimestep = 1.0/60.0;
    // The most steps one update simulates (2/15 s). The scene settings' `maxTimestep` lowers it
    // to ⌊maxTimestep · 60⌋ steps, at least one; time beyond the limit is dropped, so a long frame
    // slows the simulation down instead of making the next frame longer.
    static constexpr unsigned MaxSubsteps = 8;

    // What a body is made of.
    struct BodyDescription {
        PhysXMotion motion = PhysXMotion::Dynamic;
        PhysXShape shape = PhysXShape::None;
        // Sphere: radius; capsule: radius and half height (axis Y); box: half extents; meshes:
        // the scaling of the mesh's vertices. A plane is the XZ plane of its body, normal +Y.
        Vector3 shapeParameters{};
        // The mesh of a mesh shape (copied; need not outlive the call).
        const CookedMesh* mesh = nullptr;
        // Dynamic bodies only, greater than zero.
        float mass = 1.0f;
        float friction = 0.5f;
        float restitution = 0.0f;
        // Velocity lost per second, PhysX-style (v' = v / (1 + c·Δt)); negative counts as zero.
        float linearDamping = 0.0f;
        float angularDamping = 0.0f;
        // Bits 0–2 lock the movement along X, Y, Z; bits 3–5 the rotation about them.
        std::uint8_t lockAxis = 0;
        bool gravity = true;
        DualQuaternion transformation;
    };

    // A world with the settings' gravity. Per body, `contactOffset` is the distance from which
    // contacts take part in the solver, the sleeping thresholds scale with
    // `speedToleranceScale` (Bullet's own at the default 10), and convex and triangle meshes get
    // a collision margin of 0.01 · `lengthToleranceScale` + `restOffset`.
    explicit PhysXWorld(const PhysXSceneSettings& settings);
    ~PhysXWorld();
    PhysXWorld(const PhysXWorld&) = delete;
    PhysXWorld& operator=(const PhysXWorld&) = delete;

    // Takes changed settings: gravity at once, the rest for bodies added later.
    void applySettings(const PhysXSceneSettings& settings);

    // Makes the body of `slot`, replacing the one there. The description must be sound (finite
    // parameters, a mesh for a mesh shape, a positive mass).
    void add(std::uint16_t slot, const BodyDescription& description);
    // Removes the body of `slot`, if any.
    void remove(std::uint16_t slot);
    bool has(std::uint16_t slot) const;
    PhysXMotion motion(std::uint16_t slot) const;
    // Bodies in the world.
    std::size_t bodyCount() const;

    // Puts the body at `transformation` at once, at rest.
    void place(std::uint16_t slot, const DualQuaternion& transformation);
    // Where a body that follows its object (not dynamic) is to be at the end of the next step():
    // it moves there evenly over the step's substeps.
    void setTarget(std::uint16_t slot, const DualQuaternion& transformation);
    // Advances the simulation by `time` seconds in whole fixed steps, keeping the remainder for
    // the next call (within the substep limit). Returns the steps taken.
    unsigned step(double time);
    // The body's current placement.
    DualQuaternion transformation(std::uint16_t slot) const;
    // The body's linear velocity (zero for no body).
    Vector3 linearVelocity(std::uint16_t slot) const;

private:
    struct State;
    std::unique_ptr<State> _state;
};

}
