/* The "physx" kind of the component pass: the component's physics record and the cooked collision
   meshes of its mesh shapes, kept in two lists per mesh kind parallel by slot (the scene data's
   cooked records and the PhysX manager's meshes), and freeing a slot when its component no longer
   uses it */

#include "LumaraEditor/AssetCompiler.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "LumaraEditor/AssetCompilerComponentEntry.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEngine/PhysX/PhysXCooking.h"

namespace LumaraEngine {

namespace {

using ScenePhysXManager = Data::PhysXManager<unsigned short>;

/* The shape of a project name; a name not in the table is none */
Data::PhysXShape shapeOf(std::string_view name) {
    // The position in the name table is used as the enum value, so the table and the enum must
    // keep the same order: a match at position 2 becomes `PhysXShape(2)`.
    const auto found = std::find(std::begin(Data::PhysXShapeNames), std::end(Data::PhysXShapeNames), name);
    return found == std::end(Data::PhysXShapeNames) ? Data::PhysXShape::None :
        Data::PhysXShape(found - std::begin(Data::PhysXShapeNames));
}

bool isMeshShape(Data::PhysXShape shape) {
    return shape == Data::PhysXShape::ConvexMesh || shape == Data::PhysXShape::TriangleMesh;
}

/* The cooked records and the manager's meshes of a mesh shape */
std::vector<Array<char>>& cookedRecords(EditorSceneData& sceneData, Data::PhysXShape shape) {
    // Every shape but ConvexMesh ends up at the triangle list, so callers must have made sure that
    // the shape is a mesh shape.
    return shape == Data::PhysXShape::ConvexMesh ? sceneData._physxConvexMeshes : sceneData._physxTriangleMeshes;
}
ScenePhysXManager::MeshList& managerMeshes(ScenePhysXManager& manager, Data::PhysXShape shape) {
    // Has to choose by the same test as `cookedRecords`, or one slot number would mean different
    // meshes in the two lists.
    return shape == Data::PhysXShape::ConvexMesh ? manager.convexMeshes() : manager.triangleMeshes();
}

/* The compiled mesh's positions as cooking reads them; no points when the mesh has no
   three-float positions */
Data::PhysXBoundedData positionsOf(const MeshData& mesh) {
    const std::optional<std::uint32_t> position = mesh.findAttributeId(MeshAttribute::Position);
    // The stride becomes unsigned below, where -12 would turn into 4294967284, so zero and
    // negative strides are refused here.
    if(!position || mesh.attributeFormat(*position) != VertexFormat::Vector3 || mesh.attributeStride(*position) <= 0)
        return {mesh.vertexCount(), 0, nullptr};
    // This points into the mesh's own vertex data without copying it, so the mesh must stay in
    // place until cooking is done.
    return {mesh.vertexCount(), std::uint32_t(mesh.attributeStride(*position)),
        mesh.vertexData().data() + mesh.attributeOffset(*position)};
}

}

void AssetCompiler::compilePhysXComponent(ComponentEntry& entry) {
    ScenePhysXManager& manager = _data->sceneData->main().physxManager;
    // A component compiled before keeps its id, and with it the record whose old shape and mesh
    // slot are needed below.
    if(!entry.component) entry.component = manager.addComponent(entry.object);
    const Data::Id id = *entry.component;
    /* The manager applies the record when the component is activated again below */
    manager.deactivate(id);

    const RecordAccess& data = entry.data;
    // Flags are built from zero, so one that the data no longer asks for goes away. Gravity and
    // simulation are on by default and stored inverted: a bit is set only to turn them off.
    std::uint8_t flags = 0;
    const bool allowSimulation = data["allowSimulation"].asBool(true);
    if(!data["gravity"].asBool(true)) flags |= Data::PhysXFlag::NoGravity;
    if(data["static"].asBool(false)) flags |= Data::PhysXFlag::Static;
    if(!data["simulate"].asBool(true)) flags |= Data::PhysXFlag::NoSimulate;
    if(data["kinematic"].asBool(false)) flags |= Data::PhysXFlag::Kinematic;
    if(allowSimulation) flags |= Data::PhysXFlag::AllowSimulation;
    if(data["allowQuery"].asBool(true)) flags |= Data::PhysXFlag::AllowQuery;
    // A trigger must not simulate. As `allowSimulation` defaults to true, data with only "trigger"
    // set gets no Trigger flag; it also needs "allowSimulation" set to false.
    if(data["trigger"].asBool(false) && !allowSimulation) flags |= Data::PhysXFlag::Trigger;

    Data::PhysXRecord& record = manager.record(id);
    record.flags = flags;
    record.mass = data["mass"].asFloat(1.0f);
    record.linearDamping = data["linearDamping"].asFloat(0.0f);
    record.angularDamping = data["angularDamping"].asFloat(0.05f);
    record.staticFriction = data["staticFriction"].asFloat(0.5f);
    record.dynamicFriction = data["dynamicFriction"].asFloat(0.5f);
    record.bounciness = data["bounciness"].asFloat(0.5f);
    // These fields are eight bits wide and keep only the low byte: 255 stays 255, 256 becomes 0.
    record.groups = std::uint8_t(data["groups"].asUnsignedInt(0));
    record.block = std::uint8_t(data["block"].asUnsignedInt(0));
    record.lockAxis = std::uint8_t(data["lockAxis"].asUnsignedInt(0));
    record.solverPositionIterations = std::uint8_t(data["solverPositionIterations"].asUnsignedInt(0));
    record.solverVelocityIterations = std::uint8_t(data["solverVelocityIterations"].asUnsignedInt(0));

    const std::string_view shapeName = data["shape"].asString();
    const Data::PhysXShape shape = shapeOf(shapeName);
    // This must run before the new shape is stored, because the old shape tells which list the
    // slot belongs to. With an unchanged shape the slot is kept, and cooking replaces its
    // contents.
    if(shape != record.shape) {
        freePhysXMeshSlot(record.shape, record.meshSlot);
        record.meshSlot = -1;
    }
    record.shape = shape;

    /* The member named like the shape holds its parameters */
    const RecordAccess parameters = shape == Data::PhysXShape::None || shape == Data::PhysXShape::Plane ?
        RecordAccess{} : data.subValue(shapeName);
    // Each shape writes only the parameters it has. After a change from box to sphere, entries 1
    // and 2 still hold the box's values, so the entries mean something only together with the
    // shape.
    switch(shape) {
        case Data::PhysXShape::Sphere:
            record.shapeParameters[0] = parameters["radius"].asFloat();
            break;
        case Data::PhysXShape::Capsule:
            record.shapeParameters[0] = parameters["radius"].asFloat();
            record.shapeParameters[1] = parameters["halfHeight"].asFloat();
            break;
        case Data::PhysXShape::Box:
        case Data::PhysXShape::ConvexMesh:
        case Data::PhysXShape::TriangleMesh: {
            const Vector3 vector = parameters[shape == Data::PhysXShape::Box ? "extents" : "scaling"].asVector3();
            record.shapeParameters[0] = vector.x;
            record.shapeParameters[1] = vector.y;
            record.shapeParameters[2] = vector.z;
            break;
        }
        case Data::PhysXShape::None:
        case Data::PhysXShape::Plane:
            break;
    }

    if(isMeshShape(shape)) {
        const RecordAccess mesh = parameters["mesh"];
        /* A mesh shape without a mesh, or whose cooking failed, stays inactive */
        if(mesh.isNull() || !cookPhysXMesh(id, shape, mesh.asString(), entry.objectName)) return;
    }
    // Comes last, when the flags, the shape and any mesh slot are in place.
    applyActivity(manager, entry);
}

// Cooks the compiled mesh and puts it in the component's slot. The record and both lists are
// touched only after cooking and creation have succeeded, so a failure leaves the slot and its old
// mesh as they were. Meshes must be compiled before this, since it reads them from the scene data.
bool AssetCompiler::cookPhysXMesh(Data::Id component, Data::PhysXShape shape, std::string_view meshKey, std::string_view objectName) {
    EditorSceneData& sceneData = *_data->sceneData;
    ScenePhysXManager& manager = sceneData.main().physxManager;
    const bool convex = shape == Data::PhysXShape::ConvexMesh;
    const char* const failure = convex ? "Cooking convex mesh for physx component on object" :
        "Cooking triangle mesh for physx component on object";
    // Returns false so that each failing step can log and leave in one statement; the reason gets
    // a line of its own when there is one.
    const auto fail = [&](std::string_view reason, bool colon) {
        Error{} << failure << objectName << (colon ? "failed:" : "failed");
        if(!reason.empty()) Error{} << reason;
        return false;
    };
    if(!_cooking) return fail("Collision mesh cooking is not available", true);

    /* An empty key or one never compiled gives the reserved mesh, which has no vertices */
    std::uint16_t meshIndex = meshInstance(meshKey);
    // An index outside the list falls back to the reserved mesh too, which keeps the reference
    // below on an existing element. A triangle shape then fails with "Mesh has no vertices".
    if(meshIndex >= sceneData._meshes.size()) meshIndex = 0;
    const MeshData& mesh = sceneData._meshes[meshIndex];

    std::vector<char> cooked;
    std::string reason;
    if(convex) {
        Data::PhysXConvexMeshDesc desc;
        desc.points = positionsOf(mesh);
        // PhysX computes the hull from the points alone, so no indices are passed. The limit of
        // 255 applies to the vertices of the hull, not to the number of input points.
        desc.flags = Data::PhysXConvexMeshDesc::ComputeConvex;
        desc.vertexLimit = 255;
        if(!_cooking->cookConvexMesh(desc, cooked, &reason)) return fail(reason, false);
    } else {
        if(!mesh.vertexCount()) return fail("Mesh has no vertices", true);
        if(!mesh.isIndexed() || !mesh.indexCount()) return fail("Mesh has no indices", true);

        Data::PhysXTriangleMeshDesc desc;
        desc.points = positionsOf(mesh);
        // Whole triangles only: 36 indices give 12, and 8 would give 2 with the rest ignored.
        const std::uint32_t triangleCount = mesh.indexCount()/3;
        /* Cooking takes 16- and 32-bit indices; 8-bit ones are widened */
        std::vector<std::uint16_t> widened;
        switch(mesh.indexType()) {
            case MeshIndexType::UnsignedByte: {
                const std::span<const std::uint8_t> indices = mesh.indices<std::uint8_t>();
                widened.assign(indices.begin(), indices.end());
                // The descriptor only points at the indices, so `widened` is declared outside the
                // switch to outlive the cooking call.
                desc.triangles = {triangleCount, 3*sizeof(std::uint16_t), widened.data()};
                desc.flags = Data::PhysXTriangleMeshDesc::SixteenBitIndices;
                break;
            }
            case MeshIndexType::UnsignedShort:
                // The stride is that of a whole triangle, not of one index: 6 bytes here and 12
                // for 32-bit indices.
                desc.triangles = {triangleCount, 3*sizeof(std::uint16_t), mesh.indexData().data()};
                desc.flags = Data::PhysXTriangleMeshDesc::SixteenBitIndices;
                break;
            case MeshIndexType::UnsignedInt:
                desc.triangles = {triangleCount, 3*sizeof(std::uint32_t), mesh.indexData().data()};
                break;
        }
        if(!desc.isValid(&reason)) return fail(reason, true);
        if(!_cooking->cookTriangleMesh(desc, cooked, &reason)) return fail(reason, false);
    }

    std::vector<Array<char>>& records = cookedRecords(sceneData, shape);
    ScenePhysXManager::MeshList& meshes = managerMeshes(manager, shape);
    Data::PhysXRecord& record = manager.record(component);
    /* The component's slot when it has one, else a new one at the end */
    const std::size_t slot = record.meshSlot >= 0 && std::size_t(record.meshSlot) < records.size() ?
        std::size_t(record.meshSlot) : records.size();
    // Slots are stored as signed 16-bit numbers with -1 for none, which makes 32767 the last
    // usable one.
    if(slot > std::size_t(std::numeric_limits<std::int16_t>::max()))
        return fail("No mesh slot left for another collision mesh", true);
    std::unique_ptr<Data::PhysXMesh> created = convex ? manager.createConvexMesh(cooked) : manager.createTriangleMesh(cooked);
    if(!created) return fail({}, false);

    record.meshSlot = std::int16_t(slot);
    // The cooked record carries its own slot number, which must match its place in the list;
    // `freePhysXMeshSlot` rewrites it when a record moves.
    Array<char> cookedRecord = Data::createPhysXData(convex ? Data::PhysXData::Type::ConvexMesh : Data::PhysXData::Type::TriangleMesh,
        std::uint16_t(slot), cooked);
    // The manager's list may be shorter than the records. With three records and one mesh it is
    // padded to three, so that `push_back` lands on slot 3 in both.
    if(meshes.size() < records.size()) meshes.resize(records.size());
    if(slot < records.size()) {
        meshes[slot] = std::move(created);
        records[slot] = std::move(cookedRecord);
    } else {
        meshes.push_back(std::move(created));
        records.push_back(std::move(cookedRecord));
    }
    return true;
}

// Keeps both lists free of gaps by moving the last entry into the freed place. Freeing slot 1 of
// four moves slot 3 to 1 and leaves three. The number in the releasing component's own record is
// not cleared, so callers must set it to -1 afterwards.
void AssetCompiler::freePhysXMeshSlot(Data::PhysXShape shape, std::int16_t meshSlot) {
    if(!isMeshShape(shape) || meshSlot < 0) return;
    EditorSceneData& sceneData = *_data->sceneData;
    ScenePhysXManager& manager = sceneData.main().physxManager;
    std::vector<Array<char>>& records = cookedRecords(sceneData, shape);
    ScenePhysXManager::MeshList& meshes = managerMeshes(manager, shape);
    const std::size_t slot = std::size_t(meshSlot);
    if(slot >= records.size()) return;
    const std::size_t last = records.size() - 1;

    /* The component using the last slot moves into the freed one */
    std::optional<Data::Id> lastUser;
    // Convex and triangle slots are numbered separately, so the shape has to match as well as the
    // number. A slot has one user, so the first match ends the search.
    for(unsigned short i = 0; i != manager.size(); ++i) {
        const Data::PhysXRecord& other = manager.record(manager.toId(i));
        if(other.shape == shape && other.meshSlot == std::int16_t(last)) {
            lastUser = manager.toId(i);
            break;
        }
    }
    if(meshes.size() < records.size()) meshes.resize(records.size());
    std::swap(records[slot], records[last]);
    std::swap(meshes[slot], meshes[last]);
    records.pop_back();
    meshes.pop_back();
    // After the pop, `slot` equals the size when the freed entry was itself the last; nothing
    // moved then. Otherwise bytes 2 and 3 of the moved record hold its old slot number and are
    // overwritten, hence the minimum size of 4.
    if(slot < records.size() && records[slot].size() >= 4) {
        const std::uint16_t header = std::uint16_t(slot);
        std::memcpy(records[slot].data() + 2, &header, sizeof(header));
    }
    // When the freed slot was the last, this can be the releasing component itself, which is why
    // callers reset its slot only after this call.
    if(lastUser) manager.record(*lastUser).meshSlot = std::int16_t(slot);
}

void AssetCompiler::releasePhysXComponent(Data::Id component) {
    Data::PhysXRecord& record = _data->sceneData->main().physxManager.record(component);
    freePhysXMeshSlot(record.shape, record.meshSlot);
    // With -1 stored, releasing the component a second time does nothing instead of freeing a slot
    // that may now belong to another.
    record.meshSlot = -1;
}

}
