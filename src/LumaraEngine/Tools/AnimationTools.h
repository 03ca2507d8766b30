#pragma once
// Keyframe reduction of imported animations: drops the keys that the linear interpolation between
// their neighbours reproduces, for the 3-vector (translation, scaling) and quaternion (rotation)
// tracks of transformation animations. The editor may call it on imported animations.

#include <vector>

#include "Base/AnimationData.h"
#include "Base/MathTypes.h"
#include "Base/StridedArrayView.h"

namespace LumaraEngine::AnimationTools {

// Appends the kept keys and values of one track to `outKeys` and `outValues`. Key 0 and the last
// key are always kept; each key between is judged once, in order, against the last kept key and
// the next key: when the interpolation at its time (linear for Vector3, spherical along the
// shorter arc for Quaternion) equals its value under the fuzzy comparison of `Math::equals`, it
// is dropped. Keys and values must have the same count. Instantiated for Vector3 and Quaternion.
template<class T> void removeLinearlyRedundantKeyframes(const StridedArrayView<const float>& keys,
    const StridedArrayView<const T>& values, std::vector<float>& outKeys, std::vector<T>& outValues);

// A copy of `animation` whose tracks keep only the keys that are not linearly redundant. The
// result owns one byte array holding each track's kept keys followed by its kept values, track
// after track; every track keeps its target name, target, value type (also as result type),
// interpolation and extrapolations, and the result keeps the source's duration. A track of any
// type other than Vector3 or Quaternion aborts with "Track type not implemented:" and the type.
Trade::AnimationData removeLinearlyRedundantKeyframes(const Trade::AnimationData& animation);

}
