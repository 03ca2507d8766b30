#pragma once
// `Data::PhysXRecord`: the stored physics settings of one physx component, 48 bytes, one per
// component id in the PhysX manager's buffer. The asset compiler writes them from the component's
// project record; the manager applies a record when its component is activated.

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace LumaraEngine::Data {

// The collision shape of a physx component; stored as one byte.
enum class PhysXShape: std::uint8_t {
    None = 0,
    Sphere = 1,
    Capsule = 2,
    Box = 3,
    Plane = 4,
    ConvexMesh = 5,
    TriangleMesh = 6,
};

// The project's names of the shapes, by value ("none", "sphere", ... "triangleMesh").
constexpr std::string_view PhysXShapeNames[]{
    "none", "sphere", "capsule", "box", "plane", "convexMesh", "triangleMesh"};

// Bits of `PhysXRecord::flags`.
struct PhysXFlag {
    static constexpr std::uint8_t NoGravity = 0x01;
    static constexpr std::uint8_t Static = 0x02;
    static constexpr std::uint8_t NoSimulate = 0x04;
    static constexpr std::uint8_t Kinematic = 0x08;
    static constexpr std::uint8_t AllowSimulation = 0x10;
    static constexpr std::uint8_t AllowQuery = 0x20;
    // A trigger volume (set only when simulation is not allowed).
    static constexpr std::uint8_t Trigger = 0x40;
};

struct PhysXRecord {
    float mass = 0.0f;                       // 0
    // Sphere: radius; capsule: radius, half height; box: extents; meshes: scaling.
    float shapeParameters[3]{};              // 4
    // Position of the component's mesh in the manager's list of its shape, -1 for none.
    std::int16_t meshSlot = -1;              // 16
    std::uint8_t reserved0[2]{};             // 18
    float staticFriction = 0.0f;             // 20
    float dynamicFriction = 0.0f;            // 24
    float bounciness = 0.0f;                 // 28
    float linearDamping = 0.0f;              // 32
    float angularDamping = 0.0f;             // 36
    std::uint8_t flags = 0;                  // 40, PhysXFlag bits
    PhysXShape shape = PhysXShape::None;     // 41
    std::uint8_t groups = 0;                 // 42, collision groups
    std::uint8_t block = 0;                  // 43, blocking groups
    std::uint8_t lockAxis = 0;               // 44, locked axes
    std::uint8_t solverPositionIterations = 0; // 45
    std::uint8_t solverVelocityIterations = 0; // 46
    std::uint8_t reserved1 = 0;              // 47

    bool isStatic() const { return flags & PhysXFlag::Static; }
};

static_assert(sizeof(PhysXRecord) == 48 && std::is_trivially_copyable_v<PhysXRecord>,
    "a physics record is stored as 48 bytes");

}
