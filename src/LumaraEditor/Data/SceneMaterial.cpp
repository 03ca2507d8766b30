/*
 * Keeps a material's parameters as plain bytes and borrows `Shaders::Material` for every write.
 * The constructor copies the initial bytes out of a temporary material; each setter overload
 * forwards to one template that packs the value in a scratch material and copies back just that
 * parameter.
 */
#include "LumaraEditor/Data/SceneMaterial.h"

#include <algorithm>

#include "Base/Assert.h"

namespace LumaraEngine {

SceneMaterial::SceneMaterial(std::uint32_t definitionIndex, const Shaders::MaterialDefinition& definition):
    _definitionIndex{definitionIndex}
{
    const Shaders::Material initial{definition};
    _data.assign(initial.data().begin(), initial.data().end());
}

template<class T> void SceneMaterial::set(const Shaders::MaterialDefinition& definition, int index, std::span<const T> values) {
    if(index < 0) return;
    LUMARA_ASSERT(definition.dataSize() == _data.size(), "SceneMaterial::setParamValue(): definition of"
        << definition.dataSize() << "bytes does not match the material's" << _data.size() << "bytes");
    /* The packing and its checks are the material's own: set the value on a scratch material and
       take over the parameter's bytes */
    Shaders::Material scratch{definition};
    scratch.setParamValue(index, values);
    const std::size_t offset = definition.paramOffset(std::size_t(index));
    const std::size_t size = definition.paramType(std::size_t(index)).packedSize();
    // Only this range is copied, because the scratch holds initial values for the other
    // parameters: one at offset 16 with packed size 12 replaces bytes 16 to 27.
    std::copy_n(scratch.data().begin() + std::ptrdiff_t(offset), size, _data.begin() + std::ptrdiff_t(offset));
}

void SceneMaterial::setParamValue(const Shaders::MaterialDefinition& definition, int index, std::span<const float> values) {
    set(definition, index, values);
}

void SceneMaterial::setParamValue(const Shaders::MaterialDefinition& definition, int index, std::span<const std::int32_t> values) {
    set(definition, index, values);
}

void SceneMaterial::setParamValue(const Shaders::MaterialDefinition& definition, int index, std::span<const std::uint32_t> values) {
    set(definition, index, values);
}

}
