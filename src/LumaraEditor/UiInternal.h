#pragma once
// Helpers shared by the widget kit's sources (Ui.cpp, UiWidgets.cpp, UiPickers.cpp): splitting
// scope paths and reading record values in the forms the widgets take. Not for other users.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

namespace LumaraEngine {
class ChangeManager;
}

namespace LumaraEngine::UiInternal {

// The non-empty components of `path` between "/" separators.
std::vector<std::string_view> splitPath(std::string_view path);

// The string, or empty for any other kind (null included). Views the document.
std::string_view stringOf(const rapidjson::Value& value);

// Runs `push` as an undo step of its own: a group of its own when none is open, so that a drag of
// the same field that follows does not merge into it; inside a caller's group, as part of it.
void pushOwnStep(ChangeManager& changes, const std::function<void()>& push);

// A number of any representation as a 32-bit integer (others truncated toward zero and
// saturated, NaN as 0); nothing for other kinds.
std::optional<int> numberAsInt(const rapidjson::Value& value);

}
