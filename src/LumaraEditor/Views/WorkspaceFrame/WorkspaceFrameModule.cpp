/* The entry points of the WorkspaceFrame module library */

#include "LumaraEditor/Views/WorkspaceFrame/WorkspaceFrame.h"

LUMARA_MODULE(LumaraEngine::WorkspaceFrame)
