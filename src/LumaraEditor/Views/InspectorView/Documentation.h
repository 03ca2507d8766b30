#pragma once
// Where the online documentation of the component types lives. The property inspector appends
// "about/native-components/#<type>" or "about/components/#<type>" to it.

#include <string_view>

namespace LumaraEngine {

inline constexpr std::string_view DocumentationBaseUrl = "https://lumara.dev/docs/";

}
