#pragma once
// `readText()`: a large file's text read straight into a `PageArray`, memory of its own in huge
// pages where the system gives them for the asking (a 20 MB OBJ file otherwise takes five thousand
// page faults, which cost more than its read). Internal to libLumaraEditorSceneLoader.

#include <optional>
#include <string>

#include "LumaraEditor/SceneLoader/PageArray.h"

namespace LumaraEngine::Trade {

// The whole regular file open as `descriptor` (which this closes), opened by the caller beneath
// its folders; nothing when it cannot be read, when no memory of its size is to be had, or when
// it changed its size while read.
std::optional<PageArray<char>> readText(int descriptor);

}
