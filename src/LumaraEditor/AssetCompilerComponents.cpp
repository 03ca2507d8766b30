/*
 * Brings the components of one scene object in line with the "components" array of its record.
 * compileComponents() first lists the components the object has, then pairs each typed entry with
 * an old one of the same type and hands both, as a ComponentEntry, to the compile for that type;
 * what stays unpaired is deleted at the end. The compiles below reuse the paired component or add
 * one, so ids survive a recompile, and write the settings into the scene's managers. Their last
 * step applies the entry's "active" flag, while an early return for something missing leaves that
 * flag unapplied.
 */
#include "LumaraEditor/AssetCompiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "LumaraEditor/AssetCompilerComponentEntry.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/StringToEnum.h"

namespace LumaraEngine {

namespace {

using Graph = Data::DynamicSceneGraph<unsigned short>;
using Manager = Data::ComponentManager<unsigned short>;

constexpr EnumNames<7> InputTypeNames{"head", "eye left", "eye right", "hand left", "hand right", "ray left", "ray right"};
// The position of a name is used as the enum value: "box" at position 2 is stored as
// ColliderType(2), so the order has to follow Data::ColliderType.
constexpr EnumNames<3> ColliderNames{"sphere", "aabb", "box"};
// The position is the group a light is filed under: "spot" goes to group 1. Reordering the names
// moves lights between groups.
constexpr EnumNames<3> LightTypeNames{"point", "spot", "sun"};
constexpr EnumNames<3> HorizontalAlignmentNames{"left", "center", "right"};
constexpr EnumNames<4> VerticalAlignmentNames{"line", "middle", "top", "bottom"};
constexpr EnumNames<2> TextEffectNames{"none", "outline"};

/* The radius an unknown collider kind is compiled with: the defaults' sphere radius */
constexpr float DefaultSphereRadius = 1.0f;

/* A manager's stored name, without its NUL padding */
std::string_view managerName(const Graph::Name& name) {
    // A name that fills its whole array has no NUL to stop at, so the search is bounded by the
    // array's size.
    return {name.data(), strnlen(name.data(), name.size())};
}

/* The "pipeline" of a material record */
std::string_view materialPipeline(const ProjectSection& materials, std::string_view material) {
    return materials.subValue(material)["pipeline"].asString();
}

}

// Needs `entry.component` to be set, because the optional is dereferenced without a test; callers
// add their component first. An entry without "active" counts as active.
void AssetCompiler::applyActivity(Manager& manager, const ComponentEntry& entry) {
    manager.setActive(manager.toIndex(*entry.component), entry.entry["active"].asBool(true));
}

void AssetCompiler::compileComponents(Data::Id object, const RecordAccess& record) {
    Scene& scene = _data->sceneData->main();
    Graph& graph = scene.sceneGraph;

    /* The object's components before the pass: (component id, manager position) */
    std::vector<std::pair<Data::Id, std::uint8_t>> old;
    {
        // Copied out of the graph, since adding and deleting components below changes the graph's
        // own lists while this one is still being worked through.
        const std::span<const Data::Id> ids = std::as_const(graph).components(object);
        const std::span<const std::uint8_t> types = std::as_const(graph).componentTypes(object);
        old.reserve(ids.size());
        for(std::size_t i = 0; i != ids.size(); ++i) old.emplace_back(ids[i], types[i]);
    }

    const RecordAccess components = record["components"];
    const rapidjson::Value* componentsValue = components.exists() ? components.readValue() : nullptr;
    // Without a "components" array no entry claims anything, so the loop at the end deletes all
    // components the object had.
    if(componentsValue && componentsValue->IsArray()) {
        const std::span<const Graph::Name> managerNames = graph.componentManagerNames();
        // One past the last manager stands for "no manager named js"; no component's position
        // equals it, so the JavaScript branch below is then not taken.
        std::size_t jsPosition = managerNames.size();
        for(std::size_t i = 0; i != managerNames.size(); ++i) if(managerName(managerNames[i]) == "js") {
            jsPosition = i;
            break;
        }
        const std::string_view objectKey = record.key();
        const std::string_view objectName = record["name"].asString();

        const unsigned count = componentsValue->Size();
        for(unsigned i = 0; i != count; ++i) {
            const RecordAccess element = components[i];
            const RecordAccess typeAccess = element["type"];
            // An entry without a type is passed over before matching, so it does not use up an old
            // component.
            if(typeAccess.isNull()) continue;
            const std::string_view type = typeAccess.asString();

            /* The first old component of the same kind (or JavaScript type) is reused; it leaves
               the list by swapping with the last entry */
            std::optional<Data::Id> matched;
            /* Taken anew for each entry: an entry's compile may compile other objects (an
               animation component restoring its targets), which can grow the graph's storage */
            const std::span<const Graph::Name> names = graph.componentManagerNames();
            for(std::size_t j = 0; j != old.size(); ++j) {
                const auto [id, position] = old[j];
                bool matches;
                // JavaScript components of different types share one manager, so the manager's
                // name cannot tell them apart and the type's own name is compared. The index is
                // checked against 255 and the type count before it is used to look up that name.
                if(position == jsPosition) {
                    const std::uint8_t typeIndex = scene.jsManager.typeIndex(id);
                    matches = typeIndex != 255 && typeIndex < scene.jsManager.jsHeader().componentTypeCount &&
                        scene.jsManager.typeName(typeIndex) == type;
                } else matches = position < names.size() && managerName(names[position]) == type;
                if(!matches) continue;
                matched = id;
                // Reuse goes by type, not by position. With old meshes 4, 5 and 6, the first mesh
                // entry takes 4 and leaves 6, 5, so the second takes 6. A compile therefore cannot
                // assume that a reused component still holds its own entry's settings.
                old[j] = old.back();
                old.pop_back();
                break;
            }

            bumpComponentsRevision();

            // The position is the index in the record's array and still counts entries skipped for
            // lack of a type, so it can be used to find the entry in the record again.
            ComponentEntry entry{object, objectKey, objectName, int(i), element, element.subValue(type), type, matched};
            // Built-in names are tested first and anything else is taken for a JavaScript type, so
            // a script type named "mesh" would not be reached.
            if(type == "collision") compileCollisionComponent(entry);
            else if(type == "physx") compilePhysXComponent(entry);
            else if(type == "input") compileInputComponent(entry);
            else if(type == "view") compileViewComponent(entry);
            else if(type == "animation") compileAnimationComponent(entry);
            else if(type == "text") compileTextComponent(entry);
            else if(type == "light") compileLightComponent(entry);
            else if(type == "mesh") compileMeshComponent(entry);
            else compileJavaScriptComponent(entry);
        }
    }

    /* What no entry matched goes; a physics component gives up its collision mesh first */
    const bool removedNothing = old.empty();
    for(const auto& [id, position]: old) {
        if(position == scene.physxManagerIndex) releasePhysXComponent(id);
        graph.deleteComponent(object, position, id);
    }
    if(removedNothing) bumpComponentsRevision();
}

void AssetCompiler::compileCollisionComponent(ComponentEntry& entry) {
    Data::CollisionManager<unsigned short>& manager = _data->sceneData->main().collisionManager;
    if(!entry.component) entry.component = manager.addComponent(entry.object);
    const unsigned short index = manager.toIndex(*entry.component);

    const std::string_view collider = entry.data["collider"].asString();
    const std::size_t known = std::size_t(std::find(ColliderNames.begin(), ColliderNames.end(), collider) - ColliderNames.begin());
    if(known == ColliderNames.size()) {
        Warning{} << "AssetCompiler::compileObjects(): unknown collider" << collider << "on object" << entry.objectKey
            << Debug::nospace << ", compiling it as a sphere";
        manager.collider(index) = Data::ColliderType::Sphere;
        manager.extents(index).x = DefaultSphereRadius;
    } else {
        const auto type = Data::ColliderType(known);
        manager.collider(index) = type;
        // The shape's settings sit one level deeper, under the collider's own name: a box reads
        // its size from "box", then "extents".
        const RecordAccess shape = std::as_const(entry.data).subValue(collider);
        // A sphere's radius goes into x alone; y and z keep what the component held before.
        if(type == Data::ColliderType::Sphere) manager.extents(index).x = shape["radius"].asFloat();
        else manager.extents(index) = shape["extents"].asVector3();
    }
    // Only the low eight bits are kept: 257 is stored as 1.
    manager.group(index) = std::uint8_t(entry.data["groups"].asUnsignedInt(0) & 0xff);
    applyActivity(manager, entry);
}

void AssetCompiler::compileInputComponent(ComponentEntry& entry) {
    Data::InputManager<unsigned short>& manager = _data->sceneData->main().inputManager;
    if(!entry.component) entry.component = manager.addComponent(entry.object);
    manager.inputType(*entry.component) = stringToEnum(entry.data["type"].asString(), Data::InputType::Head, InputTypeNames);
    applyActivity(manager, entry);
}

void AssetCompiler::compileViewComponent(ComponentEntry& entry) {
    Data::ViewManager<unsigned short>& manager = _data->sceneData->main().viewManager;
    if(!entry.component) entry.component = manager.addComponent(entry.object);
    const float fov = entry.data["fov"].asFloat(90.0f);
    const float near = entry.data["near"].asFloat(0.01f);
    const float far = entry.data["far"].asFloat(100.0f);

    const unsigned short index = manager.toIndex(*entry.component);
    manager.near(index) = near;
    manager.far(index) = far;
    manager.fov(index) = fov;

    /* A perspective projection with an aspect ratio of 1: a square of 2·near·tan(fov/2) at the
       near plane */
    const float size = 2.0f*near*std::tan(fov*float(M_PI)/180.0f*0.5f);
    // `near` cancels out, leaving 1/tan(fov/2): a field of view of 90 degrees gives 1, one of 60
    // degrees about 1.732.
    const float scale = 2.0f*near/size;
    Matrix4 projection{0.0f};
    projection[0][0] = scale;
    projection[1][1] = scale;
    // Matrices are indexed by column, then row. This puts −z into w, so the view looks along
    // negative z and the divide by w shrinks what is farther away.
    projection[2][3] = -1.0f;
    // With an infinite far plane the general formula would divide infinity by infinity and give
    // NaN, so its limits are written directly. For near 0.01 and far 100 the general branch gives
    // about −1.0002 and −0.020002, already close to the limits −1 and −0.02.
    if(far == std::numeric_limits<float>::infinity()) {
        projection[2][2] = -1.0f;
        projection[3][2] = -2.0f*near;
    } else {
        projection[2][2] = (near + far)/(near - far);
        projection[3][2] = 2.0f*far*near/(near - far);
    }
    manager.projectionMatrix(index) = projection;
    applyActivity(manager, entry);
}

void AssetCompiler::compileLightComponent(ComponentEntry& entry) {
    Data::LightManager<unsigned short>& manager = _data->sceneData->main().lightManager;
    const RecordAccess& data = entry.data;
    const Vector3 color = data["color"].asVector3();
    const float intensity = data["intensity"].asFloat();
    const float outerAngle = data["outerAngle"].asFloat();
    const float innerAngle = data["innerAngle"].asFloat();
    const bool shadows = data["shadows"].asBool();
    const float shadowRange = data["shadowRange"].asFloat();
    const float shadowBias = data["shadowBias"].asFloat();
    const float shadowNormalBias = data["shadowNormalBias"].asFloat();
    const float shadowTexelSize = data["shadowTexelSize"].asFloat();
    const int cascadeCount = data["cascadeCount"].asInt(0);
    const std::string_view type = data["type"].asString();

    if(!entry.component) entry.component = manager.addComponent(entry.object);
    unsigned short index = manager.toIndex(*entry.component);
    manager.color(index) = Color4{color, intensity};
    // The shadow switch travels as 1 or 0 in the third slot, and the cascade count below as a
    // float, so that all settings fit in two vectors. Code that reads them depends on this order.
    manager.parameters(index) = Vector4{outerAngle, innerAngle, shadows ? 1.0f : 0.0f, shadowRange};
    manager.shadowParameters(index) = Vector4{shadowBias, shadowNormalBias, shadowTexelSize, float(cascadeCount)};

    const std::size_t known = std::size_t(std::find(LightTypeNames.begin(), LightTypeNames.end(), type) - LightTypeNames.begin());
    if(known == LightTypeNames.size()) {
        Error{} << "Unknown light type" << type;
        // The component stays with its colour and parameters stored, but returning here skips
        // applyActivity(), so "active" cannot switch on a light that has no valid group.
        manager.deactivate(index);
        return;
    }
    manager.setGroup(index, static_cast<unsigned short>(known), 0);
    applyActivity(manager, entry);
}

void AssetCompiler::compileTextComponent(ComponentEntry& entry) {
    EditorSceneData& sceneData = *_data->sceneData;
    Data::TextManager<unsigned short>& manager = sceneData.main().textManager;
    const std::string_view text = entry.data["text"].asString();

    /* Room for the component and its text up front, so that neither the component nor the text
       has to grow the manager on the fly */
    {
        const std::size_t storage = manager.texts().data().size();
        const std::size_t unused = manager.texts().unusedCapacity();
        std::size_t capacity = manager.capacity();
        std::size_t needed = text.size() + 1;
        if(entry.component) {
            const std::size_t old = manager.textSize(*entry.component);
            // The old text of a reused component counts as room for the new one. A text of 5
            // characters asks for 6; if the old size is 4, only 2 more are needed. The comparison
            // comes first because the unsigned subtraction would wrap around for a shorter text.
            needed = needed > old ? needed - old : 0;
        } else if(manager.size() == capacity && capacity < std::numeric_limits<unsigned short>::max()) ++capacity;
        // One call covers both shortages, and a part that is large enough is passed with its
        // present size.
        if(capacity != manager.capacity() || unused < needed)
            manager.allocate(static_cast<unsigned short>(capacity), manager.groupsCount(), unused < needed ? storage + needed : storage);
    }
    if(!entry.component) entry.component = manager.addComponent(entry.object);
    const Data::Id id = *entry.component;

    manager.setText(id, text);
    manager.setHorizontalAlignment(id, stringToEnum(entry.data["alignment"].asString(),
        Data::TextHorizontalAlignment::Left, HorizontalAlignmentNames));
    manager.setVerticalAlignment(id, stringToEnum(entry.data["justification"].asString(),
        Data::TextVerticalAlignment::Line, VerticalAlignmentNames));
    manager.setEffect(id, stringToEnum(entry.data["effect"].asString(), Data::TextEffect::None, TextEffectNames));
    manager.setCharacterSpacing(id, entry.data["characterSpacing"].asFloat());
    manager.setLineSpacing(id, entry.data["lineSpacing"].asFloat());

    const RecordAccess materialAccess = entry.data["material"];
    // Text, alignment and spacing are already stored at this point, so a text without a material
    // keeps its content and is merely inactive.
    if(materialAccess.isNull()) {
        manager.deactivate(id);
        return;
    }
    const std::string_view material = materialAccess.asString();
    manager.material(id) = materialInstance(material);
    const ProjectSection& materials = _data->projectFile.sections().materials;
    const std::uint16_t pipeline = pipelineInstance(materialPipeline(materials, material));
    // Id 0 is treated as a pipeline that is not compiled. It must not reach setGroup(), which
    // files the text under its pipeline's id.
    if(!pipeline) {
        manager.deactivate(id);
        return;
    }
    manager.setGroup(id, pipeline, 0);
    const RecordAccess font = materials.subValue(material)["Text/font"];
    if(font.isNull()) {
        manager.deactivate(id);
        return;
    }
    manager.setFont(id, fontInstance(font.asString()));
    applyActivity(manager, entry);
}

void AssetCompiler::compileMeshComponent(ComponentEntry& entry) {
    EditorSceneData& sceneData = *_data->sceneData;
    Data::MeshManager<unsigned short>& manager = sceneData.main().meshManager;
    const RecordAccess materialAccess = entry.data["material"];
    const RecordAccess meshAccess = entry.data["mesh"];
    const RecordAccess skinAccess = entry.data["skin"];
    const std::string_view material = materialAccess.asString();

    std::uint16_t pipeline = 0;
    if(!materialAccess.isNull())
        pipeline = pipelineInstance(materialPipeline(_data->projectFile.sections().materials, material));

    if(!entry.component) entry.component = manager.addComponent(entry.object);
    const Data::Id id = *entry.component;
    // The component is added before this test, so an entry that cannot be drawn yet still owns an
    // inactive component, which the next pass can match and reuse.
    if(materialAccess.isNull() || !pipeline || meshAccess.isNull()) {
        manager.deactivate(id);
        return;
    }

    const std::uint16_t mesh = meshInstance(meshAccess.asString());
    manager.material(id) = materialInstance(material);
    manager.mesh(id) = mesh;

    // The bounds test has to precede the access to `_meshes`. A mesh without joint ids takes the
    // unskinned path even when the entry names a skin.
    if(mesh && mesh < sceneData._meshes.size() && !skinAccess.isNull() && sceneData._meshes[mesh].attributeCount(MeshAttribute::JointIds) > 0) {
        const std::string_view skinKey = skinAccess.asString();
        const std::uint16_t skin = skinInstance(skinKey);
        if(!skin) {
            Debug{} << "While compiling mesh component on object" << entry.objectKey << Debug::nospace << ", skin"
                << skinKey << "is not compiled";
            manager.deactivate(id);
            return;
        }
        /* Storing the skin moves an unskinned component into the skinned subgroup of its group */
        if(manager.skin(id) != skin) manager.setSkin(id, skin);
        // Needed also when the skin did not change, as the pipeline may have: with pipeline 3 a
        // skinned mesh goes to group 3, subgroup 1, an unskinned one to subgroup 0.
        manager.setGroup(id, pipeline, 1);
    } else manager.setGroup(id, pipeline, 0);
    applyActivity(manager, entry);
}

void AssetCompiler::compileJavaScriptComponent(ComponentEntry& entry) {
    Data::JavaScriptManager<unsigned short>& manager = _data->sceneData->main().jsManager;
    const unsigned short typeIndex = manager.typeIndex(entry.type);
    if(typeIndex == 0xffff) {
        /* Before the scripts were evaluated, the type may well come with them */
        if(_javaScriptTypesEvaluated)
            Warning{} << "Skipping component with missing JavaScript component:" << entry.type << "on object" << entry.objectName;
        return;
    }
    if(!entry.component) entry.component = manager.addComponent(entry.object, typeIndex);
    manager.componentType(*entry.component) = std::uint8_t(typeIndex);
    // The settings in `entry.data` are not read here; the component is given the object's key and
    // the entry's position as its source instead.
    setJavaScriptComponentSource(*entry.component, entry.objectKey, entry.position);
    applyActivity(manager, entry);
}

}
