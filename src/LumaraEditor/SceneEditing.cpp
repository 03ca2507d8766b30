/*
 * Turns editing commands on scene objects, skins and pipelines into changes of the project's JSON
 * records, pushed through the editor's ChangeManager. Two views of the scene are used: the
 * records, addressed by string key, and the compiled scene graph, addressed by numeric id; keyOf()
 * and objectInstance() lead from one to the other. Copying writes records as JSON text, and
 * pasting and duplicating both feed such text to addFromString(), which gives the records new keys
 * and rewires parents, joints and skins. Deletions of whole trees, moves of several objects and
 * pastes can hold many changes, so they use beginGroup() and commit().
 */
#include "LumaraEditor/SceneEditing.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

namespace {

using Graph = Data::DynamicSceneGraph<unsigned short>;
using Index = unsigned short;
using KeyMap = std::unordered_map<std::string, std::string>;

ProjectFile& projectOf(LumaraEditor& editor) { return editor._editorData.projectFile; }
ProjectSection& objectsOf(LumaraEditor& editor) { return projectOf(editor).sections().objects; }
Graph& graphOf(LumaraEditor& editor) { return editor._editorData.sceneData->main().sceneGraph; }

std::string objectPath(std::string_view key) { return RapidJsonUtils::childPointer("/objects", key); }

// The record path of `key` in `section`, the key escaped.
std::string recordPath(std::string_view section, std::string_view key) {
    return RapidJsonUtils::childPointer(format("/{}", section), key);
}

// The record key an object id was compiled from; empty for ids the key table does not hold.
std::string_view keyOf(LumaraEditor& editor, Data::Id id) {
    const auto& ids = editor._editorData.sceneData->main().idManager;
    return std::uint16_t(id) < ids.names().size() ? ids.nameOf(id) : std::string_view{};
}

// Whether the selection bit of `id` is set, without growing the set.
bool isSelected(const BitSetView& selection, std::size_t id) {
    return id < selection.size() && selection[id];
}

// The lowest set bit; the bit count when none is set.
std::size_t lowestSetBit(const BitSetView& bits) {
    // Skips zero words, for which `__builtin_ctz` is undefined. With word 0 empty and word 1 equal
    // to 8 the result is 1*32 + 3 = 35. Returning the size for an empty set lets a loop that
    // starts here end at once.
    for(std::size_t word = 0; word != bits.wordCount(); ++word) {
        const std::uint32_t value = bits.words()[word];
        if(value) return word*32 + std::size_t(__builtin_ctz(value));
    }
    return bits.size();
}

// A record's member read with originals and defaults (empty when absent or not a string).
std::string_view memberString(const RecordAccess& record, std::string_view member) {
    return record.subValue(member).asString();
}

const std::string* find(const KeyMap& map, std::string_view key) {
    const auto found = map.find(std::string{key});
    return found == map.end() ? nullptr : &found->second;
}

// The key `pasted` maps to, made (and reported through `added`) on its first appearance.
const std::string& mapKey(LumaraEditor& editor, KeyMap& map, std::string_view pasted, bool& added) {
    // An id is generated only on insertion, so a key repeated in the pasted text keeps its first
    // new key.
    auto [at, inserted] = map.try_emplace(std::string{pasted});
    if(inserted) at->second = projectOf(editor).generateId();
    added = inserted;
    return at->second;
}

// The keys of the records whose "parent" is `key`, in section order.
std::vector<std::string> childrenOf(LumaraEditor& editor, std::string_view key) {
    // The keys are copied because deleteObjectTree() removes records while it goes through the
    // list. An empty `key` would match the records that have no parent.
    const ProjectSection& objects = objectsOf(editor);
    std::vector<std::string> children;
    for(std::string_view child: objects.keys())
        if(memberString(objects.subValue(child), "parent") == key) children.emplace_back(child);
    return children;
}

// Whether `key` is `object` or one of its ancestors along the records' "parent" members.
bool isSelfOrAncestor(LumaraEditor& editor, std::string_view key, std::string_view object) {
    const ProjectSection& objects = objectsOf(editor);
    // A cycle among the records would make this walk endless; inserting a key for the second time
    // fails and ends it. An empty `object` gives false.
    std::unordered_set<std::string_view> visited;
    for(std::string_view at = object; !at.empty() && visited.insert(at).second; at = memberString(objects.subValue(at), "parent"))
        if(at == key) return true;
    return false;
}

void deleteObjectTree(LumaraEditor& editor, std::string_view key, std::unordered_set<std::string>& visited) {
    /* A record on a cycle of parents is its own descendant: remove it once */
    if(!visited.emplace(key).second) return;
    // Children go before their parent. If a and b name each other as parent, deleting a goes on to
    // b, finds a already visited, removes b and then a.
    for(const std::string& child: childrenOf(editor, key))
        deleteObjectTree(editor, child, visited);
    editor._changeManager->pushRemoval(objectPath(key));
}

std::string clipboardText(LumaraEditor& editor, const StringArray& keys) {
    const StringArray skins = referencedSkins(editor, keys);
    std::string text = "{\"objects\":" + toString(editor, "objects", keys);
    if(!skins.empty()) text += ",\"skins\":" + toString(editor, "skins", skins);
    return text + "}";
}

// The ids of the selected live objects and, with `trees`, their descendants, in pre-order.
StringArray selectedKeys(LumaraEditor& editor, bool trees) {
    const Graph& graph = graphOf(editor);
    const BitSetView selection = editor._editorData.selectedFlags;
    StringArray keys{64};
    // Position 0 is the root and is left out. The descendants directly follow their object, so
    // with `p` = 3 and two descendants the keys at 3, 4 and 5 are added and the loop goes on at 6.
    // Jumping over the subtree keeps a descendant that is selected too from being added twice.
    for(std::size_t p = 1; p < graph.size(); ++p) {
        if(!isSelected(selection, std::size_t(graph.toId(Index(p))))) continue;
        keys.add(keyOf(editor, graph.toId(Index(p))));
        if(!trees) continue;
        const std::size_t end = p + graph.objectData(Index(p)).descendantCount;
        for(std::size_t d = p + 1; d <= end; ++d) keys.add(keyOf(editor, graph.toId(Index(d))));
        p = end;
    }
    return keys;
}

}

// Looks at the project records, not at the compiled scene, so a record that did not compile still
// counts as existing.
bool objectExists(LumaraEditor& editor, std::string_view key) {
    return std::as_const(objectsOf(editor)).subValue(key).value() != nullptr;
}

std::string addObject(LumaraEditor& editor, std::string_view name, std::string_view parent) {
    std::string candidate{name};
    // The counter, starting at 0, is appended to the original name and not to the last candidate,
    // so suffixes do not pile up.
    for(int counter = 0; !objectsOf(editor).resourceByName(candidate).empty(); ++counter)
        candidate = format("{}.{:.3d}", name, counter);

    const std::string key = projectOf(editor).generateId();
    ChangeManager& changes = *editor._changeManager;
    // The empty record comes first so that the member paths below have an object to go into. No
    // group is opened here; a caller that wants these changes together opens one.
    changes.pushChange(objectPath(key), rapidjson::Value{rapidjson::kObjectType}, false);
    changes.pushChange(objectPath(key) + "/name", std::string_view{candidate}, false);
    if(!parent.empty()) changes.pushChange(objectPath(key) + "/parent", parent, false);
    return key;
}

std::string duplicateResource(LumaraEditor& editor, std::string_view section, std::string_view key) {
    const std::string newKey = projectOf(editor).generateId();
    const RecordAccess record = projectOf(editor)[recordPath(section, key)];
    // Without a source record nothing is pushed, yet the new key is still returned. The copy is
    // verbatim, including the name.
    if(record.exists())
        editor._changeManager->pushChange(recordPath(section, newKey), *record.readValue(), false);
    return newKey;
}

// Removes this one record: the children of an object and references from other records stay, so an
// object with children goes through deleteObject().
void deleteResource(LumaraEditor& editor, std::string_view section, std::string_view key) {
    editor._changeManager->pushRemoval(recordPath(section, key));
}

// Pass false for `ownGroup` when a group is already open, so that the removals join it.
// Descendants are found through the records, so this also covers objects that are not in the
// compiled scene.
void deleteObject(LumaraEditor& editor, std::string_view key, bool ownGroup) {
    if(ownGroup) editor._changeManager->beginGroup();
    std::unordered_set<std::string> visited;
    deleteObjectTree(editor, key, visited);
    if(ownGroup) editor._changeManager->commit();
}

void deleteSelectedObjects(LumaraEditor& editor) {
    ChangeManager& changes = *editor._changeManager;
    const Graph& graph = graphOf(editor);
    EditorData& data = editor._editorData;
    changes.beginGroup();
    std::vector<Data::Id> deleted;
    for(std::size_t p = 1; p < graph.size(); ++p) {
        const Data::Id id = graph.toId(Index(p));
        if(!isSelected(data.selectedFlags, std::size_t(id))) continue;
        const std::size_t n = graph.objectData(Index(p)).descendantCount;
        // Going back from the last descendant removes children before their parents. For `p` = 2
        // with three descendants the order is 5, 4, 3, 2, and the loop resumes at 6, past any
        // selected descendants, which are already handled.
        for(std::size_t d = p + n; d > p; --d) {
            const Data::Id descendant = graph.toId(Index(d));
            changes.pushRemoval(objectPath(keyOf(editor, descendant)));
            deleted.push_back(descendant);
        }
        changes.pushRemoval(objectPath(keyOf(editor, id)));
        deleted.push_back(id);
        p += n;
    }
    changes.commit();
    /* The ids are handed out again to objects compiled later */
    for(const Data::Id id: deleted)
        if(isSelected(data.selectedFlags, std::size_t(id))) data.setSelected(id, false);
}

void reparentObject(LumaraEditor& editor, std::string_view key, std::string_view parent) {
    Debug{} << "Reparenting object" << key << "to" << (parent.empty() ? std::string_view{"root"} : parent);
    if(parent.empty())
        editor._changeManager->pushChange(objectPath(key) + "/parent", rapidjson::Value{}, false);
    else
        editor._changeManager->pushChange(objectPath(key) + "/parent", parent, false);
}

void reparentObjectKeepTransform(LumaraEditor& editor, std::string_view key, std::string_view parent) {
    const Data::Id o{editor._assetCompiler->objectInstance(key)};
    const Data::Id t{editor._assetCompiler->objectInstance(parent)};
    Graph& graph = graphOf(editor);
    // Refuses an object as its own parent and a parent from below the object, which would close a
    // cycle; nothing has been pushed at this point.
    if(t == o || graph.isAncestor(o, t)) return;

    reparentObject(editor, key, parent);
    /* The graph still has the old hierarchy: these are the current world transformations */
    graph.computeAbsoluteTransformations();
    const Matrix4 world = graph.absoluteTransformationAsMatrix(o);
    const Matrix4 parentWorld = graph.absoluteTransformationAsMatrix(t);
    // From parentWorld * local = world follows local = inverse(parentWorld) * world. With plain
    // shifts, an object at x = 5 put under a parent at x = 3 gets a local x of 2 and so stays in
    // place.
    editor._changeManager->pushTransformChange(objectPath(key), glm::inverse(parentWorld)*world, false);
}

void reparentObjectsKeepTransform(LumaraEditor& editor, BitSetView objects, std::string_view parent) {
    ChangeManager& changes = *editor._changeManager;
    changes.beginGroup();
    const std::size_t target = editor._assetCompiler->objectInstance(parent);
    const Graph& graph = graphOf(editor);
    for(std::size_t i = lowestSetBit(objects); i < objects.size(); ++i) {
        if(i == target || !objects[i] || !graph.isValid(Data::Id(i))) continue;
        /* An object whose ancestor moves goes along with it */
        bool ancestorMoves = false;
        // The walk up ends at the root, id 0. With a and its child b both set, only a moves and b
        // keeps a as its parent; moving both would flatten the tree.
        for(Data::Id a = graph.parent(Data::Id(i)); std::uint16_t(a) != 0; a = graph.parent(a))
            if(isSelected(objects, std::size_t(a))) { ancestorMoves = true; break; }
        if(!ancestorMoves) reparentObjectKeepTransform(editor, std::string{keyOf(editor, Data::Id(i))}, parent);
    }
    changes.commit();
}

std::string toString(LumaraEditor& editor, std::string_view section, StringIterable keys) {
    if(keys.empty()) return "{}";
    const ProjectSection* records = projectOf(editor).section(section);
    std::string text = "{\n";
    for(std::size_t i = 0; i != keys.size(); ++i) {
        // A record that cannot be found is written as null instead of being dropped, so the comma
        // rule by index still holds; addFromString() skips such an entry with a warning.
        const RecordAccess record = records ? records->subValue(keys[i]) : RecordAccess{};
        const std::string value = record.exists() ?
            RapidJsonUtils::jsonToString(*record.readValue()).value_or("null") : "null";
        /* Keys are outside text too: quoted and escaped as JSON strings */
        const rapidjson::Value key{rapidjson::StringRef(keys[i].data(), rapidjson::SizeType(keys[i].size()))};
        text += format("{}: {}{}\n", RapidJsonUtils::jsonToString(key).value_or("\"\""), value, i + 1 == keys.size() ? "" : ",");
    }
    return text + "}\n";
}

void selectObjects(LumaraEditor& editor, StringIterable keys, bool add, bool selected) {
    EditorData& data = editor._editorData;
    // Without `add` the old selection goes first, so with `selected` false as well the call just
    // clears everything.
    if(!add) data.selectedFlags.setAll(false);
    for(std::string_view key: keys) {
        const std::uint16_t id = editor._assetCompiler->objectInstance(key);
        /* Pasted text may hold records that do not compile */
        if(!id) {
            Warning{} << "selectObjects(): object" << key << "is not compiled, not selecting it";
            continue;
        }
        data.setSelected(id, selected);
    }
}

StringArray selectedObjectKeys(LumaraEditor& editor) {
    return selectedKeys(editor, false);
}

StringArray selectedObjectKeysWithTrees(LumaraEditor& editor) {
    return selectedKeys(editor, true);
}

StringArray referencedSkins(LumaraEditor& editor, StringIterable keys) {
    const ProjectSection& objects = objectsOf(editor);
    StringArray skins{64};
    for(std::string_view key: keys) {
        const std::string_view skin = memberString(objects.subValue(key), "skin");
        // `find()` returning the size means the skin is not in the list yet, so each skin is
        // listed once, in order of first use.
        if(!skin.empty() && skins.find(skin) == skins.size()) skins.add(skin);
    }
    return skins;
}

// Takes the selected object with the lowest id, which need not be the highest in the hierarchy.
// Both strings are empty when nothing usable is selected; only the second is empty for an object
// at the root. Callers pass one of them to addFromString(), where an empty target means the root.
std::pair<std::string, std::string> selectedObjectAndParent(LumaraEditor& editor) {
    const BitSetView selection = editor._editorData.selectedFlags;
    const std::size_t first = lowestSetBit(selection);
    const Graph& graph = graphOf(editor);
    if(first == 0 || first >= selection.size() || !graph.isValid(Data::Id(first))) return {};
    const Data::Id parent = graph.parent(Data::Id(first));
    return {std::string{keyOf(editor, Data::Id(first))},
        std::uint16_t(parent) == 0 ? std::string{} : std::string{keyOf(editor, parent)}};
}

// Works in three passes whose order matters: objects fill `objectMap`, skins use it for their
// joints and fill `skinMap`, and the last pass uses that for skin references. Later steps read
// back records pushed earlier in the same group, so pushes must show in the project before the
// commit. The result lists the new object keys, each once.
StringArray addFromString(LumaraEditor& editor, std::string_view target, std::string_view text) {
    std::optional<rapidjson::Document> parsed = RapidJsonUtils::parseJson(text);
    // Checked before the group opens, so text that does not parse changes nothing and leaves no
    // group open.
    if(!parsed || !parsed->IsObject()) {
        Error{} << "Pasted JSON is not a JSON object";
        return StringArray{};
    }
    rapidjson::Document& document = *parsed;
    ChangeManager& changes = *editor._changeManager;
    changes.beginGroup();
    KeyMap objectMap, skinMap;
    StringArray result{64};

    /* Objects in text order; a parent that came earlier in the text is mapped */
    const rapidjson::Value* objects = RapidJsonUtils::getMember(document, "objects");
    if(objects && objects->IsObject()) for(auto& member: objects->GetObject()) {
        const std::string_view key{member.name.GetString(), member.name.GetStringLength()};
        if(!member.value.IsObject()) {
            Warning{} << "Pasted object" << key << "is not a JSON object, skipping it";
            continue;
        }
        rapidjson::Value record{member.value, document.GetAllocator()};
        const rapidjson::Value* components = RapidJsonUtils::getMember(record, "components");
        if(components && !components->IsArray()) {
            Warning{} << "Pasted object" << key << "has components that are not an array, leaving them out";
            record.RemoveMember("components");
        }

        bool added;
        // A repeated key gives the same `newKey`: the later record is pushed over the earlier one.
        const std::string newKey = mapKey(editor, objectMap, key, added);
        if(added) result.add(newKey);
        changes.pushChange(objectPath(newKey), record, false);

        // Looked up only after the removal above, since RemoveMember() can move other members and
        // would leave an earlier pointer stale.
        const rapidjson::Value* parent = RapidJsonUtils::getMember(record, "parent");
        const std::string_view parentKey = parent && parent->IsString() ?
            std::string_view{parent->GetString(), parent->GetStringLength()} : std::string_view{};
        /* An object naming itself as parent goes under the target, never under itself; so does
           one whose parent is already below it (a key repeated in the text) */
        const std::string* mappedParent = parentKey.empty() || parentKey == key ? nullptr : find(objectMap, parentKey);
        // Take the text a, then b under a, then a again under b: the second a already has b below
        // it, so it goes under the target instead of closing a loop.
        if(mappedParent && isSelfOrAncestor(editor, newKey, *mappedParent)) {
            Warning{} << "Pasted object" << key << "would become its own ancestor, placing it under the target";
            mappedParent = nullptr;
        }
        // One of the three branches always writes "parent", because the record just pushed still
        // carries the key from the text. A parent that is missing from the text, or comes later in
        // it, leads to the target.
        if(mappedParent) changes.pushChange(objectPath(newKey) + "/parent", std::string_view{*mappedParent}, false);
        else if(!target.empty() && !isSelfOrAncestor(editor, newKey, target)) changes.pushChange(objectPath(newKey) + "/parent", target, false);
        else changes.pushChange(objectPath(newKey) + "/parent", rapidjson::Value{}, false);
    }

    /* Skins, their joints mapped to the pasted objects */
    const rapidjson::Value* skins = RapidJsonUtils::getMember(document, "skins");
    if(skins && skins->IsObject()) for(auto& member: skins->GetObject()) {
        const std::string_view key{member.name.GetString(), member.name.GetStringLength()};
        if(!member.value.IsObject()) {
            Warning{} << "Pasted skin" << key << "is not a JSON object, skipping it";
            continue;
        }
        bool added;
        const std::string newKey = mapKey(editor, skinMap, key, added);
        const std::string skinPath = recordPath("skins", newKey);
        // The whole skin goes in first with its old joint keys, and the loop then overwrites those
        // of objects pasted along. A joint that was not pasted keeps its old key.
        changes.pushChange(skinPath, member.value, false);
        const rapidjson::Value* joints = RapidJsonUtils::getMember(member.value, "joints");
        if(!joints || !joints->IsArray()) continue;
        for(rapidjson::SizeType i = 0; i != joints->Size(); ++i) {
            const rapidjson::Value& joint = (*joints)[i];
            const std::string_view jointKey = joint.IsString() ?
                std::string_view{joint.GetString(), joint.GetStringLength()} : std::string_view{};
            if(const std::string* mapped = find(objectMap, jointKey))
                changes.pushChange(format("{}/joints/{}", skinPath, i), std::string_view{*mapped}, false);
            else
                Warning{} << "Broken joint reference" << jointKey << "found while pasting, make sure to copy all joints.";
        }
    }

    /* Skin references of the new objects and of their mesh and animation components */
    const ProjectSection& records = objectsOf(editor);
    for(std::string_view key: result) {
        const RecordAccess record = records.subValue(key);
        const std::string_view skin = memberString(record, "skin");
        // A skin that is missing from the text keeps its old key in the object.
        if(!skin.empty()) {
            if(const std::string* mapped = find(skinMap, skin))
                changes.pushChange(objectPath(key) + "/skin", std::string_view{*mapped}, false);
            else
                Warning{} << "Skin" << skin << "referenced by object" << key << "was not part of pasted content.";
        }
        const RecordAccess components = record["components"];
        for(std::size_t j = 0, count = components.size(); j != count; ++j) {
            const RecordAccess component = components[unsigned(j)];
            // The type also names the member that holds the settings: for object K whose first
            // component is {"type": "mesh", "mesh": {"skin": "s"}} the path becomes
            // /objects/K/components/0/mesh/skin.
            const std::string_view type = memberString(component, "type");
            if(type != "mesh" && type != "animation") continue;
            const std::string_view componentSkin = component.subValue(type)["skin"].asString();
            if(componentSkin.empty()) continue;
            if(const std::string* mapped = find(skinMap, componentSkin))
                changes.pushChange(format("{}/components/{}/{}/skin", objectPath(key), j, type),
                    std::string_view{*mapped}, false);
        }
    }

    changes.commit();
    return result;
}

std::string copySelected(LumaraEditor& editor) {
    return clipboardText(editor, selectedObjectKeys(editor));
}

std::string copySelectedTrees(LumaraEditor& editor) {
    return clipboardText(editor, selectedObjectKeysWithTrees(editor));
}

// Goes in beside the selected object, under its parent, or at the root when nothing is selected;
// pasteChild() takes the selected object itself as the target.
StringArray paste(LumaraEditor& editor, std::string_view text) {
    return addFromString(editor, selectedObjectAndParent(editor).second, text);
}

StringArray pasteChild(LumaraEditor& editor, std::string_view text) {
    return addFromString(editor, selectedObjectAndParent(editor).first, text);
}

// Runs through the same text as copy and paste, so the copies get new keys. Copies whose parent
// was not copied before them go under the parent of the lowest-id selected object.
StringArray duplicate(LumaraEditor& editor) {
    const std::string text = copySelected(editor);
    return addFromString(editor, selectedObjectAndParent(editor).second, text);
}

StringArray duplicateTrees(LumaraEditor& editor) {
    // This text holds parents before their children, which is the order addFromString() needs to
    // keep the shape of the copied trees.
    const std::string text = copySelectedTrees(editor);
    return addFromString(editor, selectedObjectAndParent(editor).second, text);
}

// Rebuilds the section in the new order and pushes it as one change. Moving C before B in A, B, C
// gives A, C, B; an empty `before` puts `name` last. `before` has to be empty or an existing key,
// since `name` is put back only when that key is met.
void movePipeline(LumaraEditor& editor, std::string_view name, std::string_view before) {
    // Without this return the key would be appended twice below.
    if(name == before) return;
    const ProjectSection& pipelines = projectOf(editor).sections().pipelines;
    rapidjson::Document scratch;
    rapidjson::Value section{rapidjson::kObjectType};
    // The copies live in the allocator of `scratch`, which therefore has to outlive `section`. A
    // key without a record is passed over, so an unknown `name` adds nothing.
    const auto append = [&](std::string_view key) {
        const RecordAccess record = pipelines.subValue(key);
        if(!record.exists()) return;
        section.AddMember(RapidJsonUtils::stringValue(key, scratch.GetAllocator()),
            rapidjson::Value{*record.readValue(), scratch.GetAllocator()}, scratch.GetAllocator());
    };
    for(std::string_view key: pipelines.keys()) {
        if(key == before) {
            append(name);
            append(key);
        } else if(key != name) append(key);
    }
    if(before.empty()) append(name);
    editor._changeManager->pushChange("/pipelines", section, false);
}

}
