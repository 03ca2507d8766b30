/* The entry points of the ProjectBrowser module library */

#include "ProjectBrowser.h"

LUMARA_MODULE(LumaraEngine::ProjectBrowser)
