/* The entry points of the ResourceListView module library */

#include "ResourceListView.h"

LUMARA_MODULE(LumaraEngine::ResourceListView)
