/*
 * Checks the draw list that the asset compiler derives from a project's pipelines, materials and
 * sky settings. Each test writes a small project as JSON, compiles its pipelines and compares the
 * stored draws word by word with triples built from the compiler's own instance numbers. Entry 0
 * is an empty draw, and the entries after it follow the order of the pipelines section.
 */
#include <cstring>
#include <string>
#include <vector>

#include "AssetCompilerPipelineFixture.h"

using namespace LumaraEngine;

namespace {

/* A draw as its three stored words */
using Words = std::array<std::uint32_t, 3>;

struct AssetCompilerDraws: AssetCompilerPipelineFixture {
    AssetCompilerDraws() { addFile("Plain.frag", PlainShaderSource); }

    // Shaders "Phong", "Text", "Sky" and "Background" over one file; pipelines and materials as
    // given; the sky settings as given.
    void loadProject(const std::string& pipelines, const std::string& materials, const std::string& sky) {
        std::string shaders;
        // The name serves as both record key and display name. The comma goes before each record
        // except the first, since JSON allows none at either end.
        for(const char* name: {"Phong", "Text", "Sky", "Background"})
            shaders += std::string{shaders.empty() ? "" : ","} + R"(")" + name + R"(": {"link": {"file": "default", "name": "Plain.frag"}, "name": ")" +
                name + R"(", "stage": "fragment"})";
        loadAndCompileShaders(R"({"settings": {"rendering": {"sky": )" + sky + R"(}}, "shaders": {)" + shaders +
            R"(}, "pipelines": {)" + pipelines + R"(}, "materials": {)" + materials + "}}");
    }

    std::vector<Words> draws() {
        std::vector<Words> out;
        for(const Data::Draw& draw: sceneData()._draws) {
            Words words;
            // Copies the first 12 bytes of the draw, so the test compares stored words without
            // relying on field names; memcpy also avoids reading the object through an unrelated
            // pointer type.
            std::memcpy(words.data(), &draw, sizeof(Words));
            out.push_back(words);
        }
        return out;
    }
};

// Member order matters here: "unused", which no material names, sits between two used pipelines to
// show that skipping it leaves no gap, and "sky" comes last so that draws().back() is its entry.
constexpr const char* ThreePipelines = R"(
    "phong": {"name": "Phong Pipeline", "shader": "Phong"},
    "unused": {"name": "Unused", "shader": "Phong"},
    "text": {"name": "Text Pipeline", "shader": "Text"},
    "sky": {"name": "Sky Pipeline", "shader": "Sky"})";
constexpr const char* ThreeMaterials = R"(
    "a": {"name": "A", "pipeline": "phong"}, "b": {"name": "B", "pipeline": "text"}, "c": {"name": "C", "pipeline": "sky"})";

}

TEST_F(AssetCompilerDraws, OneDrawPerCompiledPipelineInSectionOrder) {
    loadProject(ThreePipelines, ThreeMaterials, R"({"enabled": false, "material": "c"})");
    compiler->compilePipelines();
    const std::uint32_t i = compiler->pipelineInstance("phong"), j = compiler->pipelineInstance("text");
    // With 0 here, the expected triples below would describe pipelines that were never compiled.
    ASSERT_NE(i, 0u);
    ASSERT_NE(j, 0u);
    /* The unused pipeline has no entry; the sky's is kept with both words 0 */
    EXPECT_EQ(draws(), (std::vector<Words>{{0, 0, 0}, {1, i, i}, {2, j, j}, {0, 0, 0}}));
    EXPECT_EQ(compiler->drawInstance("phong"), 1);
    // An instance is the position in the list, so 0 doubles as "no draw". Skipping this record
    // makes "sky" 3, although it is the fourth member.
    EXPECT_EQ(compiler->drawInstance("unused"), 0);
    EXPECT_EQ(compiler->drawInstance("sky"), 3);

    /* Twice without changes: the same list, two revisions */
    const std::uint32_t revision = sceneData()._drawsRevision;
    compiler->compileDraws();
    // A key that matches no record still rebuilds the whole list and counts as a revision.
    compiler->compileDraws(std::string_view{"anything"});
    EXPECT_EQ(draws(), (std::vector<Words>{{0, 0, 0}, {1, i, i}, {2, j, j}, {0, 0, 0}}));
    EXPECT_EQ(sceneData()._drawsRevision, revision + 2);
    EXPECT_EQ(sceneData()._revision, revision + 2);
}

TEST_F(AssetCompilerDraws, EnabledSkyDrawsItsMaterialsPipelineFullScreen) {
    const struct {
        const char* name;
        const char* materials;
        bool fullscreen;
    } cases[]{
        {"sky material on the sky pipeline", ThreeMaterials, true},
        {"sky material on another pipeline", R"("a": {"name": "A", "pipeline": "phong"}, "b": {"name": "B", "pipeline": "text"},
            "c": {"name": "C", "pipeline": "phong"}, "d": {"name": "D", "pipeline": "sky"})", false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        loadProject(ThreePipelines, c.materials, R"({"enabled": true, "material": "c"})");
        compiler->compilePipelines();
        const std::uint32_t k = compiler->pipelineInstance("sky"), m = compiler->materialInstance("c");
        ASSERT_NE(k, 0u);
        ASSERT_NE(m, 0u);
        // For a full-screen sky the third word is the material's instance, where the other draws
        // repeat the pipeline's. In the second case "c" belongs to "phong", so the sky entry stays
        // empty even though "d" uses the sky pipeline.
        EXPECT_EQ(draws().back(), c.fullscreen ? (Words{3, k, m}) : (Words{0, 0, 0}));
    }
}

TEST_F(AssetCompilerDraws, ReorderedSectionReordersTheDraws) {
    loadProject(ThreePipelines, ThreeMaterials, R"({"enabled": false})");
    compiler->compilePipelines();
    const std::uint32_t i = compiler->pipelineInstance("phong"), j = compiler->pipelineInstance("text");

    /* The same records, text first */
    RecordAccess pipelines = data.projectFile.sections().pipelines;
    rapidjson::Value* section = pipelines.value();
    rapidjson::Value phong{(*section)["phong"], data.projectFile.allocator()};
    // The copy above has to come first, as erasing destroys the member. EraseMember() keeps the
    // order of the rest, giving unused, text, sky, phong; RemoveMember() would move the last
    // member into the hole.
    section->EraseMember("phong");
    section->AddMember("phong", phong, data.projectFile.allocator());
    compiler->compileDraws();
    EXPECT_EQ(draws(), (std::vector<Words>{{0, 0, 0}, {2, j, j}, {0, 0, 0}, {1, i, i}}));
    EXPECT_EQ(compiler->drawInstance("phong"), 3);
}
