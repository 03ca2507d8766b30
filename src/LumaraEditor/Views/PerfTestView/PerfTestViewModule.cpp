/* The entry points of the PerfTestView module library */

#include "LumaraEditor/Views/PerfTestView/PerfTestView.h"

LUMARA_MODULE(LumaraEngine::PerfTestView)
