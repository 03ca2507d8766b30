/*
 * Checks which pipelines get compiled and what each one leaves in the scene data: a binary record,
 * a vertex layout and a material definition, all found under the same instance number. Instance 0
 * means not compiled, so the first pipeline gets 1 and each list is one longer than the number of
 * compiled pipelines. Tests load a project, which compiles its shaders first, then compile
 * pipelines and compare the results. Revision counters show how often meshes, materials, pipelines
 * and draws were compiled, which is how the tests catch work that is repeated or left out.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "AssetCompilerPipelineFixture.h"
#include "LumaraEngine/Data/PipelineData.h"

using namespace LumaraEngine;

namespace {

struct AssetCompilerPipelines: AssetCompilerPipelineFixture {
    AssetCompilerPipelines() {
        // Added in the constructor because loading a project compiles its shaders at once, and
        // those refer to these two files.
        addFile("Custom.frag", MaterialShaderSource);
        addFile("Plain.frag", PlainShaderSource);
    }

    // The project with `pipelines` and `materials` as the members of those sections.
    void loadProject(const std::string& pipelines, const std::string& materials = "", bool runtimeGltf = false) {
        // Callers pass the members of a section without its outer braces. The order of the
        // features on the custom shader matters, since the enabled ones are later expected in that
        // order.
        loadAndCompileShaders(std::string{R"({"settings": {"runtime": {"enableRuntimeGltf": )"} + (runtimeGltf ? "true" : "false") +
            R"(}}, "shaders": {
                "custom": {"link": {"file": "default", "name": "Custom.frag"}, "name": "Custom", "stage": "fragment",
                    "features": ["TEXTURED", "ALPHA_MASKED", "UNUSED"]},
                "plain": {"link": {"file": "default", "name": "Plain.frag"}, "name": "Plain", "stage": "fragment"}
            }, "pipelines": {)" + pipelines + R"(}, "materials": {)" + materials + "}}");
    }

    Data::PipelineData pipeline(std::string_view key) {
        // Meant for pipelines that have compiled: a key without an instance gives 0 and would look
        // at entry 0 instead of a pipeline of its own.
        const std::optional<Data::PipelineData> read =
            Data::PipelineData::read(sceneData()._pipelineDatas[compiler->pipelineInstance(key)].span());
        EXPECT_TRUE(read);
        return *read;
    }

    // The defaults document's value at the pointer, as JSON text ("" when there is none).
    std::string defaultAt(const char* pointer) {
        const rapidjson::Value* value = rapidjson::Pointer{pointer}.Get(data.projectFile.defaults());
        // A missing default gives an empty string, whereas one that is present but null gives
        // "null", so the tests can tell the two apart.
        if(!value) return "";
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
        value->Accept(writer);
        return buffer.GetString();
    }
};

}

// A pipeline compiles when a material names it, or when its own name is one that is needed anyway:
// "MeshVisualizer" in every project, and the Phong and Physical names here only if runtime glTF is
// enabled. The setting does not help other names, as the second case shows.
TEST_F(AssetCompilerPipelines, OnlyUsedPipelinesCompile) {
    const struct {
        const char* name;
        bool runtimeGltf;
        bool used;
        bool compiled;
    } cases[]{
        {"Unused", false, false, false},
        {"Unused", true, false, false},
        {"Used", false, true, true},
        {"MeshVisualizer", false, false, true},
        {"Phong Opaque", false, false, false},
        {"Phong Opaque", true, false, true},
        {"Physical Opaque Textured", true, false, true},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(std::string{c.name} + (c.runtimeGltf ? " with runtime glTF" : ""));
        // In the unused cases the material names "other", which no pipeline has, so there is a
        // material but none that refers to "p".
        loadProject(std::string{R"("p": {"name": ")"} + c.name + R"(", "shader": "plain"})",
            c.used ? R"("m": {"name": "Mat", "pipeline": "p"})" : R"("m": {"name": "Mat", "pipeline": "other"})", c.runtimeGltf);
        compiler->compilePipelines();
        EXPECT_EQ(compiler->pipelineInstance("p") != 0, c.compiled);
    }
}

TEST_F(AssetCompilerPipelines, UnusedPipelineCompilesOnceAMaterialNamesIt) {
    loadProject(R"("p": {"name": "Custom Pipeline", "shader": "custom"})", R"("m": {"name": "Mat", "pipeline": ""})");
    compiler->compilePipelines();
    EXPECT_EQ(compiler->pipelineInstance("p"), 0);
    // Entry 0 alone; the skipped pipeline has added nothing.
    EXPECT_EQ(sceneData()._pipelineDatas.size(), 1u);

    data.projectFile.sections().materials["m"]["pipeline"].setString("p");
    const std::uint32_t materials = sceneData()._materialsRevision;
    // Only the material is asked for, yet its pipeline has no instance, so that has to be compiled
    // first for the material to get a definition.
    compiler->compileMaterials(std::string_view{"m"});
    EXPECT_EQ(compiler->pipelineInstance("p"), 1);
    EXPECT_EQ(compiler->materialInstance("m"), 1);
    /* Compiled by the pipeline's call (one revision); the material's own call then ends with its
       revision */
    EXPECT_EQ(sceneData()._materialsRevision, materials + 2);
    // The definition has the same index as the pipeline, which is 1 here.
    EXPECT_EQ(sceneData()._materials[1].definitionIndex(), 1u);
}

TEST_F(AssetCompilerPipelines, StateIsStoredAsTheSixtyFourByteRecord) {
    loadProject(R"("p": {"name": "Sample", "shader": "custom", "doubleSided": true, "castShadows": false,
        "depthTest": true, "depthWrite": false, "depthFunction": "greater or equal", "blending": true,
        "sampleAlphaToCoverage": true, "blendSrcRgb": "source alpha", "blendSrcAlpha": "one",
        "blendDestRgb": "one minus source alpha", "blendDestAlpha": "one minus destination alpha",
        "blendEqRgb": "reverse subtract", "blendEqAlpha": "max", "viewVertexShader": "plain"})",
        R"("m": {"name": "Mat", "pipeline": "p"})");
    compiler->compilePipelines();
    // The expected bytes begin with shader instance 1, so the comparison makes sense only if the
    // custom shader has that number.
    ASSERT_EQ(compiler->shaderInstance("custom"), 1);

    // Each 32-bit value is written with its low byte first, as on a little-endian machine. The
    // padding bytes are compared too, so they have to be zero in the stored record. The project
    // sets nothing for the stencil, so those bytes are its defaults.
    const unsigned char expected[64]{
        1, 0, 0, 0,             /* fragment shader */
        1, 0, 1, 0,             /* double-sided, cast shadows, depth test, depth write */
        0, 0, 0, 0,             /* stencil test, padding */
        1, 0, 0, 0,             /* stencil function: always */
        0, 0xff, 0, 0,          /* stencil reference and mask, padding */
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, /* stencil operations */
        6, 0, 0, 0,             /* depth function: greater or equal */
        1, 1, 0, 0,             /* blending, sample alpha to coverage, padding */
        6, 0, 0, 0,             /* source alpha */
        1, 0, 0, 0,             /* one */
        8, 0, 0, 0,             /* one minus source alpha */
        12, 0, 0, 0,            /* one minus destination alpha */
        2, 0, 0, 0,             /* reverse subtract */
        4, 0, 0, 0,             /* max */
    };
    const Array<char>& stored = sceneData()._pipelineDatas[compiler->pipelineInstance("p")];
    // The state begins at byte 80 and takes 64 bytes, so anything shorter than 144 would make the
    // comparison read past the end.
    ASSERT_GE(stored.size(), 144u);
    EXPECT_EQ(std::memcmp(stored.data() + 80, expected, 64), 0);
    EXPECT_EQ(pipeline("p").name(), "Sample");
    EXPECT_EQ(pipeline("p").index(), 1);
    // Kept outside the 64 bytes compared above, and stored as the shader's instance number instead
    // of its key.
    EXPECT_EQ(pipeline("p").viewVertexShader(), std::int32_t(compiler->shaderInstance("plain")));
}

// Names are matched exactly, so "One" with a capital is as unknown as "bogus". Zero is what every
// unknown name gives; the rows with 9, 5 and 1 show that the tables are used at all.
TEST_F(AssetCompilerPipelines, NamesOutsideTheTablesGiveZero) {
    const struct {
        const char* member;
        const char* value;
        std::uint32_t Data::Pipeline::*field;
        std::uint32_t expected;
    } cases[]{
        {"blendSrcRgb", "bogus", &Data::Pipeline::blendSrcRgb, 0},
        {"blendSrcAlpha", "constant color", &Data::Pipeline::blendSrcAlpha, 0},
        {"blendDestRgb", "destination color", &Data::Pipeline::blendDestRgb, 9},
        {"blendDestAlpha", "One", &Data::Pipeline::blendDestAlpha, 0},
        {"depthFunction", "bogus", &Data::Pipeline::depthFunction, 0},
        {"depthFunction", "not equal", &Data::Pipeline::depthFunction, 5},
        {"blendEqRgb", "bogus", &Data::Pipeline::blendEqRgb, 0},
        {"blendEqAlpha", "subtract", &Data::Pipeline::blendEqAlpha, 1},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(std::string{c.member} + " " + c.value);
        loadProject(std::string{R"("p": {"name": "P", "shader": "plain", ")"} + c.member + R"(": ")" + c.value + R"("})",
            R"("m": {"name": "Mat", "pipeline": "p"})");
        compiler->compilePipelines();
        // The member pointer picks the one field that the case is about.
        EXPECT_EQ(pipeline("p").pipeline()->*c.field, c.expected);
    }
}

TEST_F(AssetCompilerPipelines, FeaturesTheShaderDeclaresAndThePipelineEnables) {
    loadProject(R"("p": {"name": "P", "shader": "custom",
        "features": {"ALPHA_MASKED": true, "TEXTURED": true, "EXTRA": true, "UNUSED": false}},
        "q": {"name": "Q", "shader": "custom"})", R"("m": {"name": "Mat", "pipeline": "p"}, "n": {"name": "N", "pipeline": "q"})");
    compiler->compilePipelines();

    /* In the shader's order; EXTRA is not declared, UNUSED not enabled */
    const std::vector<const char*> features = pipeline("p").enabledFeatures();
    // Has to stop on a wrong count, since the next lines read both entries.
    ASSERT_EQ(features.size(), 2u);
    EXPECT_STREQ(features[0], "TEXTURED");
    EXPECT_STREQ(features[1], "ALPHA_MASKED");
    EXPECT_TRUE(pipeline("p").alphaMasked());
    // This pipeline uses the same shader but enables no features, so declaring ALPHA_MASKED in the
    // shader is not enough.
    EXPECT_FALSE(pipeline("q").alphaMasked());

    /* The feature's define asks for texture coordinates */
    EXPECT_EQ(sceneData()._pipelineLayouts[compiler->pipelineInstance("p")],
        MeshDataFlag::Position | MeshDataFlag::Normals | MeshDataFlag::TextureCoordinates);
    // Position is in the layout although the shader has no define for it; the normals come from
    // USE_NORMAL, which the source sets without a condition.
    EXPECT_EQ(sceneData()._pipelineLayouts[compiler->pipelineInstance("q")], MeshDataFlag::Position | MeshDataFlag::Normals);
    // The scene's flags are the union of the pipelines' layouts, so the texture coordinates that
    // only "p" needs are included.
    EXPECT_EQ(sceneData()._layoutFlags, MeshDataFlag::Position | MeshDataFlag::Normals | MeshDataFlag::TextureCoordinates);
}

// Defaults are filed under the shader's name, Custom or Plain, and not under the pipeline's. The
// value follows the kind of parameter: zeros for numbers, with a last component of 1 for the
// four-component color, and null for textures and fonts.
TEST_F(AssetCompilerPipelines, ParameterDefaultsAreAddedOnce) {
    loadProject(R"("p": {"name": "P", "shader": "custom"}, "q": {"name": "Q", "shader": "plain"})",
        R"("m": {"name": "Mat", "pipeline": "p"}, "n": {"name": "N", "pipeline": "q"})");
    /* An existing default stays */
    rapidjson::Document& defaults = const_cast<rapidjson::Document&>(data.projectFile.defaults());
    // Has to be in place before the compile. The value differs from zero, so a default written
    // over it would show, and 0.75 is exact in binary, so it prints back unchanged.
    rapidjson::Pointer{"/materials/Custom/shininess"}.Set(defaults, 0.75, defaults.GetAllocator());
    compiler->compilePipelines();

    const struct {
        const char* pointer;
        const char* expected;
    } cases[]{
        {"/materials/Custom/diffuseColor", "[0,0,0,1]"},
        {"/materials/Custom/ambientColor", "[0,0,0]"},
        {"/materials/Custom/diffuseTexture", "null"},
        {"/materials/Custom/shininess", "0.75"},
        {"/materials/Custom/offsets", "[0,0]"},
        {"/materials/Custom/basis", "[0,0,0,0,0,0,0,0,0]"},
        {"/materials/Custom/labelFont", "null"},
        {"/materials/Custom/alphaMaskTexture", "null"},
        {"/materials/Custom/alphaMaskThreshold", "0"},
        /* No material in the shader: only the alpha mask */
        {"/materials/Plain/alphaMaskTexture", "null"},
        {"/materials/Plain/alphaMaskThreshold", "0"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.pointer);
        EXPECT_EQ(defaultAt(c.pointer), c.expected);
    }
    // The alpha mask defaults are added for this shader too, but they do not count as parameters
    // of its material.
    EXPECT_EQ(sceneData()._materialDefinitions[compiler->pipelineInstance("q")].paramCount(), 0u);
    EXPECT_EQ(sceneData()._materialDefinitions[compiler->pipelineInstance("p")].name(), "P");
    // One for each of the eight members of the shader's Material struct; the two alpha mask
    // entries are again not among them.
    EXPECT_EQ(sceneData()._materialDefinitions[compiler->pipelineInstance("p")].paramCount(), 8u);
}

TEST_F(AssetCompilerPipelines, LayoutChangeRecompilesAllMeshesOnce) {
    loadProject(R"("p": {"name": "P", "shader": "plain"})", R"("m": {"name": "Mat", "pipeline": "p"})");
    TestSupport::CapturedOutput quiet;
    const std::uint32_t meshes = sceneData()._meshesRevision;
    compiler->compilePipelines();
    // The first compile takes the scene from no pipeline layout to positions and normals, which
    // counts as a change, so the meshes are compiled once.
    EXPECT_EQ(sceneData()._meshesRevision, meshes + 1);

    /* The same layout again: no mesh is recompiled */
    compiler->compilePipelines(std::string_view{"p"});
    EXPECT_EQ(sceneData()._meshesRevision, meshes + 1);

    /* The shader gains tangents */
    addFile("Plain.frag", "#define USE_NORMAL\n#define USE_TANGENT\nvoid main() {}\n");
    // The shader's record is not compiled again here, so the pipeline compile itself has to pick
    // up the new source text.
    compiler->compilePipelines(std::string_view{"p"});
    EXPECT_EQ(sceneData()._meshesRevision, meshes + 2);
    EXPECT_EQ(sceneData()._layoutFlags, MeshDataFlag::Position | MeshDataFlag::Normals | MeshDataFlag::Tangents);
}

TEST_F(AssetCompilerPipelines, CompileAllCompilesTheMeshesOnceWithTheNewLayout) {
    loadProject(R"("p": {"name": "P", "shader": "plain"})", R"("m": {"name": "Mat", "pipeline": "p"})");
    TestSupport::CapturedOutput quiet;
    const std::uint32_t meshes = sceneData()._meshesRevision;
    compiler->compileAll();
    /* The pipelines change the layout, and only the meshes step of compileAll compiles the meshes */
    EXPECT_EQ(sceneData()._layoutFlags, MeshDataFlag::Position | MeshDataFlag::Normals);
    // One and not two: the layout change found in the pipelines step must not start a mesh compile
    // of its own, as the meshes step would then repeat it.
    EXPECT_EQ(sceneData()._meshesRevision, meshes + 1);

    /* A later layout change outside compileAll still recompiles them */
    addFile("Plain.frag", "#define USE_NORMAL\n#define USE_TANGENT\nvoid main() {}\n");
    compiler->compilePipelines(std::string_view{"p"});
    // Guards against the suppression staying on after compileAll has returned.
    EXPECT_EQ(sceneData()._meshesRevision, meshes + 2);
}

TEST_F(AssetCompilerPipelines, RecompileKeepsTheIndexAndRecompilesItsMaterials) {
    loadProject(R"("p": {"name": "P", "shader": "plain"}, "q": {"name": "Q", "shader": "custom"})",
        R"("a": {"name": "A", "pipeline": "p"}, "b": {"name": "B", "pipeline": "q"}, "c": {"name": "C", "pipeline": "p"})");
    compiler->compilePipelines();
    // Taken before the change, because materials and draws refer to a pipeline by this number and
    // a recompile must not give it a new one.
    const std::uint16_t index = compiler->pipelineInstance("p");
    const std::uint32_t materials = sceneData()._materialsRevision, pipelines = sceneData()._pipelinesRevision,
        draws = sceneData()._drawsRevision;

    data.projectFile.sections().pipelines["p"]["shader"].setString("custom");
    compiler->compilePipelines(std::string_view{"p"});
    EXPECT_EQ(compiler->pipelineInstance("p"), index);
    // Entry 0 and the two pipelines; a recompile that appended would make it 4.
    EXPECT_EQ(sceneData()._pipelineDatas.size(), 3u);
    // The definition is replaced in place: the plain shader gave it no parameters, the custom one
    // gives it eight.
    EXPECT_EQ(sceneData()._materialDefinitions[index].paramCount(), 8u);
    /* Both of its materials in one call, now with the new definition's bytes */
    EXPECT_EQ(sceneData()._materialsRevision, materials + 1);
    // Looks at "c", the later of the two materials on this pipeline, so that updating only the
    // first would not be enough.
    EXPECT_EQ(sceneData()._materials[compiler->materialInstance("c")].data().size(), 32u);
    EXPECT_EQ(sceneData()._pipelinesRevision, pipelines + 1);
    EXPECT_EQ(sceneData()._drawsRevision, draws + 1);
}

TEST_F(AssetCompilerPipelines, BadRecordsAreSkipped) {
    // An #endif without an #if before it is what makes this source a syntax error.
    addFile("Broken.frag", "#endif\nvoid main() {}\n");
    // One character over the limit of 63.
    const std::string longName(64, 'n');
    // Each bad pipeline is named by a material, so being unused cannot be the reason it is
    // skipped. The file Gone.frag is never added to the resources.
    loadAndCompileShaders(R"({"shaders": {
            "plain": {"link": {"file": "default", "name": "Plain.frag"}, "name": "Plain", "stage": "fragment"},
            "broken": {"link": {"file": "default", "name": "Broken.frag"}, "name": "Broken", "stage": "fragment"},
            "gone": {"link": {"file": "default", "name": "Gone.frag"}, "name": "Gone", "stage": "fragment"}
        }, "pipelines": {
            "missing": {"name": "Missing", "shader": "gone"},
            "syntax": {"name": "Syntax", "shader": "broken"},
            "long": {"name": ")" + longName + R"(", "shader": "plain"},
            "noShader": {"name": "None"},
            "good": {"name": "Good", "shader": "plain"}
        }, "materials": {
            "1": {"pipeline": "missing"}, "2": {"pipeline": "syntax"}, "3": {"pipeline": "long"},
            "4": {"pipeline": "noShader"}, "5": {"pipeline": "good"}
        }})");
    TestSupport::CapturedOutput output;
    compiler->compilePipelines();
    // A missing shader file is only a warning, while a syntax error or a name that is too long is
    // an error.
    EXPECT_THAT(output.warnings(), testing::HasSubstr(
        "AssetCompiler::compilePipelines(): Missing shader Gone.frag from file default for pipeline Missing\n"));
    EXPECT_THAT(output.errors(), testing::HasSubstr("AssetCompiler::compilePipelines(): Syntax error in shader Broken.frag\n"));
    EXPECT_THAT(output.errors(), testing::HasSubstr("AssetCompiler::compilePipelines(): Skipping pipeline " + longName +
        " - its name is longer than 63 characters\n"));
    for(const char* key: {"missing", "syntax", "long", "noShader"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(compiler->pipelineInstance(key), 0);
    }
    // The good pipeline still gets the first number, so the skipped ones leave no gaps in the
    // numbering.
    EXPECT_EQ(compiler->pipelineInstance("good"), 1);
    // Entry 0 and the good pipeline. The three lists have to be of equal length, since one
    // instance number indexes all of them; a record dropped halfway must not have added to just
    // one.
    EXPECT_EQ(sceneData()._pipelineDatas.size(), 2u);
    EXPECT_EQ(sceneData()._materialDefinitions.size(), 2u);
    EXPECT_EQ(sceneData()._pipelineLayouts.size(), 2u);
}
