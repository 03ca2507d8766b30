/*
 * Checks a raw animation's duration first and then each channel of each track against it, stopping
 * at the first failure.
 */
#include "LumaraEngine/Data/RawAnimation.h"

#include <cmath>

namespace LumaraEngine::Data {

namespace {

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool isFinite(const Quaternion& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Key times 0, 0.5, 0.5 fail at the third key; a channel without keys passes.
template<class Key> bool validateChannel(const std::vector<Key>& keys, float duration) {
    // Lies below the lowest allowed time, so a first key at 0 passes the strictly ascending test.
    float previous = -1.0f;
    for(const Key& key: keys) {
        /* Written so that a NaN time fails too */
        if(!(key.time >= 0.0f && key.time <= duration && key.time > previous)) return false;
        if(!isFinite(key.value)) return false;
        previous = key.time;
    }
    return true;
}

}

bool RawAnimation::validate() const {
    // The negated comparison rejects NaN along with zero and negative values; infinity needs the
    // second test.
    if(!(duration > 0.0f) || !std::isfinite(duration)) return false;
    for(const JointTrack& track: tracks)
        if(!validateChannel(track.translations, duration) || !validateChannel(track.rotations, duration) ||
           !validateChannel(track.scales, duration))
            return false;
    return true;
}

}
