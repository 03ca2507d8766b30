#pragma once
// Project and package versions as integer vectors: major, minor, patch, and for a pre-release a
// fourth component (0 means a final release). The project loader compares a project's version
// with the editor's; the program prints its own.

#include <optional>
#include <string_view>

#include "Base/MathTypes.h"

namespace LumaraEngine {

// The program's own version, as the version line, the start-up log line and the splash screen print it.
inline constexpr std::string_view EditorVersion = "1.1.0";

// Lexicographic comparison of major, minor and patch as signed integers; equal is not less.
bool versionLess(const Vector3i& a, const Vector3i& b);
// As above on the first three components; when they are equal, `a` is less when it is a
// pre-release (fourth component non-zero) and `b` is a final release or a later pre-release.
bool versionLess(const Vector4i& a, const Vector4i& b);
// A pre-release `a` is less than the final release with the same first three components.
bool versionLess(const Vector4i& a, const Vector3i& b);

// The three dot-separated integers of `text`, each an optional "-" followed by one or more
// decimal digits ("1.-2.3" gives (1, -2, 3)); nothing for any other text or a value that does not
// fit an int.
std::optional<Vector3i> parseVersion(std::string_view text);

}
