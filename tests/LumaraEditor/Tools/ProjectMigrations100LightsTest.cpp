/*
 * Checks the steps that turn old light and Phong material settings into their 1.0.0 form. Each
 * table row holds a name, a project before and the project expected after it, both as JSON text,
 * and MigrationFixture::run() gets the table together with the step it belongs to. Small helpers
 * build the project around the part a row is about. Rows with values of odd types matter as much
 * as the plain ones, as they fix what becomes of data a step cannot read. The last test works
 * without a table, since it has to change the project's defaults before the step runs.
 */
#include <string>
#include <vector>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Tools/ProjectMigrations.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "MigrationFixture.h"
#include "TestSupport.h"

/* The steps of version 1.0.0 for lights and Phong materials */

using namespace LumaraEngine;
using MigrationFixture::Case;

namespace {

// A project with one object whose components are `components` (JSON text).
std::string withComponents(const std::string& components) {
    // The text is pasted in as it is, so callers bring the square brackets of the array
    // themselves.
    return R"({"objects": {"1": {"components": )" + components + "}}}";
}

// A light component with the values `light` (JSON text).
std::string light(const std::string& light) { return R"({"type": "light", "light": )" + light + "}"; }

// A project with a Phong and a Flat shader, the given pipelines and materials (JSON members).
std::string phongProject(const std::string& pipelines, const std::string& materials) {
    // Pipelines refer to the two shaders by the ids ph and fl. The braces around both arguments
    // are already here, so callers pass members such as "m": {...} without outer braces, several
    // of them separated by commas.
    return R"({"shaders": {"ph": {"link": {"file": "default", "name": "Phong.frag"}}, "fl": {"link": {"file": "default", "name": "Flat.frag"}}},
        "pipelines": {)" + pipelines + R"(}, "materials": {)" + materials + "}}";
}

}

// A number under range moves to shadowRange as a float, so 5 comes out as 5.0. The mesh component
// in the first row has a range too and must keep it, because the step acts on components of type
// light.
TEST(ProjectMigrations100Lights, RenameRangeToShadowRange) {
    // The second and third rows come out as they went in. Components kept in an object instead of
    // an array are not searched, even with a proper light inside. A range that is text, or 1e300,
    // which a float cannot hold, keeps its old name and value.
    const std::vector<Case> cases{
        {"a point light", withComponents("[" + light(R"({"range": 5, "type": "point"})") + R"(, {"type": "mesh", "mesh": {"range": 3}}])"),
            withComponents("[" + light(R"({"shadowRange": 5.0, "type": "point"})") + R"(, {"type": "mesh", "mesh": {"range": 3}}])"), true},
        {"components that are no array", R"({"objects": {"1": {"components": {"0": {"type": "light", "light": {"range": 5}}}}, "2": {"name": "x"}, "3": {"components": "x"}}})",
            R"({"objects": {"1": {"components": {"0": {"type": "light", "light": {"range": 5}}}}, "2": {"name": "x"}, "3": {"components": "x"}}})"},
        {"ranges that are no float", withComponents("[" + light(R"({"range": "far"})") + ", " + light(R"({"range": 1e300})") + ", " + light("5") + R"(, null, 7])"),
            withComponents("[" + light(R"({"range": "far"})") + ", " + light(R"({"range": 1e300})") + ", " + light("5") + R"(, null, 7])")},
    };
    MigrationFixture::run(Migration::migration_1_0_0_renameRangeToShadowRange, cases);
}

// The expected numbers follow 0.3333 / max(attenuation, 0.01): 0.5 gives 0.6666 and 2 gives
// 0.16665. Attenuations of 0, 0.005 and -3 count as 0.01, which keeps the division away from zero
// and the intensity positive. A sun gets 1.0 where the same attenuation of 0.5 gives a spot light
// 0.6666.
TEST(ProjectMigrations100Lights, ConvertAttenuationToIntensity) {
    /* Single precision: 100*0.3333f is 33.329998f, one step below the float nearest 33.33 */
    const std::vector<Case> cases{
        {"a spot light", withComponents("[" + light(R"({"type": "spot", "attenuation": 0.5, "color": [1, 1, 1]})") + "]"),
            withComponents("[" + light(R"({"type": "spot", "intensity": 0.6666, "color": [1, 1, 1]})") + "]"), true},
        {"small attenuations", withComponents("[" + light(R"({"attenuation": 0})") + ", " + light(R"({"attenuation": 0.005})") + ", " +
                light(R"({"attenuation": -3})") + ", " + light(R"({"attenuation": 0.01})") + ", " + light(R"({"attenuation": 2})") + "]"),
            withComponents("[" + light(R"({"intensity": 33.329998})") + ", " + light(R"({"intensity": 33.329998})") + ", " +
                light(R"({"intensity": 33.329998})") + ", " + light(R"({"intensity": 33.329998})") + ", " + light(R"({"intensity": 0.16665})") + "]")},
        {"no attenuation", withComponents("[" + light(R"({"type": "point"})") + R"(, {"type": "light"}])"),
            withComponents("[" + light(R"({"type": "point", "intensity": 33.329998})") + ", " + light(R"({"intensity": 33.329998})") + "]")},
        {"a sun", withComponents("[" + light(R"({"type": "sun", "attenuation": 0.5})") + "]"),
            withComponents("[" + light(R"({"type": "sun", "intensity": 1.0})") + "]")},
        {"own intensity", withComponents("[" + light(R"({"intensity": 2, "attenuation": 0.5})") + "]"),
            withComponents("[" + light(R"({"intensity": 2, "attenuation": 0.5})") + "]")},
        {"attenuation of another type", withComponents("[" + light(R"({"attenuation": "strong"})") + ", " + light(R"({"attenuation": 1e300})") + "]"),
            withComponents("[" + light(R"({"attenuation": "strong", "intensity": 33.329998})") + ", " + light(R"({"attenuation": 1e300, "intensity": 33.329998})") + "]")},
        {"values of another type", withComponents("[" + light("5") + ", " + light("[]") + R"(, {"type": "mesh"}])"),
            withComponents("[" + light("5") + ", " + light("[]") + R"(, {"type": "mesh"}])")},
    };
    // A light that has an intensity is left whole, attenuation included, so converted lights pass
    // through a second run unchanged. An unreadable attenuation stays beside the new intensity,
    // which is then worked out as if none were set. A light component without a light group gets
    // one to hold the value.
    MigrationFixture::run(Migration::migration_1_0_0_convertAttenuationToIntensity, cases);
}

// The feature is set on pipelines whose shader links to Phong.frag in the default file. An
// existing false is overwritten (pipeline 1), and a missing features group is created (pipeline
// 2).
TEST(ProjectMigrations100Lights, AddPhongFeatureDeprecatedAttenuation) {
    // s2 tells the link from the name: it is called Phong.frag itself but has no link, so its
    // pipeline 3 must stay as it is.
    const std::string shaders = R"("shaders": {"s1": {"link": {"file": "default", "name": "Phong.frag"}}, "s2": {"name": "Phong.frag"},
        "s3": {"link": {"file": "default", "name": "Flat.frag"}}})";
    // Pipelines 5, 6 and 8 have no shader, an unknown one and a number in its place. Pipeline 7
    // uses the right shader, but its features are an array, which cannot take a named member and
    // is kept.
    const std::vector<Case> cases{
        {"pipelines of Phong.frag", "{" + shaders + R"(, "pipelines": {"1": {"shader": "s1", "features": {"DEPRECATED_LIGHT_ATTENUATION": false}},
                "2": {"shader": "s1"}, "3": {"shader": "s2"}, "4": {"shader": "s3"}, "5": {"name": "x"}, "6": {"shader": "missing"},
                "7": {"shader": "s1", "features": []}, "8": {"shader": 5}}})",
            "{" + shaders + R"(, "pipelines": {"1": {"shader": "s1", "features": {"DEPRECATED_LIGHT_ATTENUATION": true}},
                "2": {"shader": "s1", "features": {"DEPRECATED_LIGHT_ATTENUATION": true}}, "3": {"shader": "s2"}, "4": {"shader": "s3"},
                "5": {"name": "x"}, "6": {"shader": "missing"}, "7": {"shader": "s1", "features": []}, "8": {"shader": 5}}})"},
    };
    MigrationFixture::run(Migration::migration_1_0_0_addPhongFeatureDeprecatedAttenuation, cases);
}

TEST(ProjectMigrations100Lights, PhongColorChanges) {
    // plain and plainEmissive share the id p because they are one pipeline before and after the
    // feature is turned on. A row that expects plain again says that the feature must stay off.
    const std::string plain = R"("p": {"shader": "ph"})";
    const std::string plainEmissive = R"("p": {"shader": "ph", "features": {"WITH_EMISSIVE": true}})";
    // On a textured pipeline, materials without a diffuse colour of their own gain white. If there
    // is an emissive texture as well, the ambient colour is dropped instead of moved: the emissive
    // 0.5 stays 0.5 and WITH_EMISSIVE is not added.
    const std::string textured = R"("t": {"shader": "ph", "features": {"TEXTURED": true}})";
    // The feature is on from the start here, so the material's own emissive colour counts and the
    // ambient colour is added to it per channel, up to 1: 0.3 on [0.9, 0.5, 0] gives [1, 0.8,
    // 0.3].
    const std::string emissive = R"("e": {"shader": "ph", "features": {"WITH_EMISSIVE": true}})";
    // The order of the materials matters. In the row with two on one pipeline, m finds the feature
    // off, so its emissive 0.5 is ignored and replaced by 0.3; n finds it on, so 0.1 is added to
    // 0.2. With n first, n would get 0.1 and m 0.8.
    const std::vector<Case> cases{
        {"ambient colour becomes emissive", phongProject(plain, R"("m": {"pipeline": "p", "Phong": {"ambientColor": [0.3, 0.3, 0.3, 1]}})"),
            phongProject(plainEmissive, R"("m": {"pipeline": "p", "Phong": {"ambientColor": [0.05, 0.05, 0.05, 1], "emissiveColor": [0.3, 0.3, 0.3, 1]}})")},
        {"ambient factor", phongProject(emissive, R"("m": {"pipeline": "e", "Phong": {"ambientFactor": 0.2, "ambientColor": [0, 0, 0, 1], "x": 1}})"),
            phongProject(emissive, R"("m": {"pipeline": "e", "Phong": {"x": 1, "ambientColor": [0.2, 0.2, 0.2, 1.0]}})"), true},
        {"black ambient colours", phongProject(plain, R"("m": {"pipeline": "p", "Phong": {"ambientColor": [0, 0, 0, 1]}},
                "n": {"pipeline": "p", "Phong": {"ambientColor": [0.000001, 0, -0.000001, 1]}})"),
            phongProject(plain, R"("m": {"pipeline": "p", "Phong": {"ambientColor": [0.05, 0.05, 0.05, 1]}},
                "n": {"pipeline": "p", "Phong": {"ambientColor": [0.05, 0.05, 0.05, 1]}})")},
        {"no own ambient colour", phongProject(plain, R"("m": {"pipeline": "p"})"),
            phongProject(plainEmissive, R"("m": {"pipeline": "p", "Phong": {"emissiveColor": [0.2, 0.2, 0.2, 1], "ambientColor": [0.05, 0.05, 0.05, 1]}})")},
        {"imported without own ambient colour", phongProject(plain, R"("m": {"pipeline": "p", "link": {"file": "a.gltf", "name": "m"}})"),
            phongProject(plain, R"("m": {"pipeline": "p", "link": {"file": "a.gltf", "name": "m"}, "Phong": {"ambientColor": [0.05, 0.05, 0.05, 1]}})")},
        {"textured with an emissive texture", phongProject(textured, R"("m": {"pipeline": "t", "Phong": {"ambientColor": [0.3, 0.3, 0.3, 1],
                "emissiveTexture": "7", "emissiveColor": [0.5, 0.5, 0.5, 1]}})"),
            phongProject(textured, R"("m": {"pipeline": "t", "Phong": {"ambientColor": [0.05, 0.05, 0.05, 1], "emissiveTexture": "7",
                "emissiveColor": [0.5, 0.5, 0.5, 1], "diffuseColor": [1, 1, 1, 1]}})")},
        {"textured without an emissive texture", phongProject(textured, R"("m": {"pipeline": "t", "Phong": {"ambientColor": [0.3, 0.3, 0.3, 1]}})"),
            phongProject(R"("t": {"shader": "ph", "features": {"TEXTURED": true, "WITH_EMISSIVE": true}})",
                R"("m": {"pipeline": "t", "Phong": {"ambientColor": [0.05, 0.05, 0.05, 1], "emissiveColor": [0.3, 0.3, 0.3, 1], "diffuseColor": [1, 1, 1, 1]}})")},
        {"added to the emissive colour", phongProject(emissive, R"("m": {"pipeline": "e", "Phong": {"ambientColor": [0.3, 0.3, 0.3, 1], "emissiveColor": [0.9, 0.5, 0, 1]}})"),
            phongProject(emissive, R"("m": {"pipeline": "e", "Phong": {"ambientColor": [0.05, 0.05, 0.05, 1], "emissiveColor": [1, 0.8, 0.3, 1]}})")},
        /* The first material turns the feature on for the second */
        {"two materials on one pipeline", phongProject(plain, R"("m": {"pipeline": "p", "Phong": {"ambientColor": [0.3, 0.3, 0.3, 1], "emissiveColor": [0.5, 0.5, 0.5, 1]}},
                "n": {"pipeline": "p", "Phong": {"ambientColor": [0.1, 0.1, 0.1, 1], "emissiveColor": [0.2, 0.2, 0.2, 1]}})"),
            phongProject(plainEmissive, R"("m": {"pipeline": "p", "Phong": {"ambientColor": [0.05, 0.05, 0.05, 1], "emissiveColor": [0.3, 0.3, 0.3, 1]}},
                "n": {"pipeline": "p", "Phong": {"ambientColor": [0.05, 0.05, 0.05, 1], "emissiveColor": [0.3, 0.3, 0.3, 1]}})")},
        {"materials left alone", phongProject(R"("f": {"shader": "fl"}, "x": {"shader": "ph", "features": []}, "y": {"name": "y"})",
                R"("a": {"pipeline": "f", "Phong": {"ambientColor": [0.3, 0.3, 0.3, 1]}}, "b": {"pipeline": ""}, "c": {"pipeline": "nothing"},
                "d": {"pipeline": "x"}, "e": {"pipeline": "y"}, "g": {"pipeline": 5}, "h": 5)"),
            phongProject(R"("f": {"shader": "fl"}, "x": {"shader": "ph", "features": []}, "y": {"name": "y"})",
                R"("a": {"pipeline": "f", "Phong": {"ambientColor": [0.3, 0.3, 0.3, 1]}}, "b": {"pipeline": ""}, "c": {"pipeline": "nothing"},
                "d": {"pipeline": "x"}, "e": {"pipeline": "y"}, "g": {"pipeline": 5}, "h": 5)")},
        {"Phong values of another type", phongProject(plain, R"("m": {"pipeline": "p", "Phong": 5})"), phongProject(plain, R"("m": {"pipeline": "p", "Phong": 5})")},
        /* Read as colours or numbers these would write infinity, which no project file can hold */
        {"numbers beyond single precision", phongProject(emissive, R"("m": {"pipeline": "e", "Phong": {"ambientColor": [1e300, 0, 0, 1], "ambientFactor": 1e300,
                "emissiveColor": [0.5, 0, 0, 1]}}, "n": {"pipeline": "e", "Phong": {"ambientColor": "grey", "ambientFactor": "low", "emissiveColor": [-1e300, 0, 0, 1]}})"),
            phongProject(emissive, R"("m": {"pipeline": "e", "Phong": {"ambientColor": [0.05, 0.05, 0.05, 1], "ambientFactor": 1e300,
                "emissiveColor": [0.7, 0.2, 0.2, 1]}}, "n": {"pipeline": "e", "Phong": {"ambientColor": [0.05, 0.05, 0.05, 1], "ambientFactor": "low",
                "emissiveColor": [0.2, 0.2, 0.2, 1]}})")},
    };
    // The ambient factor is a case of its own: 0.2 with a black colour leaves an ambient colour of
    // 0.2, no emissive colour and no factor. A factor of 1e300 is not used. That row's ambient
    // colour is unreadable too and counts as 0.2, so red becomes 0.5 + 0.2 = 0.7, while the
    // emissive colour with -1e300 counts as black and ends at 0.2.
    MigrationFixture::run(Migration::migration_1_0_0_phongColorChanges, cases);
}

TEST(ProjectMigrations100Lights, PhongColorChangesWithoutDiffuseDefault) {
    /* With the project defaults a Phong diffuse colour always exists; without one, a material on
       an untextured pipeline gets grey */
    const std::unique_ptr<ProjectFile> file = MigrationFixture::project(phongProject(R"("p": {"shader": "ph"}, "t": {"shader": "ph", "features": {"TEXTURED": true}})",
        R"("m": {"pipeline": "p", "Phong": {"ambientColor": [0, 0, 0, 1]}}, "n": {"pipeline": "t", "Phong": {"ambientColor": [0, 0, 0, 1]}},
        "o": {"pipeline": "p", "Phong": {"ambientColor": [0, 0, 0, 1], "diffuseColor": [0, 1, 0, 1]}})"));
    // The pointer leads into the file's own defaults, so removing a member through it changes what
    // the step finds there.
    rapidjson::Value* phong = RapidJsonUtils::valueByPointer(file->defaults(), "/materials/Phong");
    // An ASSERT ends the test here, as the next line dereferences the pointer.
    ASSERT_TRUE(phong && phong->IsObject());
    // RemoveMember() returns false for an absent name, so this also proves that the defaults had a
    // diffuse colour to take away.
    ASSERT_TRUE(phong->RemoveMember("diffuseColor"));

    Migration::migration_1_0_0_phongColorChanges(*file);
    EXPECT_EQ(MigrationFixture::text(*RapidJsonUtils::valueByPointer(file->project(), "/materials/m/Phong/diffuseColor")), "[0.5,0.5,0.5,1.0]");
    EXPECT_EQ(MigrationFixture::text(*RapidJsonUtils::valueByPointer(file->project(), "/materials/n/Phong/diffuseColor")), "[1.0,1.0,1.0,1.0]");
    // The whole numbers, where the step itself writes 1.0, show that an existing diffuse colour is
    // not rewritten.
    EXPECT_EQ(MigrationFixture::text(*RapidJsonUtils::valueByPointer(file->project(), "/materials/o/Phong/diffuseColor")), "[0,1,0,1]");
}
