/*
 * Checks the upgrade steps that drop the ALPHA feature, move the font settings into font records,
 * give text materials a font, merge duplicate skins, mark masked pipelines and split object
 * matrices into translation, rotation and scaling. As a rule a table of before-and-after JSON
 * texts goes to MigrationFixture::run, in places with the messages that the step has to print. The
 * last test calls its step directly, because it compares floating-point results with a tolerance.
 * The tests do not depend on each other.
 */
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Tools/ProjectMigrations.h"
#include "MigrationFixture.h"
#include "TestSupport.h"

/* The steps of versions 0.9.4 and 0.9.5 */

using namespace LumaraEngine;
using MigrationFixture::Case;

// ALPHA goes whether it is true or false, and the last feature fills the gap, so ALPHA, A, B
// becomes B, A. A "features" value that is a list is left alone, even if it holds the text
// "ALPHA".
TEST(ProjectMigrations094, RemoveAlphaFeature) {
    const std::vector<Case> cases{
        {"ALPHA removed", R"({"pipelines": {"1": {"features": {"ALPHA": true, "TEXTURED": true}}, "2": {"features": {"ALPHA": false, "A": 1, "B": 2}}}})",
            R"({"pipelines": {"1": {"features": {"TEXTURED": true}}, "2": {"features": {"B": 2, "A": 1}}}})", true},
        {"no features", R"({"pipelines": {"1": {"name": "p"}, "2": {"features": ["ALPHA"]}}})",
            R"({"pipelines": {"1": {"name": "p"}, "2": {"features": ["ALPHA"]}}})"},
    };
    MigrationFixture::run(Migration::migration_0_9_4_removeAlphaFeature, cases);
}

// The project-wide font settings become members of one font record: "fontCharacters",
// "fontOutline" and "fontOutlineSize" turn into "characters", "outline" and "outlineSize". With no
// "font" setting, or with the path of the built-in font, that record is the one linked to
// DejaVuSans.ttf, which is reused if present and created otherwise.
TEST(ProjectMigrations094, MoveFontToResource) {
    const std::string defaultFont = R"({"link": {"name": "DejaVuSans.ttf", "file": "default"}})";
    // The doubled backslash is a JSON escape inside a raw string, so the link holds a single one,
    // while the settings and the "files" list write the same path with a slash.
    const std::string customFont = R"({"link": {"name": "font_0", "file": "fonts\\Custom.ttf"}})";
    const std::string noOriginal = R"({"fonts": {}})";
    // Lists the custom font by its file and then its name, the same two values that the link in
    // customFont holds, so the two strings have to be changed together.
    const std::string customOriginal = R"({"fonts": {"fonts\\Custom.ttf": {"font_0": {}}}})";
    // A new record gets the id after the highest one in use, counting other sections too: "3"
    // leads to "4", and the file record "9" leads to "10". A custom font is added to "files" only
    // if it is not there yet, and the list is created if the project has none. A size of 1 comes
    // out as 1.0 because it is written back as a floating-point number. Settings with a value of
    // the wrong type stay where they are, except "font": the number 7 is removed and the built-in
    // font is used.
    const std::vector<Case> cases{
        {"no font, a built-in font record", R"({"settings": {"rendering": {"fontCharacters": "abc", "fontOutline": true, "fontOutlineSize": 0.2, "usePreZ": true}},
                "files": [], "fonts": {"3": {"name": "x"}, "4": )" + defaultFont + "}}",
            R"({"settings": {"rendering": {"usePreZ": true}}, "files": [],
                "fonts": {"3": {"name": "x"}, "4": {"link": {"name": "DejaVuSans.ttf", "file": "default"}, "characters": "abc", "outline": true, "outlineSize": 0.2}}})",
            true, "", "", "", noOriginal},
        {"no font, no record", R"({"settings": {"rendering": {"fontOutline": false}}})",
            R"({"settings": {"rendering": {}}, "fonts": {"1": {"link": {"name": "DejaVuSans.ttf", "file": "default"}, "outline": false}}})",
            false, "", "", "", noOriginal},
        {"the built-in font path", R"({"settings": {"rendering": {"font": "/fonts/DejaVuSans.ttf"}}, "files": ["a.gltf"]})",
            R"({"settings": {"rendering": {}}, "files": ["a.gltf"], "fonts": {"1": )" + defaultFont + "}}", false, "", "", "", noOriginal},
        {"a custom font already imported", R"({"settings": {"rendering": {"font": "fonts/Custom.ttf", "fontOutlineSize": 1}},
                "files": ["fonts/Custom.ttf"], "fonts": {"3": )" + defaultFont + "}}",
            R"({"settings": {"rendering": {}}, "files": ["fonts/Custom.ttf"],
                "fonts": {"3": )" + defaultFont + R"(, "4": {"link": {"name": "font_0", "file": "fonts\\Custom.ttf"}, "outlineSize": 1.0}}})",
            false, "", "", "", customOriginal},
        {"a custom font", R"({"settings": {"rendering": {"font": "fonts/Custom.ttf"}}, "files": ["a.gltf"]})",
            R"({"settings": {"rendering": {}}, "files": ["a.gltf", "fonts/Custom.ttf"], "fonts": {"1": )" + customFont + "}}",
            false, "", "", "", customOriginal},
        {"a custom font without files", R"({"settings": {"rendering": {"font": "fonts/Custom.ttf"}}})",
            R"({"settings": {"rendering": {}}, "files": ["fonts/Custom.ttf"], "fonts": {"1": )" + customFont + "}}",
            false, "", "", "", customOriginal},
        /* Records in "files" are no list to add to */
        {"files holding records", R"({"settings": {"rendering": {"font": "fonts/Custom.ttf"}}, "files": {"9": {"fileName": "a.gltf"}}})",
            R"({"settings": {"rendering": {}}, "files": {"9": {"fileName": "a.gltf"}}, "fonts": {"10": )" + customFont + "}}",
            false, "", "", "", customOriginal},
        {"settings of other types", R"({"settings": {"rendering": {"font": 7, "fontCharacters": 5, "fontOutline": "yes", "fontOutlineSize": "big"}}})",
            R"({"settings": {"rendering": {"fontCharacters": 5, "fontOutline": "yes", "fontOutlineSize": "big"}}, "fonts": {"1": )" + defaultFont + "}}",
            false, "", "", "", noOriginal},
    };
    MigrationFixture::run(Migration::migration_0_9_4_moveFontToResource, cases);
}

// Whether a material is for text is decided by following its pipeline to the shader and checking
// that the shader links to Text.frag. Only such materials get a font.
TEST(ProjectMigrations094, TextMaterialAddFont) {
    // Pipeline "p" leads to the text shader, "q" to another shader and "r" to none, so a material
    // picks its situation by the pipeline it names.
    const auto project = [](const std::string& fonts, const std::string& materials) {
        return R"({"fonts": {)" + fonts + R"(}, "shaders": {"s": {"link": {"file": "default", "name": "Text.frag"}}, "t": {"link": {"file": "default", "name": "Phong.frag"}}},
            "pipelines": {"p": {"shader": "s"}, "q": {"shader": "t"}, "r": {}}, "materials": {)" + materials + "}}";
    };
    // The built-in font is deliberately not the first record, so that preferring it can be told
    // apart from taking the first one.
    const std::string fonts = R"("2": {"link": {"file": "a.ttf", "name": "font_0"}}, "5": {"link": {"name": "DejaVuSans.ttf", "file": "default"}})";
    // Materials that must come out unchanged. The first two do use the text shader but have a
    // "font" member, and even null or an empty text counts as having one. The rest have a break
    // somewhere in the chain from material to shader, or end at a different shader.
    const std::string others = R"("2": {"pipeline": "p", "Text": {"font": null}}, "3": {"pipeline": "p", "Text": {"font": ""}},
        "4": {"pipeline": "q"}, "5": {"pipeline": "r"}, "6": {"pipeline": ""}, "7": {}, "8": {"pipeline": "nothing"})";
    // If no record links to the built-in font, the first one is taken, here "2", even though it
    // has no link at all. Without fonts there is no id to write, so the material does not get an
    // empty "Text" member either.
    const std::vector<Case> cases{
        {"the built-in font", project(fonts, R"("1": {"pipeline": "p"}, )" + others),
            project(fonts, R"("1": {"pipeline": "p", "Text": {"font": "5"}}, )" + others)},
        {"else the first font", project(R"("2": {"name": "x"}, "3": {})", R"("1": {"pipeline": "p"})"),
            project(R"("2": {"name": "x"}, "3": {})", R"("1": {"pipeline": "p", "Text": {"font": "2"}})")},
        {"no fonts", project("", R"("1": {"pipeline": "p"})"), project("", R"("1": {"pipeline": "p"})")},
    };
    MigrationFixture::run(Migration::migration_0_9_4_textMaterialAddFont, cases);
}

// A skin that no object refers to is removed if its joints equal those of a skin that an object
// does refer to, and the mesh components using it are switched to that one.
TEST(ProjectMigrations094, MergeDuplicateSkins) {
    // Skins d1 and d2 both map to s1, the first match. Skin s2 has the same joints but stays
    // because o2 refers to it, and x stays because the order of joints matters. Each removal moves
    // the last skin into the gap: s1, d1, d2, x, s2 becomes s1, s2, d2, x and then s1, s2, x. A
    // referenced skin that does not exist counts as having no joints, which is why e is remapped
    // to "ghost". Empty or numeric "skin" values are no references, so nothing is merged there.
    const std::vector<Case> cases{
        {"duplicates of a referenced skin", R"({"objects": {"o1": {"skin": "s1", "components": [{"type": "mesh", "mesh": {"skin": "d1"}},
                {"type": "mesh", "mesh": {"skin": "d2"}}, {"type": "mesh", "mesh": {"skin": "x"}}, {"type": "light"}]}, "o2": {"skin": "s2"}, "o3": {"skin": "s1"}},
                "skins": {"s1": {"joints": ["a", "b"]}, "d1": {"joints": ["a", "b"]}, "d2": {"joints": ["a", "b"]}, "x": {"joints": ["b", "a"]},
                "s2": {"joints": ["a", "b"]}}})",
            R"({"objects": {"o1": {"skin": "s1", "components": [{"type": "mesh", "mesh": {"skin": "s1"}},
                {"type": "mesh", "mesh": {"skin": "s1"}}, {"type": "mesh", "mesh": {"skin": "x"}}, {"type": "light"}]}, "o2": {"skin": "s2"}, "o3": {"skin": "s1"}},
                "skins": {"s1": {"joints": ["a", "b"]}, "s2": {"joints": ["a", "b"]}, "x": {"joints": ["b", "a"]}}})",
            true, "Removing duplicate skin d1 - remapping to s1\nRemoving duplicate skin d2 - remapping to s1\n"},
        {"no joints", R"({"objects": {"o": {"skin": "ghost"}, "p": {"skin": "s"}}, "skins": {"s": {"joints": []}, "e": {}, "f": {"joints": ["a"]}}})",
            R"({"objects": {"o": {"skin": "ghost"}, "p": {"skin": "s"}}, "skins": {"s": {"joints": []}, "f": {"joints": ["a"]}}})",
            true, "Removing duplicate skin e - remapping to ghost\n"},
        /* Settled: joints that are no names match nothing */
        {"joints of other types", R"({"objects": {"o": {"skin": "s"}}, "skins": {"s": {"joints": [1, 2]}, "d": {"joints": [1, 2]}, "e": {"joints": {"0": 1}}}})",
            R"({"objects": {"o": {"skin": "s"}}, "skins": {"s": {"joints": [1, 2]}, "d": {"joints": [1, 2]}, "e": {"joints": {"0": 1}}}})"},
        {"nothing referenced", R"({"objects": {"o": {"skin": ""}, "p": {"skin": 3}}, "skins": {"s": {"joints": []}, "d": {"joints": []}}})",
            R"({"objects": {"o": {"skin": ""}, "p": {"skin": 3}}, "skins": {"s": {"joints": []}, "d": {"joints": []}}})"},
    };
    MigrationFixture::run(Migration::migration_0_9_4_mergeDuplicateSkins, cases);
}

// Only a pipeline linked to one of the built-in opaque textured ones gets the feature, and a value
// that is already set, such as false in "2", is kept. A similar name, a name outside the link or a
// link without its "file" is not enough.
TEST(ProjectMigrations094, AddAlphaMaskedFeature) {
    // Closes the link but leaves the record itself open, so that further members could follow; the
    // text after each call therefore has to begin with the missing brace.
    const auto link = [](const std::string& name) { return R"({"link": {"file": "default", "name": ")" + name + "\"}"; };
    const std::vector<Case> cases{
        {"opaque textured", R"({"pipelines": {"1": )" + link("Phong Opaque Textured") + R"(}, "2": {"link": {"file": "default", "name": "Flat Opaque Textured"},
                "features": {"ALPHA_MASKED": false}}, "3": )" + link("Phong Opaque") + R"(}, "4": )" + link("Phong Opaque Textured 2") + R"(},
                "5": {"name": "Phong Opaque Textured"}, "6": {"link": {"name": "Phong Opaque Textured"}}}})",
            R"({"pipelines": {"1": {"link": {"file": "default", "name": "Phong Opaque Textured"}, "features": {"ALPHA_MASKED": true}},
                "2": {"link": {"file": "default", "name": "Flat Opaque Textured"}, "features": {"ALPHA_MASKED": false}}, "3": )" + link("Phong Opaque") + R"(},
                "4": )" + link("Phong Opaque Textured 2") + R"(}, "5": {"name": "Phong Opaque Textured"}, "6": {"link": {"name": "Phong Opaque Textured"}}}})"},
    };
    MigrationFixture::run(Migration::migration_0_9_4_addAlphaMaskedFeature, cases);
}

// A matrix that translation, rotation and scaling cannot reproduce is still converted, and a
// warning names the object, since its placement may have changed.
TEST(ProjectMigrations095, TransformationToTRS) {
    // The 16 numbers go column by column, so 0.5 belongs to the second column. The length of that
    // column is the square root of 0.25 + 1, the 1.118034 expected as the y scaling, and the shear
    // itself is lost.
    const std::string sheared = "[1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]";
    // The last row is not 0, 0, 0, 1, so there is no valid decomposition and the identity values
    // are expected instead.
    const std::string perspective = "[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0]";
    // The new members are appended as translation, rotation and scaling before the matrix is
    // removed, so scaling ends up in the matrix's old slot after "name". An object without a name
    // appears as 'object' in the warning, with its id in brackets to identify it.
    const std::vector<Case> cases{
        {"a sheared matrix", R"({"objects": {"7": {"name": "Box", "transformation": )" + sheared + "}}}",
            R"({"objects": {"7": {"name": "Box", "scaling": [1.0, 1.118034, 1.0], "translation": [0.0, 0.0, 0.0], "rotation": [0.0, 0.0, 0.0, 1.0]}}})", true, "",
            "Transform migration failed for object 'Box' (7). Re-composed and original matrices aren't equal. "
            "Please manually correct the object's transformation if needed\n"},
        {"a perspective matrix", R"({"objects": {"3": {"transformation": )" + perspective + "}}}",
            R"({"objects": {"3": {"translation": [0, 0, 0], "rotation": [0, 0, 0, 1], "scaling": [1, 1, 1]}}})", false, "",
            "Transform migration failed for object 'object' (3). Re-composed and original matrices aren't equal. "
            "Please manually correct the object's transformation if needed\n"},
        {"no own transformation", R"({"objects": {"1": {"name": "a", "translation": [1, 2, 3]}}})",
            R"({"objects": {"1": {"name": "a", "translation": [1, 2, 3]}}})"},
        /* Anything but 16 numbers would read as the identity and lose the placement */
        {"not a matrix", R"({"objects": {"1": {"transformation": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 5, 5]},
                "2": {"transformation": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 5, "5", 1]}, "3": {"transformation": "identity"}}})",
            R"({"objects": {"1": {"transformation": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 5, 5]},
                "2": {"transformation": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 5, "5", 1]}, "3": {"transformation": "identity"}}})"},
    };
    MigrationFixture::run(Migration::migration_0_9_5_transformationToTRS, cases);
}

// A matrix without shear must split into the parts it was built from, and without a warning.
TEST(ProjectMigrations095, TransformationToTRSRoundTrips) {
    const glm::quat rotation = glm::angleAxis(glm::radians(35.0f), glm::normalize(glm::vec3{1.0f, 2.0f, -0.5f}));
    // The factors have to be multiplied in this order, with scaling applied first and translation
    // last, to match how the parts are put together again. The scaling is the same on all axes, so
    // no shear can arise.
    const glm::mat4 matrix = glm::translate(glm::mat4{1.0f}, glm::vec3{1.0f, 2.0f, 3.0f})*glm::mat4_cast(rotation)*
        glm::scale(glm::mat4{1.0f}, glm::vec3{2.0f});
    const std::unique_ptr<ProjectFile> file = MigrationFixture::project(R"({"objects": {"5": {"name": "Cube", "transformation": [], "selected": true}}})");
    // The empty list in the project text only reserves the member and its position. The floats are
    // written directly from the matrix, so no hand-written decimals add rounding errors, and the
    // test stops here if they cannot be stored.
    ASSERT_TRUE((*file)["objects/5/transformation"].setArray(std::span<const float>{glm::value_ptr(matrix), 16}));

    // Has to exist before the step runs in order to catch its warnings.
    TestSupport::CapturedOutput output;
    Migration::migration_0_9_5_transformationToTRS(*file);
    EXPECT_EQ(output.warnings(), "");

    const RecordAccess object = (*file)["objects/5"];
    EXPECT_FALSE(object["transformation"].exists());
    const glm::vec3 translation = object["translation"].asVector3();
    const glm::vec3 scaling = object["scaling"].asVector3();
    const glm::quat read = object["rotation"].asQuaternion();
    for(int i = 0; i != 3; ++i) {
        EXPECT_NEAR(translation[i], float(i + 1), 1e-5f);
        EXPECT_NEAR(scaling[i], 2.0f, 1e-5f);
    }
    // A quaternion and its negation describe the same rotation, so the sign of the dot product
    // does not matter; for unit quaternions an absolute value of 1 means that the rotations are
    // equal.
    EXPECT_NEAR(std::abs(glm::dot(read, rotation)), 1.0f, 1e-5f);
    /* The last member took the removed matrix's place */
    EXPECT_EQ(object.keys()[0], "name");
    EXPECT_EQ(object.keys()[1], "scaling");
    EXPECT_EQ(object.keys()[2], "selected");
}
