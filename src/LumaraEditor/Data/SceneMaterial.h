#pragma once
// `SceneMaterial`: one compiled material of the editor's scene data: the index of its pipeline's
// entry in the scene data's material-definition list and its packed parameter bytes, laid out as
// `Shaders::Material` lays them out. It refers to its definition by index, so that the definition
// list may grow (and move its storage) while materials exist.

#include <cstdint>
#include <span>
#include <vector>

#include "LumaraEngine/Shaders/Material.h"
#include "LumaraEngine/Shaders/MaterialDefinition.h"

namespace LumaraEngine {

class SceneMaterial {
public:
    // A material of definition `definitionIndex`, whose entry is `definition`, with its initial
    // values (zero, four-component colours opaque black).
    SceneMaterial(std::uint32_t definitionIndex, const Shaders::MaterialDefinition& definition);

    // The index of the definition in the scene data's material-definition list.
    std::uint32_t definitionIndex() const { return _definitionIndex; }
    // The packed parameter bytes (the definition's data size).
    std::span<const char> data() const { return _data; }

    // Set parameter `index` as `Shaders::Material::setParamValue` does; `definition` is the entry
    // at definitionIndex(). A negative index does nothing. A definition whose packed size differs
    // from the material's bytes is fatal, as are the setters' own type and range checks.
    void setParamValue(const Shaders::MaterialDefinition& definition, int index, std::span<const float> values);
    void setParamValue(const Shaders::MaterialDefinition& definition, int index, std::span<const std::int32_t> values);
    void setParamValue(const Shaders::MaterialDefinition& definition, int index, std::span<const std::uint32_t> values);

private:
    template<class T> void set(const Shaders::MaterialDefinition& definition, int index, std::span<const T> values);

    std::uint32_t _definitionIndex;
    std::vector<char> _data;
};

}
