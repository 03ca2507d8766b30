#pragma once
// `Math::concatenate`: the rule by which the scene graph combines a parent's world transformation
// with a child's local one. Transformations are unit dual quaternions with a separate scaling: the
// parent's scaling stretches the child's offset but never skews or scales the child's rotation,
// and scalings multiply down the chain.

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"

namespace LumaraEngine::Math {

// Writes the world transformation and scaling of a child into `out` and `outScaling`: the child's
// translation is scaled component-wise by `parentScaling`, then the result is `parent` · child and
// the scaling `parentScaling` · `childScaling`. When every component of `parentScaling` is
// (fuzzily) 1, this is the plain product `parent` · `child` with scaling `childScaling`.
// The outputs may alias the inputs.
void concatenate(const DualQuaternion& parent, const Vector3& parentScaling, const DualQuaternion& child,
    const Vector3& childScaling, DualQuaternion& out, Vector3& outScaling);

// The same rule always applied in full, without the shortcut for a unit parent scaling; the scene
// graph's on-demand computation uses it.
void concatenateScaled(const DualQuaternion& parent, const Vector3& parentScaling, const DualQuaternion& child,
    const Vector3& childScaling, DualQuaternion& out, Vector3& outScaling);

}
