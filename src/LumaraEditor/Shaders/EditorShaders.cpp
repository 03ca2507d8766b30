#include "LumaraEditor/Shaders/EditorShaders.h"

#include "LumaraEditor/Tools/ShaderGroups.h"

namespace LumaraEngine::Shaders {

void initLumaraEditorShaders() {
    /* Calling into the project files library keeps it linked, and so its group registered */
    ShaderGroups::registerGroups();
}

}
