#pragma once
// `Trade::SkinData3D`: a skin as an importer delivers it: the objects that act as joints and the
// inverse bind matrix of each.

#include <cstdint>
#include <vector>

#include "Base/Assert.h"
#include "Base/MathTypes.h"

namespace LumaraEngine::Trade {

class SkinData3D {
public:
    // `joints` and `inverseBindMatrices` must be equally long (else aborts).
    SkinData3D(std::vector<std::uint32_t> joints, std::vector<Matrix4> inverseBindMatrices):
        _joints{std::move(joints)}, _inverseBindMatrices{std::move(inverseBindMatrices)}
    {
        LUMARA_ASSERT(_joints.size() == _inverseBindMatrices.size(), "Trade::SkinData: joint and inverse bind matrix count doesn't match, got"
            << _joints.size() << "joints and" << _inverseBindMatrices.size() << "matrices");
    }

    // Object ids of the joints.
    const std::vector<std::uint32_t>& joints() const { return _joints; }
    const std::vector<Matrix4>& inverseBindMatrices() const { return _inverseBindMatrices; }

private:
    std::vector<std::uint32_t> _joints;
    std::vector<Matrix4> _inverseBindMatrices;
};

}
