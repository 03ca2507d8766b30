/* The OBJ line parser gives exactly what tinyobjloader gives for the same text (attributes bit
   for bit, shapes and their faces, materials), and leaves to tinyobjloader the files it does not read itself */

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Format.h"
#include "LumaraEditor/SceneLoader/ObjParse.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

/* Material files by name, read from memory */
struct Materials: tinyobj::MaterialReader {
    explicit Materials(std::map<std::string, std::string> files): files{std::move(files)} {}

    // Stands in for the file system: a name in the map is parsed by tinyobj::LoadMtl() from its
    // text, and an unknown name returns false with the warning and error strings left untouched.
    // Both parsers call it through the same interface, so they see the same libraries.
    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials, std::map<std::string, int>* ids,
        std::string* warning, std::string* error) override
    {
        // Noted before the lookup, so that names with no file count too. For "mtllib gone.mtl
        // two.mtl" the list gets gone.mtl and then two.mtl, and describe() shows a parser that
        // tries them in another order or skips one.
        read.push_back(name);
        const auto found = files.find(name);
        if(found == files.end()) return false;
        std::istringstream stream{found->second};
        // LoadMtl() appends to the vector and the name map it is given, so materials of several
        // libraries add up and an index handed out earlier stays valid.
        tinyobj::LoadMtl(ids, materials, &stream, warning, error);
        return true;
    }

    std::map<std::string, std::string> files;
    std::vector<std::string> read;
};

/* Floats by their bits, so that a different rounding or a negative zero shows */
std::string bits(const Trade::PageArray<float>& values) {
    std::string out;
    for(const float value: values) {
        std::uint32_t b;
        // Copying the bytes reads the representation without breaking the aliasing rules. 1.0
        // comes out as 1065353216, and 0.0 and -0.0, which compare equal as floats, as 0 and
        // 2147483648.
        std::memcpy(&b, &value, 4);
        out += format("{} ", b);
    }
    return out;
}

/* Everything a parse gives, as text; materials no file defines as tinyobjloader gives them, with
   no name */
std::string describe(const Trade::ObjParse& parse, const Materials& materials) {
    std::string out = format("parsed {}\nerrors {}\n", parse.parsed, parse.errors);
    out += "v " + bits(parse.positions) + "\nvn " + bits(parse.normals) + "\nvt " + bits(parse.textureCoordinates) + "\nvc " +
        bits(parse.colors) + "\n";
    // A shape owns no data: it is a start and a count into the corner and face arrays that the
    // shapes of a parse share. Both are printed through these ranges, so a wrong start shows even
    // if the arrays themselves are right.
    for(const Trade::ObjParse::Shape& shape: parse.shapes) {
        out += "shape '" + shape.name + "':";
        for(std::size_t i = shape.firstCorner; i != shape.firstCorner + shape.cornerCount; ++i)
            out += format(" {}/{}/{}", parse.corners[i].vertex_index, parse.corners[i].texcoord_index, parse.corners[i].normal_index);
        out += "\n faces";
        // The line parser numbers undefined materials from -2 downwards, while tinyobjloader gives
        // -1 for them. Raising the value to at least -1 makes the two comparable: -3 becomes -1,
        // and an index such as 1 stays as it is.
        for(std::size_t i = shape.firstFace; i != shape.firstFace + shape.faceCount; ++i)
            out += format(" {}:{}", parse.faceSizes[i], std::max(parse.faceMaterials[i], -1));
        out += "\n";
    }
    // The loops above reach just what lies in some shape's range. The total sizes also show
    // corners or faces that were stored but belong to no shape, such as leftovers of a dropped
    // face.
    out += format("arrays {} {} {}\n", parse.corners.size(), parse.faceSizes.size(), parse.faceMaterials.size());
    // The name and diffuse colour are enough to tell the test's materials apart, and their order
    // here checks the indices that the faces hold.
    for(const tinyobj::material_t& material: parse.materials)
        out += format("material '{}' {} {} {}\n", material.name, material.diffuse[0], material.diffuse[1], material.diffuse[2]);
    for(const std::string& file: materials.read) out += "read " + file + "\n";
    return out;
}

// The two descriptions are compared as whole strings, so a failing test prints the differing
// parts. parsedByLines is what parseObjLines() returned: false means that it leaves the text to
// tinyobjloader.
struct Parses {
    std::string lines, tinyObjLoader;
    bool parsedByLines;
};

Parses parseBoth(const std::string& text, const std::map<std::string, std::string>& files) {
    Parses out;
    // Each parser gets a reader of its own. With a shared one the second description would also
    // list the files that the first parse had asked for.
    Materials forLines{files}, forTinyObjLoader{files};
    Trade::ObjParse lines, tinyObjLoader;
    out.parsedByLines = Trade::parseObjLines(text, forLines, lines);
    out.lines = describe(lines, forLines);
    Trade::parseObjWithTinyObjLoader(text, forTinyObjLoader, tinyObjLoader);
    out.tinyObjLoader = describe(tinyObjLoader, forTinyObjLoader);
    return out;
}

const std::string Corners = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 1.5 0\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nvn 0 0 -1\n";

}

TEST(ObjParse, GivesWhatTinyObjLoaderGives) {
    // In two.mtl Painted gets index 0 and Plain index 1. gone.mtl, which some cases name, is left
    // out on purpose so that its lookup fails, while empty.mtl is found but holds no material
    // lines.
    const std::map<std::string, std::string> files{
        {"two.mtl", "newmtl Painted\nKd 0.5 0.25 1\nnewmtl Plain\nKd 0 1 0\n"},
        {"other.mtl", "newmtl Other\nKd 1 1 1\n"},
        {"empty.mtl", ""},
    };
    const struct {
        const char* name;
        std::string text;
    } cases[]{
        {"triangles with everything", Corners + "f 1/1/1 2/2/1 3/3/1\nf 1/1/2 3/3/2 4/2/2\n"},
        {"positions only", Corners + "f 1 2 3\nf 3 4 1\n"},
        {"normals without coordinates", Corners + "f 1//1 2//1 3//2\n"},
        {"coordinates without normals", Corners + "f 1/1 2/2 3/3\n"},
        {"corners of different kinds in one face", Corners + "f 1 2/2 3//1 4/3/2\n"},
        {"relative indices", Corners + "f -5/-3/-2 -4/-2/-2 -3/-1/-1\nv 2 2 2\nf -1 -2 -3\n"},
        {"relative index before the start", Corners + "f -9 1 2\n"},
        {"indices past the end", Corners + "f 1/9/9 2 30\n"},
        {"signs", Corners + "f +1/+1/+1 +2 +3\n"},
        {"quads and polygons", Corners + "f 1 2 3 4\nf 1/1/1 2/2/1 3/3/1 5/1/1 4/2/1\n"},
        {"faces of fewer than three corners", Corners + "f 1 2\nf\nf 1 2 3\n"},
        {"only faces of fewer than three corners", Corners + "f 1 2\n"},
        {"materials", "mtllib two.mtl\n" + Corners + "usemtl Painted\nf 1 2 3\nusemtl Plain\nf 1 3 4\nusemtl Painted\nf 2 3 4\n"},
        {"material used again", "mtllib two.mtl\n" + Corners + "usemtl Plain\nf 1 2 3\nusemtl Plain\nf 1 3 4\n"},
        {"material unknown, none, glued to the keyword", "mtllib two.mtl\n" + Corners +
            "usemtl Gone\nf 1 2 3\nusemtl\nf 1 3 4\nusemtlPlain\nf 2 3 4\nusemtl Plain trailing words\nf 1 2 4\n"},
        {"material before any face and at the end", "mtllib two.mtl\nusemtl Plain\n" + Corners + "f 1 2 3\nusemtl Painted\n"},
        {"material libraries: missing first, twice, several", "mtllib gone.mtl two.mtl\nmtllib two.mtl\nmtllib other.mtl\n" + Corners +
            "usemtl Other\nf 1 2 3\nusemtl Painted\nf 1 3 4\n"},
        {"material library escaped, empty, glued", "mtllib two\\ .mtl\nmtllib empty.mtl\nmtllib\nmtllibtwo.mtl\n" + Corners +
            "usemtl\nf 1 2 3\n"},
        {"objects", Corners + "f 1 2 3\no First\nf 1 2 3\no  Second one  \nf 2 3 4\no Empty\no\to\tab\nf 3 4 5\n"},
        {"groups", Corners + "g One\nf 1 2 3\ng  Two\t words   here \nf 1 3 4\ng\nf 2 3 4\ng \nf 1 2 5\ng Empty\ng Last\nf 3 4 5\n"},
        {"objects and groups with materials", "mtllib two.mtl\n" + Corners +
            "o A\nusemtl Painted\nf 1 2 3\ng B\nf 1 3 4\nusemtl Plain\nf 2 3 4\no C\nusemtl Painted\nf 1 2 3\n"},
        {"object ending in faces of two corners", Corners + "o A\nf 1 2 3\no B\nf 1 2\no C\nf 1 2\n"},
        {"smoothing groups", Corners + "s 1\nf 1 2 3\ns off\nf 1 3 4\ns 7 x\nf 2 3 4\ns -2\nf 1 2 3\ns\nf 1 2 3\ns x\nf 1 2 3\n"},
        {"numbers", "v 1e2 -1.5E-3 .5\nv -.25 +3.125e+1 7\nv 0.123456789012 1.00000000000000000001 123456789.123\nv 1e 2e+ 3x\n"
            "v 1.5abc 2..5 -\nv 1 2\nv\t4\nv 1e400 1e-400 -0\nv 2147483647e1 0.000000001e-30 1e214748364\nvn 1 2\nvn . -. +\n"
            "vt 0.5\nvt 1 2 3\nf 1 2 3\n"},
        {"colours on every vertex", "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 0.5 9\nf 1 2 3\n"},
        {"colours on some vertices", "v 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0 0 0 0.5\nf 1 2 3\n"},
        {"colours incomplete", "v 0 0 0 1 0\nv 1 0 0 1 0 0\nv 0 1 0 x 0 0\nf 1 2 3\n"},
        {"line ends", "v 0 0 0\r\nv 1 0 0\rv 1 1 0\n\r\nf 1 2 3\r\ro A\r\nf 1 2 3\r"},
        {"no line end at the end", Corners + "o Last\nf 1 2 3"},
        {"no line end after a name", Corners + "f 1 2 3\no Last"},
        {"spaces, tabs, comments, blank lines", "# comment\n\n   \n\t v \t 0\t0  0 \n  v 1 0 0\nv 1 1 0\n  # f 1 2 3\n"
            "f\t1 \t2   3  \n\t\n"},
        {"lines the format ignores", Corners + "vp 1 2\ncstype bezier\nusemap x\nv\nvn\nf\nfo 1 2 3\nmg 1\nbevel off\nf 1 2 3\n"},
        {"keywords without their space", Corners + "v1 2 3\nvt1 2\nvn1 2 3\nf1 2 3\no\ng\ns\nf 1 2 3\n"},
        {"empty", ""},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        const Parses parses = parseBoth(data.text, files);
        // Matching descriptions do not show that the line parser took the text as its own, so its
        // return value is checked as well. EXPECT rather than ASSERT lets the remaining cases run
        // after a failure.
        EXPECT_TRUE(parses.parsedByLines);
        EXPECT_EQ(parses.lines, parses.tinyObjLoader);
    }
}

/* What the line parser gives beyond tinyobjloader: a face's whole corner count (tinyobjloader keeps
   it in a byte), the names of materials no file defines (a face's material then counts back from
   −2) and the objects Assimp made of "o" and "g" lines */
TEST(ObjParse, GivesWholeFacesUnknownMaterialsAndObjects) {
    std::string face = "f";
    // The corners cycle through positions 1 to 5, so every index is valid, and 300 of them are
    // more than a byte can count.
    for(int i = 0; i != 300; ++i) face += " " + std::to_string(1 + i%5);
    const std::string text = "mtllib two.mtl\n" + Corners + face + "\nusemtl Gone\nf 1 2 3\nusemtl Plain\nf 1 2 3\n"
        "usemtl Away\nf 1 2 3\nusemtl Gone\nf 1 2 3\ng A\ng A\nf 1 2 3\no B\ng C\no A\nf 1 2 3\no B\nf 1 2 3\n";
    Materials materials{{{"two.mtl", "newmtl Painted\nKd 0.5 0.25 1\nnewmtl Plain\nKd 0 1 0\n"}}};
    Trade::ObjParse parse;
    ASSERT_TRUE(Trade::parseObjLines(text, materials, parse));
    EXPECT_EQ(std::vector<std::uint32_t>(parse.faceSizes.begin(), parse.faceSizes.end()), (std::vector<std::uint32_t>{300, 3, 3, 3, 3, 3, 3, 3}));
    // In order: no material yet, Gone as the first unknown name, Plain at index 1 of two.mtl, Away
    // as the second unknown name, then Gone again with its old number. The "g" and "o" lines do
    // not reset the material, so the last three faces keep -2. A value m of -2 or less names
    // unknownMaterials[-2 - m], so -3 is entry 1, Away.
    EXPECT_EQ(std::vector<int>(parse.faceMaterials.begin(), parse.faceMaterials.end()), (std::vector<int>{-1, -2, 1, -3, -2, -2, -2, -2}));
    EXPECT_EQ(parse.unknownMaterials, (std::vector<std::string>{"Gone", "Away"}));
    std::string objects;
    // Written as name@first shape. The five faces before "g A" form shape 0 despite their material
    // changes. No face stands between "o B" and "g C", so B has no shape of its own and both start
    // at 2.
    for(const Trade::ObjParse::Object& object: parse.objects) objects += format("{}@{} ", object.name, object.firstShape);
    /* The second "g A" is the same group; "o A" and the second "o B" name objects there were,
       and their faces go on in the object there is */
    EXPECT_EQ(objects, "defaultobject@0 A@1 B@2 C@2 ");

    /* tinyobjloader keeps 300 corners as 44 */
    Trade::ObjParse tinyObjLoader;
    Trade::parseObjWithTinyObjLoader(text, materials, tinyObjLoader);
    EXPECT_EQ(tinyObjLoader.faceSizes[0], 44u);
    EXPECT_TRUE(tinyObjLoader.objects.empty());
}

/* Exponents past the largest int read as strtod() reads them: an infinity or zero (the sum of
   their digits overflowed an int, read as about zero or, in the sanitized build, ending it) */
TEST(ObjParse, ReadsHugeExponentsAsStrtod) {
    // The values lie on both sides of 2147483647, the largest 32-bit int, with either sign of
    // number and exponent. 4294967296 is 2 to the power of 32: cut to 32 bits it would be 0, and
    // the number would read as 1 instead of infinity.
    for(const char* number: {"1e2147483647", "1e2147483648", "1e2147483649", "-1e2147483648", "1e99999999999999999999",
        "1e-2147483648", "2.5e-99999999999999999999", "1e+4294967296"})
    {
        SCOPED_TRACE(number);
        Materials materials{{}};
        Trade::ObjParse parse;
        ASSERT_TRUE(Trade::parseObjLines(std::string{"v "} + number + " 0 0\n", materials, parse));
        // One vertex is three floats. This must be an ASSERT, as the next line reads the first
        // element.
        ASSERT_EQ(parse.positions.size(), 3u);
        EXPECT_EQ(parse.positions[0], float(std::strtod(number, nullptr)));
    }
}

/* A parse stops at its deadline, the line parser's and tinyobjloader's (material files included),
   and at more materials than allowed, with the reason */
TEST(ObjParse, StopsAtItsLimits) {
    // Already over when a parse begins, so the outcome does not depend on how fast the machine is.
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds{1};
    const struct {
        const char* name;
        std::string text;
        // The deadline comes first, then the number of materials. ObjDeadline::max() leaves time
        // out of play, so that the material count alone decides. Undefined names count together
        // with those from files: Painted, Plain and the unknown A make three, one over a limit of
        // 2.
        Trade::ObjParseLimits limits;
        /* Whether the line parser reads it, else tinyobjloader */
        bool byLines;
        std::string failure;
    } cases[]{
        {"deadline", Corners + "f 1 2 3\n", {past}, true, Trade::ObjReadTimeout},
        {"deadline in tinyobjloader", Corners + "f 1 2 3\n", {past}, false, Trade::ObjReadTimeout},
        {"materials", Corners + "usemtl A\nf 1 2 3\nusemtl B\nf 1 2 3\nusemtl A\nusemtl C\nf 1 2 3\n",
            {Trade::ObjDeadline::max(), 2}, true, "the OBJ file names more than 2 materials"},
        {"materials with a material file", "mtllib two.mtl\n" + Corners + "usemtl A\nf 1 2 3\n",
            {Trade::ObjDeadline::max(), 2}, true, "the OBJ file names more than 2 materials"},
        {"as many materials as allowed", "mtllib two.mtl\n" + Corners + "usemtl Plain\nf 1 2 3\n",
            {Trade::ObjDeadline::max(), 2}, true, ""},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        Materials materials{{{"two.mtl", "newmtl Painted\nKd 0.5 0.25 1\nnewmtl Plain\nKd 0 1 0\n"}}};
        Trade::ObjParse parse;
        // Stopping at a limit still returns true, since false would mean that the text is one for
        // tinyobjloader. The reason is found in parse.failure, so a caller has to look at both.
        if(data.byLines) EXPECT_TRUE(Trade::parseObjLines(data.text, materials, parse, data.limits));
        else Trade::parseObjWithTinyObjLoader(data.text, materials, parse, data.limits);
        EXPECT_EQ(parse.failure, data.failure);
    }

    /* A material file's read through the stream buffer ends at the deadline too */
    std::string text;
    for(int i = 0; i != 20000; ++i) text += "newmtl m" + std::to_string(i) + "\n";
    // LoadMtl() knows nothing of deadlines. The buffer carries the deadline and ends the input
    // once it has passed, which the loader takes for the end of the file.
    Trade::TextBuffer buffer{text, past};
    std::istream stream{&buffer};
    std::vector<tinyobj::material_t> read;
    std::map<std::string, int> ids;
    tinyobj::LoadMtl(&ids, &read, &stream, nullptr, nullptr);
    EXPECT_TRUE(buffer.expired());
    // LoadMtl() also appends the material it is working on when the input ends, even one without a
    // name, so one entry may be there. Reading on would have given 20000.
    EXPECT_LE(read.size(), 1u);
}

/* Numbers written every way exporters write them read to the same bits */
TEST(ObjParse, ReadsNumbersAsTinyObjLoaderReadsThem) {
    // A fixed seed gives the same numbers on each run with a given standard library, so a failure
    // can be repeated.
    std::mt19937 random{17};
    std::uniform_real_distribution<double> unit{-1.0, 1.0};
    std::uniform_int_distribution<int> exponents{-40, 40};
    std::string text;
    char buffer[64];
    for(int i = 0; i != 3000; ++i) {
        // The division is between ints and rounds towards zero, so -40 to 40 becomes a power of
        // ten from -10 to 10: 39 gives 9 and -39 gives -9. Both very small and very large values
        // come up this way.
        const double value = unit(random)*std::pow(10.0, exponents(random)/4);
        text += "v";
        for(const char* style: {"%.6f", "%.9g", "%.17g", "%e", "%.3E"}) {
            std::snprintf(buffer, sizeof(buffer), style, value);
            text += std::string{" "} + buffer;
        }
        text += "\n";
        std::snprintf(buffer, sizeof(buffer), "vn %.12f %.1f %.20f\n", value, value*1e5, value*1e-5);
        text += buffer;
    }
    const Parses parses = parseBoth(text, {});
    EXPECT_TRUE(parses.parsedByLines);
    EXPECT_EQ(parses.lines, parses.tinyObjLoader);
}

/* What the line parser does not read itself is tinyobjloader's to read, errors included */
TEST(ObjParse, LeavesOtherFilesToTinyObjLoader) {
    const struct {
        const char* name;
        // A std::string, because the NUL case has to keep what follows the zero byte. Its length
        // of 11 is given explicitly; built from the bare literal, the string would end after "f 1
        // 2 3".
        std::string text;
        const char* error;      /* tinyobjloader's error, if any */
    } cases[]{
        {"lines", Corners + "f 1 2 3\nl 1 2 3\n", ""},
        {"points", Corners + "p 1 2\nf 1 2 3\n", ""},
        {"tags", Corners + "t crease 2/1/0 1 2 3.5\nf 1 2 3\n", ""},
        {"skin weights", Corners + "vw 0 0 0.5 1 0.5\nf 1 2 3\n", ""},
        {"a zero index", Corners + "f 1 0 2\n", "Failed parse `f' line(e.g. zero value for face index. line 11.)"},
        {"a normal index of zero", Corners + "f 1//0 2 3\n", "Failed parse `f' line"},
        {"an index that is no number", Corners + "f 1 x 2\n", "Failed parse `f' line"},
        {"a comment after a face", Corners + "f 1 2 3 # three\n", "Failed parse `f' line"},
        {"an index of ten digits", Corners + "f 1 2 1234567890\n", ""},
        {"a NUL byte", Corners + std::string{"f 1 2 3\0 4\n", 11}, ""},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        Materials materials{{}};
        Trade::ObjParse lines, tinyObjLoader;
        // Declining is a plain false, after which the caller hands the same text to the other
        // parser. That one fills a separate ObjParse here, so nothing the first attempt stored can
        // mix with its result.
        EXPECT_FALSE(Trade::parseObjLines(data.text, materials, lines));
        Trade::parseObjWithTinyObjLoader(data.text, materials, tinyObjLoader);
        // The first character of the expected error is zero just when there is no text, so a case
        // without an error expects parsed to be true and one with an error expects false.
        EXPECT_EQ(tinyObjLoader.parsed, !*data.error);
        // A substring is enough, as some cases give just the start of the message and leave out
        // the detail and line number that follow it.
        EXPECT_THAT(tinyObjLoader.errors, ::testing::HasSubstr(data.error));
    }
}
