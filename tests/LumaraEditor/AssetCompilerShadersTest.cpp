/*
 * Checks how shader files become packaged records. A test puts shader texts in the resource
 * manager, loads a project whose shaders section links to them, runs compileShaders() for the
 * whole section or a single key, and decodes the results. A compiled shader has a record and a
 * source with its includes inlined, both at the same index, while include files have records in a
 * list of their own. Index 0 stands for not compiled, so a list with one compiled entry has size
 * 2.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "AssetCompilerFixture.h"

using namespace LumaraEngine;

namespace {

/* The fields of a packaged shader record */
struct ShaderRecord {
    // Stored as a number: 0 is vertex, 1 fragment and 2 include.
    std::uint16_t stage;
    std::uint8_t type;
    std::string name, source;
};

// Copies the fields from fixed offsets: stage from bytes 4 and 5, type from byte 8, name from byte
// 9 and source from byte 140. Both strings are read up to their first zero byte, so data must hold
// a whole record with both of them terminated.
ShaderRecord read(const Array<char>& data) {
    ShaderRecord out;
    std::memcpy(&out.stage, data.data() + 4, 2);
    std::memcpy(&out.type, data.data() + 8, 1);
    out.name = std::string{data.data() + 9};
    out.source = std::string{data.data() + 140};
    return out;
}

struct AssetCompilerShaders: AssetCompilerFixture {
    // Puts a shader file's text into the shader resource manager under ("default", name).
    void addFile(std::string_view name, std::string text) {
        TestSupport::CapturedOutput quiet;
        // Adding a name a second time replaces its text, which is how the tests edit a file
        // between compiles.
        data.resources->shaders.add(FileLink{"default", name}, std::move(text));
    }
    // For a key that is not compiled the index is 0 and this would decode entry 0, so check
    // shaderInstance() first.
    ShaderRecord shader(std::string_view key) { return read(sceneData()._shaderDatas[compiler->shaderInstance(key)]); }
    ShaderRecord include(std::string_view key) { return read(sceneData()._shaderIncludeDatas[compiler->shaderIncludeInstance(key)]); }
    // A reference into the scene data, so do not hold it across another compileShaders() call.
    const std::string& inlined(std::string_view key) { return sceneData()._shaderSources[compiler->shaderInstance(key)]; }
};

// The shaders differ in type, depth for lit and text for flat, so the type of the include record
// tells which of them made it. The include has no type of its own.
constexpr const char* TwoShadersOneInclude = R"({"shaders": {
    "lit": {"link": {"file": "default", "name": "Lit.frag"}, "stage": "fragment", "type": "depth"},
    "flat": {"link": {"file": "default", "name": "Flat.frag"}, "stage": "fragment", "type": "text"},
    "common": {"link": {"file": "default", "name": "lib/common.glsl"}, "stage": "include"}
}})";

}

TEST_F(AssetCompilerShaders, StagesAndTypesByName) {
    addFile("a.vert", "void main() {}\n");
    // Unknown names fall back to 0 and the shader is compiled all the same: geometry becomes stage
    // 0, and Forward with a capital becomes type 0, as matching is case-sensitive. Stage and type
    // are looked up separately, so the geometry case still gets type 4 for skinning.
    const struct {
        const char* stage;
        const char* type;
        std::uint16_t expectedStage;
        std::uint8_t expectedType;
    } cases[]{
        {"vertex", "screenspace quad", 0, 0},
        {"fragment", "forward", 1, 1},
        {"fragment", "mesh visualizer", 1, 6},
        {"geometry", "skinning", 0, 4},
        {"", "Forward", 0, 0},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(std::string{c.stage} + "/" + c.type);
        load(std::string{R"({"shaders": {"s": {"link": {"file": "default", "name": "a.vert"}, "stage": ")"} + c.stage +
            R"(", "type": ")" + c.type + R"("}}})");
        compiler->compileShaders();
        ASSERT_NE(compiler->shaderInstance("s"), 0);
        EXPECT_EQ(shader("s").stage, c.expectedStage);
        EXPECT_EQ(shader("s").type, c.expectedType);
        EXPECT_EQ(shader("s").name, "a.vert");
    }
}

TEST_F(AssetCompilerShaders, TwoShadersIncludingOneFileMakeOneIncludeRecord) {
    addFile("lib/common.glsl", "float common() { return 1.0; }\n");
    addFile("Lit.frag", "#include \"lib/common.glsl\"\nvoid main() {}\n");
    addFile("Flat.frag", "#include \"lib/common.glsl\"\nvoid main() { common(); }\n");
    load(TwoShadersOneInclude);

    /* By key: the include record is made by the first shader, with its type */
    compiler->compileShaders(std::string_view{"lit"});
    compiler->compileShaders(std::string_view{"flat"});
    // Compiling flat reuses the record made for lit: the list stays at entry 0 plus one, and the
    // type stays 2, from lit's depth.
    EXPECT_EQ(sceneData()._shaderIncludeDatas.size(), 2u);
    EXPECT_EQ(compiler->shaderIncludeInstance("common"), 1);
    EXPECT_EQ(include("common").stage, 2);
    EXPECT_EQ(include("common").type, 2);
    EXPECT_EQ(include("common").name, "lib/common.glsl");
    EXPECT_EQ(include("common").source, "float common() { return 1.0; }\n");

    /* Shaders keep their own text; the inlined source has the include's text in its place */
    EXPECT_EQ(shader("lit").source, "#include \"lib/common.glsl\"\nvoid main() {}\n");
    EXPECT_THAT(inlined("lit"), testing::HasSubstr("float common() { return 1.0; }"));
    EXPECT_THAT(inlined("lit"), testing::Not(testing::HasSubstr("#include")));

    /* The whole section: the include keeps its index and is refreshed as type 1 with its
       file's current text, which the inlined sources compiled before do not see */
    addFile("lib/common.glsl", "float common() { return 2.0; }\n");
    // Only the include is named here, so lit is not compiled again and its inlined source goes on
    // returning 1.0.
    compiler->compileShaders(std::string_view{"common"});
    EXPECT_EQ(compiler->shaderIncludeInstance("common"), 1);
    EXPECT_EQ(include("common").type, 1);
    EXPECT_EQ(include("common").source, "float common() { return 2.0; }\n");
    EXPECT_THAT(inlined("lit"), testing::HasSubstr("return 1.0"));

    compiler->compileShaders();
    // Compiling everything again adds nothing: one include plus entry 0 makes 2, two shaders plus
    // entry 0 make 3.
    EXPECT_EQ(sceneData()._shaderIncludeDatas.size(), 2u);
    EXPECT_EQ(sceneData()._shaderDatas.size(), 3u);
    EXPECT_EQ(sceneData()._shaderSources.size(), 3u);
}

// An include record is made when a shader that includes the file is compiled. A section with just
// the include therefore leaves its index at 0 and the list with entry 0 alone.
TEST_F(AssetCompilerShaders, IncludeRecordNoShaderPulledInIsNotCompiled) {
    addFile("lib/common.glsl", "float common() { return 1.0; }\n");
    load(R"({"shaders": {"common": {"link": {"file": "default", "name": "lib/common.glsl"}, "stage": "include"}}})");
    compiler->compileShaders();
    EXPECT_EQ(compiler->shaderIncludeInstance("common"), 0);
    EXPECT_EQ(sceneData()._shaderIncludeDatas.size(), 1u);
}

TEST_F(AssetCompilerShaders, RecompileReplacesInPlaceAndRevisionGrowsByOnePerCall) {
    addFile("Lit.frag", "void main() {}\n");
    load(R"({"shaders": {"lit": {"link": {"file": "default", "name": "Lit.frag"}, "stage": "fragment"},
        "gone": {"link": {"file": "default", "name": "Gone.frag"}, "stage": "fragment"}}})");
    TestSupport::CapturedOutput output;
    // Three calls follow, and each adds one whatever it compiles: the first skips gone and the
    // last compiles nothing.
    const std::uint32_t revision = sceneData()._shadersRevision;
    compiler->compileShaders();
    const std::uint16_t index = compiler->shaderInstance("lit");
    addFile("Lit.frag", "void main() { discard; }\n");
    compiler->compileShaders(std::string_view{"lit"});
    EXPECT_EQ(compiler->shaderInstance("lit"), index);
    EXPECT_EQ(shader("lit").source, "void main() { discard; }\n");
    EXPECT_EQ(inlined("lit"), "void main() { discard; }\n");
    EXPECT_EQ(sceneData()._shaderDatas.size(), 2u);

    /* Every record skipped still counts */
    compiler->compileShaders(std::string_view{"gone"});
    EXPECT_EQ(sceneData()._shadersRevision, revision + 3);
    EXPECT_EQ(sceneData()._revision, revision + 3);
    EXPECT_THAT(output.warnings(), testing::HasSubstr("AssetCompiler::compileShaders(): Missing shader Gone.frag from file default\n"));
}

// A missing include drops the whole shader: no record, no inlined source and two errors in this
// order, yet the revision still grows by one.
TEST_F(AssetCompilerShaders, UnresolvableIncludeSkipsTheShader) {
    addFile("Lit.frag", "#include \"lib/missing.glsl\"\nvoid main() {}\n");
    load(R"({"shaders": {"lit": {"link": {"file": "default", "name": "Lit.frag"}, "stage": "fragment"}}})");
    TestSupport::CapturedOutput output;
    const std::uint32_t revision = sceneData()._shadersRevision;
    compiler->compileShaders();
    EXPECT_EQ(output.errors(),
        "AssetCompiler::compileShaders(): #include 'lib/missing.glsl' not found.\n"
        "AssetCompiler::compileShaders(): Skipping compilation for shader Lit.frag containing missing #include that couldn't be resolved.\n");
    EXPECT_EQ(compiler->shaderInstance("lit"), 0);
    EXPECT_EQ(sceneData()._shaderDatas.size(), 1u);
    EXPECT_EQ(sceneData()._shaderSources.size(), 1u);
    EXPECT_EQ(sceneData()._shadersRevision, revision + 1);
}

TEST_F(AssetCompilerShaders, EmptyIncludePathIsAParseErrorOfThatShader) {
    // The empty #include is on the second line, the number the parse error has to report. The
    // error concerns this shader alone, so good is compiled in the same call.
    addFile("Bad.frag", "void main() {}\n#include \"\"\n");
    addFile("Good.frag", "void main() {}\n");
    load(R"({"shaders": {"bad": {"link": {"file": "default", "name": "Bad.frag"}, "stage": "fragment"},
        "good": {"link": {"file": "default", "name": "Good.frag"}, "stage": "fragment"}}})");
    TestSupport::CapturedOutput output;
    compiler->compileShaders();
    EXPECT_THAT(output.errors(), testing::StartsWith("AssetCompiler::compileShaders(): Parsing #include failed for shader Bad.frag"));
    EXPECT_THAT(output.errors(), testing::HasSubstr("Error: Empty path in #include on line 2\n"));
    EXPECT_EQ(compiler->shaderInstance("bad"), 0);
    EXPECT_NE(compiler->shaderInstance("good"), 0);
}

// The include is found by its file name among the shader resources, without a project record. So
// its text is inlined and lit compiles, and just the separate include record is left out.
TEST_F(AssetCompilerShaders, IncludeWithoutRecordIsSkippedWithAWarning) {
    addFile("lib/common.glsl", "float common() { return 1.0; }\n");
    addFile("Lit.frag", "#include \"lib/common.glsl\"\nvoid main() {}\n");
    load(R"({"shaders": {"lit": {"link": {"file": "default", "name": "Lit.frag"}, "stage": "fragment"}}})");
    TestSupport::CapturedOutput output;
    compiler->compileShaders();
    EXPECT_EQ(output.warnings(), "AssetCompiler::compileShaders(): #include 'lib/common.glsl' of shader Lit.frag "
        "has no shader record linked to it, not packaging it\n");
    EXPECT_NE(compiler->shaderInstance("lit"), 0);
    EXPECT_THAT(inlined("lit"), testing::HasSubstr("return 1.0"));
    EXPECT_EQ(sceneData()._shaderIncludeDatas.size(), 1u);
}

TEST_F(AssetCompilerShaders, NameOrSourceTooLongKeepsTheEarlierState) {
    // A name of 127 characters is already too long, so this shader is refused in both compiles.
    const std::string longName(127, 'n');
    addFile(longName, "void main() {}\n");
    addFile("Lit.frag", "void main() {}\n");
    load(R"({"shaders": {"long": {"link": {"file": "default", "name": ")" + longName + R"("}, "stage": "fragment"},
        "lit": {"link": {"file": "default", "name": "Lit.frag"}, "stage": "fragment"}}})");
    compiler->compileShaders();
    const std::uint16_t index = compiler->shaderInstance("lit");
    ASSERT_NE(index, 0);

    TestSupport::CapturedOutput output;
    // A source of 65535 characters is too long. The refusal leaves lit with the index, record and
    // inlined source of the first compile, while long never had any and stays at 0.
    addFile("Lit.frag", std::string(65535, ' '));
    compiler->compileShaders();
    EXPECT_EQ(compiler->shaderInstance("long"), 0);
    EXPECT_EQ(compiler->shaderInstance("lit"), index);
    EXPECT_EQ(shader("lit").source, "void main() {}\n");
    EXPECT_EQ(inlined("lit"), "void main() {}\n");
    EXPECT_THAT(output.errors(), testing::HasSubstr("AssetCompiler::compileShaders(): Skipping shader " + longName +
        " - its name or source is too long for a shader record\n"));
    EXPECT_THAT(output.errors(), testing::HasSubstr("AssetCompiler::compileShaders(): Skipping shader Lit.frag"));
}
