/* The entry points of the LogView module library */

#include "LumaraEditor/Views/LogView/LogView.h"

LUMARA_MODULE(LumaraEngine::LogView)
