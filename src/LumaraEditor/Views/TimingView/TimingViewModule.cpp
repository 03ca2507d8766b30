/* The entry points of the TimingView module library */

#include "LumaraEditor/Views/TimingView/TimingView.h"

LUMARA_MODULE(LumaraEngine::TimingView)
