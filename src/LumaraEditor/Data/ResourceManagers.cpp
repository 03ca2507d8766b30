/*
 * Fills `managers` with references to the ten members, which are constructed before it.
 */
#include "LumaraEditor/Data/ResourceManagers.h"

namespace LumaraEngine {

ResourceManagers::ResourceManagers():
    managers{{animations, objects, meshes, images, textures, shaders, materials, skins, sceneDatas, fonts}} {}

ResourceManagers::~ResourceManagers() = default;

}
