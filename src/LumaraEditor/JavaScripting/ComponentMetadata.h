#pragma once
// `ComponentMetadata`: one JavaScript component type found in the project's scripts: its type
// name, its parameters, the script module that exports it and the names under which packaging
// imports and registers the class. The JavaScript service's metadata run makes the records; the
// property inspector, packaging and the engine registration read them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/JavaScripting/Param.h"

namespace LumaraEngine {

// The text that starts most messages about invalid component metadata.
inline constexpr std::string_view BaseComponentMetaError = "Error evaluating component metadata:";

class ComponentMetadata {
public:
    // A record with an empty name, which describes no type.
    ComponentMetadata() = default;
    // A type `name` with copies of `params`; source 0, empty import clause and registration.
    ComponentMetadata(std::string_view name, std::span<const Param> params);

    // The position of the exporting module in the editor entry (dependencies first, then scripts).
    int source() const { return _source; }
    std::string_view name() const { return _name; }
    // The import clause for the runtime's index script: the registration name, or "<export> as
    // <registration name>" ("default as Foo1").
    std::string_view import() const { return _import; }
    // The unique name under which the class is registered ("Foo", "Foo1", ...).
    std::string_view registration() const { return _registration; }
    // The parameters in the order of the class's `Properties`.
    std::span<const Param> params() const { return _params; }
    // The position of the first parameter named `name`, or -1.
    int paramIndex(std::string_view name) const;

private:
    friend class JavaScripting;

    int _source = 0;
    std::string _name;
    std::string _import;
    std::string _registration;
    std::vector<Param> _params;
};

}
