#pragma once
// The compact forms of animation keys in packed animation payloads: rotations as 32-bit words
// holding the three smallest quaternion components, key times as 16-bit fractions of the
// duration. The payload builder and reader use them; the web runtime decodes the same words.

#include <cstdint>

#include "Base/MathTypes.h"

namespace LumaraEngine::Data {

// Bits 30–31: index k (x, y, z, w order) of the component of largest magnitude, the earlier one on
// equal magnitudes. After negating the quaternion when that component is negative and writing w
// into slot k, slots 0, 1 and 2 go to bits 0–9, 10–19 and 20–29, each quantized as
// round((v + 0.707107) / 1.414214 × 1023), half away from zero. The identity packs to 0xE0080200.
std::uint32_t packQuaternion(const Quaternion& rotation);

// The inverse: a0, a1, a2 = field / 1023 × 1.414214 − 0.707107, w = sqrt(1 − (a0² + a1² + a2²)),
// then slot k and w exchange their values. Aborts with "Quat not normalized, length is" and the
// length when the squared length differs from 1 by 1e-6 or more (a damaged word).
Quaternion unpackQuaternion(std::uint32_t packed);

// round(time × (1 / duration) × 65535), half away from zero, clamped to [0, 65535]. The duration
// must be positive.
std::uint16_t packKeyTime(float time, float duration);
// normalized / 65535 × duration.
float unpackKeyTime(std::uint16_t normalized, float duration);

}
