#pragma once
// The syntax check of OpenDDL text (the language of OpenGEX files) that the Assimp importer runs
// before Assimp reads an OpenGEX file: the OpenDDL parser of the Assimp version in use reads some
// unfinished files forever and crashes on some damaged ones, so only text that follows the
// language's grammar is given to it.

#include <optional>
#include <string>
#include <string_view>

namespace LumaraEngine::Trade {

// Nothing when `text` is a sequence of OpenDDL structures: derived structures (an identifier, an
// optional name, optional properties, then structures in braces) and primitive structures (a data
// type, an optional array size, an optional name, then literals of that type in braces, in
// subarrays of exactly the array size when one is given), with comments anywhere between tokens.
// Otherwise the first fault and its byte offset ("unexpected '}' at 120").
std::optional<std::string> checkOpenDdl(std::string_view text);

}
