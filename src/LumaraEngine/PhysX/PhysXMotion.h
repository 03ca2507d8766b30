#pragma once
// `Data::PhysXMotion`: how the PhysX manager simulates the body of an active physics component,
// decided from its record's flags and shape at activation. The manager, its Bullet world and the
// debug lines (whose colour depends on it) share it.

#include <cstdint>

namespace LumaraEngine::Data {

enum class PhysXMotion: std::uint8_t {
    // No body in the world: no shape, or a record the manager refused.
    None = 0,
    // Flag Static, and every plane: collides, never moves by itself; follows its object.
    Static,
    // Flag Kinematic, and dynamic triangle meshes: follows its object and pushes dynamic bodies.
    Kinematic,
    // Everything else: moved by the simulation, which writes its placement back to its object.
    Dynamic,
    // Flag Trigger: follows its object and takes part in collision detection, but nothing
    // collides with it.
    Trigger,
    // Flag NoSimulate, or AllowSimulation not set (and no trigger): follows its object, kept for
    // queries, out of the simulation.
    Query,
};

}
