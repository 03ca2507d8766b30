/* The entry points of the TranslationView module library */

#include "LumaraEditor/Views/TranslationView/TranslationView.h"

LUMARA_MODULE(LumaraEngine::TranslationView)
