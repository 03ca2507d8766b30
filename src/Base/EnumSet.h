#pragma once
// `EnumSet<T>`: a set of flag values of an enum whose enumerators are single bits. Used wherever
// the engine combines flags (mesh data flags, job flags, dirty bits).

#include <initializer_list>
#include <type_traits>

namespace LumaraEngine {

template<class T> class EnumSet {
public:
    using UnderlyingType = std::underlying_type_t<T>;

    constexpr EnumSet() noexcept = default;
    constexpr EnumSet(T value) noexcept: _value{UnderlyingType(value)} {}
    constexpr explicit EnumSet(UnderlyingType value, int) noexcept: _value{value} {}
    constexpr EnumSet(std::initializer_list<T> values) noexcept {
        for(T v: values) _value |= UnderlyingType(v);
    }

    // Wraps a raw value (for values read from files).
    static constexpr EnumSet fromUnderlying(UnderlyingType value) { return EnumSet{value, 0}; }

    constexpr UnderlyingType value() const { return _value; }
    constexpr explicit operator UnderlyingType() const { return _value; }
    constexpr explicit operator bool() const { return _value != 0; }

    // True when every bit of `other` is set here.
    constexpr bool contains(EnumSet other) const { return (_value & other._value) == other._value; }
    constexpr bool intersects(EnumSet other) const { return (_value & other._value) != 0; }

    constexpr EnumSet operator|(EnumSet other) const { return EnumSet{UnderlyingType(_value | other._value), 0}; }
    constexpr EnumSet operator&(EnumSet other) const { return EnumSet{UnderlyingType(_value & other._value), 0}; }
    constexpr EnumSet operator^(EnumSet other) const { return EnumSet{UnderlyingType(_value ^ other._value), 0}; }
    constexpr EnumSet operator~() const { return EnumSet{UnderlyingType(~_value), 0}; }
    constexpr EnumSet& operator|=(EnumSet other) { _value |= other._value; return *this; }
    constexpr EnumSet& operator&=(EnumSet other) { _value &= other._value; return *this; }
    constexpr EnumSet& operator^=(EnumSet other) { _value ^= other._value; return *this; }
    constexpr bool operator==(const EnumSet&) const = default;

private:
    UnderlyingType _value{};
};

}

// Declares `operator|` and `operator&` for an enum so that its values combine into an EnumSet.
#define LUMARA_ENUM_FLAGS(Enum)                                                                 \
    constexpr ::LumaraEngine::EnumSet<Enum> operator|(Enum a, Enum b) {                         \
        return ::LumaraEngine::EnumSet<Enum>{a} | ::LumaraEngine::EnumSet<Enum>{b};             \
    }                                                                                           \
    constexpr ::LumaraEngine::EnumSet<Enum> operator&(Enum a, Enum b) {                         \
        return ::LumaraEngine::EnumSet<Enum>{a} & ::LumaraEngine::EnumSet<Enum>{b};             \
    }                                                                                           \
    constexpr ::LumaraEngine::EnumSet<Enum> operator~(Enum a) {                                 \
        return ~::LumaraEngine::EnumSet<Enum>{a};                                               \
    }
