#pragma once
// The OBJ parse of readObj(): a line parser of our own for the lines OBJ exporters write ("v",
// "vt", "vn", "f", "usemtl", "mtllib", "o", "g", "s", comments and lines the format ignores),
// giving exactly the attributes, shapes and materials that Debian's tinyobjloader gives for the
// same text (its number and index reading, its grouping into shapes, its material lookups) without
// its copy of every line and list per face; and tinyobjloader itself for every file the line
// parser leaves to it. Internal to libLumaraEditorSceneLoader.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <tiny_obj_loader.h>

#include "LumaraEditor/SceneLoader/PageArray.h"

namespace LumaraEngine::Trade {

using ObjDeadline = std::chrono::steady_clock::time_point;

// A read-only stream buffer over text held elsewhere, for tinyobjloader's stream readers of OBJ and
// material text without a copy. The text is handed out in pieces, so that a read past `deadline`
// ends there, as if the text ended: `expired()` then says so.
class TextBuffer: public std::streambuf {
public:
    explicit TextBuffer(std::string_view text, ObjDeadline deadline = ObjDeadline::max()):
        _next{const_cast<char*>(text.data())}, _end{_next + text.size()}, _deadline{deadline} {}

    bool expired() const { return _expired; }

protected:
    int_type underflow() override;

private:
    char* _next;
    char* _end;
    ObjDeadline _deadline;
    bool _expired = false;
};

// Where a parse stops: past `deadline`, or at more than `maxMaterials` materials (those of the
// material files and the names that none defines); `ObjParse::failure` then says why.
struct ObjParseLimits {
    ObjDeadline deadline = ObjDeadline::max();
    std::size_t maxMaterials = ~std::size_t{};
};

// Why an OBJ read that ran out of time fails, as the formats Assimp reads fail then.
constexpr const char* ObjReadTimeout = "reading it takes longer than a minute";

// What a parse gives: tinyobjloader's attributes, shapes (objects and groups with faces) and
// materials, the shapes' faces one after another in arrays of their own. Faces are left as written
// (no triangulation); vertex colours are kept only when every vertex has them. Lines, points,
// smoothing groups and warnings are not kept. The line parser gives more than tinyobjloader: a
// face's whole corner count (tinyobjloader keeps it in a byte), the names of materials no material
// file defines, and the objects that Assimp's OBJ reader made of the file's "o" and "g" lines.
struct ObjParse {
    // `faceCount` faces from face `firstFace` on, their corners from corner `firstCorner` on
    struct Shape {
        std::string name;
        std::size_t firstFace, faceCount, firstCorner, cornerCount;
    };
    // An object as Assimp's OBJ reader made it: at an "o" line of a name not used before, at a "g"
    // line of a name other than the last group's, or at the first face before any; the shapes from
    // `firstShape` up to the next object's are its faces. Objects without faces are kept.
    struct Object {
        std::string name;
        std::size_t firstShape;
    };

    PageArray<float> positions, normals, textureCoordinates, colors;
    // Indices into the attributes, zero-based, −1 for none; relative ones resolved
    PageArray<tinyobj::index_t> corners;
    PageArray<std::uint32_t> faceSizes;
    // Index into `materials`, −1 for none; a material no file defines is −2 − its index in
    // `unknownMaterials` (−1 from tinyobjloader, which keeps no name)
    PageArray<int> faceMaterials;
    std::vector<Shape> shapes;
    // Empty from tinyobjloader: its shapes are the objects then
    std::vector<Object> objects;
    std::vector<tinyobj::material_t> materials;
    // Names of "usemtl" lines that no material file defines, in order of first use
    std::vector<std::string> unknownMaterials;
    // The parser's error text when `parsed` is false
    std::string errors;
    // Why the parse stopped at a limit (`ObjParseLimits`); the parse is then to be thrown away
    std::string failure;
    bool parsed = false;
};

// Parses `text` with the line parser, material files read through `materials`. False when the
// text holds what the line parser leaves to tinyobjloader: lines, points, tags, skin weights, a
// NUL byte, or an index it cannot read the same way (one of more than nine digits, a zero, one that
// is not a number: the lines tinyobjloader refuses with an error); `out` and what `materials` read
// are then to be thrown away.
bool parseObjLines(std::string_view text, tinyobj::MaterialReader& materials, ObjParse& out,
    const ObjParseLimits& limits = {});

// Parses `text` with tinyobjloader, material files read through `materials`; of `limits` only the
// deadline holds.
void parseObjWithTinyObjLoader(std::string_view text, tinyobj::MaterialReader& materials, ObjParse& out,
    const ObjParseLimits& limits = {});

}
