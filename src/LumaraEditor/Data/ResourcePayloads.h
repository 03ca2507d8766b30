#pragma once
// The payloads of the resource managers that only record presence: objects, textures and materials
// found in imported scenes carry a name and a link, no data. Each data slot still holds one such
// empty object, so that a null slot keeps meaning "reserved, not loaded".

namespace LumaraEngine {

// An object of an imported scene.
struct ObjectData {};
// A texture of an imported scene.
struct TextureData {};
// A material of an imported scene.
struct MaterialData {};

}
