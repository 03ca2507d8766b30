/* The entry points of the StageView module library */

#include "LumaraEditor/Views/StageView/StageView.h"

LUMARA_MODULE(LumaraEngine::StageView)
