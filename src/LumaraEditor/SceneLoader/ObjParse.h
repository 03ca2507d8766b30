#pragma once
// The OBJ parse of readObj(): a line parser of our own for the lines OBJ exporters write ("v",
// "vt", "vn", "f", "usemtl", "mtllib", "o", "g", "s", comments and lines the format ignores),
// giving exactly the attributes, shapes and materials that Debian's tinyobjloader gives for the
// same text (its number and index reading, its grouping into shapes, its material lookups) without
// its copy of every line and list per face; and tinyobjloader itself for every file the line
// parser leaves to it. Internal to libLumaraEditorSceneLoader.

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <tiny_obj_loader.h>

#include "LumaraEditor/SceneLoader/PageArray.h"

namespace LumaraEngine::Trade {

// A read-only stream buffer over text held elsewhere, for tinyobjloader's stream readers of OBJ and
// material text without a copy.
struct TextBuffer: std::streambuf {
    explicit TextBuffer(std::string_view text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

// What a parse gives: tinyobjloader's attributes, shapes (objects and groups with faces) and
// materials, the shapes' faces one after another in arrays of their own. Faces are left as written
// (no triangulation); a face's corner count is kept in a byte, as tinyobjloader keeps it; vertex
// colours are kept only when every vertex has them. Lines, points, smoothing groups and warnings
// are not kept.
struct ObjParse {
    // `faceCount` faces from face `firstFace` on, their corners from corner `firstCorner` on
    struct Shape {
        std::string name;
        std::size_t firstFace, faceCount, firstCorner, cornerCount;
    };

    PageArray<float> positions, normals, textureCoordinates, colors;
    // Indices into the attributes, zero-based, −1 for none; relative ones resolved
    PageArray<tinyobj::index_t> corners;
    PageArray<unsigned char> faceSizes;
    // Index into `materials`, −1 for none or an unknown one
    PageArray<int> faceMaterials;
    std::vector<Shape> shapes;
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
