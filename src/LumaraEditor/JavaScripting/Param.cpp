/*
 * Builds a script parameter from its name, type and value names, taking over or copying the
 * latter, and lends those names out as a span into its own storage.
 */
#include "LumaraEditor/JavaScripting/Param.h"

#include "Base/Assert.h"

namespace LumaraEngine {

Param::Param(std::string_view name, Data::ParamType type, std::vector<std::string>&& values):
    _name{name}, _type{type}, _values{std::move(values)} {}

Param::Param(std::string_view name, Data::ParamType type, std::span<const std::string> values):
    _name{name}, _type{type}, _values{values.begin(), values.end()} {}

std::span<const std::string> Param::enumValues() const {
    LUMARA_ASSERT(_type == Data::ParamType::Enum, "Param::enumValues(): parameter is not ParamType::Enum");
    return _values;
}

}
