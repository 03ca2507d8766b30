#pragma once
// Observers of project edits: the change manager calls every handler registered under a path
// component for each change whose path holds that component. Views, the project loader and the
// preview server register them per project.

#include <span>
#include <string_view>

#include "Base/Function.h"
#include "LumaraEditor/Core/Change.h"

namespace LumaraEngine {

class ChangeHandler {
public:
    // Called with the change (undone changes arrive reversed) and its path split at every "/",
    // each component unescaped to the name it stands for ("~1" as "/", "~0" as "~"); component 0
    // is the empty text before the leading "/". The views live until the call returns.
    virtual void handle(const Change& change, std::span<const std::string_view> components) = 0;
    // Whether the handler was registered for `userData` (see ChangeManager::removeChangeHandlers());
    // false unless a subclass says otherwise.
    virtual bool belongsTo(const void* userData) const;
    virtual ~ChangeHandler();
};

// What FunctionChangeHandler calls: the change, the path components and the user pointer.
using ChangeHandlerFunction = Function<void(const Change&, std::span<const std::string_view>, void*)>;

// A handler made of a function and a user pointer handed back to it.
class FunctionChangeHandler: public ChangeHandler {
public:
    FunctionChangeHandler(ChangeHandlerFunction function, void* userData);
    // Calls the function with the change, the components and `userData`.
    void handle(const Change& change, std::span<const std::string_view> components) override;
    // Whether `userData` is the user pointer it hands back.
    bool belongsTo(const void* userData) const override { return this->userData == userData; }

    ChangeHandlerFunction function;
    void* userData;
};

}
