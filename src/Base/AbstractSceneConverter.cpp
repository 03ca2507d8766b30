/*
 * Each public conversion call forwards straight to its virtual hook, and the default hooks print
 * an error and report failure without touching the mesh, so a converter overrides just the kinds
 * of conversion it supports.
 */
#include "Base/AbstractSceneConverter.h"

namespace LumaraEngine::Trade {

AbstractSceneConverter::~AbstractSceneConverter() = default;

std::optional<MeshData> AbstractSceneConverter::convert(const MeshData& mesh) {
    return doConvert(mesh);
}

bool AbstractSceneConverter::convertInPlace(MeshData& mesh) {
    return doConvertInPlace(mesh);
}

std::optional<MeshData> AbstractSceneConverter::doConvert(const MeshData&) {
    Error{} << "Trade::AbstractSceneConverter::convert(): mesh conversion not supported";
    return std::nullopt;
}

bool AbstractSceneConverter::doConvertInPlace(MeshData&) {
    Error{} << "Trade::AbstractSceneConverter::convertInPlace(): in-place mesh conversion not supported";
    return false;
}

}
