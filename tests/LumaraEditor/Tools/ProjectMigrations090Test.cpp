/*
 * Checks eight upgrade steps for project files by feeding them small JSON projects and comparing
 * the result with an expected project. Most tests build a table of named before-and-after texts
 * and hand it, with the step, to MigrationFixture::run. The deletion tests also load projects
 * through MigrationFixture::project, so that they can ask isObjectDeleted() about single objects
 * and compare its answers with what the deletion step leaves behind. Many cases expect the same
 * text on both sides: they pin down which records a step must leave alone. The tests share no
 * state and can run in any order.
 */
#include <random>
#include <set>
#include <string>
#include <vector>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/GfxEnums.h"
#include "LumaraEditor/Tools/ProjectMigrations.h"
#include "MigrationFixture.h"
#include "TestSupport.h"

/* The steps of version 0.9.0 */

using namespace LumaraEngine;
using MigrationFixture::Case;

namespace {

// A section of records given as "id": {...} texts.
std::string section(const std::string& name, const std::string& records) {
    // Both the name and the records go in unescaped, so the caller supplies valid JSON members,
    // separated by commas and without the outer braces.
    return "{\"" + name + "\": {" + records + "}}";
}

}

// A bare built-in name gains the suffix of its stage: "Phong" becomes "Phong.frag", while
// "Dynamic" and "Skinning" become ".vert" names. Names that already have a suffix must not get a
// second one, and an empty name must stay empty rather than turn into a lone suffix.
TEST(ProjectMigrations090, DefaultShaderLinks) {
    // The name is inserted as raw JSON, so callers pass the quotes themselves. That is what lets
    // the "no name" case put the number 5 where a string belongs.
    const auto shader = [](const std::string& id, const std::string& name) {
        return "\"" + id + R"(": {"link": {"file": "default", "name": )" + name + "}}";
    };
    const std::vector<Case> cases{
        {"stage suffixes", section("shaders", shader("1", R"("Phong")") + ", " + shader("2", R"("Dynamic")") + ", " + shader("3", R"("Skinning")")),
            section("shaders", shader("1", R"("Phong.frag")") + ", " + shader("2", R"("Dynamic.vert")") + ", " + shader("3", R"("Skinning.vert")"))},
        {"suffixed or empty", section("shaders", shader("1", R"("Text.frag")") + ", " + shader("2", R"("Sky.vert")") + ", " + shader("3", R"("")")),
            section("shaders", shader("1", R"("Text.frag")") + ", " + shader("2", R"("Sky.vert")") + ", " + shader("3", R"("")"))},
        {"no name", section("shaders", shader("1", "5") + R"(, "2": {"name": "Phong"})"),
            section("shaders", shader("1", "5") + R"(, "2": {"name": "Phong"})")},
    };
    MigrationFixture::run(Migration::migration_0_9_0_defaultShaderLinks, cases);
}

// A blend function that the table does not hold is dropped from the pipeline, and the other
// members stay.
TEST(ProjectMigrations090, UnsupportedBlendFunctions) {
    /* Every name of the blend function table stays */
    std::string supported;
    // Builds one pipeline per table entry, with the index as its id and the same name as source
    // and destination. Because the list comes from the table itself, a name added there is covered
    // without a change here.
    for(std::size_t i = 0; i != Gfx::BlendFunctionNames.size(); ++i)
        supported += (i ? ", \"" : "\"") + std::to_string(i) + R"(": {"blendSrc": ")" + std::string{Gfx::BlendFunctionNames[i]} +
            R"(", "blendDest": ")" + std::string{Gfx::BlendFunctionNames[i]} + "\"}";
    // "Zero" is removed although "zero" is a name used elsewhere, so the match is case-sensitive,
    // and the number 4 goes as well because it is no name at all. In pipeline "1" only "blendSrc"
    // is unsupported. Removing it moves the last member into its slot, which turns the order
    // blendSrc, name, blendDest into blendDest, name.
    const std::vector<Case> cases{
        {"supported", section("pipelines", supported), section("pipelines", supported)},
        {"unsupported removed", section("pipelines", R"("1": {"blendSrc": "constant color", "name": "p", "blendDest": "one minus source alpha"},
                "2": {"blendDest": "one minus constant alpha", "blendSrc": "Zero", "name": "q"}, "3": {"blendSrc": 4, "x": 1})"),
            section("pipelines", R"("1": {"blendDest": "one minus source alpha", "name": "p"}, "2": {"name": "q"}, "3": {"x": 1})"), true},
        {"absent", section("pipelines", R"("1": {"name": "p"})"), section("pipelines", R"("1": {"name": "p"})")},
    };
    MigrationFixture::run(Migration::migration_0_9_0_unsupportedBlendFunctions, cases);
}

// The single source and destination values are each copied to an Rgb and an Alpha member, and the
// old member is then removed. A value already present under a new name loses to the old one:
// "zero" in blendSrcRgb becomes "source alpha".
TEST(ProjectMigrations090, SeparateBlendFunctions) {
    // The order expected in "both" follows from handling the source first, appending Rgb and then
    // Alpha before removing the old member. From name, blendSrc, blendDest, the removal of
    // blendSrc pulls blendSrcAlpha into its slot, and the removal of blendDest later does the same
    // with blendDestAlpha.
    const std::vector<Case> cases{
        {"both", section("pipelines", R"("1": {"name": "p", "blendSrc": "one", "blendDest": "zero"})"),
            section("pipelines", R"("1": {"name": "p", "blendSrcAlpha": "one", "blendDestAlpha": "zero", "blendSrcRgb": "one", "blendDestRgb": "zero"})"), true},
        {"separate values overwritten", section("pipelines", R"("1": {"blendSrcRgb": "zero", "blendSrc": "source alpha"})"),
            section("pipelines", R"("1": {"blendSrcRgb": "source alpha", "blendSrcAlpha": "source alpha"})")},
        {"absent", section("pipelines", R"("1": {"blendSrcRgb": "zero"})"), section("pipelines", R"("1": {"blendSrcRgb": "zero"})")},
        /* No name to copy: an empty one would read as "zero" */
        {"no string", section("pipelines", R"("1": {"blendSrc": 4})"), section("pipelines", R"("1": {"blendSrc": 4})")},
    };
    MigrationFixture::run(Migration::migration_0_9_0_separateBlendFunctions, cases);
}

// The step starts from text components and follows their "material" id. A material with
// DistanceFieldVector data loses that member, its colors move into "Text", and its own "pipeline"
// is pointed at the pipeline named "Text". A material that no text component uses keeps its old
// form.
TEST(ProjectMigrations090, TextMaterialToSlug) {
    // Fills a project that has one object and a pipeline "7" named "Text", the id that converted
    // materials are expected to refer to. Materials are given as bare members, but components and
    // rendering settings as whole JSON values, so a case can pass an object where a list is
    // expected.
    const auto project = [](const std::string& materials, const std::string& components, const std::string& rendering) {
        return R"({"settings": {"rendering": )" + rendering + R"(}, "pipelines": {"7": {"name": "Text"}}, "materials": {)" + materials +
            R"(}, "objects": {"1": {"name": "o", "components": )" + components + "}}}";
    };
    // The same component without and with the outline effect. Cases use the second one as the
    // expected form when the material's outline range calls for an outline.
    const std::string text = R"([{"type": "text", "text": {"material": "m"}}])";
    const std::string outlined = R"([{"type": "text", "text": {"material": "m", "effect": "outline"}}])";
    // With no "outlineRange" the component gets the outline effect and the project gets
    // "fontOutline", while [0.31, 0.3] and [0.5, 0.5] give neither. When two components share a
    // material only the first gets the effect, since the material has lost its DistanceFieldVector
    // data by the time the second is reached. "fontSize" goes even if no text component exists. A
    // material without its own "pipeline" does not gain one. The id "m/x" must be taken as one key
    // and not as a path to the member "x" of "m".
    const std::vector<Case> cases{
        {"default outline range", project(R"("m": {"pipeline": "3", "DistanceFieldVector": {}, "name": "t"})", text, R"({"fontSize": 40})"),
            project(R"("m": {"pipeline": "7", "name": "t"})", outlined, R"({"fontOutline": true})"), true},
        {"narrow outline range", project(R"("m": {"DistanceFieldVector": {"outlineRange": [0.31, 0.3]}})", text, "{}"),
            project(R"("m": {})", text, "{}")},
        {"colors move", project(R"("m": {"DistanceFieldVector": {"color": [1, 0, 0, 1], "outlineColor": [0, 0, 1, 1], "outlineRange": [0.5, 0.5]}, "Text": {"font": "f"}})", text, "{}"),
            project(R"("m": {"Text": {"font": "f", "color": [1, 0, 0, 1], "effectColor": [0, 0, 1, 1]}})", text, "{}")},
        {"a material used twice", project(R"("m": {"DistanceFieldVector": {}})", R"([{"type": "text", "text": {"material": "m"}}, {"type": "text", "text": {"material": "m"}}])", "{}"),
            project(R"("m": {})", R"([{"type": "text", "text": {"material": "m", "effect": "outline"}}, {"type": "text", "text": {"material": "m"}}])", R"({"fontOutline": true})")},
        {"font size without text components", project(R"("m": {"DistanceFieldVector": {}})", "[]", R"({"fontSize": 40, "usePreZ": true})"),
            project(R"("m": {"DistanceFieldVector": {}})", "[]", R"({"usePreZ": true})")},
        {"other components and materials", project(R"("m": {"DistanceFieldVector": {}}, "n": {"Phong": {}})",
                R"([{"type": "mesh", "text": {"material": "m"}}, {"type": "text", "text": {"material": "n"}}, {"type": "text", "text": {"material": "x"}}])", "{}"),
            project(R"("m": {"DistanceFieldVector": {}}, "n": {"Phong": {}})",
                R"([{"type": "mesh", "text": {"material": "m"}}, {"type": "text", "text": {"material": "n"}}, {"type": "text", "text": {"material": "x"}}])", "{}")},
        {"no own components", project(R"("m": {"DistanceFieldVector": {}})", R"({"0": {"type": "text", "text": {"material": "m"}}})", "{}"),
            project(R"("m": {"DistanceFieldVector": {}})", R"({"0": {"type": "text", "text": {"material": "m"}}})", "{}")},
        /* Nothing is half-moved when the new members cannot be written */
        {"Text not an object", project(R"("m": {"pipeline": "3", "DistanceFieldVector": {"color": [1, 0, 0, 1]}, "Text": "x"})", text, "{}"),
            project(R"("m": {"pipeline": "3", "DistanceFieldVector": {"color": [1, 0, 0, 1]}, "Text": "x"})", text, "{}")},
        {"text not an object", project(R"("m": {"DistanceFieldVector": {}})", R"([{"type": "text", "text": 5}])", "{}"),
            project(R"("m": {"DistanceFieldVector": {}})", R"([{"type": "text", "text": 5}])", "{}")},
        {"material id a path", project(R"("m": {"x": {"DistanceFieldVector": {}}})", R"([{"type": "text", "text": {"material": "m/x"}}])", "{}"),
            project(R"("m": {"x": {"DistanceFieldVector": {}}})", R"([{"type": "text", "text": {"material": "m/x"}}])", "{}")},
    };
    // Runs the cases whose project has a pipeline named "Text"; the fallback for a project that
    // has none needs a table of its own, because the helper always adds that pipeline.
    MigrationFixture::run(Migration::migration_0_9_0_textMaterialToSlug, cases);

    /* Without a Text pipeline an own "pipeline" becomes empty */
    const std::vector<Case> withoutPipeline{
        {"no Text pipeline", R"({"materials": {"m": {"pipeline": "3", "DistanceFieldVector": {"outlineRange": [0.1, 0.3]}}},
                "objects": {"1": {"components": [{"type": "text", "text": {"material": "m"}}]}}})",
            R"({"materials": {"m": {"pipeline": ""}}, "objects": {"1": {"components": [{"type": "text", "text": {"material": "m"}}]}}})"},
    };
    MigrationFixture::run(Migration::migration_0_9_0_textMaterialToSlug, withoutPipeline);
}

// The names change only where the link's file is "default". An imported file may hold an image or
// texture with the same name, and renaming that link would break it, so records "2" and "4" stay,
// as does "5", which has the name outside a link.
TEST(ProjectMigrations090, DefaultImage) {
    const std::vector<Case> cases{
        {"built-in ones", R"({"images": {"1": {"link": {"name": "DefaultFontImage", "file": "default"}},
                "2": {"link": {"name": "DefaultFontImage", "file": "models\\scene.gltf"}}},
                "textures": {"3": {"link": {"name": "DefaultFont", "file": "default"}}, "4": {"link": {"name": "DefaultFont", "file": "a.gltf"}},
                "5": {"name": "DefaultFont"}}})",
            R"({"images": {"1": {"link": {"name": "DefaultImage", "file": "default"}},
                "2": {"link": {"name": "DefaultFontImage", "file": "models\\scene.gltf"}}},
                "textures": {"3": {"link": {"name": "DefaultTexture", "file": "default"}}, "4": {"link": {"name": "DefaultFont", "file": "a.gltf"}},
                "5": {"name": "DefaultFont"}}})"},
    };
    MigrationFixture::run(Migration::migration_0_9_0_defaultImage, cases);
}

// Objects marked as deleted are removed together with everything below them, so B goes with its
// parent A, and Q goes with B. A parent id that does not exist, as in G, does not count as
// deleted.
TEST(ProjectMigrations090, DeletedObjects) {
    // The expected order traces the removals, each of which moves the last member into the gap. A,
    // D, B, E, Q, F, G becomes G, D, B, E, Q, F without A, then G, D, F, E, Q without B, and
    // finally G, D, F, E. In the cycle case, N goes because its parent M is marked, although M
    // points back to N. Only the boolean true is a mark, so "yes" and 1 delete nothing.
    const std::vector<Case> cases{
        {"deleted and below", R"({"objects": {"A": {"deleted": true}, "D": {"deleted": false}, "B": {"parent": "A"}, "E": {"parent": "D"},
                "Q": {"parent": "B"}, "F": {}, "G": {"parent": "gone"}}})",
            R"({"objects": {"G": {"parent": "gone"}, "D": {"deleted": false}, "F": {}, "E": {"parent": "D"}}})", true},
        /* A "parent" cycle ends the walk; without a deleted object on it nothing is deleted */
        {"cycles", R"({"objects": {"X": {"parent": "Y"}, "Y": {"parent": "X"}, "S": {"parent": "S"}, "C": {"parent": "X"},
                "M": {"parent": "N", "deleted": true}, "N": {"parent": "M"}}})",
            R"({"objects": {"X": {"parent": "Y"}, "Y": {"parent": "X"}, "S": {"parent": "S"}, "C": {"parent": "X"}}})"},
        {"marks of other types", R"({"objects": {"A": {"deleted": "yes"}, "B": {"deleted": 1}, "C": {"parent": 5}, "D": {"parent": null}}})",
            R"({"objects": {"A": {"deleted": "yes"}, "B": {"deleted": 1}, "C": {"parent": 5}, "D": {"parent": null}}})"},
    };
    MigrationFixture::run(Migration::migration_0_9_0_deletedObjects, cases);
}

// The query walks up the "parent" links until it finds a mark, runs out of parents or comes back
// to an object it has seen.
TEST(ProjectMigrations090, IsObjectDeleted) {
    // L, W and Z form a cycle with the mark on Z, so the answer must be the same from whichever of
    // them the walk starts. X, Y and S are cycles without a mark and only have to end. P names its
    // parent "A/B", which must not be resolved as a path into A.
    const std::unique_ptr<ProjectFile> file = MigrationFixture::project(R"({"objects": {"A": {"deleted": true}, "B": {"parent": "A"},
        "Q": {"parent": "B"}, "D": {"deleted": false}, "X": {"parent": "Y"}, "Y": {"parent": "X"}, "S": {"parent": "S"},
        "C": {"parent": "X"}, "P": {"parent": "A/B"}, "L": {"parent": "W"}, "W": {"parent": "Z"}, "Z": {"parent": "L", "deleted": true}}})");
    const struct { const char* id; bool deleted; } cases[]{
        {"A", true}, {"B", true}, {"Q", true}, {"D", false}, {"X", false}, {"Y", false}, {"S", false}, {"C", false},
        {"P", false}, {"nothing", false}, {"", false}, {"L", true}, {"W", true}, {"Z", true},
    };
    for(const auto& c: cases) {
        // Adds the id to a failure message, which would otherwise not tell which row of the table
        // failed.
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Migration::isObjectDeleted(*file, c.id), c.deleted);
    }
}

// The query serves as the reference for the step, so a change to the rules of one has to be made
// in the other too.
TEST(ProjectMigrations090, DeletedObjectsAgreeWithIsObjectDeleted) {
    /* The step answers for all objects at once; on random parent graphs (chains, cycles, missing
       parents) it removes exactly the objects isObjectDeleted() names */
    std::mt19937 random{7};
    // The generator has a fixed seed and its raw output is used with a modulo instead of a library
    // distribution, so the same 200 graphs come up on every run and a reported round can be
    // repeated. Adding or reordering calls to random() changes all the graphs that follow.
    for(int round = 0; round != 200; ++round) {
        SCOPED_TRACE(round);
        const int count = 1 + int(random()%12);
        std::string objects;
        for(int i = 0; i != count; ++i) {
            objects += (i ? ", \"" : "\"") + std::to_string(i) + "\": {";
            // One object in four, on average, gets no parent and so is a root.
            const unsigned kind = random()%4;
            // The range goes two past the last id. With a count of 5 the ids are 0 to 4 and a
            // parent can be 0 to 6, so 5 and 6 name missing objects. Nothing excludes the object
            // itself or a later one, which is how cycles arise.
            if(kind != 0) objects += R"("parent": ")" + std::to_string(random()%(count + 2)) + "\"";
            // The comma is needed only when a "parent" member was written before this one.
            if(random()%5 == 0) objects += std::string{kind != 0 ? ", " : ""} + R"("deleted": true)";
            objects += "}";
        }
        const std::unique_ptr<ProjectFile> file = MigrationFixture::project(R"({"objects": {)" + objects + "}}");
        // The expected set has to be collected before the step runs, because the step removes the
        // marks and parents that the query reads.
        std::set<std::string> expectedKept;
        for(int i = 0; i != count; ++i)
            if(!Migration::isObjectDeleted(*file, std::to_string(i))) expectedKept.insert(std::to_string(i));

        Migration::migration_0_9_0_deletedObjects(*file);
        std::set<std::string> kept;
        for(auto it = file->project()["objects"].MemberBegin(); it != file->project()["objects"].MemberEnd(); ++it)
            kept.insert(it->name.GetString());
        // Comparing sets ignores the member order, which removals change. The generated text is
        // printed on failure to show the graph.
        EXPECT_EQ(kept, expectedKept) << objects;
    }
}

// Unnamed resources used to be numbered through all files in the order of the "files" list and are
// now numbered from 0 in each file. The step subtracts the number of distinct names linked from
// the earlier files, counted separately for skins and textures.
TEST(ProjectMigrations090, PerFileUnnamedResourceIndices) {
    // The values are inserted as JSON text, so a backslash in a path has to arrive here already
    // escaped, which takes four in an ordinary C++ literal.
    const auto linked = [](const std::string& id, const std::string& file, const std::string& name) {
        return "\"" + id + R"(": {"link": {"file": ")" + file + R"(", "name": ")" + name + "\"}}";
    };
    // In the first case a.gltf accounts for two textures, so texture_2 and texture_3 of the second
    // file become 0 and 1. The link's backslash path has to match the slash path in "files". In
    // the skin case a.gltf has four distinct names, so skin_4 becomes skin_0 and both skin_5 links
    // become skin_1. Subtracting 4 from skin_3 would go below zero, so it stays, and so does the
    // number that is too large for a 64-bit integer. Without a list of files there is no order to
    // count in, and nothing changes.
    const std::vector<Case> cases{
        {"textures per file", R"({"files": ["a.gltf", "models/b.gltf"], "textures": {)" + linked("1", "models\\\\b.gltf", "texture_2") + ", " +
                linked("2", "a.gltf", "texture_0") + ", " + linked("3", "models\\\\b.gltf", "texture_3") + ", " + linked("4", "a.gltf", "texture_1") + "}}",
            R"({"files": ["a.gltf", "models/b.gltf"], "textures": {)" + linked("1", "models\\\\b.gltf", "texture_0") + ", " +
                linked("2", "a.gltf", "texture_0") + ", " + linked("3", "models\\\\b.gltf", "texture_1") + ", " + linked("4", "a.gltf", "texture_1") + "}}"},
        {"skins count every distinct name", R"({"files": ["a.gltf", "b.gltf"], "skins": {)" + linked("1", "a.gltf", "Armature") + ", " +
                linked("2", "a.gltf", "skin_1") + ", " + linked("3", "a.gltf", "skin_-1") + ", " + linked("4", "a.gltf", "skin_x") + ", " +
                linked("5", "b.gltf", "skin_4") + ", " + linked("6", "b.gltf", "skin_5") + ", " + linked("7", "b.gltf", "skin_9") + ", " +
                linked("8", "b.gltf", "skin_3") + ", " + linked("9", "b.gltf", "skin_99999999999999999999999") + ", " +
                linked("10", "b.gltf", "skin_5") + ", " + linked("11", "b.gltf", "") + "}}",
            R"({"files": ["a.gltf", "b.gltf"], "skins": {)" + linked("1", "a.gltf", "Armature") + ", " +
                linked("2", "a.gltf", "skin_1") + ", " + linked("3", "a.gltf", "skin_-1") + ", " + linked("4", "a.gltf", "skin_x") + ", " +
                linked("5", "b.gltf", "skin_0") + ", " + linked("6", "b.gltf", "skin_1") + ", " + linked("7", "b.gltf", "skin_9") + ", " +
                linked("8", "b.gltf", "skin_3") + ", " + linked("9", "b.gltf", "skin_99999999999999999999999") + ", " +
                linked("10", "b.gltf", "skin_1") + ", " + linked("11", "b.gltf", "") + "}}"},
        {"skins and textures start at 0 each", R"({"files": ["a.gltf", "b.gltf"], "skins": {)" + linked("1", "a.gltf", "skin_0") + ", " +
                linked("2", "b.gltf", "skin_1") + R"(}, "textures": {)" + linked("3", "a.gltf", "texture_5") + ", " + linked("4", "b.gltf", "texture_1") + "}}",
            R"({"files": ["a.gltf", "b.gltf"], "skins": {)" + linked("1", "a.gltf", "skin_0") + ", " +
                linked("2", "b.gltf", "skin_0") + R"(}, "textures": {)" + linked("3", "a.gltf", "texture_5") + ", " + linked("4", "b.gltf", "texture_0") + "}}"},
        {"no own link", R"({"files": ["a.gltf", "b.gltf"], "textures": {"1": {"name": "texture_4"}, )" + linked("2", "a.gltf", "texture_9") + ", " +
                linked("3", "b.gltf", "texture_1") + "}}",
            R"({"files": ["a.gltf", "b.gltf"], "textures": {"1": {"name": "texture_4"}, )" + linked("2", "a.gltf", "texture_9") + ", " +
                linked("3", "b.gltf", "texture_0") + "}}"},
        {"files that are no list", R"({"files": {"1": {"fileName": "a.gltf"}}, "textures": {)" + linked("1", "a.gltf", "texture_3") + "}}",
            R"({"files": {"1": {"fileName": "a.gltf"}}, "textures": {)" + linked("1", "a.gltf", "texture_3") + "}}"},
        {"file entries that are no paths", R"({"files": [3, "a.gltf"], "textures": {)" + linked("1", "a.gltf", "texture_1") + ", " +
                linked("2", "", "texture_5") + "}}",
            R"({"files": [3, "a.gltf"], "textures": {)" + linked("1", "a.gltf", "texture_1") + ", " + linked("2", "", "texture_5") + "}}"},
    };
    MigrationFixture::run(Migration::migration_0_9_0_perFileUnnamedResourceIndices, cases);
}

// The whole name has to match, including its case, and it has to be in the link: a shader merely
// named "Sky.vert" stays as it is.
TEST(ProjectMigrations090, RenameSkyToFullScreenTriangle) {
    const std::vector<Case> cases{
        {"exact name only", R"({"shaders": {"1": {"link": {"file": "default", "name": "Sky.vert"}}, "2": {"link": {"file": "default", "name": "sky.vert"}},
                "3": {"link": {"file": "default", "name": "Sky.vert2"}}, "4": {"name": "Sky.vert"}}})",
            R"({"shaders": {"1": {"link": {"file": "default", "name": "FullScreenTriangle.vert"}}, "2": {"link": {"file": "default", "name": "sky.vert"}},
                "3": {"link": {"file": "default", "name": "Sky.vert2"}}, "4": {"name": "Sky.vert"}}})"},
    };
    MigrationFixture::run(Migration::migration_0_9_0_renameSkyToFullScreenTriangle, cases);
}
