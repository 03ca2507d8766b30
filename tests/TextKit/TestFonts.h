#pragma once
// Font blobs built from DejaVu Sans (Debian fonts-dejavu-core) for the text kit's tests and the
// scene data tests that lay texts out.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "TextKit/Font.h"
#include "TextKit/FontBuilder.h"

namespace LumaraEngine::TextKit::Testing {

constexpr const char* DejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The bytes of DejaVu Sans; the test fails when the file is missing.
const std::vector<std::byte>& dejaVuSansFile();

// A blob built from DejaVu Sans with the include ranges of `characters`; built once per argument
// set and kept for the whole test run.
const std::vector<std::byte>& dejaVuSansBlob(std::string_view characters, float outlineWidth = 0.0f);

// The font view of that blob.
Font dejaVuSans(std::string_view characters, float outlineWidth = 0.0f);

}
