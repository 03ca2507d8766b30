#pragma once
// The OBJ parse of readObj(): a line parser of our own for the lines OBJ exporters write ("v",
// "vt", "vn", "f", "usemtl", "mtllib", "o", "g", "s", comments and lines the format ignores),
// giving exactly the attributes, shapes and materials that Debian's tinyobjloader gives for the
// same text (its number and index reading, its grouping into shapes, its material lookups) without
// its copy of every line and list per face; and tinyobjloader itself for every file the line
// parser leaves to it. Internal to libLumaraEditorSceneLoader.

#include <string>
#include <string_view>
#include <vector>

#include <tiny_obj_loader.h>

namespace LumaraEngine::Trade {

// What a parse gives. Faces are left as written (no triangulation), vertex colours kept only
// when every vertex has them. The warnings are not kept.
struct ObjParse {
    tinyobj::attrib_t attributes;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    // The parser's error text when `parsed` is false
    std::string errors;
    bool parsed = false;
};

// Parses `text` with the line parser, material files read through `materials`. False when the
// text holds what the line parser leaves to tinyobjloader: lines, points, tags, skin weights, a
// NUL byte, or an index it cannot read the same way (one of more than nine digits, a zero, one that
// is not a number: the lines tinyobjloader refuses with an error); `out` and what `materials` read
// are then to be thrown away.
bool parseObjLines(std::string_view text, tinyobj::MaterialReader& materials, ObjParse& out);

// Parses `text` with tinyobjloader, material files read through `materials`.
void parseObjWithTinyObjLoader(std::string_view text, tinyobj::MaterialReader& materials, ObjParse& out);

}
