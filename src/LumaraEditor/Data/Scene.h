#pragma once
// `Scene`: the editor's main scene: the engine scene graph with its twelve component managers,
// registered in the fixed order that is the component type index everywhere (scene file, picking,
// packaging): 0 "mesh", 1 "light", 2 "view", 3 "animation", 4 "collision", 5 "input", 6 "js",
// 7 "text", 8 "name", 9 "physx", 10 "ids" (each object's project record key), 11 "skins" (each
// object's skin name). `EditorSceneData` owns it; the asset compiler fills it.
//
// Also here: which component type names are built-in managers, and whether an object takes part
// in the physics simulation.

#include <cstdint>
#include <string_view>

#include "LumaraEngine/Data/AnimationManager.h"
#include "LumaraEngine/Data/CollisionManager.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/Id.h"
#include "LumaraEngine/Data/InputManager.h"
#include "LumaraEngine/Data/JavaScriptManager.h"
#include "LumaraEngine/Data/LightManager.h"
#include "LumaraEngine/Data/MeshManager.h"
#include "LumaraEngine/Data/NameManager.h"
#include "LumaraEngine/Data/TextManager.h"
#include "LumaraEngine/Data/ViewManager.h"
#include "LumaraEngine/PhysX/PhysXManager.h"

namespace LumaraEngine {

class Scene {
public:
    // A graph for 256 objects and 12 managers holding only the root, the twelve managers
    // registered, the root named "root" in "name" and "" in "ids", the manager indices cached.
    Scene();
    // The managers are registered by address, so a scene never moves.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The icon glyph (UTF-8) of the manager registered as `name`; a name no manager has is a
    // JavaScript component type and gets the "js" glyph; managers without a glyph ("name", "ids",
    // "skins") give "".
    std::string_view iconForManager(const char* name) const;
    // The icon glyph of the manager at `index`; "" for an index without a glyph.
    std::string_view iconForManagerIndex(int index) const;

    Data::DynamicSceneGraph<unsigned short> sceneGraph;
    Data::AnimationManager<unsigned short> animationManager;
    Data::CollisionManager<unsigned short> collisionManager;
    Data::InputManager<unsigned short> inputManager;
    Data::JavaScriptManager<unsigned short> jsManager;
    Data::LightManager<unsigned short> lightManager;
    Data::MeshManager<unsigned short> meshManager;
    Data::NameManager<unsigned short> nameManager;
    Data::TextManager<unsigned short> textManager;
    Data::ViewManager<unsigned short> viewManager;
    Data::PhysXManager<unsigned short> physxManager;
    Data::NameManager<unsigned short> idManager;
    Data::NameManager<unsigned short> skinManager;

    // Registry slots of the managers by name, -1 when the graph has none of that name.
    std::int32_t lightManagerIndex = -1;
    std::int32_t viewManagerIndex = -1;
    std::int32_t meshManagerIndex = -1;
    std::int32_t jsManagerIndex = -1;
    std::int32_t inputManagerIndex = -1;
    std::int32_t collisionManagerIndex = -1;
    std::int32_t physxManagerIndex = -1;
    std::int32_t textManagerIndex = -1;
    std::int32_t animationManagerIndex = -1;
};

// True exactly for "animation", "collision", "input", "light", "mesh", "physx", "text" and "view"
// (byte-exact); every other type name, "js", "name", "ids" and "skins" included, is not native.
bool isNativeComponentType(std::string_view type);

// Whether `object` has an active component of the "physx" manager whose record is not static
// (kinematic bodies count). False for an object that is not live or a scene without "physx".
bool isSimulatedRigidBody(const Scene& scene, Data::Id object);

}
