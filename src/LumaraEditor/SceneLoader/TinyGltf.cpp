#define TINYGLTF_IMPLEMENTATION
#include "LumaraEditor/SceneLoader/TinyGltf.h"
