/*
 * Runs scripts against the LME object and checks their effect on the project file, the list of
 * changes and the drawn interface. useProject() puts a known project in place, run() evaluates a
 * script and gives its result as text, and the tests then look at projectFile() and changes() to
 * see what was written. Reads fall back to default values, while writes and deletes have to arrive
 * as changes that can be undone. The last two tests cover the drawing functions, which act only
 * while drawing is switched on.
 */
#include <rapidjson/pointer.h>

#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "PluginFixture.h"

using namespace LumaraEngine;
using testing::HasSubstr;
using EditorApiJsTest = TestSupport::PluginFixture;

namespace {

/* Record keys that are numbers, in an order in which their positions differ from their names */
constexpr std::string_view Project = R"({
    "settings": {
        "editor": {"camera": {"near": 0.1}},
        "rendering": {"multiSampling": false},
        "scripting": {"sourcePaths": []}
    },
    "objects": {"2": {"name": "two"}, "0": {"name": "zero", "tag": "t"}},
    "materials": {}
})";

}

TEST_F(EditorApiJsTest, ReadsGiveTheEffectiveValues) {
    struct Case {
        const char* expression;
        const char* expected;
        const char* errors;
    };
    // 0.1 * 3 gives 0.30000000000000004 only in double precision, so a value that had passed
    // through a float would show. The project names neither serverPort nor clearColor, so those
    // come from the defaults. Object.keys() gives "2,0", the order in the project, where a plain
    // JavaScript object would list integer keys as 0,2.
    const Case cases[]{
        /* Doubles, not single precision */
        {"LME.data.settings.editor.camera.near", "0.1", ""},
        {"LME.data.settings.editor.camera.near * 3", "0.30000000000000004", ""},
        /* From the defaults */
        {"LME.data.settings.editor.serverPort", "8080", ""},
        {"LME.data.settings.editor.serverCOEP", "require-corp", ""},
        {"LME.data.settings.rendering.multiSampling", "false", ""},
        {"LME.data.settings.rendering.clearColor.length", "4", ""},
        {"LME.data.settings.rendering.clearColor[3]", "1", ""},
        {"LME.data.settings.scripting.sourcePaths.length", "0", ""},
        /* Numeric record keys name records, not positions */
        {"LME.data.objects[0].name", "zero", ""},
        {"LME.data.objects['2'].name", "two", ""},
        {"typeof LME.data.objects", "object", ""},
        {"'anything' in LME.data", "true", ""},
        {"Object.keys(LME.data.objects).join()", "2,0", ""},
        {"String(LME.data.objects[0].missing)", "undefined", "Unknown type\n"},
        {"String(LME.data.settings.rendering.sky.material)", "undefined", "Unknown type\n"},
    };
    // One project serves all cases because they only read; the check after the loop confirms that
    // nothing was recorded.
    useProject(Project);
    for(const Case& c: cases) {
        SCOPED_TRACE(c.expression);
        TestSupport::CapturedOutput output;
        EXPECT_EQ(run(c.expression), c.expected);
        EXPECT_EQ(output.errors(), c.errors);
    }
    EXPECT_TRUE(changes().changes().empty());
}

TEST_F(EditorApiJsTest, KeysOfTheRootAreTheProjectSections) {
    useProject(Project);
    std::string sections;
    for(const auto& member: projectFile().project().GetObject()) {
        if(!sections.empty()) sections += ',';
        sections += member.name.GetString();
    }
    // The expected list is built from the project itself, so it follows the sections and their
    // order there.
    EXPECT_EQ(run("Object.keys(LME.data).join()"), sections);
    EXPECT_THAT(sections, HasSubstr("objects"));
}

TEST_F(EditorApiJsTest, AssignmentsAreOneChangeOfTheMembersKind) {
    struct Case {
        const char* script;
        const char* pointer;
        const char* expected; // the value afterwards as JSON text, "<missing>" when absent
        const char* errors;
    };
    constexpr const char* Refused = "Type not supported for setting\n";
    // The kind of the member decides what is stored: 2 becomes 2.0 for `near`, the text '5'
    // becomes the number 5 for the port, and 'yes' becomes true. Setting clearColor[0] writes the
    // whole array, with the other three elements taken from the defaults. An array with one
    // unsuitable element is refused as a whole.
    const Case cases[]{
        /* Integers stay integers when the value is integral */
        {"LME.data.settings.editor.serverPort += 1", "/settings/editor/serverPort", "8081", ""},
        {"LME.data.settings.editor.serverPort = '5'", "/settings/editor/serverPort", "5", ""},
        {"LME.data.settings.editor.serverPort = 8080.5", "/settings/editor/serverPort", "8080.5", ""},
        {"LME.data.settings.editor.camera.near = 2", "/settings/editor/camera/near", "2.0", ""},
        {"LME.data.settings.editor.camera.near += 0.5", "/settings/editor/camera/near", "0.6", ""},
        {"LME.data.settings.editor.serverPort = NaN", "/settings/editor/serverPort", "<missing>", Refused},
        {"LME.data.settings.editor.serverPort = 'eighty'", "/settings/editor/serverPort", "<missing>", Refused},
        {"LME.data.settings.editor.serverPort = Symbol('x')", "/settings/editor/serverPort", "<missing>",
            "Expected number, got some other type\n"},
        /* Arrays, element by element of the member's kind */
        {"LME.data.settings.scripting.sourcePaths = ['/js/']", "/settings/scripting/sourcePaths", R"(["/js/"])", ""},
        {"LME.data.settings.scripting.sourcePaths = [1]", "/settings/scripting/sourcePaths", "[]", Refused},
        {"LME.data.settings.scripting.sourcePaths = '/js/'", "/settings/scripting/sourcePaths", "[]", Refused},
        {"LME.data.settings.rendering.clearColor = [1, 0.5, 0, 1]", "/settings/rendering/clearColor", "[1.0,0.5,0.0,1.0]", ""},
        {"LME.data.settings.rendering.clearColor = [1, Infinity, 0, 1]", "/settings/rendering/clearColor", "<missing>", Refused},
        {"LME.data.settings.rendering.clearColor = [1, '2', 0, 1]", "/settings/rendering/clearColor", "<missing>", Refused},
        {"LME.data.settings.rendering.textureAtlasSize = [1024, 512]", "/settings/rendering/textureAtlasSize", "[1024,512]", ""},
        {"LME.data.settings.rendering.clearColor[0] = 0.5", "/settings/rendering/clearColor", "[0.5,0.168,0.168,1.0]", ""},
        /* Truth values and texts */
        {"LME.data.settings.rendering.multiSampling = 'yes'", "/settings/rendering/multiSampling", "true", ""},
        {"LME.data.objects[0].name = 7", "/objects/0/name", R"("7")", ""},
        /* Refused: objects, nulls and missing members */
        {"LME.data.settings = {}", "/settings/scripting",
            R"({"sourcePaths":[]})", "Object property cannot be assigned directly. Assign properties or use Object.assign().\n"},
        {"LME.data.settings.rendering.sky.material = 'm'", "/settings/rendering/sky", "<missing>", Refused},
        {"LME.data.objects[0].created = 1", "/objects/0/created", "<missing>", Refused},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.script);
        // Loaded again for each case, since += builds on the current value and the number of
        // changes is compared below.
        useProject(Project);
        TestSupport::CapturedOutput output;
        // A refused assignment prints its message but does not throw into the script.
        EXPECT_THAT(run(c.script), testing::Not(HasSubstr("<threw>")));
        EXPECT_EQ(output.errors(), c.errors);
        // Looks at the stored project, not at the effective value. A refused write to a member
        // that only has a default therefore shows as "<missing>", whereas sourcePaths, which the
        // project contains, still shows "[]".
        const rapidjson::Value* value = rapidjson::Pointer{c.pointer}.Get(projectFile().project());
        EXPECT_EQ(value ? RapidJsonUtils::jsonToString(*value).value_or("<unwritable>") : "<missing>", c.expected);
        // A whole array counts as one change too, and a refused assignment records none.
        EXPECT_EQ(changes().changes().size(), std::string_view{c.errors}.empty() ? 1u : 0u);
        EXPECT_FALSE(projectFile().project().HasMember("created"));
    }
}

TEST_F(EditorApiJsTest, ChangesAreUndoableAndNeverMerged) {
    useProject(Project);
    run("LME.data.objects[0].name = 'x'");
    ASSERT_EQ(changes().changes().size(), 1u);
    // Paths given to projectFile() have no leading slash, unlike the JSON pointers passed to
    // pushChange() below.
    EXPECT_EQ(projectFile()["objects/0/name"].readValue()->GetString(), std::string{"x"});
    changes().undoLast();
    EXPECT_EQ(projectFile()["objects/0/name"].readValue()->GetString(), std::string{"zero"});

    useProject(Project);
    // Two writes to the same member in a row must stay two changes, so that each can be undone by
    // itself.
    run("const o = LME.data.objects[2]; o.name = 'a'; o.name = 'b';");
    EXPECT_EQ(changes().changes().size(), 2u);
    EXPECT_EQ(changes()._group, -1);
}

TEST_F(EditorApiJsTest, DeleteRecordsOneRemovalThatUndoRestores) {
    useProject(Project);
    EXPECT_EQ(run("delete LME.data.objects[2]"), "true");
    ASSERT_EQ(changes().changes().size(), 1u);
    EXPECT_FALSE(projectFile().project()["objects"].HasMember("2"));
    // The key 2 names the record "2", which stands first in the project; its neighbour has to
    // survive.
    EXPECT_TRUE(projectFile().project()["objects"].HasMember("0"));
    // Undo brings back the whole record, which reading its name afterwards shows.
    changes().undoLast();
    EXPECT_EQ(projectFile()["objects/2/name"].readValue()->GetString(), std::string{"two"});

    useProject(Project);
    EXPECT_EQ(run("delete LME.data.objects['0'].name"), "true");
    EXPECT_EQ(changes().changes().size(), 1u);
    // Deleting a member removes just that member, and the record around it stays.
    EXPECT_FALSE(projectFile().project()["objects"]["0"].HasMember("name"));
}

TEST_F(EditorApiJsTest, KeptObjectsResolveTheirPathOnEveryAccess) {
    useProject(Project);
    // Stored on globalThis so that the later run() calls can reach the same object.
    run("globalThis.kept = LME.data.objects[0];");
    rapidjson::Document replacement;
    replacement.Parse(R"({"name": "replaced"})");
    changes().pushChange("/objects/0", replacement, false);
    EXPECT_EQ(run("kept.name"), "replaced");

    // The replacement has only a name, so the tag of the first record must be gone; an object that
    // had kept its old values would still answer "t".
    EXPECT_EQ(run("String(kept.tag)"), "undefined");

    changes().pushChange("/objects/0", replacement, false);
    changes().pushChange("/objects/0/tag", "t2", false);
    // A member added after the object was kept is visible through it as well.
    EXPECT_EQ(run("kept.tag"), "t2");
    changes().pushRemoval("/objects/0");
    // Starts only now, so the message compared below belongs to the read after the record was
    // removed.
    TestSupport::CapturedOutput output;
    EXPECT_EQ(run("String(kept.tag)"), "undefined");
    EXPECT_EQ(output.errors(), "Unknown type\n");
}

// Each result goes through String() because join() writes undefined as empty text, which would
// look the same as an empty string.
TEST_F(EditorApiJsTest, DrawingFunctionsOutsideTheDrawPassDoNothing) {
    /* No ImGui frame is running: a drawing call would crash */
    EXPECT_EQ(run("[LME.text('a'), LME.label('b'), LME.button('c')].map(String).join()"),
        "undefined,undefined,undefined");
    // Called through a variable the function has no LME as its `this`, and must still do nothing.
    EXPECT_EQ(run("const label = LME.label; String(label('detached'))"), "undefined");
}

TEST_F(EditorApiJsTest, DrawingFunctionsDrawOnlyInTheDrawPass) {
    // Only sets the callback; the script runs when frame() is called below, within an ImGui frame.
    imgui.setDraw([this] {
        js()._editorApi.setDrawing(true);
        // The button without a label and the number as text test unusual arguments. "42" comes
        // last, so finding it in the output shows that the calls before it did not end the script.
        run("LME.text('plain'); LME.label('name'); LME.text('same line'); LME.button(); LME.text(42);");
        // Switched off again so that scripts run after this pass count as outside it.
        js()._editorApi.setDrawing(false);
    });
    imgui.frame();
    /* The label keeps the next item on its line */
    EXPECT_THAT(imgui.text(), HasSubstr("plain\n"));
    EXPECT_THAT(imgui.text(), HasSubstr("name"));
    EXPECT_THAT(imgui.text(), HasSubstr("same line"));
    EXPECT_THAT(imgui.text(), testing::Not(HasSubstr("name\n")));
    EXPECT_THAT(imgui.text(), HasSubstr("42"));
}
