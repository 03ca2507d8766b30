#pragma once
// The file templates of the project browser (JavaScript and TypeScript components, a material
// shader, an editor plug-in), compiled into the module as the resource group "ProjectBrowser".

#include <string>
#include <string_view>

namespace LumaraEngine {

// The text of the template file `name` ("ComponentTemplate.js", ...); aborts for another name.
std::string projectBrowserTemplate(std::string_view name);

}
