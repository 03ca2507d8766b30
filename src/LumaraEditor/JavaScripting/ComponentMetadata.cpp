/*
 * Copies a component's name and parameters into a record and finds parameters by linear search,
 * the first match winning.
 */
#include "LumaraEditor/JavaScripting/ComponentMetadata.h"

namespace LumaraEngine {

ComponentMetadata::ComponentMetadata(std::string_view name, std::span<const Param> params):
    _name{name}, _params{params.begin(), params.end()} {}

int ComponentMetadata::paramIndex(std::string_view name) const {
    for(std::size_t i = 0; i != _params.size(); ++i)
        if(_params[i].name() == name) return int(i);
    return -1;
}

}
