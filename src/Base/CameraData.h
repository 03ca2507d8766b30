#pragma once
// `Trade::CameraData`: a camera as an importer delivers it (projection kind, field of view or
// size, clip planes).

#include <cstdint>
#include <limits>

#include "Base/MathTypes.h"

namespace LumaraEngine::Trade {

enum class CameraType: std::uint8_t { Orthographic2D, Orthographic3D, Perspective3D };

class CameraData {
public:
    // A perspective camera: horizontal field of view in radians, aspect ratio (width / height),
    // near and far plane (far may be infinity).
    static CameraData perspective(float fov, float aspectRatio, float near, float far) {
        return CameraData{CameraType::Perspective3D, fov, Vector2{0.0f}, aspectRatio, near, far};
    }
    // An orthographic camera of `size` (full width and height of the view volume).
    static CameraData orthographic(const Vector2& size, float near, float far) {
        return CameraData{CameraType::Orthographic3D, 0.0f, size, size.y != 0.0f ? size.x/size.y : 1.0f, near, far};
    }

    CameraType type() const { return _type; }
    // Horizontal field of view in radians (0 for orthographic cameras).
    float fov() const { return _fov; }
    // Size of the view volume (orthographic) or of the near plane at distance 1 (perspective).
    Vector2 size() const { return _size; }
    float aspectRatio() const { return _aspectRatio; }
    float near() const { return _near; }
    float far() const { return _far; }

private:
    CameraData(CameraType type, float fov, const Vector2& size, float aspectRatio, float near, float far):
        _type{type}, _fov{fov}, _size{size}, _aspectRatio{aspectRatio}, _near{near}, _far{far} {}

    CameraType _type;
    float _fov;
    Vector2 _size;
    float _aspectRatio, _near, _far;
};

}
