/*
 * Squeezes animation rotations into 32-bit words and key times into 16-bit fractions, and restores
 * both. packQuaternion drops the largest component and passes the other three through quantize;
 * unpackQuaternion recomputes the dropped one from the unit length, so rotations must be
 * normalized before packing. No state is kept between calls.
 */
#include "LumaraEngine/Data/AnimationPacking.h"

#include <algorithm>
#include <cmath>

#include "Base/Assert.h"

namespace LumaraEngine::Data {

namespace {

constexpr float Offset = 0.707107f;
constexpr float Range = 1.414214f;
constexpr float FieldMax = 1023.0f;

std::uint32_t quantize(float value) {
    /* Unit quaternions keep the three smallest components within ±0.707107; the clamp only keeps
       a damaged input from spilling into the neighbouring field */
    return std::uint32_t(std::clamp(std::round((value + Offset)/Range*FieldMax), 0.0f, FieldMax));
}

}

std::uint32_t packQuaternion(const Quaternion& rotation) {
    float q[4]{rotation.x, rotation.y, rotation.z, rotation.w};
    std::uint32_t largest = 0;
    for(std::uint32_t i = 1; i != 4; ++i)
        if(std::abs(q[i]) > std::abs(q[largest])) largest = i;
    // q and −q are the same rotation, so making the dropped component positive lets unpacking take
    // the positive root without a stored sign.
    if(q[largest] < 0.0f)
        for(float& component: q) component = -component;
    q[largest] = q[3];
    return largest << 30 | quantize(q[2]) << 20 | quantize(q[1]) << 10 | quantize(q[0]);
}

Quaternion unpackQuaternion(std::uint32_t packed) {
    float q[4];
    // A component of 0 packs as 511.5 rounded to 512 and comes back as about 0.0007, so a round
    // trip is close but not exact.
    for(std::size_t i = 0; i != 3; ++i)
        q[i] = float((packed >> (10*i)) & 0x3ff)/FieldMax*Range - Offset;
    q[3] = std::sqrt(1.0f - (q[0]*q[0] + q[1]*q[1] + q[2]*q[2]));
    const std::uint32_t largest = packed >> 30;
    std::swap(q[largest], q[3]);

    const float lengthSquared = q[0]*q[0] + q[1]*q[1] + q[2]*q[2] + q[3]*q[3];
    /* Written so that a NaN length fails too */
    LUMARA_ASSERT(std::abs(lengthSquared - 1.0f) < 1.0e-6f, "Quat not normalized, length is" << std::sqrt(lengthSquared));
    return Quaternion{q[3], q[0], q[1], q[2]};
}

std::uint16_t packKeyTime(float time, float duration) {
    const float normalized = std::round(time*(1.0f/duration)*65535.0f);
    // Only NaN differs from itself; clamp would pass it on to the integer cast, so it becomes 0
    // first.
    return std::uint16_t(std::clamp(normalized == normalized ? normalized : 0.0f, 0.0f, 65535.0f));
}

float unpackKeyTime(std::uint16_t normalized, float duration) {
    return float(normalized)/65535.0f*duration;
}

}
