#pragma once
// `Data::PhysXMesh`: one collision mesh of the PhysX manager, made from a cooked stream (the bytes
// after the 4-byte header of a cooked PhysX record). The manager keeps two lists of them, triangle
// meshes and convex meshes, parallel by slot to the scene data's cooked records.

#include <cstdint>
#include <span>
#include <vector>

#include "LumaraEngine/Data/AssetData.h"

namespace LumaraEngine::Data {

class PhysXMesh {
public:
    using Type = PhysXData::Type;

    // A mesh of `type` over a copy of the cooked stream.
    PhysXMesh(Type type, std::span<const char> cooked): _type{type}, _cooked{cooked.begin(), cooked.end()} {}

    Type type() const { return _type; }
    // The cooked stream the mesh was made from, unchanged.
    std::span<const char> cooked() const { return _cooked; }

private:
    Type _type;
    std::vector<char> _cooked;
};

}
