/* The entry points of the SettingsView module library */

#include "LumaraEditor/Views/SettingsView/SettingsView.h"

LUMARA_MODULE(LumaraEngine::SettingsView)
