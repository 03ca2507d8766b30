/*
 * Supplies the handler defaults and the adapter that lets a function act as a handler.
 */
#include "LumaraEditor/Core/ChangeHandler.h"

#include <utility>

namespace LumaraEngine {

ChangeHandler::~ChangeHandler() = default;

// Handlers keeping this default stay registered through ChangeManager::removeChangeHandlers(),
// whatever pointer it gets.
bool ChangeHandler::belongsTo(const void*) const { return false; }

FunctionChangeHandler::FunctionChangeHandler(ChangeHandlerFunction function, void* userData):
    function{std::move(function)}, userData{userData} {}

void FunctionChangeHandler::handle(const Change& change, std::span<const std::string_view> components) {
    function(change, components, userData);
}

}
