#pragma once
// `Data::PhysXManager`: the physics components of a scene, registered as "physx". It keeps one
// 48-byte `PhysXRecord` per component id and the scene-wide `PhysXSceneSettings` in its stored
// buffer, and at run time the collision mesh lists and the body state it applies from a record
// when a component is activated. The asset compiler writes the records and fills the mesh lists;
// the viewport activates components again and calls doFalseUpdate() when it reloads. Stepping a
// physics simulation is not part of this manager: an update only brings the bodies to their
// objects' world transformations.
//
// Storage behind the base regions (c = capacity): the scene settings (32 bytes), then the records
// by component id (48 × c bytes): `childDataSize(c)` = 32 + 48·c.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "LumaraEngine/Data/ComponentManager.h"
#include "LumaraEngine/PhysX/PhysXMesh.h"
#include "LumaraEngine/PhysX/PhysXRecord.h"
#include "LumaraEngine/PhysX/PhysXSceneSettings.h"

namespace LumaraEngine::Data {

// Only the instance for `unsigned short` exists.
template<class IndexType> class PhysXManager: public ComponentManager<IndexType> {
public:
    using Base = ComponentManager<IndexType>;
    using Base::allocate;
    using Base::updateComponent;
    using MeshList = std::vector<std::unique_ptr<PhysXMesh>>;

    // What the manager applied from a component's record at its last activation, and where the
    // component's object was at the last update.
    struct Body {
        bool active = false;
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

    // Brings every active body to its object's world transformation without advancing time. Safe
    // to call at any time; does nothing while the manager is not registered in a scene graph.
    void doFalseUpdate();
    // Brings the component's body to its object's world transformation.
    void updateComponent(IndexType index) override;
    // Grows to `capacity` slots; new records are fresh.
    void allocate(IndexType capacity) override;
    std::size_t calculateJointChildDataSize(const Base& other) const override;

    // Applies the record of the component at `index` to its body (shape, flags, parameters, mesh).
    // Public, like the other hooks, for callers that re-apply records after a rebuild.
    IndexType doActivate(IndexType index) override;

protected:
    void doInit() override;
    IndexType doDeactivate(IndexType index) override;
    // Records and bodies are kept by id, so nothing moves.
    void doSwap(IndexType a, IndexType b) override {}
    // The deleted component's record and body become fresh, so a reused id starts clean.
    void doDelete(IndexType index) override;
    // Appended components keep their records; their bodies start inactive.
    void doAppend(const Base& other) override;

private:
    // The mesh a record names, or null.
    const PhysXMesh* meshOf(const PhysXRecord& record) const;
    void syncBody(IndexType index);

    PhysXSceneSettings* _settings = nullptr;
    std::span<PhysXRecord> _records;
    MeshList _triangleMeshes;
    MeshList _convexMeshes;
    std::vector<Body> _bodies;
    bool _visualizationEnabled = false;
};

extern template class PhysXManager<unsigned short>;

}
