/*
 * Builds the editor's scene by plugging its component managers into one scene graph, and answers
 * questions about component types from that registration. The constructor registers the managers
 * first, then names the root and caches the slots by name; the icon lookups compare against those
 * cached slots. A type name goes through the graph to a slot and from there to a glyph, while the
 * physics test walks an object's components directly.
 */
#include "LumaraEditor/Data/Scene.h"

#include <algorithm>

namespace LumaraEngine {

namespace {

/* Glyphs of the editor's icon font, private-use code points */
constexpr std::string_view LightIcon = "\uF0EB";
constexpr std::string_view ViewIcon = "\uF06E";
constexpr std::string_view JsIcon = "\uF121";
constexpr std::string_view MeshIcon = "\uF1B2";
constexpr std::string_view InputIcon = "\uF11B";
constexpr std::string_view CollisionIcon = "\uF61F";
constexpr std::string_view PhysxIcon = "\uF436";
constexpr std::string_view TextIcon = "\uF031";
constexpr std::string_view AnimationIcon = "\uF70C";

// The order carries no meaning, as the lookup is a linear search.
constexpr std::string_view NativeComponentTypes[]{
    "animation", "collision", "input", "light", "mesh", "physx", "text", "view"};

// The graph reports an unknown name as 0xffff; widening to 32 bits leaves room for -1 without
// clashing with a real slot.
std::int32_t managerIndex(const Data::DynamicSceneGraph<unsigned short>& graph, std::string_view name) {
    const unsigned short index = graph.componentManagerIndex(name);
    return index == 0xffff ? -1 : std::int32_t(index);
}

}

Scene::Scene():
    sceneGraph{256, 12, 0},
    animationManager{0},
    collisionManager{0},
    inputManager{0},
    jsManager{0, 0, 0, 0, 0},
    lightManager{0},
    meshManager{1, 1},
    nameManager{1, 5},
    textManager{1, 1, 0},
    viewManager{0},
    physxManager{0},
    idManager{1, 5},
    skinManager{1, 5}
{
    // Slots 0 to 11 fill the 12 manager places the graph was constructed with, so a further
    // manager needs a larger count there too.
    sceneGraph.setComponentManager(0, "mesh", &meshManager);
    sceneGraph.setComponentManager(1, "light", &lightManager);
    sceneGraph.setComponentManager(2, "view", &viewManager);
    sceneGraph.setComponentManager(3, "animation", &animationManager);
    sceneGraph.setComponentManager(4, "collision", &collisionManager);
    sceneGraph.setComponentManager(5, "input", &inputManager);
    sceneGraph.setComponentManager(6, "js", &jsManager);
    sceneGraph.setComponentManager(7, "text", &textManager);
    sceneGraph.setComponentManager(8, "name", &nameManager);
    sceneGraph.setComponentManager(9, "physx", &physxManager);
    sceneGraph.setComponentManager(10, "ids", &idManager);
    sceneGraph.setComponentManager(11, "skins", &skinManager);

    nameManager.setName(Data::Id{0}, "root");
    idManager.setName(Data::Id{0}, "");

    // Must follow the registration above: a lookup made earlier would find no manager and cache
    // -1.
    lightManagerIndex = managerIndex(sceneGraph, "light");
    viewManagerIndex = managerIndex(sceneGraph, "view");
    meshManagerIndex = managerIndex(sceneGraph, "mesh");
    jsManagerIndex = managerIndex(sceneGraph, "js");
    inputManagerIndex = managerIndex(sceneGraph, "input");
    collisionManagerIndex = managerIndex(sceneGraph, "collision");
    physxManagerIndex = managerIndex(sceneGraph, "physx");
    textManagerIndex = managerIndex(sceneGraph, "text");
    animationManagerIndex = managerIndex(sceneGraph, "animation");
}

std::string_view Scene::iconForManagerIndex(int index) const {
    if(index == lightManagerIndex) return LightIcon;
    if(index == viewManagerIndex) return ViewIcon;
    if(index == jsManagerIndex) return JsIcon;
    if(index == meshManagerIndex) return MeshIcon;
    if(index == inputManagerIndex) return InputIcon;
    if(index == collisionManagerIndex) return CollisionIcon;
    if(index == physxManagerIndex) return PhysxIcon;
    if(index == textManagerIndex) return TextIcon;
    if(index == animationManagerIndex) return AnimationIcon;
    return {};
}

std::string_view Scene::iconForManager(const char* name) const {
    // A null name is looked up as an empty one, since a string_view must not be built from a null
    // pointer.
    const std::int32_t index = managerIndex(sceneGraph, name ? std::string_view{name} : std::string_view{});
    /* Every component type that is not a manager is a JavaScript component */
    if(index == -1) return JsIcon;
    // For example "light" gives slot 1 and its glyph, while "name" gives slot 8, which matches no
    // cached index and yields an empty view.
    return iconForManagerIndex(index);
}

bool isNativeComponentType(std::string_view type) {
    return std::find(std::begin(NativeComponentTypes), std::end(NativeComponentTypes), type) !=
        std::end(NativeComponentTypes);
}

bool isSimulatedRigidBody(const Scene& scene, Data::Id object) {
    const Data::DynamicSceneGraph<unsigned short>& graph = scene.sceneGraph;
    const unsigned short physx = graph.componentManagerIndex("physx");
    if(physx == 0xffff || !graph.isValid(object)) return false;
    // The cast gives null when the slot holds another manager class; the object then counts as not
    // simulated.
    const auto* manager = dynamic_cast<const Data::PhysXManager<unsigned short>*>(graph.componentManager(physx));
    if(!manager) return false;

    const std::span<const Data::Id> components = graph.components(object);
    const std::span<const std::uint8_t> types = graph.componentTypes(object);
    // Both spans run in parallel: types[i] is the manager slot of components[i].
    for(std::size_t i = 0; i != components.size(); ++i) {
        if(types[i] != physx) continue;
        const Data::Id component = components[i];
        // A component the manager no longer holds must be skipped before its record is read.
        if(!manager->isValid(component)) continue;
        if(!manager->record(component).isStatic() && manager->isActive(component)) return true;
    }
    return false;
}

}
