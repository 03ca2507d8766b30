/*
 * Combines a child's local transformation with its parent's world one. The general rule is
 * concatenateScaled(); concatenate() takes a shorter path when the parent isn't scaled.
 */
#include "LumaraEngine/Data/Concatenate.h"

namespace LumaraEngine::Math {

void concatenateScaled(const DualQuaternion& parent, const Vector3& parentScaling, const DualQuaternion& child,
    const Vector3& childScaling, DualQuaternion& out, Vector3& outScaling)
{
    // A child offset of (1, 2, 0) under a parent scaling of (2, 2, 2) becomes (2, 4, 0) before the
    // parent rotates it.
    const Vector3 translation = child.translation()*parentScaling;
    const DualQuaternion scaledChild = DualQuaternion::fromRotationTranslation(child.real, translation);
    const Vector3 scaling = parentScaling*childScaling;
    out = parent*scaledChild;
    outScaling = scaling;
}

void concatenate(const DualQuaternion& parent, const Vector3& parentScaling, const DualQuaternion& child,
    const Vector3& childScaling, DualQuaternion& out, Vector3& outScaling)
{
    if(equals(parentScaling.x, 1.0f) && equals(parentScaling.y, 1.0f) && equals(parentScaling.z, 1.0f)) {
        const Vector3 scaling = childScaling;
        out = parent*child;
        outScaling = scaling;
        return;
    }
    concatenateScaled(parent, parentScaling, child, childScaling, out, outScaling);
}

}
