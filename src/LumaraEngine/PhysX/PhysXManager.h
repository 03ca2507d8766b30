#pragma once
// `Data::PhysXManager`: the physics components of a scene, registered as "physx". It keeps one
// 48-byte `PhysXRecord` per component id and the scene-wide `PhysXSceneSettings` in its stored
// buffer, and at run time the collision mesh lists and a Bullet rigid-body world (PhysXWorld)
// with the body each active component's record describes. The asset compiler writes the records
// and fills the mesh lists; the viewport activates components again and calls doFalseUpdate()
// when it reloads, and during physics play updates the manager every frame: the world steps and
// the simulated bodies move their objects.
//
// Bodies, from the record at activation: the shape (a mesh shape with the record's scaling; a
// capsule along Y; a plane through its object's origin, normal along its Y axis, always static);
// static with flag Static, kinematic with Kinematic, dynamic otherwise; a trigger (Trigger)
// detects and does not collide; NoSimulate or no AllowSimulation keeps it out of the simulation.
// Dynamic bodies take the mass, dampings, axis locks and NoGravity; all take the dynamic friction
// (Bullet has a single friction coefficient) and the bounciness. Shapes do not follow their
// objects' scaling.
//
// Storage behind the base regions (c = capacity): the scene settings (32 bytes), then the records
// by component id (48 × c bytes): `childDataSize(c)` = 32 + 48·c.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "LumaraEngine/Data/ComponentManager.h"
#include "LumaraEngine/Data/ViewManager.h"
#include "LumaraEngine/PhysX/PhysXDebugVertex.h"
#include "LumaraEngine/PhysX/PhysXMesh.h"
#include "LumaraEngine/PhysX/PhysXMotion.h"
#include "LumaraEngine/PhysX/PhysXRecord.h"
#include "LumaraEngine/PhysX/PhysXSceneSettings.h"

namespace LumaraEngine::Data {

class PhysXWorld;

// Only the instance for `unsigned short` exists.
template<class IndexType> class PhysXManager: public ComponentManager<IndexType> {
public:
    using Base = ComponentManager<IndexType>;
    using Base::allocate;
    using Base::updateComponent;
    using MeshList = std::vector<std::unique_ptr<PhysXMesh>>;

    // What the manager applied from a component's record at its last activation, and where the
    // body was at the last update (its object's placement, or the simulated one of a dynamic body).
    struct Body {
        // Whether the component is active and its record was applied; false for a record refused
        // at activation (shape parameters that are not finite numbers).
        bool active = false;
        // How the body is simulated; None when it has no body in the world.
        PhysXMotion motion = PhysXMotion::None;
        PhysXShape shape = PhysXShape::None;
        std::uint8_t flags = 0;
        float shapeParameters[3]{};
        // The mesh of a mesh shape, null when the record's slot names no mesh of that shape and
        // while the body is inactive.
        const PhysXMesh* mesh = nullptr;
        DualQuaternion transformation;
        Vector3 scaling{1.0f};
    };

    // Child bytes for `capacity` slots: 32 + 48·capacity.
    static std::size_t childDataSize(IndexType capacity);

    // An empty manager with room for `capacity` components, default scene settings and fresh
    // records (no shape, mesh slot -1).
    explicit PhysXManager(IndexType capacity);
    // Adopts a stored buffer (a loaded scene's, or the one taken out of a manager by takeData()),
    // keeping its settings and records. The mesh lists start empty. A buffer whose child data is
    // too small for its capacity is fatal ("PhysXManager::doInit(): child data of <n> bytes is too
    // small for <c> components").
    explicit PhysXManager(Array<char>&& data);
    ~PhysXManager() override;

    std::string_view name() const override { return "physx"; }

    // Gives up the stored buffer, leaving the manager without one: the only calls allowed
    // afterwards are destruction and assignment-free destruction in place.
    Array<char> takeData();

    PhysXSceneSettings& sceneSettings() { return *_settings; }
    const PhysXSceneSettings& sceneSettings() const { return *_settings; }

    // The record of a component, by id (not by index).
    PhysXRecord& record(Id id) { return _records[std::uint16_t(id)]; }
    const PhysXRecord& record(Id id) const { return _records[std::uint16_t(id)]; }
    // All records by id (capacity entries).
    std::span<PhysXRecord> records() { return _records; }
    std::span<const PhysXRecord> records() const { return _records; }

    // The collision meshes by slot; the compiler replaces entries in place, appends, drops the last
    // and installs whole new lists.
    MeshList& triangleMeshes() { return _triangleMeshes; }
    const MeshList& triangleMeshes() const { return _triangleMeshes; }
    MeshList& convexMeshes() { return _convexMeshes; }
    const MeshList& convexMeshes() const { return _convexMeshes; }
    // A mesh from a cooked stream (a copy is kept). Null, with an error printed, when the stream
    // is not a complete cooked mesh of that kind; a stream is never read beyond its end.
    std::unique_ptr<PhysXMesh> createTriangleMesh(std::span<const char> cooked) const;
    std::unique_ptr<PhysXMesh> createConvexMesh(std::span<const char> cooked) const;

    // The body state of a component, by id.
    const Body& body(Id id) const { return _bodies[std::uint16_t(id)]; }

    // Whether the collision shapes are to be drawn over the scene.
    bool visualizationEnabled() const { return _visualizationEnabled; }
    void setVisualizationEnabled(bool enabled) { _visualizationEnabled = enabled; }

    // Bodies in the simulation world (the active components with a body).
    std::size_t simulatedBodyCount() const;

    // One step of physics play, by `update(Δt)`: the bodies that are not dynamic move to their
    // objects' world transformations, the world advances by Δt in steps of 1/60 s (at most
    // PhysXWorld::MaxSubsteps of them, fewer when the scene settings' maxTimestep is shorter; the
    // rest of a step is kept for the next update), and each dynamic body's world transformation
    // becomes its object's local transformation (relative to its parent's world transformation;
    // scaling unchanged) and marks the object dirty. Without a scene graph nothing happens.
    void doUpdate() override;
    // Brings every active body to its object's world transformation, at rest, without advancing
    // time. Safe to call at any time; does nothing while the manager is not registered in a scene
    // graph.
    void doFalseUpdate();
    // Brings the component's body to its object's world transformation, at rest.
    void updateComponent(IndexType index) override;

    // The outlines of the active bodies' shapes while visualizationEnabled() (else nothing): line
    // vertices in world space, two per line, coloured by motion (PhysXDebugVertex.h). A plane is
    // a grid around the point below the first active view of `views` (the origin without one).
    // The lines stay valid until the next call.
    std::span<const PhysXDebugVertex> renderDebugVisualization(const ViewManager<IndexType>& views);
    // Grows to `capacity` slots; new records are fresh.
    void allocate(IndexType capacity) override;
    std::size_t calculateJointChildDataSize(const Base& other) const override;

    // Applies the record of the component at `index`: replaces its body (shape, flags,
    // parameters, mesh, motion) with one at its object's world transformation. A dynamic body
    // with a mass that is not a positive number gets mass 1, and a dynamic triangle mesh becomes
    // kinematic, each with a warning; shape parameters that are not finite numbers leave the body
    // inactive, and a mesh slot that names no mesh leaves it out of the world, each with a
    // warning. Public, like the other hooks, for callers that re-apply records after a rebuild.
    IndexType doActivate(IndexType index) override;

protected:
    void doInit() override;
    // Records and bodies are kept by id, so nothing moves.
    void doSwap(IndexType a, IndexType b) override {}
    // The body leaves the world.
    IndexType doDeactivate(IndexType index) override;
    // The deleted component's record and body become fresh, so a reused id starts clean.
    void doDelete(IndexType index) override;
    // Appended components keep their records; their bodies start inactive.
    void doAppend(const Base& other) override;

private:
    // The mesh a record names, or null.
    const PhysXMesh* meshOf(const PhysXRecord& record) const;
    // Reads the object's world transformation and scaling into the body; false without a graph
    // or a live object.
    bool syncBody(IndexType index);
    // Removes a component's body from the world and forgets its outline.
    void dropBody(Id id);
    // The object's name for messages, or its id when it has none.
    std::string objectLabel(Id object) const;
    // Writes a dynamic body's world transformation into its object as a local transformation.
    void writeBack(Id object, const DualQuaternion& transformation);

    PhysXSceneSettings* _settings = nullptr;
    std::span<PhysXRecord> _records;
    MeshList _triangleMeshes;
    MeshList _convexMeshes;
    std::vector<Body> _bodies;
    // The outline of each body's shape in its own space, by id (PhysXShapeOutline.h).
    std::vector<std::vector<Vector3>> _outlines;
    std::unique_ptr<PhysXWorld> _world;
    std::vector<PhysXDebugVertex> _debugLines;
    bool _visualizationEnabled = false;
};

extern template class PhysXManager<unsigned short>;

}
