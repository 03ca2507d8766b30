/* The entry points of the HierarchyView module library */

#include "HierarchyView.h"

LUMARA_MODULE(LumaraEngine::HierarchyView)
