#include "LumaraEditor/SceneLoader/ObjParse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <istream>
#include <map>
#include <set>
#include <streambuf>

#include "Base/Format.h"

namespace LumaraEngine::Trade {

TextBuffer::int_type TextBuffer::underflow() {
    if(gptr() != egptr()) return traits_type::to_int_type(*gptr());
    if(_next == _end) return traits_type::eof();
    if(std::chrono::steady_clock::now() >= _deadline) {
        _expired = true;
        return traits_type::eof();
    }
    /* Pieces of 64 kB: the clock is read once per piece */
    char* const end = _next + std::min<std::size_t>(_end - _next, std::size_t{1} << 16);
    setg(_next, _next, end);
    _next = end;
    return traits_type::to_int_type(*gptr());
}

namespace {

/* tinyobjloader reads a line ("\n", "\r\n" or "\r" ends one) into a string and its parsing stops
   at the string's terminating zero; here every line is read in place, followed in memory by the
   "\r" or "\n" that ends it, which stands for that zero. So tinyobjloader's token end " \t\r" and
   zero is a space, a tab or a line end here, and its skipping of " \t\r" skips spaces and tabs */
inline bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
inline bool isSpace(char c) { return c == ' ' || c == '\t'; }
inline bool isDigit(char c) { return static_cast<unsigned>(c - '0') < 10u; }
inline bool isTokenEnd(char c) { return isSpace(c) || isLineEnd(c); }

inline const char* skipSpaces(const char* p) {
    while(isSpace(*p)) ++p;
    return p;
}

inline const char* tokenEnd(const char* p) {
    while(!isTokenEnd(*p)) ++p;
    return p;
}

/* Whether the line at `p` starts with `word`; reads no further than the first difference, which
   the line's end is at the latest */
inline bool startsWith(const char* p, const char* word) {
    for(; *word; ++p, ++word) if(*p != *word) return false;
    return true;
}

/* tinyobjloader's number reading, operation for operation: its values are not always the float
   nearest to the text, and a file has to give the same vertices whichever of the two parsers reads
   it (this file is compiled without floating-point contraction for that). Reads from `s` up to
   `end` at most; `*end` is the token's end character. False when the text is no number */
bool parseDouble(const char* s, const char* end, double& result) {
    if(s >= end) return false;
    double mantissa = 0.0;
    /* A power of ten, made a power of two and five when assembled */
    int exponent = 0;
    char sign = '+', exponentSign = '+';
    const char* current = s;
    int read = 0;
    bool endNotReached = false;
    bool leadingDecimalDot = false;

    if(*current == '+' || *current == '-') {
        sign = *current;
        ++current;
        if(current != end && *current == '.') leadingDecimalDot = true;
    } else if(isDigit(*current)) {
    } else if(*current == '.') {
        leadingDecimalDot = true;
    } else return false;

    endNotReached = current != end;
    if(!leadingDecimalDot) {
        while(endNotReached && isDigit(*current)) {
            mantissa *= 10;
            mantissa += static_cast<int>(*current - 0x30);
            ++current;
            ++read;
            endNotReached = current != end;
        }
        if(read == 0) return false;
    }

    if(endNotReached) {
        bool exponentFollows = false;
        if(*current == '.') {
            ++current;
            read = 1;
            endNotReached = current != end;
            while(endNotReached && isDigit(*current)) {
                static const double powers[] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001};
                constexpr int powerCount = sizeof(powers)/sizeof(powers[0]);
                mantissa += static_cast<int>(*current - 0x30)*(read < powerCount ? powers[read] : std::pow(10.0, -read));
                ++read;
                ++current;
                endNotReached = current != end;
            }
            exponentFollows = endNotReached;
        } else exponentFollows = *current == 'e' || *current == 'E';

        if(exponentFollows && (*current == 'e' || *current == 'E')) {
            ++current;
            endNotReached = current != end;
            if(endNotReached && (*current == '+' || *current == '-')) {
                exponentSign = *current;
                ++current;
            } else if(isDigit(*current)) {
            } else return false;

            read = 0;
            endNotReached = current != end;
            /* Summed in a wider type and held at the largest int: an exponent past it gives what
               the largest gives, an infinity or zero as strtod() gives. Only there does this part
               from tinyobjloader, whose sum overflows an int or gives up on the number */
            long long wide = 0;
            while(endNotReached && isDigit(*current)) {
                wide = std::min<long long>(wide*10 + (*current - 0x30), std::numeric_limits<int>::max());
                ++current;
                ++read;
                endNotReached = current != end;
            }
            exponent = static_cast<int>(wide)*(exponentSign == '+' ? 1 : -1);
            if(read == 0) return false;
        }
    }

    result = (sign == '+' ? 1 : -1)*(exponent ? std::ldexp(mantissa*std::pow(5.0, exponent), exponent) : mantissa);
    return true;
}

/* The next token as a number, `fallback` when it is none; `p` moves past the token */
inline float parseFloat(const char*& p, double fallback) {
    p = skipSpaces(p);
    const char* const end = tokenEnd(p);
    double value = fallback;
    parseDouble(p, end, value);
    p = end;
    return static_cast<float>(value);
}

/* The same, false when the token is no number */
inline bool parseFloat(const char*& p, float& out) {
    p = skipSpaces(p);
    const char* const end = tokenEnd(p);
    double value;
    const bool parsed = parseDouble(p, end, value);
    if(parsed) out = static_cast<float>(value);
    p = end;
    return parsed;
}

/* An integer as atoi() reads it, `p` moved on to the next "/", space, tab or line end as
   tinyobjloader moves on; false for what atoi() would read otherwise or the line parser leaves to
   tinyobjloader: no digits (atoi() gives zero, an error in an index), more than nine, or a
   character before them that atoi() skips */
inline bool parseInteger(const char*& p, int& out) {
    const char* q = p;
    bool negative = false;
    if(*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    int value = 0, digits = 0;
    for(; isDigit(*q); ++q) {
        if(++digits > 9) return false;
        value = value*10 + (*q - '0');
    }
    if(!digits) return false;
    out = negative ? -value : value;
    while(*q != '/' && !isTokenEnd(*q)) ++q;
    p = q;
    return true;
}

/* An index made zero-based, a negative one counting back from `count`; zero is an error */
inline bool fixIndex(int index, int count, int& out) {
    if(index > 0) out = index - 1;
    else if(index < 0) out = count + index;
    else return false;
    return true;
}

/* A face corner: "v", "v/vt", "v//vn" or "v/vt/vn" */
inline bool parseCorner(const char*& p, int positions, int normals, int textureCoordinates, tinyobj::index_t& out) {
    int value;
    out.normal_index = out.texcoord_index = -1;
    if(!parseInteger(p, value) || !fixIndex(value, positions, out.vertex_index)) return false;
    if(*p != '/') return true;
    ++p;
    if(*p == '/') {
        ++p;
        return parseInteger(p, value) && fixIndex(value, normals, out.normal_index);
    }
    if(!parseInteger(p, value) || !fixIndex(value, textureCoordinates, out.texcoord_index)) return false;
    if(*p != '/') return true;
    ++p;
    return parseInteger(p, value) && fixIndex(value, normals, out.normal_index);
}

/* The words of `text` split at spaces, "\\" escaping the character after it; the last word is
   kept even when empty, as tinyobjloader splits the names of a material library line */
std::vector<std::string> splitFileNames(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    bool escaping = false;
    for(const char c: text) {
        if(escaping) escaping = false;
        else if(c == '\\') {
            escaping = true;
            continue;
        } else if(c == ' ') {
            if(!word.empty()) out.push_back(word);
            word.clear();
            continue;
        }
        word += c;
    }
    out.push_back(word);
    return out;
}

/* The parser's state between lines, as tinyobjloader keeps it. Its faces wait in a group until a
   material change, a group, an object or the end exports them into the shape being built, under
   the name and material of that moment; neither changes without an export first, so here faces go
   into the shape at once and the export only names the shape. A face of fewer than three corners is
   dropped, but still counts as waiting */
class LineParser {
public:
    LineParser(tinyobj::MaterialReader& materials, ObjParse& out, const ObjParseLimits& limits):
        _materials{materials}, _out{out}, _limits{limits} {}

    /* Parses the lines from `p` to `end`, each followed in memory by its line end; false to leave
       the text to tinyobjloader. Stops early, with `ObjParse::failure` set, at a limit */
    bool parse(const char* p, const char* end) {
        for(std::size_t lines = 0; p < end && _out.failure.empty(); ++lines) {
            /* The clock is read once every few thousand lines */
            if(lines % 4096 == 0 && std::chrono::steady_clock::now() >= _limits.deadline) {
                _out.failure = ObjReadTimeout;
                break;
            }
            if(!line(skipSpaces(p), p)) return false;
            while(!isLineEnd(*p)) ++p;
            p += *p == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 1;
        }
        return true;
    }

    void finish() {
        const bool waiting = _waiting;
        exportFaces();
        if(waiting || _out.corners.size() != _firstCorner) keepShape();
        if(!_allColors) _out.colors.clear();
        _out.parsed = true;
    }

private:
    /* One line from `p` (its leading spaces skipped); `at` is left within the line */
    bool line(const char* p, const char*& at) {
        at = p;
        switch(*p) {
            case 'v':
                if(isSpace(p[1])) {
                    p += 2;
                    const float x = parseFloat(p, 0.0), y = parseFloat(p, 0.0), z = parseFloat(p, 0.0);
                    float r, g, b;
                    const bool color = parseFloat(p, r) && parseFloat(p, g) && parseFloat(p, b);
                    _out.positions.append({x, y, z});
                    _allColors = _allColors && color;
                    if(_allColors) _out.colors.append({r, g, b});
                } else if(p[1] == 'n' && isSpace(p[2])) {
                    p += 3;
                    const float x = parseFloat(p, 0.0), y = parseFloat(p, 0.0), z = parseFloat(p, 0.0);
                    _out.normals.append({x, y, z});
                } else if(p[1] == 't' && isSpace(p[2])) {
                    p += 3;
                    const float u = parseFloat(p, 0.0), v = parseFloat(p, 0.0);
                    _out.textureCoordinates.append({u, v});
                } else if(p[1] == 'w' && isSpace(p[2])) return false;
                break;
            case 'l':
            case 'p':
            case 't':
                if(isSpace(p[1])) return false;
                break;
            case 'f':
                if(isSpace(p[1])) return face(skipSpaces(p + 2), at);
                break;
            case 'u':
                if(startsWith(p, "usemtl")) {
                    p = skipSpaces(p + 6);
                    const std::string name{p, tokenEnd(p)};
                    const auto found = _materialIds.find(name);
                    const int material = found != _materialIds.end() ? found->second : name.empty() ? -1 : unknownMaterial(name);
                    /* tinyobjloader knows no names of unknown materials: to it they are all one */
                    if(std::max(material, -1) != std::max(_material, -1)) exportFaces();
                    _material = material;
                }
                break;
            case 'm':
                if(startsWith(p, "mtllib") && isSpace(p[6])) materialLibrary(p + 7);
                break;
            case 'g':
                if(isSpace(p[1])) {
                    endShape();
                    /* The words after "g" joined by one space, or nothing; to Assimp the rest
                       of the line as it stands */
                    std::string name;
                    p = skipSpaces(p + 1);
                    const char* const start = p;
                    while(!isLineEnd(*p)) {
                        const char* const end = tokenEnd(p);
                        if(!name.empty()) name += ' ';
                        name.append(p, end);
                        p = skipSpaces(end);
                    }
                    _name = std::move(name);
                    if(std::string_view group{start, std::size_t(p - start)}; group != _group) {
                        _group = group;
                        _objectNames.insert(_group);
                        _out.objects.push_back({_group, _out.shapes.size()});
                    }
                }
                break;
            case 'o':
                if(isSpace(p[1])) {
                    endShape();
                    const char* end = p + 2;
                    while(!isLineEnd(*end)) ++end;
                    _name.assign(p + 2, end);
                    /* To Assimp the first word; one that names an object or group before goes
                       on in the object there is, as Assimp went on */
                    const char* const start = skipSpaces(p + 1);
                    std::string object{start, tokenEnd(start)};
                    if(!object.empty() && _objectNames.insert(object).second) _out.objects.push_back({std::move(object), _out.shapes.size()});
                }
                break;
            /* Smoothing groups ("s") and every other line change nothing kept */
        }
        at = p;
        return true;
    }

    bool face(const char* p, const char*& at) {
        PageArray<tinyobj::index_t>& corners = _out.corners;
        const std::size_t first = corners.size();
        const int positions = static_cast<int>(_out.positions.size()/3), normals = static_cast<int>(_out.normals.size()/3),
            textureCoordinates = static_cast<int>(_out.textureCoordinates.size()/2);
        while(!isLineEnd(*p)) {
            tinyobj::index_t corner;
            if(!parseCorner(p, positions, normals, textureCoordinates, corner)) return false;
            corners.push_back(corner);
            p = skipSpaces(p);
        }
        at = p;
        _waiting = true;
        const std::size_t count = corners.size() - first;
        if(count < 3) {
            corners.resize(first);
            return true;
        }
        /* Faces before any object are Assimp's "defaultobject" */
        if(_out.objects.empty()) _out.objects.push_back({"defaultobject", _out.shapes.size()});
        _out.faceSizes.push_back(std::uint32_t(count));
        _out.faceMaterials.push_back(_material);
        return true;
    }

    /* A material no file defines: −2 − its index among those, a new one past the limit of
       materials stopping the parse */
    int unknownMaterial(const std::string& name) {
        const auto [found, added] = _unknownIds.emplace(name, -2 - int(_out.unknownMaterials.size()));
        if(added) {
            if(_out.materials.size() + _out.unknownMaterials.size() >= _limits.maxMaterials)
                _out.failure = format("the OBJ file names more than {} materials", _limits.maxMaterials);
            _out.unknownMaterials.push_back(name);
        }
        return found->second;
    }

    /* The faces waiting are the shape's under the current name */
    void exportFaces() {
        if(!_waiting) return;
        _shapeName = _name;
        _waiting = false;
    }

    /* The faces since the last shape kept, as a shape; the next one starts empty */
    void keepShape() {
        _out.shapes.push_back({std::move(_shapeName), _firstFace, _out.faceSizes.size() - _firstFace, _firstCorner,
            _out.corners.size() - _firstCorner});
        _shapeName.clear();
        _firstFace = _out.faceSizes.size();
        _firstCorner = _out.corners.size();
    }

    /* A group or object line: the shape is kept when it has faces, the next one starts empty */
    void endShape() {
        exportFaces();
        if(_out.corners.size() != _firstCorner) keepShape();
        else _shapeName.clear();
    }

    /* The first of the files named that reads, unless one of them was read before */
    void materialLibrary(const char* p) {
        const char* end = p;
        while(!isLineEnd(*end)) ++end;
        for(const std::string& name: splitFileNames({p, std::size_t(end - p)})) {
            if(_materialFiles.count(name)) continue;
            std::string warning, error;
            const bool read = _materials(name.c_str(), &_out.materials, &_materialIds, &warning, &error);
            _out.errors += error;
            if(read) {
                _materialFiles.insert(name);
                break;
            }
        }
    }

    tinyobj::MaterialReader& _materials;
    ObjParse& _out;
    const ObjParseLimits& _limits;
    /* The shape being built: its faces and corners from these on */
    std::string _shapeName, _name;
    /* The last group's name and the names of the objects so far, for Assimp's objects */
    std::string _group;
    std::set<std::string> _objectNames;
    std::map<std::string, int> _unknownIds;
    std::size_t _firstFace = 0, _firstCorner = 0;
    std::set<std::string> _materialFiles;
    std::map<std::string, int> _materialIds;
    int _material = -1;
    bool _waiting = false, _allColors = true;
};

}

bool parseObjLines(std::string_view text, tinyobj::MaterialReader& materials, ObjParse& out, const ObjParseLimits& limits) {
    /* An empty file's text may have no memory at all */
    if(!text.empty() && std::memchr(text.data(), '\0', text.size())) return false;
    /* The lines up to the last line end are read in place, a last line without one from a copy
       that has one */
    std::size_t complete = text.size();
    while(complete && !isLineEnd(text[complete - 1])) --complete;
    const std::string last = std::string{text.substr(complete)} + '\n';

    LineParser parser{materials, out, limits};
    if(!parser.parse(text.data(), text.data() + complete) || !parser.parse(last.data(), last.data() + last.size() - 1))
        return false;
    parser.finish();
    return true;
}

void parseObjWithTinyObjLoader(std::string_view text, tinyobj::MaterialReader& materials, ObjParse& out,
    const ObjParseLimits& limits)
{
    TextBuffer buffer{text, limits.deadline};
    std::istream stream{&buffer};
    tinyobj::attrib_t attributes;
    std::vector<tinyobj::shape_t> shapes;
    std::string warnings;
    out.parsed = tinyobj::LoadObj(&attributes, &shapes, &out.materials, &warnings, &out.errors, &stream, &materials, false, false);
    out.positions.append(attributes.vertices.data(), attributes.vertices.size());
    out.normals.append(attributes.normals.data(), attributes.normals.size());
    out.textureCoordinates.append(attributes.texcoords.data(), attributes.texcoords.size());
    out.colors.append(attributes.colors.data(), attributes.colors.size());
    if(buffer.expired()) out.failure = ObjReadTimeout;
    for(const tinyobj::shape_t& shape: shapes) {
        const tinyobj::mesh_t& mesh = shape.mesh;
        out.shapes.push_back({shape.name, out.faceSizes.size(), mesh.num_face_vertices.size(), out.corners.size(), mesh.indices.size()});
        out.corners.append(mesh.indices.data(), mesh.indices.size());
        for(const unsigned char count: mesh.num_face_vertices) out.faceSizes.push_back(count);
        /* The parser gives every face its material */
        out.faceMaterials.append(mesh.material_ids.data(), std::min(mesh.material_ids.size(), mesh.num_face_vertices.size()));
        for(std::size_t i = mesh.material_ids.size(); i < mesh.num_face_vertices.size(); ++i) out.faceMaterials.push_back(-1);
    }
}

}
