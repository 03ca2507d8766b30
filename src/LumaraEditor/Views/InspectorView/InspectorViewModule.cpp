/* The entry points of the InspectorView module library */

#include "InspectorView.h"

LUMARA_MODULE(LumaraEngine::InspectorView)
