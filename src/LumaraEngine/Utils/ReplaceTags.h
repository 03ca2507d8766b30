#pragma once
// Tag replacement in GLSL sources: placeholders written as a name between "{{" and "}}" are
// replaced by generated code (the renderer's material decoder), followed by a `#line` directive
// that puts the line numbers back in step.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace LumaraEngine::Utils {

// A tag name and the text that replaces it.
using TagReplacement = std::pair<std::string_view, std::string_view>;

// `source` with, on each line, the first "{{ name }}" whose trimmed name equals a tag (first match
// in list order) replaced by "<replacement>#line <n>", n being the line's number; the replacement
// should end with a line end. Lines after a "#line N" directive are numbered from N. Lines
// without a matching tag, or without "}}" after "{{", stay as they are.
std::string replaceTagsGLSL(std::string_view source, std::span<const TagReplacement> tags);
std::string replaceTagsGLSL(std::string_view source, std::initializer_list<TagReplacement> tags);

}
