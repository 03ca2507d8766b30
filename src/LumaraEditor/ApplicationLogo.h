#pragma once
// The product logo of the window application's splash screen and project wizard: the image
// "lme-logo-horizontal-reversed.png" of the compiled-in resource group `LumaraEditorApplication`.

#include <memory>

namespace LumaraEngine {

namespace GL { class Texture2D; }

// The logo as a 2D texture (RGBA8, two levels with linear minification from the base level), or
// null when the group, the image or its data is missing or does not open. A GL context must be
// current.
std::unique_ptr<GL::Texture2D> loadApplicationLogo();

}
