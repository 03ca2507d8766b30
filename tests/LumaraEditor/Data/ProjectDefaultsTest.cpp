/*
 * Reads places of a project that was neither parsed nor filled and compares them with the defaults
 * that answer for missing values. The tests build a ProjectFile, reach a value through its path
 * operator or a section, and compare the value's JSON text or the result of a typed read. One test
 * compares the member order of the defaults document instead. Each test has its own ProjectFile,
 * so records added in one are not seen by another.
 */
#include <string>
#include <vector>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

// JSON text lets one table compare numbers, arrays, strings and null alike. "(none)" is not valid
// JSON, so a place that does not exist cannot be mistaken for one that reads null. exists() is
// asked first because the result of readValue() is dereferenced.
std::string text(const RecordAccess& access) {
    return access.exists() ? RapidJsonUtils::jsonToString(*access.readValue()).value() : "(none)";
}

}

// rapidjson keeps members in the order they were added, so comparing the key lists fails for a
// section that is moved as well as for one that is missing or extra.
TEST(ProjectDefaults, SectionsInFileOrder) {
    const ProjectFile file;
    std::vector<std::string> keys;
    for(auto it = file.defaults().MemberBegin(); it != file.defaults().MemberEnd(); ++it)
        keys.emplace_back(it->name.GetString());
    EXPECT_EQ(keys, (std::vector<std::string>{"settings", "files", "images", "shaders", "meshes",
        "textures", "materials", "objects", "animations", "skins", "pipelines", "fonts", "languages"}));
}

// Ids such as files/1 or objects/9 were not added before, so these reads show that defaults answer
// for any record id. Array ends still count: clearColor/5 and sourcePaths/0 do not exist, while
// components/2 of an object without components does.
TEST(ProjectDefaults, FreshProjectReadsDefaults) {
    ProjectFile file;
    /* One place a line, as the project's readers reach them; the whole value as JSON text */
    const struct {
        const char* path;
        // The comparison is exact text, so the kind of number matters: 1.0 is written for a
        // floating-point default and 1 for an integer one. Strings keep their quotes, which tells
        // the text "null" from a null value.
        const char* expected;
    } cases[]{
        {"settings/editor/serverPort", "8080"},
        {"settings/rendering/textureAtlasSize", "[8192,4096]"},
        {"settings/rendering/compressedTextureAtlasSize", "[16384,8192]"},
        {"settings/rendering/clearColor/0", "0.168"},
        {"settings/rendering/clearColor/3", "1.0"},
        {"settings/rendering/clearColor/5", "(none)"},
        {"settings/rendering/bloom/passes", "1"},
        {"settings/rendering/sky/material", "null"},
        {"settings/editor/camera/far", "100"},
        {"settings/editor/ids", "\"incremental-number\""},
        {"settings/runtime/webxr/optionalFeatures/hand-tracking", "true"},
        {"settings/runtime/webxr/requiredFeatures/hand-tracking", "false"},
        {"settings/runtime/webxr/requiredFeatures/local", "true"},
        {"settings/runtime/webxr/requiredFeatures/extraFeatures", "\"\""},
        {"settings/runtime/pwa/display", "\"standalone\""},
        {"settings/scripting/esbuildFlags", "\"--format=esm\""},
        {"settings/scripting/sourcePaths", "[]"},
        {"settings/scripting/sourcePaths/0", "(none)"},
        {"settings/plugins", "{}"},
        {"settings/vr/enable", "true"},
        {"settings/physx/gravity", "[0.0,-9.81,0.0]"},
        {"settings/physx/groupNames/5", "\"enemy\""},
        {"settings/physx/groupNames/7", "\"group7\""},
        {"settings/localization/defaultLanguage", "\"en\""},
        {"files/1/importerName", "\"\""},
        {"images/1/maxSize", "[8192,8192]"},
        {"images/1/compression", "\"etc1s\""},
        {"shaders/2/stage", "\"fragment\""},
        {"meshes/7/simplifyTargetError", "0.02"},
        {"textures/3/wrapping", "[0,0,0]"},
        {"materials/3/pipeline", "null"},
        {"materials/3/Phong/diffuseColor", "[1.0,1.0,1.0,1.0]"},
        {"materials/3/Phong/shininess", "2"},
        {"materials/3/Physical/roughnessMetallicTexture", "null"},
        {"materials/3/DistanceFieldVector/outlineRange", "[0.4,0.3]"},
        {"materials/3/Background/colorStop1", "[0.55,0.95,1,1]"},
        {"objects/9/name", "\"object\""},
        {"objects/9/rotation", "[0,0,0,1]"},
        {"objects/9/components/0/type", "null"},
        {"objects/9/components/0/active", "true"},
        {"objects/9/components/0/light/color", "[1.0,1.0,1.0]"},
        {"objects/9/components/0/light/cascadeCount", "4"},
        {"objects/9/components/2/mesh/material", "null"},
        {"objects/9/components/2/mesh/static", "false"},
        {"objects/9/components/0/collision/box/extents", "[1.0,1.0,1.0]"},
        {"objects/9/components/0/physx/capsule/halfHeight", "0.25"},
        {"objects/9/components/0/physx/triangleMesh/scaling", "[1,1,1]"},
        {"objects/9/components/0/text/material", "\"DefaultFontMaterial\""},
        {"animations/1/targets", "[]"},
        {"skins/1/joints/0", "(none)"},
        {"pipelines/1/features", "{}"},
        {"pipelines/1/depthFunction", "\"less\""},
        {"fonts/1/outlineSize", "0.1"},
        {"languages/en/name", "\"language\""},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(text(file[c.path]), c.expected);
    }
}

TEST(ProjectDefaults, TypedReadsOfDefaults) {
    ProjectFile file;
    EXPECT_EQ(file["settings/editor/serverPort"].asInt(), 8080);
    EXPECT_EQ(file["settings/rendering/textureAtlasSize"].asVector2i(), glm::ivec2(8192, 4096));
    // 0.168 has no exact binary form, so the comparison allows a few units in the last place.
    EXPECT_FLOAT_EQ(file["settings/rendering/clearColor/0"].asFloat(), 0.168f);
    EXPECT_EQ(file["objects/1/components/0/light/color"].asVector3(), glm::vec3(1.0f));
    EXPECT_EQ(file["objects/1/components/0/light/cascadeCount"].asInt(), 4);
    EXPECT_TRUE(file["objects/1/components/0/mesh/material"].isNull());
    // The argument is the opposite of the expected result, so a read that merely handed it back
    // would fail here.
    EXPECT_FALSE(file["objects/1/components/0/mesh/static"].asBool(true));
}

TEST(ProjectDefaults, FontCharacters) {
    ProjectFile file;
    // The bytes C2 B0 are the degree sign in UTF-8, and E2 80 99 and E2 80 98 the right and left
    // single quotes. A hex escape runs on over all hex digits that follow, so a letter from a to f
    // placed directly behind one would become part of it. The set ends in a space.
    EXPECT_EQ(file["fonts/1/characters"].asString(),
        "abcdefghijklmnopqrstuvwxyz\n"
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
        "0123456789\n"
        ":-_+*,.!`\"'?\xC2\xB0=\\/\n"
        "()[]<>{}$&%@|\xE2\x80\x99\xE2\x80\x98 ");
}

TEST(ProjectDefaults, ResourceSectionsNameTheirRecords) {
    ProjectFile file;
    const struct {
        const char* section;
        const char* name;
    } cases[]{
        {"images", "image"}, {"shaders", "shader"}, {"meshes", "mesh"}, {"textures", "texture"},
        {"materials", "material"}, {"objects", "object"}, {"animations", "animation"},
        {"skins", "skin"}, {"pipelines", "pipeline"}, {"fonts", "font"}, {"languages", "language"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.section);
        // The new record has no name of its own, so the default answers. The section pointer is
        // used unchecked, so an entry must name a section that exists.
        EXPECT_EQ(file.section(c.section)->addResource()["name"].asString(), c.name);
    }
    /* Files have no name of their own */
    EXPECT_FALSE(file.sections().files.addResource()["name"].exists());
}
