#include "ProjectBrowserTemplates.h"

#include "Base/Resource.h"

/* Registers the group; referencing it keeps the group's object in a static link */
void lumaraRegisterResourceGroup_ProjectBrowser();

namespace LumaraEngine {

std::string projectBrowserTemplate(std::string_view name) {
    lumaraRegisterResourceGroup_ProjectBrowser();
    return std::string{Resource{"ProjectBrowser"}.getString(name)};
}

}
