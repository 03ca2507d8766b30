#include "LumaraEditor/AssetCompiler.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Base/Assert.h"
#include "Base/DualQuaternion.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

namespace {

using Graph = Data::DynamicSceneGraph<unsigned short>;
using Names = Data::NameManager<unsigned short>;

/* Object ids are 16 bits wide and 65535 marks a deleted object, so a scene holds at most 65535
   objects, the root included */
constexpr std::size_t MaxObjects = 65535;

/* String bytes reserved per added entry of the "name" manager, and of the "ids" and "skins"
   managers when record keys are UUIDs (36 characters and the terminator) or decimal numbers */
constexpr std::size_t NameBytes = 16;
constexpr std::size_t UuidKeyBytes = 37;
constexpr std::size_t NumberKeyBytes = 4;

void growNames(Names& names, std::size_t capacity, std::size_t bytesPerName) {
    if(names.size() < capacity) names.allocateAdditional(static_cast<unsigned short>(capacity - names.size()), bytesPerName);
}

}

/* Where the "parent" references of object records lead, read lazily and remembered for one
   compile: which keys have records, what their parents are and which records lie on a cycle of
   parents. Keys are copied, so nothing here depends on the lifetime of the accessors. */
class AssetCompiler::ParentChains {
public:
    explicit ParentChains(const ProjectSection& objects): _objects{objects} {}

    // Whether `key` names a record of the objects section.
    bool hasRecord(std::string_view key) { return node(key).exists; }
    // The record's "parent"; empty when it is null or absent (the root).
    std::optional<std::string_view> parentOf(std::string_view key) { return node(key).parent; }

    // Whether following "parent" from the record `key` leads back to it (a record that is its
    // own parent included). Each record is walked once per compile.
    bool isOnCycle(std::string_view key) {
        Node& start = node(key);
        std::vector<Node*> path;
        for(Node* current = &start;;) {
            if(!current->exists || current->state == State::Clear || current->state == State::OnCycle) break;
            if(current->state == State::Visiting) {
                for(auto it = std::find(path.begin(), path.end(), current); it != path.end(); ++it)
                    (*it)->state = State::OnCycle;
                break;
            }
            current->state = State::Visiting;
            path.push_back(current);
            if(!current->parent || current->parent->empty()) break;
            current = &node(*current->parent);
        }
        for(Node* visited: path) if(visited->state == State::Visiting) visited->state = State::Clear;
        return start.state == State::OnCycle;
    }

private:
    enum class State: std::uint8_t { Unknown, Visiting, OnCycle, Clear };

    struct Node {
        bool exists = false;
        std::optional<std::string_view> parent;
        State state = State::Unknown;
    };

    /* Element references stay valid while the map grows */
    Node& node(std::string_view key) {
        const auto found = _nodes.find(key);
        if(found != _nodes.end()) return found->second;
        Node added;
        const RecordAccess record = _objects.subValue(key);
        added.exists = record.value() != nullptr;
        if(added.exists) {
            const RecordAccess parent = record["parent"];
            if(!parent.isNull()) added.parent = parent.asString();
        }
        return _nodes.emplace(std::string{key}, added).first->second;
    }

    const ProjectSection& _objects;
    std::unordered_map<std::string, Node, StrHash, StrEq> _nodes;
};

ProjectSection& AssetCompiler::objectsSection() const {
    return _data->projectFile.sections().objects;
}

std::uint16_t AssetCompiler::objectId(std::string_view key) const {
    return objectInstance(key);
}

void AssetCompiler::bumpComponentsRevision() {
    EditorSceneData& sceneData = *_data->sceneData;
    sceneData._revision = ++sceneData._componentsRevision;
}

bool AssetCompiler::compileObjects(bool components) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    const bool compiled = compileObjects(objectsSection().range(), components);
    /* Every record had its turn: these are all that are left out */
    noteObjectsLeftOut(_objectsLeftOut);
    return compiled;
}

void AssetCompiler::noteObjectsLeftOut(std::size_t count) {
    _objectsKnownLeftOut = count;
    if(!count) _failures.erase("objects");
    else _failures["objects"] = {_data->projectData->filename(),
        format("{} {} past the scene's limit of {} {} not compiled", count, count == 1 ? "object" : "objects", MaxObjects,
            count == 1 ? "is" : "are")};
}

bool AssetCompiler::compileObjects(std::string_view key, bool components) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileObjects(objectsSection().rangeForKey(key), components);
}

bool AssetCompiler::compileObjects(const StringIterable& keys, bool components) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileObjects(objectsSection().range(keys), components);
}

bool AssetCompiler::compileObjects(const ValueAccessRange& range, bool components) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    ParentChains chains{objectsSection()};
    _objectsLeftOut = 0;
    _firstObjectLeftOut.clear();
    compileObjectRecords(range, components, chains, true);
    /* One line for all of them, however many there are, and none when a compile leaves out no
       more objects than one before it */
    if(_objectsLeftOut > _objectsKnownLeftOut) {
        Error{} << "AssetCompiler::compileObjects(): the scene holds" << MaxObjects << "objects, the most it can;"
            << _objectsLeftOut << (_objectsLeftOut == 1 ? "object is" : "objects are") << "not compiled, the first"
            << _firstObjectLeftOut;
        noteObjectsLeftOut(_objectsLeftOut);
    }
    return true;
}

void AssetCompiler::compileObjectRecords(const ValueAccessRange& range, bool components, ParentChains& chains,
    bool resolveParents)
{
    EditorSceneData& sceneData = *_data->sceneData;
    Scene& scene = sceneData.main();
    Graph& graph = scene.sceneGraph;

    /* Mesh and text components are grouped by pipeline: one group per compiled pipeline */
    const auto pipelineCount = static_cast<unsigned short>(sceneData._pipelineDatas.size());
    if(scene.meshManager.groupsCount() < pipelineCount)
        scene.meshManager.allocate(scene.meshManager.capacity(), pipelineCount);
    if(scene.textManager.groupsCount() < pipelineCount)
        scene.textManager.allocate(scene.textManager.capacity(), pipelineCount, scene.textManager.texts().data().size());

    /* Count the new objects first, so that the graph and the name managers grow once. Keys
       without a record (possible in a list of keys) are skipped here and below. */
    std::size_t newObjects = 0;
    for(const RecordAccess record: range)
        if(record.value() && !objectId(record.key())) ++newObjects;

    /* Parents first: every uncompiled ancestor is compiled, with its components, before its
       children. The chain is collected upwards and compiled downwards; it ends at a compiled
       ancestor, the root, a reference that names no record or where it returns to itself. */
    if(resolveParents) for(const RecordAccess record: range) {
        if(!record.value()) continue;
        const RecordAccess parent = record["parent"];
        if(parent.isNull()) continue;
        const std::string_view key = record.key();
        std::vector<std::string> chain;
        std::optional<std::string_view> current = parent.asString();
        while(current && !current->empty() && *current != key && !objectId(*current) && chains.hasRecord(*current) &&
              std::find(chain.begin(), chain.end(), *current) == chain.end()) {
            chain.emplace_back(*current);
            current = chains.parentOf(*current);
        }
        for(auto it = chain.rbegin(); it != chain.rend(); ++it)
            compileObjectRecords(objectsSection().rangeForKey(*it), true, chains, false);
    }

    /* Room for the new objects, within the 16-bit limit */
    const std::size_t creatable = std::min(newObjects, MaxObjects - graph.size());
    if(creatable > graph.unusedCapacity()) {
        const std::size_t unusedComponents = std::min<std::size_t>(
            std::size_t(graph.header().unusedComponentCapacity) + creatable, MaxObjects - graph.componentsSize());
        graph.reallocateCapacity(static_cast<unsigned short>(creatable), static_cast<unsigned short>(unusedComponents));
    }
    /* Names are stored by object id: every id the graph can hand out needs its entries */
    const std::size_t capacity = graph.capacity();
    if(scene.nameManager.size() <= capacity) {
        const std::size_t keyBytes = _data->projectFile.useUuids() ? UuidKeyBytes : NumberKeyBytes;
        growNames(scene.nameManager, capacity, NameBytes);
        growNames(scene.idManager, capacity, keyBytes);
        growNames(scene.skinManager, capacity, keyBytes);
    }

    for(const RecordAccess record: range) {
        if(!record.value()) continue;
        const std::string key{record.key()};

        /* The parent: the root when "parent" is null or absent, and also, with a warning, when
           it is empty, names no record or the record lies on a cycle of parents */
        Data::Id parent{};
        if(const RecordAccess parentAccess = record["parent"]; !parentAccess.isNull()) {
            const std::string_view parentKey = parentAccess.asString();
            if(parentKey.empty())
                Warning{} << "AssetCompiler::compileObjects(): object" << key << "has an empty parent, compiling it under the root";
            else if(!chains.hasRecord(parentKey))
                Warning{} << "AssetCompiler::compileObjects(): parent" << parentKey << "of object" << key
                    << "does not exist, compiling the object under the root";
            else if(chains.isOnCycle(key))
                Warning{} << "AssetCompiler::compileObjects(): object" << key << "is on a cycle of parents, compiling it under the root";
            else if(const std::uint16_t parentId = objectId(parentKey))
                parent = Data::Id{parentId};
            else
                Warning{} << "AssetCompiler::compileObjects(): parent" << parentKey << "of object" << key
                    << "is not compiled, compiling the object under the root";
        }

        Data::Id object;
        if(const std::uint16_t id = objectId(key)) {
            object = Data::Id{id};
        } else {
            if(graph.size() >= MaxObjects) {
                if(!_objectsLeftOut++) _firstObjectLeftOut = key;
                continue;
            }
            object = graph.addObject(parent);
            _maps->objects[key] = std::uint16_t(object);
        }
        graph.setDirty(object);

        if(graph.parent(object) != parent) {
            /* The records say the new parent is not below this object, so a graph that still has
               it there is behind the records: the parent moves up first, and is placed as its
               own record says when that record compiles */
            if(parent == object) parent = Data::Id{};
            else if(parent != Data::Id{} && graph.isAncestor(object, parent))
                graph.reparent(parent, graph.parent(object));
            if(graph.parent(object) != parent) graph.reparent(object, parent);
        }

        scene.nameManager.setName(object, record["name"].asString());
        scene.idManager.setName(object, key);
        /* A null, empty or non-string skin is stored as the empty string */
        scene.skinManager.setName(object, record["skin"].asString());

        const Vector3 translation = record["translation"].asVector3();
        const Quaternion rotation = record["rotation"].asQuaternion();
        graph.localTransformation(object) = DualQuaternion::fromRotationTranslation(rotation, translation).normalized();
        graph.localScaling(object) = record["scaling"].asVector3();
        graph.setDirty(object);

        if(components) compileComponents(object, record);
    }

    sceneData._revision = ++sceneData._objectsRevision;
}

void AssetCompiler::deleteObject(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    const auto found = _maps->objects.find(key);
    if(found == _maps->objects.end()) return;
    const Data::Id object{found->second};
    _maps->objects.erase(found);
    if(object == Data::Id{}) return;

    EditorSceneData& sceneData = *_data->sceneData;
    Scene& scene = sceneData.main();
    Graph& graph = scene.sceneGraph;

    /* Descendants are normally deleted before their ancestors. Any still there go with the
       subtree, so their keys are forgotten too: the graph hands their ids out again, and a key
       left pointing at a reused id would compile into another object */
    std::vector<Data::Id> removed{object};
    const Utils::IndexRange subtree = graph.subtree(object);
    for(std::size_t index = subtree.first; index != subtree.end; ++index)
        removed.push_back(graph.toId(static_cast<unsigned short>(index)));
    for(std::size_t i = 1; i != removed.size(); ++i) {
        const auto descendant = _maps->objects.find(scene.idManager.nameOf(removed[i]));
        if(descendant != _maps->objects.end() && descendant->second == std::uint16_t(removed[i]))
            _maps->objects.erase(descendant);
    }

    /* Physics components give up their collision meshes, so that no cooked mesh stays behind
       without a user */
    for(const Data::Id id: removed) {
        const std::span<const Data::Id> components = std::as_const(graph).components(id);
        const std::span<const std::uint8_t> types = std::as_const(graph).componentTypes(id);
        for(std::size_t i = 0; i != components.size(); ++i)
            if(types[i] == scene.physxManagerIndex) releasePhysXComponent(components[i]);
    }
    graph.deleteObjects(object);
    for(const Data::Id id: removed) {
        _data->deselectObject(id);
        scene.idManager.setName(id, "");
        scene.skinManager.setName(id, "");
        scene.nameManager.setName(id, "");
    }

    ++sceneData._objectsRevision;
    bumpComponentsRevision();
}

void AssetCompiler::setJavaScriptComponentSource(Data::Id component, std::string_view key, int position) {
    const std::size_t index = std::uint16_t(component);
    if(index >= _javaScriptComponentSources.size()) _javaScriptComponentSources.resize(index + 1, {std::string{}, 0});
    _javaScriptComponentSources[index] = {std::string{key}, position};
}

}
