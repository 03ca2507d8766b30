/*
 * Fills zeroed matrices indexed by column, then row, mapping visible depth to −1..1 after the
 * division by w.
 */
#include "Base/Projection.h"

#include <cmath>
#include <limits>

namespace LumaraEngine::Math {

Matrix4 perspectiveProjection(float fov, float aspect, float near, float far) {
    const float scale = 1.0f/std::tan(fov*0.5f);
    Matrix4 out{0.0f};
    out[0][0] = scale;
    out[1][1] = aspect*scale;
    out[2][3] = -1.0f;
    // The general formula would divide infinity by infinity and give NaN, so its limits are
    // written out.
    if(far == std::numeric_limits<float>::infinity()) {
        out[2][2] = -1.0f;
        out[3][2] = -2.0f*near;
    } else {
        out[2][2] = (far + near)/(near - far);
        out[3][2] = 2.0f*far*near/(near - far);
    }
    return out;
}

Matrix4 orthographicProjection(const Vector3& min, const Vector3& max) {
    Matrix4 out{0.0f};
    out[0][0] = 2.0f/(max.x - min.x);
    out[1][1] = 2.0f/(max.y - min.y);
    // The swapped z order makes max.z, nearest the eye, map to −1.
    out[2][2] = 2.0f/(min.z - max.z);
    out[3][0] = -(max.x + min.x)/(max.x - min.x);
    out[3][1] = -(max.y + min.y)/(max.y - min.y);
    out[3][2] = -(min.z + max.z)/(min.z - max.z);
    out[3][3] = 1.0f;
    return out;
}

}
