#pragma once
// `Data::ParamData`: the parameter values of the JavaScript components of one scene, as packaging
// stores them in the JavaScript parameter chunk (kind j) and the JavaScript component manager
// reads them. This is the reading side: it adopts a stored buffer and gives typed access.
//
// Buffer (little-endian, regions back to back without padding): an 8-byte header (component count,
// parameter count, string count, 0; 16 bits each), one 32-bit value per parameter, the index of
// each component's first parameter (16 bits), one 4-byte `Param` per parameter (owning component,
// value type) and the string block (the String values, each followed by a NUL).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "Base/MathTypes.h"
#include "LumaraEngine/Array.h"
#include "LumaraEngine/Data/ParamType.h"
#include "LumaraEngine/StringArray.h"
#include "LumaraEngine/Utils/MemoryPartition.h"

namespace LumaraEngine::Data {

// Only the instance for `unsigned short` exists.
template<class IndexType> class ParamData {
public:
    struct Header {
        IndexType componentCount;
        IndexType paramCount;
        IndexType stringCount;
        IndexType reserved; // 0
    };

    // Which component a value belongs to and what it holds.
    struct Param {
        IndexType component;
        ParamType type;
    };

    // One value: a float, a signed integer, an RGBA colour of 8-bit channels (red first) or, for a
    // String, the index of the string in the string block. All bits set when not set.
    union ParamValue {
        float f;
        std::int32_t i;
        std::uint32_t u;
        std::uint8_t color[4];
    };

    static_assert(sizeof(Header) == 8 && sizeof(Param) == 4 && sizeof(ParamValue) == 4, "stored record sizes");

    // Adopts a stored buffer (as packaging builds it; trusted, 4-byte aligned) and lays out the
    // views over it. Aborts when the buffer is smaller than its header says or its string block
    // does not hold the counted strings.
    explicit ParamData(Array<char>&& data);

    // Moving exchanges the buffers and their views.
    ParamData(ParamData&& other) noexcept;
    ParamData& operator=(ParamData&& other) noexcept;
    ParamData(const ParamData&) = delete;
    ParamData& operator=(const ParamData&) = delete;
    ~ParamData();

    const Header& header() const;
    std::size_t componentCount() const { return _firstParams.size(); }
    std::size_t paramCount() const { return _values.size(); }
    std::size_t stringCount() const { return _strings.size(); }

    // Index of the first value of component `component` (a manager component index); aborts when
    // out of range.
    IndexType firstParam(std::size_t component) const;
    // The owning component and type of value `value`; aborts when out of range.
    const Param& param(std::size_t value) const;
    // The raw 32 bits of value `value`; aborts when out of range.
    ParamValue value(std::size_t value) const;

    // Typed reads; each aborts ("ParamData::getInt(): type is not int", "ParamData::getFloat():
    // type is not float", "ParamData::getColor(): type is not color", "ParamData::getString(): type
    // is not string") when the value's type does not match. An integer is any type sharing a bit
    // with `ParamType::IntType`.
    std::int32_t getInt(std::size_t value) const;
    float getFloat(std::size_t value) const;
    Vector4ub getColor(std::size_t value) const;
    // The string (NUL-terminated in the buffer) whose index the value holds.
    std::string_view getString(std::size_t value) const;

    // The string block.
    const StringArrayView& strings() const { return _strings; }
    // The whole buffer.
    std::span<const char> data() const { return _data.span(); }

private:
    void initArrayViews(std::size_t componentCount, std::size_t paramCount);
    std::size_t checkedIndex(std::size_t value, const char* function) const;

    Array<char> _data;
    Utils::MemoryPartition _partition;
    std::span<ParamValue> _values;
    std::span<IndexType> _firstParams;
    std::span<Param> _params;
    MutableStringArrayView _strings;
};

extern template class ParamData<unsigned short>;

}
