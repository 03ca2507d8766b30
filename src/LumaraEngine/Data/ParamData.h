#pragma once
// `Data::ParamData`: the parameter values of the JavaScript components of one scene, as packaging
// stores them in the JavaScript parameter chunk (kind j) and the JavaScript component manager
// reads them. Packaging writes one (constructor from counts, `addParams()`, the setters); the
// manager adopts a stored buffer and reads it through the typed getters.
//
// Buffer (little-endian, regions back to back without padding): an 8-byte header (component count,
// parameter count, string count, 0; 16 bits each), one 32-bit value per parameter, the index of
// each component's first parameter (16 bits), one 4-byte `Param` per parameter (owning component,
// value type) and the string block (the String values, each followed by a NUL). Its size is always
// 8 + 8·P + 2·C + the string capacity, and none of the three may exceed 65535.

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

    // The most components, parameters and string bytes one buffer holds (16-bit counts and sizes).
    static constexpr std::size_t MaxCount = 65535;

    // Bytes of a buffer for the given counts: 8 + 8·paramCount + 2·componentCount + stringCapacity.
    static std::size_t dataSize(std::size_t componentCount, std::size_t paramCount, std::size_t stringCapacity);

    // A zero-filled buffer for `componentCount` components, `paramCount` parameters and
    // `stringCapacity` bytes of strings, with the two counts in its header, no strings and no
    // parameter in use. Aborts with "ParamData::ParamData(): more than 65535 components,
    // parameters or string bytes" beyond the 16-bit limits.
    ParamData(std::size_t componentCount, std::size_t paramCount, std::size_t stringCapacity);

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
    // Bytes of the string block, used or not.
    std::size_t stringCapacity() const { return _strings.data().size(); }
    // The whole buffer.
    std::span<const char> data() const { return _data.span(); }

    /* Writing */

    // Grows the buffer to the given counts and string capacity (new bytes zero), writes the two
    // counts into the header and moves every region to its new place, so that all values, tables
    // and strings survive. Each size must stay or grow; aborts with "ParamData::resize(): more
    // than 65535 components, parameters or string bytes" beyond the 16-bit limits and with
    // "ParamData::resize(): can't shrink" for a smaller one.
    void resize(std::size_t componentCount, std::size_t paramCount, std::size_t stringCapacity);

    // Lays out the five regions (header; values, 4-byte aligned; first-parameter table; parameter
    // table; the string block as the rest) for the given counts over the buffer and takes views on
    // them; the string view holds as many strings as the header counts.
    void initArrayViews(std::size_t componentCount, std::size_t paramCount);

    // Parameters in use: the slots `addParams()` handed out, which the setters may write.
    std::size_t usedParamCount() const { return _usedParams; }

    // Hands out `count` slots after the ones in use to component `component`: its first-parameter
    // entry becomes the first of them, each gets the owner `component`, type 0 and a value with
    // all bits set. Returns the first slot. Aborts with "ParamData::addParams(): Invalid index"
    // when the component or the slots lie beyond the counts.
    std::size_t addParams(std::size_t component, std::size_t count);

    // Store a value with its type (Int, Float, Color, String) in a slot in use; each aborts with
    // "ParamData::setInt(): Invalid index" (setFloat, setColor, setString alike) for another slot.
    void setInt(std::size_t value, std::int32_t number);
    void setFloat(std::size_t value, float number);
    void setColor(std::size_t value, const Vector4ub& color);
    // Overwrites the string the slot's value names when it names one, else appends the string
    // and stores its index; a string ends at its first NUL. A block without room grows by exactly the missing bytes. False,
    // changing nothing, when the block would exceed 65535 bytes.
    bool setString(std::size_t value, std::string_view string);

private:
    std::size_t checkedIndex(std::size_t value, const char* function) const;
    std::size_t checkedUsedIndex(std::size_t value, const char* function) const;
    Header& mutableHeader();

    Array<char> _data;
    Utils::MemoryPartition _partition;
    std::span<ParamValue> _values;
    std::span<IndexType> _firstParams;
    std::span<Param> _params;
    MutableStringArrayView _strings;
    std::size_t _usedParams = 0;
};

extern template class ParamData<unsigned short>;

}
