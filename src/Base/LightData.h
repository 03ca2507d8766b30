#pragma once
// `Trade::LightData`: a light as an importer delivers it (kind, colour, intensity, attenuation,
// range and spot cone angles).

#include <cstdint>
#include <limits>

#include "Base/MathTypes.h"

namespace LumaraEngine::Trade {

enum class LightType: std::uint8_t { Ambient, Directional, Point, Spot };

class LightData {
public:
    // Cone angles are full angles in radians; `range` may be infinity; attenuation holds the
    // constant, linear and quadratic terms.
    LightData(LightType type, const Color3& color, float intensity, const Vector3& attenuation, float range,
        float innerConeAngle, float outerConeAngle) noexcept:
        _type{type}, _color{color}, _intensity{intensity}, _attenuation{attenuation}, _range{range},
        _innerConeAngle{innerConeAngle}, _outerConeAngle{outerConeAngle} {}

    LightType type() const { return _type; }
    const Color3& color() const { return _color; }
    float intensity() const { return _intensity; }
    const Vector3& attenuation() const { return _attenuation; }
    float range() const { return _range; }
    float innerConeAngle() const { return _innerConeAngle; }
    float outerConeAngle() const { return _outerConeAngle; }

private:
    LightType _type;
    Color3 _color;
    float _intensity;
    Vector3 _attenuation;
    float _range, _innerConeAngle, _outerConeAngle;
};

}
