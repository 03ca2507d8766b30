#pragma once
// The busy indicator of the benchmark view: a few dots chasing each other around a circle, the
// leading dot largest and opaque, the ones behind smaller and fainter.

#include <imgui.h>

namespace ImSpinner {

// Draws the spinner `label` (its ImGui ID; nothing of it is shown) as an item of 2·radius square at
// the cursor: `dots` dots of `thickness` diameter at most, on a circle of `radius` less half the
// thickness, turning at `speed` radians per second of ImGui time, spaced a quarter radian apart.
// False when the item is clipped away (nothing is drawn then).
bool Spinner(const char* label, float radius, float thickness, const ImColor& color, float speed, int dots);

}
