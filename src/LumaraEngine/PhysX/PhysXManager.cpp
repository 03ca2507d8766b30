/*
 * Keeps physics components as records in one flat buffer and mirrors the active ones as bodies in
 * a simulation world, exchanging placements with the scene graph. Activation copies a record into
 * a side table, checks it, and adds a world body and a debug outline. An update sends the objects'
 * placements to the bodies that are not dynamic, steps the world, then writes the dynamic results
 * back to the graph. Records, bodies, outlines and world bodies are addressed by the 16-bit
 * component id, not by the index. The world is made by the first activation that needs it.
 */
#include "LumaraEngine/PhysX/PhysXManager.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "Base/Assert.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/NameManager.h"
#include "LumaraEngine/PhysX/PhysXShapeOutline.h"
#include "LumaraEngine/PhysX/PhysXWorld.h"

namespace LumaraEngine::Data {

// Must agree with the regions doInit() lays out: one settings block, then one record per
// component.
template<class IndexType> std::size_t PhysXManager<IndexType>::childDataSize(IndexType capacity) {
    return sizeof(PhysXSceneSettings) + sizeof(PhysXRecord)*std::size_t(capacity);
}

template<class IndexType> PhysXManager<IndexType>::PhysXManager(IndexType capacity):
    Base{childDataSize(capacity), capacity}
{
    // The settings and records can only be filled after this, since it points their views into the
    // buffer.
    this->init();
    *_settings = PhysXSceneSettings{};
    std::fill(_records.begin(), _records.end(), PhysXRecord{});
}

// Takes over a filled buffer: the settings and records in it are kept, so nothing is reset to
// defaults here.
template<class IndexType> PhysXManager<IndexType>::PhysXManager(Array<char>&& data): Base{std::move(data)} {
    this->init();
}

// Defined here, where PhysXWorld is a complete type, as destroying a unique_ptr to it requires.
template<class IndexType> PhysXManager<IndexType>::~PhysXManager() = default;

template<class IndexType> void PhysXManager<IndexType>::doInit() {
    Base::doInit();
    const std::size_t capacity = this->capacity();
    const std::span<char> child = this->childData();
    LUMARA_ASSERT(child.size() >= childDataSize(IndexType(capacity)), "PhysXManager::doInit(): child data of"
        << child.size() << "bytes is too small for" << capacity << "components");

    Utils::MemoryPartition& partition = this->_partition;
    partition.reserveRegions(2);
    // Counted before adding, so the two regions below are found however many the base has laid out
    // ahead of them.
    const std::size_t first = partition.usedRegionCount();
    partition
        .template addRegion<PhysXSceneSettings>(1, true)
        .template addRegion<PhysXRecord>(capacity, true);
    const std::span<char> data = this->data();
    _settings = partition.template region<PhysXSceneSettings>(first, data, true).data();
    _records = partition.template region<PhysXRecord>(first + 1, data, true);

    // The side tables live outside the buffer and only grow, so a repeated run for a larger
    // capacity keeps the existing entries.
    if(_bodies.size() < capacity) _bodies.resize(capacity);
    if(_outlines.size() < capacity) _outlines.resize(capacity);
}

// The views point into the buffer, so they are cleared before it is handed away. The updates and
// the debug drawing check for a missing buffer before they use them.
template<class IndexType> Array<char> PhysXManager<IndexType>::takeData() {
    _settings = nullptr;
    _records = {};
    return std::move(this->_data);
}

template<class IndexType> void PhysXManager<IndexType>::allocate(IndexType capacity) {
    // Read before the base reallocates, since the capacity afterwards is the new one.
    const std::size_t oldCapacity = this->capacity();
    Base::allocate(childDataSize(capacity), capacity);
    // Only the added records get defaults: growing from 8 to 16 fills records 8 to 15. When the
    // capacity shrinks, the minimum makes the range empty instead of starting past the end.
    std::fill(_records.begin() + std::ptrdiff_t(std::min(oldCapacity, _records.size())), _records.end(), PhysXRecord{});
}

template<class IndexType> std::size_t PhysXManager<IndexType>::calculateJointChildDataSize(const Base& other) const {
    // Counts the components in use, not the capacities: joining 3 and 5 components needs one
    // settings block and 8 records.
    return childDataSize(IndexType(this->size() + other.size()));
}

namespace {

std::unique_ptr<PhysXMesh> createMesh(PhysXData::Type type, std::span<const char> cooked, const char* function) {
    std::string error;
    std::optional<CookedMesh> mesh = readCookedMesh(cooked, &error);
    // Only a stream that was read has a type to compare; otherwise the reader's own message stays.
    // Any text in `error` then refuses the mesh.
    if(mesh && mesh->type != type) error = "the stream holds a mesh of another kind";
    if(!error.empty()) {
        Error{} << "PhysXManager::" << Debug::nospace << function << Debug::nospace << "(): invalid cooked mesh:" << error;
        return nullptr;
    }
    return std::make_unique<PhysXMesh>(std::move(*mesh), cooked);
}

}

template<class IndexType> std::unique_ptr<PhysXMesh> PhysXManager<IndexType>::createTriangleMesh(std::span<const char> cooked) const {
    return createMesh(PhysXData::Type::TriangleMesh, cooked, "createTriangleMesh");
}

template<class IndexType> std::unique_ptr<PhysXMesh> PhysXManager<IndexType>::createConvexMesh(std::span<const char> cooked) const {
    return createMesh(PhysXData::Type::ConvexMesh, cooked, "createConvexMesh");
}

// The shape picks the list, since triangle and convex meshes number their slots separately: slot 0
// means a different mesh in each. Gives null for other shapes, a slot out of range or an emptied
// slot. The result is not owning.
template<class IndexType> const PhysXMesh* PhysXManager<IndexType>::meshOf(const PhysXRecord& record) const {
    const MeshList* list = record.shape == PhysXShape::TriangleMesh ? &_triangleMeshes :
        record.shape == PhysXShape::ConvexMesh ? &_convexMeshes : nullptr;
    if(!list || record.meshSlot < 0 || std::size_t(record.meshSlot) >= list->size()) return nullptr;
    return (*list)[std::size_t(record.meshSlot)].get();
}

namespace {

/* How many shape parameters a shape reads */
std::size_t parameterCount(PhysXShape shape) {
    // Counted from the front of the parameter array, so that activation can ignore values the
    // shape does not use.
    switch(shape) {
        case PhysXShape::Sphere: return 1;
        case PhysXShape::Capsule: return 2;
        case PhysXShape::Box:
        case PhysXShape::ConvexMesh:
        case PhysXShape::TriangleMesh: return 3;
        case PhysXShape::None:
        case PhysXShape::Plane: break;
    }
    return 0;
}

// The order of the tests decides: a record flagged both Trigger and Static is a trigger, and one
// without AllowSimulation is query-only even when flagged Kinematic. A simulated plane is static
// whatever its other flags.
PhysXMotion motionOf(const PhysXRecord& record) {
    if(record.shape == PhysXShape::None) return PhysXMotion::None;
    if(record.flags & PhysXFlag::Trigger) return PhysXMotion::Trigger;
    if((record.flags & PhysXFlag::NoSimulate) || !(record.flags & PhysXFlag::AllowSimulation)) return PhysXMotion::Query;
    if(record.shape == PhysXShape::Plane || (record.flags & PhysXFlag::Static)) return PhysXMotion::Static;
    if(record.flags & PhysXFlag::Kinematic) return PhysXMotion::Kinematic;
    return PhysXMotion::Dynamic;
}

}

template<class IndexType> std::string PhysXManager<IndexType>::objectLabel(Id object) const {
    if(const DynamicSceneGraph<IndexType>* graph = this->sceneGraph()) {
        // The cast gives null when there is no name manager for this index type, and the label
        // falls back to the object's number.
        const auto* names = dynamic_cast<const NameManager<IndexType>*>(graph->componentManager("name"));
        if(names && std::size_t(object) < names->names().size()) {
            const std::string_view name = names->nameOf(object);
            if(!name.empty()) return std::string{name};
        }
    }
    return std::to_string(std::uint16_t(object));
}

// Takes the body out of the world and the drawing but leaves the `active` flag, the record and the
// mesh pointer to the caller. A motion of None is what marks a component without a world body.
template<class IndexType> void PhysXManager<IndexType>::dropBody(Id id) {
    if(_world) _world->remove(std::uint16_t(id));
    _outlines[std::uint16_t(id)].clear();
    _bodies[std::uint16_t(id)].motion = PhysXMotion::None;
}

template<class IndexType> IndexType PhysXManager<IndexType>::doActivate(IndexType index) {
    const Id id = this->toId(index);
    const PhysXRecord& record = _records[std::uint16_t(id)];
    // The old body goes first, so an early return below cannot leave it simulating with outdated
    // values.
    dropBody(id);
    Body& body = _bodies[std::uint16_t(id)];
    body.active = true;
    body.shape = record.shape;
    body.flags = record.flags;
    std::copy(std::begin(record.shapeParameters), std::end(record.shapeParameters), body.shapeParameters);
    body.mesh = meshOf(record);
    // Done before the checks, since the description further down takes its placement from the
    // body. Without a valid object the previous placement stays.
    syncBody(index);

    const Id object = this->object(index);
    const std::size_t parameters = parameterCount(record.shape);
    // A plane or an empty shape has no parameters to check, and all_of over an empty range is
    // true, so both pass.
    if(!std::all_of(record.shapeParameters, record.shapeParameters + parameters, [](float value) { return std::isfinite(value); })) {
        Warning{} << "PhysXManager::doActivate(): the shape parameters of the body of object" << objectLabel(object)
            << "are not finite numbers, the body stays inactive";
        body.active = false;
        body.mesh = nullptr;
        return index;
    }
    const bool meshShape = record.shape == PhysXShape::ConvexMesh || record.shape == PhysXShape::TriangleMesh;
    if(meshShape && !body.mesh) {
        Warning{} << "PhysXManager::doActivate(): mesh slot" << record.meshSlot << "of the"
            << PhysXShapeNames[std::size_t(record.shape)] << "body of object" << objectLabel(object)
            << "names no mesh, the body is left out";
        return index;
    }

    PhysXWorld::BodyDescription description;
    description.motion = motionOf(record);
    // A component without a shape stays active, so updates still track its object's placement, but
    // it gets no world body.
    if(description.motion == PhysXMotion::None) return index;
    if(description.motion == PhysXMotion::Dynamic) {
        if(record.shape == PhysXShape::TriangleMesh) {
            Warning{} << "PhysXManager::doActivate(): a triangle mesh cannot be simulated, the body of object"
                << objectLabel(object) << "is made kinematic";
            description.motion = PhysXMotion::Kinematic;
        } else if(!(record.mass > 0.0f) || !std::isfinite(record.mass)) {
            // The negated comparison also catches NaN, for which every comparison is false: masses
            // of 0, -2 and NaN all become 1. Infinity needs the separate test.
            Warning{} << "PhysXManager::doActivate(): the body of object" << objectLabel(object) << "has mass"
                << record.mass << Debug::nospace << ", using 1";
            description.mass = 1.0f;
        } else description.mass = record.mass;
    }
    description.shape = record.shape;
    description.shapeParameters = Vector3{record.shapeParameters[0], record.shapeParameters[1], record.shapeParameters[2]};
    description.mesh = body.mesh ? &body.mesh->mesh() : nullptr;
    description.friction = record.dynamicFriction;
    description.restitution = record.bounciness;
    description.linearDamping = record.linearDamping;
    description.angularDamping = record.angularDamping;
    description.lockAxis = record.lockAxis;
    description.gravity = !(record.flags & PhysXFlag::NoGravity);
    description.transformation = body.transformation;

    // A world that already exists is given the current settings too, as they may have changed
    // since it was made.
    if(!_world) _world = std::make_unique<PhysXWorld>(*_settings);
    else _world->applySettings(*_settings);
    _world->add(std::uint16_t(id), description);
    // Set only once the world has the body, and taken from the description, so a triangle mesh
    // demoted above counts as kinematic in updates and drawing.
    body.motion = description.motion;
    // Kept in the body's own space, so a moving body needs only a transformation when drawn, not a
    // new outline.
    _outlines[std::uint16_t(id)] = physxShapeOutline(record.shape, record.shapeParameters, description.mesh);
    return index;
}

template<class IndexType> IndexType PhysXManager<IndexType>::doDeactivate(IndexType index) {
    /* An inactive body keeps no mesh: its mesh may be released while it is inactive */
    const Id id = this->toId(index);
    dropBody(id);
    Body& body = _bodies[std::uint16_t(id)];
    body.active = false;
    body.mesh = nullptr;
    return index;
}

template<class IndexType> void PhysXManager<IndexType>::doDelete(IndexType index) {
    const std::uint16_t id = std::uint16_t(this->toId(index));
    dropBody(Id{id});
    // Back to defaults, so that a later component with the same id inherits nothing.
    _records[id] = PhysXRecord{};
    _bodies[id] = Body{};
}

// Copies the records only: the settings of this manager stay, and the new components start with
// blank bodies. `other` must be a manager of this same type, since the cast is unchecked.
template<class IndexType> void PhysXManager<IndexType>::doAppend(const Base& other) {
    const auto& source = static_cast<const PhysXManager&>(other);
    // Relies on size() still being the count before the append: with 3 components here, the
    // source's first one lands at index 3.
    const std::size_t offset = this->size();
    for(std::size_t i = 0; i != source.size(); ++i) {
        const std::uint16_t target = std::uint16_t(this->toId(IndexType(offset + i)));
        _records[target] = source._records[std::uint16_t(source.toId(IndexType(i)))];
        dropBody(Id{target});
        _bodies[target] = Body{};
    }
}

// Copies the object's absolute placement into the side table. Returns false without a graph or a
// valid object, leaving the last placement as it was.
template<class IndexType> bool PhysXManager<IndexType>::syncBody(IndexType index) {
    DynamicSceneGraph<IndexType>* graph = this->sceneGraph();
    if(!graph) return false;
    const Id object = this->object(index);
    if(!graph->isValid(object)) return false;
    Body& body = _bodies[std::uint16_t(this->toId(index))];
    body.transformation = graph->absoluteTransformationSafe(object);
    body.scaling = graph->absoluteScalingSafe(object);
    return true;
}

template<class IndexType> void PhysXManager<IndexType>::updateComponent(IndexType index) {
    // The sync runs first even without a world, so the stored placement stays current for a later
    // activation or drawing.
    if(syncBody(index) && _world) {
        const std::uint16_t id = std::uint16_t(this->toId(index));
        _world->place(id, _bodies[id].transformation);
    }
}

// Follows the scene graph without advancing time: all active components, dynamic ones included,
// take the placement of their objects, and nothing is written back.
template<class IndexType> void PhysXManager<IndexType>::doFalseUpdate() {
    if(!this->_data.data()) return;
    for(std::size_t i = 0; i < this->numActiveComponents(); ++i) updateComponent(IndexType(i));
}

template<class IndexType> std::size_t PhysXManager<IndexType>::simulatedBodyCount() const {
    return _world ? _world->bodyCount() : 0;
}

template<class IndexType> void PhysXManager<IndexType>::writeBack(Id object, const DualQuaternion& transformation) {
    DynamicSceneGraph<IndexType>& graph = *this->sceneGraph();
    DualQuaternion local = transformation;
    const Id parent = graph.parent(object);
    /* The root's own transformation does not apply to its children */
    if(parent != Id{0}) {
        /* Undoes the scene graph's concatenation: the parent's scaling stretches the child's
           offset, so the offset relative to the parent is divided by it */
        const DualQuaternion relative = graph.absoluteTransformationSafe(parent).invertedNormalized()*transformation;
        const Vector3 parentScaling = graph.absoluteScalingSafe(parent);
        Vector3 translation = relative.translation();
        // With a parent scaling of 2, a relative offset of 6 is stored as 3, which the graph
        // stretches back to 6. An axis scaled to zero is left undivided to avoid infinities.
        for(int i = 0; i != 3; ++i) if(parentScaling[i] != 0.0f) translation[i] /= parentScaling[i];
        local = DualQuaternion::fromRotationTranslation(relative.real, translation);
    }
    graph.localTransformation(object) = local;
    // The local transformation was written directly, so the graph has to be told that the object's
    // absolute one is outdated.
    graph.setDirty(object);
}

template<class IndexType> void PhysXManager<IndexType>::doUpdate() {
    DynamicSceneGraph<IndexType>* graph = this->sceneGraph();
    if(!this->_data.data() || !graph) return;
    const std::size_t count = this->numActiveComponents();
    if(!_world) {
        // No body has needed a world yet, so there is nothing to step, but the stored placements
        // still follow the objects.
        for(std::size_t i = 0; i != count; ++i) syncBody(IndexType(i));
        return;
    }
    _world->applySettings(*_settings);

    /* Everything that is not dynamic moves to its object over the step */
    std::vector<std::pair<IndexType, IndexType>> dynamic;
    for(std::size_t i = 0; i != count; ++i) {
        const IndexType index = IndexType(i);
        const std::uint16_t id = std::uint16_t(this->toId(index));
        const PhysXMotion motion = _bodies[id].motion;
        if(motion == PhysXMotion::Dynamic) {
            // The object index comes first because pairs compare by their first member, which
            // gives the sort below its order. A dynamic body whose object is gone is still stepped
            // but not written back.
            if(graph->isValid(this->object(index))) dynamic.emplace_back(graph->toIndex(this->object(index)), index);
        } else if(syncBody(index) && motion != PhysXMotion::None) _world->setTarget(id, _bodies[id].transformation);
    }

    _world->step(this->lastStep());

    /* Parents before children, so that a child's local transformation is taken relative to its
       parent's new placement */
    std::sort(dynamic.begin(), dynamic.end());
    for(const auto& [objectIndex, index]: dynamic) {
        const std::uint16_t id = std::uint16_t(this->toId(index));
        Body& body = _bodies[id];
        body.transformation = _world->transformation(id);
        writeBack(this->object(index), body.transformation);
    }
}

// The returned span views `_debugLines`, so it holds only until the next call, which clears and
// refills that list.
template<class IndexType> std::span<const PhysXDebugVertex> PhysXManager<IndexType>::renderDebugVisualization(const ViewManager<IndexType>& views) {
    _debugLines.clear();
    if(!_visualizationEnabled || !this->_data.data()) return {};

    Vector3 viewer{};
    // The inverse of the view transformation carries the camera's position as its translation.
    // Without an active view the viewer stays at the origin.
    if(views.numActiveComponents()) viewer = views.viewTransform(IndexType(0)).invertedNormalized().translation();
    std::vector<Vector3> plane;
    for(std::size_t i = 0; i != this->numActiveComponents(); ++i) {
        const std::uint16_t id = std::uint16_t(this->toId(IndexType(i)));
        const Body& body = _bodies[id];
        if(!body.active || body.motion == PhysXMotion::None) continue;
        const Color4 color = physxDebugColor(body.motion);
        if(body.shape == PhysXShape::Plane) {
            plane.clear();
            // A plane has no end, so its outline is made anew each time around the viewer, already
            // in world space, and is not transformed like the stored outlines below.
            physxPlaneOutline(body.transformation, viewer, plane);
            for(const Vector3& point: plane) _debugLines.push_back({point, color});
        } else for(const Vector3& point: _outlines[id])
            _debugLines.push_back({body.transformation.transformPoint(point), color});
    }
    return _debugLines;
}

// The member definitions are in this source file, so another index type would need its own
// instantiation here to link.
template class PhysXManager<unsigned short>;

}
