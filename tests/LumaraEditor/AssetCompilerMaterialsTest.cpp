/*
 * Checks how material records turn into packed parameter bytes and alpha-mask entries of the
 * compiled scene data. loadProject() wraps the given materials in a fixed project, compiles its
 * shaders and fills the texture and font maps by hand. The tests then call compilePipelines(),
 * which also compiles the materials using those pipelines, and read the outcome through bytes()
 * and alpha(), both of which find their entry by the compiler's instance number.
 */
#include <string>
#include <vector>

#include "AssetCompilerPipelineFixture.h"

using namespace LumaraEngine;

namespace {

struct AssetCompilerMaterials: AssetCompilerPipelineFixture {
    AssetCompilerMaterials() {
        addFile("Custom.frag", MaterialShaderSource);
        addFile("Plain.frag", PlainShaderSource);
    }

    // A project with the "custom" shader, the pipeline "p" using it and the given materials; the
    // textures "t1" (index 5) and "t2" (index 7) and the font "f" (index 3) stand compiled.
    void loadProject(const std::string& materials) {
        loadAndCompileShaders(R"({"shaders": {
                "custom": {"link": {"file": "default", "name": "Custom.frag"}, "name": "Custom", "stage": "fragment"},
                "plain": {"link": {"file": "default", "name": "Plain.frag"}, "name": "Plain", "stage": "fragment"}
            }, "pipelines": {"p": {"name": "P", "shader": "custom"}, "q": {"name": "Q", "shader": "plain"}},
            "materials": {)" + materials + "}}");
        maps().textures["t1"] = 5;
        maps().textures["t2"] = 7;
        maps().fonts["f"] = 3;
    }

    // The packed bytes of parameter `name` of the material `key`.
    std::vector<unsigned> bytes(std::string_view key, std::string_view name) {
        // An uncompiled key has instance 0, so the key must have compiled for this to be its own
        // entry.
        const SceneMaterial& material = sceneData()._materials[compiler->materialInstance(key)];
        const Shaders::MaterialDefinition& definition = sceneData().materialDefinition(material);
        const int index = definition.paramIndex(name);
        EXPECT_GE(index, 0) << name;
        std::vector<unsigned> out;
        // Reads packedSize() bytes from the parameter's offset. Going through unsigned char first
        // keeps a byte such as 0xff at 255, where a signed char would turn into a huge unsigned
        // value.
        for(std::uint32_t i = 0; i != definition.paramType(std::size_t(index)).packedSize(); ++i)
            out.push_back(static_cast<unsigned char>(material.data()[definition.paramOffset(std::size_t(index)) + i]));
        return out;
    }
    const Shaders::AlphaMaterial& alpha(std::string_view key) { return sceneData()._alphaMaterials[compiler->materialInstance(key)]; }
};

}

TEST_F(AssetCompilerMaterials, ParametersArePackedByTypeAndCount) {
    loadProject(R"("m": {"name": "Mat", "pipeline": "p", "Custom": {
        "diffuseColor": [1, 0.5, 0, 1], "ambientColor": [0.2, 0.4, 0.6], "diffuseTexture": "t2", "normalTexture": "unknown",
        "shininess": 0.5, "offsets": [3, -1], "basis": [1, 1, 1, 1, 1, 1, 1, 1, 1], "labelFont": "f",
        "alphaMaskThreshold": 0.25}})");
    compiler->compilePipelines();
    ASSERT_NE(compiler->materialInstance("m"), 0);

    // Fractions scale by 255 and are cut off: 0.5 gives 127.5 and so 127, 0.2 gives 51. A texture
    // takes two bytes, low byte first, so index 7 is {7, 0}, and a name missing from the map gives
    // 0. Offsets are signed bytes stored unscaled, which makes -1 read as 255.
    const struct {
        const char* name;
        std::vector<unsigned> expected;
    } cases[]{
        {"diffuseColor", {255, 127, 0, 255}},
        {"ambientColor", {51, 102, 153}},
        {"diffuseTexture", {7, 0}},
        {"normalTexture", {0, 0}},
        {"shininess", {127}},
        {"offsets", {3, 255}},
        /* Matrices are never set from the record */
        {"basis", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"labelFont", {3}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytes("m", c.name), c.expected);
    }
    EXPECT_EQ(alpha("m").alphaMaskTexture, 7u);
    EXPECT_EQ(alpha("m").alphaMaskThreshold, 0.25f);
}

TEST_F(AssetCompilerMaterials, ShortArraysArePaddedWithZeros) {
    loadProject(R"("m": {"name": "Mat", "pipeline": "p", "Custom": {"diffuseColor": [1], "ambientColor": [], "offsets": [9]}})");
    compiler->compilePipelines();
    // Missing components become 0, the alpha of diffuseColor included, and an empty array gives
    // zeros throughout.
    EXPECT_EQ(bytes("m", "diffuseColor"), (std::vector<unsigned>{255, 0, 0, 0}));
    EXPECT_EQ(bytes("m", "ambientColor"), (std::vector<unsigned>{0, 0, 0}));
    EXPECT_EQ(bytes("m", "offsets"), (std::vector<unsigned>{9, 0}));
}

// The mask is the named texture if there is one, otherwise whatever the first texture parameter,
// diffuseTexture, holds. In the last case that is nothing, so the result is 0 although
// normalTexture names a compiled texture.
TEST_F(AssetCompilerMaterials, AlphaMaskTextureFallsBackToTheFirstTexture) {
    const struct {
        const char* name;
        const char* parameters;
        std::uint32_t expected;
    } cases[]{
        {"named mask", R"("alphaMaskTexture": "t1", "diffuseTexture": "t2")", 5},
        {"empty mask, first texture", R"("alphaMaskTexture": "", "diffuseTexture": "t2", "normalTexture": "t1")", 7},
        {"first texture unset, second not taken", R"("normalTexture": "t1")", 0},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        loadProject(std::string{R"("m": {"name": "Mat", "pipeline": "p", "Custom": {)"} + c.parameters + "}}");
        compiler->compilePipelines();
        EXPECT_EQ(alpha("m").alphaMaskTexture, c.expected);
    }
}

TEST_F(AssetCompilerMaterials, MaterialsWithoutPipeline) {
    loadProject(R"("none": {"name": "No pipeline"}, "number": {"name": "Number", "pipeline": 5},
        "empty": {"name": "Empty", "pipeline": ""}, "good": {"name": "Good", "pipeline": "q"})");
    compiler->compilePipelines();
    // Capturing starts after the pipelines compiled, so the expected text holds just the warnings
    // of compileMaterials(). A pipeline that is not a string counts as not set, whereas an empty
    // name leaves the material out without a warning.
    TestSupport::CapturedOutput output;
    compiler->compileMaterials();
    EXPECT_EQ(output.warnings(),
        "AssetCompiler::compileMaterials(): While compiling material No pipeline: No pipeline set\n"
        "AssetCompiler::compileMaterials(): While compiling material Number: No pipeline set\n");
    for(const char* key: {"none", "number", "empty"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(compiler->materialInstance(key), 0);
    }
    EXPECT_NE(compiler->materialInstance("good"), 0);
}

TEST_F(AssetCompilerMaterials, RecompileKeepsTheIndexAndFallsBackToDefaults) {
    loadProject(R"("m": {"name": "Mat", "pipeline": "p", "Custom": {"shininess": 1, "diffuseTexture": "t1"}})");
    compiler->compilePipelines();
    const std::uint16_t index = compiler->materialInstance("m");
    EXPECT_EQ(bytes("m", "shininess"), std::vector<unsigned>{255});

    // With both members gone the record says nothing about these parameters, so the recompile has
    // to write defaults over the values left by the first compile.
    RecordAccess parameters = data.projectFile.sections().materials["m"]["Custom"];
    parameters["shininess"].remove();
    parameters["diffuseTexture"].remove();
    compiler->compileMaterials(std::string_view{"m"});
    EXPECT_EQ(compiler->materialInstance("m"), index);
    // Two entries are the one at index 0 and m, so the recompile replaced its entry and did not
    // append another.
    EXPECT_EQ(sceneData()._materials.size(), 2u);
    /* The defaults the pipeline compile made: 0 and no texture */
    EXPECT_EQ(bytes("m", "shininess"), std::vector<unsigned>{0});
    EXPECT_EQ(bytes("m", "diffuseTexture"), (std::vector<unsigned>{0, 0}));
    EXPECT_EQ(alpha("m").alphaMaskTexture, 0u);
}
