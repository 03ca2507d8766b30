#pragma once
// `Param`: one parameter of a JavaScript component type, as a project script declares it in its
// class's static `Properties`: name, type and, for enumerations, the value names. The metadata
// run of the JavaScript service makes them; the property inspector and packaging read them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEngine/Data/ParamType.h"

namespace LumaraEngine {

class Param {
public:
    // An empty name, no values and the type 0, which is no parameter type.
    Param() = default;
    // A parameter taking over the enumeration value names `values`.
    Param(std::string_view name, Data::ParamType type, std::vector<std::string>&& values);
    // A parameter with copies of the enumeration value names `values`.
    Param(std::string_view name, Data::ParamType type, std::span<const std::string> values);

    std::string_view name() const { return _name; }
    // The type as the script gave it (its low 16 bits; not necessarily one of the named types).
    Data::ParamType type() const { return _type; }
    // The value names of an `Enum` parameter, in script order. Aborts for any other type.
    std::span<const std::string> enumValues() const;

private:
    std::string _name;
    Data::ParamType _type{};
    std::vector<std::string> _values;
};

}
