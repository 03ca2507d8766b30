/*
 * Normalizes, checks, converts and prints dual quaternions, building on the header's
 * `translation()` and on GLM.
 */
#include "Base/DualQuaternion.h"

#include <cmath>

namespace LumaraEngine::Math {

DualQuaternion DualQuaternion::normalized() const {
    /* The length is the dual number |r| + ε (r·d)/|r|; dividing by a dual number a + εb gives
       r/a + ε (d·a − r·b)/a² */
    const float lengthReal = std::sqrt(glm::dot(real, real));
    // With only the w values set, real 2 and dual 1 give the lengths 2 and 1, so the result is
    // real 1 and dual (1*2 - 2*1)/4 = 0.
    const float lengthDual = glm::dot(real, dual)/lengthReal;
    return {real/lengthReal, (dual*lengthReal - real*lengthDual)/(lengthReal*lengthReal)};
}

bool DualQuaternion::isNormalized() const {
    return equals(glm::dot(real, real), 1.0f) && std::abs(glm::dot(real, dual)) < epsilon<float>();
}

// Needs a unit real part, because `translation()` multiplies by the conjugate without dividing by
// the length.
Matrix4 DualQuaternion::toMatrix() const {
    Matrix4 out = glm::mat4_cast(real);
    const Vector3 t = translation();
    out[3] = Vector4{t, 1.0f};
    return out;
}

}

namespace LumaraEngine {

Debug& operator<<(Debug& debug, const DualQuaternion& value) {
    debug << "DualQuaternion({{" << Debug::nospace << value.real.x << Debug::nospace << "," << value.real.y
        << Debug::nospace << "," << value.real.z << Debug::nospace << "}," << value.real.w << Debug::nospace
        << "}, {{" << Debug::nospace << value.dual.x << Debug::nospace << "," << value.dual.y << Debug::nospace
        << "," << value.dual.z << Debug::nospace << "}," << value.dual.w << Debug::nospace << "})";
    return debug;
}

}
