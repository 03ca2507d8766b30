/* The scene editing operations on an editor whose project is parsed from JSON text and whose
   objects the real asset compiler compiled into the main scene */

#include <gtest/gtest.h>

#include <cmath>

#include "EditorFixture.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/SceneEditing.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

using namespace LumaraEngine;

namespace {

// P (translated, scaled) with child C and grandchild G; Cube and Cube.000; S with a skin whose
// joints are S and P; three pipelines in the order a, b, c.
constexpr const char* Project = R"({
    "objects": {
        "p": {"name": "P", "translation": [1.0, 0.0, 0.0], "scaling": [2.0, 2.0, 2.0]},
        "c": {"name": "C", "parent": "p", "translation": [0.0, 1.0, 0.0]},
        "g": {"name": "G", "parent": "c"},
        "cube": {"name": "Cube"},
        "cube0": {"name": "Cube.000"},
        "s": {"name": "S", "skin": "sk",
              "components": [{"type": "mesh", "mesh": {"skin": "sk"}}, {"type": "animation", "animation": {"skin": "other"}}]}
    },
    "skins": {"sk": {"name": "Skin", "joints": ["s", "p"]}},
    "pipelines": {"a": {"name": "A"}, "b": {"name": "B"}, "c": {"name": "C"}}
})";

// Base of the scene editing tests. GoogleTest builds a fresh object for each test, so the
// constructor gives every test an editor of its own, and SetUp fills it with the shared project
// before the body runs. A test that needs other records, or the original ones again, calls load()
// once more.
struct SceneEditing: EditorFixture {
    using Graph = Data::DynamicSceneGraph<unsigned short>;

    SceneEditing() {
        TestSupport::CapturedOutput quiet;
        makeEditor();
    }

    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a project that
    // did not parse or compile.
    void SetUp() override { load(Project); }

    // Replaces the whole project. The order matters: the change manager and the asset compiler are
    // reset against the newly parsed project, and then the objects are compiled, which gives them
    // the ids that id() and the selection work with. ASSERT_TRUE returns from the enclosing
    // function, so this must stay void; when a test body calls it, a failure ends load() but not
    // the test.
    void load(const std::string& json) {
        TestSupport::CapturedOutput quiet;
        ASSERT_TRUE(project().parse(json)) << project().parseError();
        changes().reset(project());
        editor->_assetCompiler->reset(*editor);
        ASSERT_TRUE(editor->_assetCompiler->compileObjects(false)) << quiet.errors();
    }

    ProjectFile& project() { return editor->_editorData.projectFile; }
    ChangeManager& changes() { return *editor->_changeManager; }
    Graph& graph() { return editor->_editorData.sceneData->main().sceneGraph; }
    std::uint16_t id(std::string_view key) { return editor->_assetCompiler->objectInstance(key); }
    // The selection is kept by object id, not by key, so this makes sense for compiled objects;
    // after a deletion, test ids that were saved beforehand.
    bool selected(std::string_view key) { return editor->_editorData.isSelected(id(key)); }

    // Compiles the records (as the change handlers would) and selects exactly these objects.
    void compile(StringIterable keys) { editor->_assetCompiler->compileObjects(keys, false); }
    // The last argument drops the earlier selection, so each call leaves exactly these keys
    // selected. The tests pass an empty key list the same way to select nothing.
    void select(StringIterable keys) { selectObjects(*editor, keys, false, true); }

    // The project's own value at `path` as compact JSON text ("missing" when none).
    std::string json(std::string_view path) {
        // A member holding JSON null is a value and prints as "null", while an absent member gives
        // "missing". The parent checks rely on that difference. Strings come back with their
        // quotes, which is why the expected texts read "\"p\"" and not "p".
        const rapidjson::Value* value = project()[path].value();
        if(!value) return "missing";
        return RapidJsonUtils::jsonToString(*value).value_or("unprintable");
    }
    // The own value at `path` exists.
};

std::vector<std::string> strings(const StringArrayView& array) { return array.toVector(); }

// With "Cube" and "Cube.000" taken, a new "Cube" becomes "Cube.001"; "P" is taken without any
// suffixed name, so it becomes "P.000"; "Fresh" is free and stays. An empty parent leaves the
// member out altogether instead of writing null.
TEST_F(SceneEditing, AddObjectTakesTheFirstFreeSuffixedName) {
    struct Case { const char* name; const char* parent; const char* expectedName; const char* expectedParent; };
    for(const Case& c: {Case{"Cube", "", "Cube.001", "missing"}, Case{"Fresh", "p", "Fresh", "\"p\""},
        Case{"P", "", "P.000", "missing"}})
    {
        SCOPED_TRACE(c.name);
        const std::string key = addObject(*editor, c.name, c.parent);
        EXPECT_TRUE(objectExists(*editor, key));
        EXPECT_EQ(json(format("objects/{}/name", key)), format("\"{}\"", c.expectedName));
        EXPECT_EQ(json(format("objects/{}/parent", key)), c.expectedParent);
    }
    EXPECT_FALSE(objectExists(*editor, "nothing"));
}

TEST_F(SceneEditing, ClipboardTextIsExact) {
    EXPECT_EQ(toString(*editor, "objects", StringIterable{}), "{}");
    EXPECT_EQ(copySelected(*editor), "{\"objects\":{}}");

    select({"g"});
    // The record keeps its parent "c" although that object is not in the text; pasting has to deal
    // with such references. No skin is used, so there is no "skins" section.
    EXPECT_EQ(copySelected(*editor), "{\"objects\":{\n\"g\": {\"name\":\"G\",\"parent\":\"c\"}\n}\n}");

    // Chosen in the opposite order to the expected text: the records follow the scene, not the
    // order of selection. "sk" is named by the object and by its mesh component but written once,
    // and "other", which the project has no skin for, adds nothing.
    select({"s", "cube"});
    EXPECT_EQ(copySelected(*editor),
        "{\"objects\":{\n"
        "\"cube\": {\"name\":\"Cube\"},\n"
        "\"s\": {\"name\":\"S\",\"skin\":\"sk\",\"components\":[{\"type\":\"mesh\",\"mesh\":{\"skin\":\"sk\"}},"
            "{\"type\":\"animation\",\"animation\":{\"skin\":\"other\"}}]}\n"
        "}\n"
        ",\"skins\":{\n"
        "\"sk\": {\"name\":\"Skin\",\"joints\":[\"s\",\"p\"]}\n"
        "}\n"
        "}");
}

TEST_F(SceneEditing, SelectedKeysFollowThePreOrder) {
    select({"g", "p"});
    EXPECT_EQ(strings(selectedObjectKeys(*editor)), (std::vector<std::string>{"p", "g"}));
    // "c" comes in as a child of "p" without being selected, and "g", both selected and inside
    // that tree, is listed once.
    EXPECT_EQ(strings(selectedObjectKeysWithTrees(*editor)), (std::vector<std::string>{"p", "c", "g"}));
    // The text opens with {"objects":{ and a line break, so the character after the first break
    // starts the first record. Finding "p" exactly there shows that the parent's record leads; had
    // "c" come first, the match would lie further on, in its parent member.
    EXPECT_EQ(copySelectedTrees(*editor).find("\"p\""), copySelectedTrees(*editor).find('\n') + 1);
    // "s" is passed twice and "p" has no skin, yet the result holds a single "sk".
    EXPECT_EQ(strings(referencedSkins(*editor, {"s", "p", "s"})), (std::vector<std::string>{"sk"}));

    select({"g"});
    EXPECT_EQ(selectedObjectAndParent(*editor), (std::pair<std::string, std::string>{"g", "c"}));
    select({"cube"});
    // An object at the root reports an empty parent key; with nothing selected, below, both halves
    // are empty.
    EXPECT_EQ(selectedObjectAndParent(*editor), (std::pair<std::string, std::string>{"cube", ""}));
    selectObjects(*editor, StringIterable{}, false, true);
    EXPECT_EQ(selectedObjectAndParent(*editor), (std::pair<std::string, std::string>{}));
    EXPECT_FALSE(editor->_editorData.selectedFlags.any());
}

TEST_F(SceneEditing, SelectObjectsSkipsObjectsThatDidNotCompile) {
    TestSupport::CapturedOutput output;
    // The unknown key stands between two good ones, so this also shows that the loop carries on
    // after warning about it.
    selectObjects(*editor, {"p", "uncompiled", "g"}, false, true);
    EXPECT_TRUE(selected("p"));
    EXPECT_TRUE(selected("g"));
    EXPECT_NE(output.warnings().find("uncompiled"), std::string::npos) << output.warnings();

    // With these flags "p" leaves the selection and the rest of it is kept.
    selectObjects(*editor, {"p"}, true, false);
    EXPECT_FALSE(selected("p"));
    EXPECT_TRUE(selected("g"));
}

TEST_F(SceneEditing, CopiedKeysAreJsonStrings) {
    // Once the JSON is decoded the skin's key is the four characters s, quote, k, backslash.
    // Copying has to escape them again, both where the key is a value and where it is a member
    // name, or the text would not parse.
    load(R"({"objects": {"q": {"name": "Q", "skin": "s\"k\\"}}, "skins": {"s\"k\\": {"name": "Skin", "joints": []}}})");
    select({"q"});
    const std::string text = copySelected(*editor);
    EXPECT_EQ(text, "{\"objects\":{\n\"q\": {\"name\":\"Q\",\"skin\":\"s\\\"k\\\\\"}\n}\n"
        ",\"skins\":{\n\"s\\\"k\\\\\": {\"name\":\"Skin\",\"joints\":[]}\n}\n}");
    /* It pastes back whole */
    TestSupport::CapturedOutput output;
    const StringArray keys = paste(*editor, text);
    ASSERT_EQ(keys.size(), 1u);
    const std::string skin = json(format("objects/{}/skin", keys[0]));
    EXPECT_NE(skin, "\"s\\\"k\\\\\"");
    // Cutting off the two quotes gives the real key as long as the new key has no escaped
    // characters.
    EXPECT_EQ(json(format("skins/{}/name", skin.substr(1, skin.size() - 2))), "\"Skin\"");
    EXPECT_EQ(output.warnings(), "");
}

TEST_F(SceneEditing, PasteMapsParentsSkinsAndJoints) {
    select({"s"});
    const std::string text = copySelected(*editor);
    // The text was taken while "s" was selected; the selection at the time of pasting decides the
    // new parent.
    select({"c"});
    TestSupport::CapturedOutput output;
    const StringArray keys = paste(*editor, text);
    ASSERT_EQ(keys.size(), 1u);
    const std::string key{keys[0]};
    EXPECT_NE(key, "s");
    /* Siblings of C: under P */
    EXPECT_EQ(json(format("objects/{}/parent", key)), "\"p\"");

    /* The object and its mesh component name the new skin; the animation's skin was not pasted */
    const std::string skin = json(format("objects/{}/skin", key));
    EXPECT_NE(skin, "\"sk\"");
    EXPECT_EQ(json(format("objects/{}/components/0/mesh/skin", key)), skin);
    EXPECT_EQ(json(format("objects/{}/components/1/animation/skin", key)), "\"other\"");
    const std::string skinKey = skin.substr(1, skin.size() - 2);
    // "s" was pasted along, so the joint follows it to its new key; "p" was not, so that joint
    // keeps the old key and causes the warning.
    EXPECT_EQ(json(format("skins/{}/joints", skinKey)), format("[\"{}\",\"p\"]", key));
    // Comparing the whole output also shows that the animation component's "other" skin passes
    // without a warning.
    EXPECT_EQ(output.warnings(), "Broken joint reference p found while pasting, make sure to copy all joints.\n");
}

TEST_F(SceneEditing, PasteWarnsAboutASkinThatWasNotPasted) {
    TestSupport::CapturedOutput output;
    const StringArray keys = addFromString(*editor, "", R"({"objects":{"x":{"name":"X","skin":"gone"}}})");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(json(format("objects/{}/skin", keys[0])), "\"gone\"");
    EXPECT_EQ(output.warnings(), format("Skin gone referenced by object {} was not part of pasted content.\n", keys[0]));
}

TEST_F(SceneEditing, PastedTreesKeepTheirShape) {
    struct Case { const char* name; std::string text; bool childUnderParent; };
    select({"c"});
    const std::string copied = copySelectedTrees(*editor);
    // A parent is mapped to its new key when its record came earlier in the text. With the child
    // first, "c" has no new key yet when "g" is added, so "g" falls back to the paste target and
    // both objects end up under "cube".
    for(const Case& c: {Case{"copied parent then child", copied, true},
        Case{"child first", R"({"objects":{"g":{"name":"G","parent":"c"},"c":{"name":"C","parent":"p"}}})", false}})
    {
        SCOPED_TRACE(c.name);
        select({"cube"});
        const StringArray keys = pasteChild(*editor, c.text);
        ASSERT_EQ(keys.size(), 2u);
        /* Text order: the first key is the first record of the text */
        const std::string parentKey{c.childUnderParent ? keys[0] : keys[1]};
        const std::string childKey{c.childUnderParent ? keys[1] : keys[0]};
        EXPECT_EQ(json(format("objects/{}/parent", parentKey)), "\"cube\"");
        EXPECT_EQ(json(format("objects/{}/parent", childKey)), c.childUnderParent ? format("\"{}\"", parentKey) : "\"cube\"");
    }

    /* Nothing selected: both forms paste at the root */
    selectObjects(*editor, StringIterable{}, false, true);
    for(const auto& pasteFunction: {paste, pasteChild}) {
        const StringArray keys = pasteFunction(*editor, R"({"objects":{"k":{"name":"K","parent":"p"}}})");
        ASSERT_EQ(keys.size(), 1u);
        // The pasted record brought its own parent "p", which is overwritten with null, not
        // removed.
        EXPECT_EQ(json(format("objects/{}/parent", keys[0])), "null");
    }
}

TEST_F(SceneEditing, DuplicatesLandBesideTheFirstSelectedObject) {
    select({"c"});
    const StringArray trees = duplicateTrees(*editor);
    ASSERT_EQ(trees.size(), 2u);
    EXPECT_EQ(json(format("objects/{}/parent", trees[0])), "\"p\"");
    EXPECT_EQ(json(format("objects/{}/parent", trees[1])), format("\"{}\"", trees[0]));
    EXPECT_EQ(json(format("objects/{}/name", trees[1])), "\"G\"");

    // The expected values hold whether the selection is still "c" or has moved to its copy, since
    // both are called "C" and lie under "p". Names are kept as they are, without the suffix
    // addObject() gives.
    const StringArray single = duplicate(*editor);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(json(format("objects/{}/parent", single[0])), "\"p\"");
    EXPECT_EQ(json(format("objects/{}/name", single[0])), "\"C\"");
}

TEST_F(SceneEditing, PastedTextThatIsNoObjectChangesNothing) {
    for(const char* text: {"[]", "", "{\"objects\":{},}", "{} {}", "{\"objects\": /* comment */ {}}"}) {
        SCOPED_TRACE(text);
        // Both counters must stand still: rejected text may neither record a change nor open an
        // undo group.
        const auto before = changes().changes().size();
        const int groups = changes()._groupCounter;
        TestSupport::CapturedOutput output;
        EXPECT_TRUE(addFromString(*editor, "p", text).empty());
        EXPECT_EQ(output.errors(), "Pasted JSON is not a JSON object\n");
        EXPECT_EQ(changes().changes().size(), before);
        EXPECT_EQ(changes()._groupCounter, groups);
    }
}

/* Clipboard text comes from anywhere: malformed members are left out instead of reaching the
   project, and an object naming itself as parent does not become its own parent */
TEST_F(SceneEditing, PastedMalformedMembersAreLeftOut) {
    struct Case { const char* name; const char* text; std::size_t objects; const char* parent; const char* components; const char* warning; };
    for(const Case& c: {
        Case{"self parent", R"({"objects":{"x":{"name":"X","parent":"x"}}})", 1, "\"p\"", "missing", ""},
        Case{"record not an object", R"({"objects":{"x":5,"y":{"name":"Y"}}})", 1, "\"p\"", "missing", "Pasted object x is not a JSON object"},
        Case{"components not an array", R"({"objects":{"x":{"name":"X","components":{"0":{"type":"mesh"}}}}})", 1, "\"p\"", "missing", "Pasted object x has components"},
        Case{"skin not an object", R"({"objects":{"y":{"name":"Y"}},"skins":{"k":[1]}})", 1, "\"p\"", "missing", "Pasted skin k is not a JSON object"},
        /* The repeated "a" names "b" as parent, which is below the first "a" already */
        Case{"key repeated", R"({"objects":{"a":{},"b":{"parent":"a"},"a":{"parent":"b"}}})", 2, "\"p\"", "missing", "Pasted object a would become its own ancestor"}})
    {
        SCOPED_TRACE(c.name);
        const std::size_t skins = project().sections().skins.keys().size();
        TestSupport::CapturedOutput output;
        const StringArray keys = addFromString(*editor, "p", c.text);
        // A repeated key yields no second object: "a", "b", "a" gives two keys, and the first "a"
        // keeps its place under "p".
        ASSERT_EQ(keys.size(), c.objects);
        EXPECT_EQ(json(format("objects/{}/parent", keys[0])), c.parent);
        EXPECT_EQ(json(format("objects/{}/components", keys[0])), c.components);
        EXPECT_EQ(project().sections().skins.keys().size(), skins);
        if(*c.warning) EXPECT_NE(output.warnings().find(c.warning), std::string::npos) << output.warnings();
        else EXPECT_EQ(output.warnings(), "");
    }
}

TEST_F(SceneEditing, DeleteObjectRemovesTheSubtreeInOneUndoStep) {
    const auto before = changes().changes().size();
    deleteObject(*editor, "p", true);
    // Three changes, children before their parents, so no remaining record names a parent that is
    // already gone.
    ASSERT_EQ(changes().changes().size(), before + 3);
    EXPECT_EQ(changes().changes()[before].path, "/objects/g");
    EXPECT_EQ(changes().changes()[before + 1].path, "/objects/c");
    EXPECT_EQ(changes().changes()[before + 2].path, "/objects/p");
    for(const char* key: {"p", "c", "g"}) EXPECT_FALSE(objectExists(*editor, key)) << key;

    changes().undoLast();
    for(const char* key: {"p", "c", "g"}) EXPECT_TRUE(objectExists(*editor, key)) << key;
    EXPECT_EQ(json("objects/c/parent"), "\"p\"");
}

/* Records whose parents form a cycle are each other's descendants: deleting one ends */
TEST_F(SceneEditing, DeleteObjectOnAParentCycleEnds) {
    load(R"({"objects":{"u":{"name":"U","parent":"v"},"v":{"name":"V","parent":"u"},"w":{"name":"W","parent":"w"}}})");
    deleteObject(*editor, "u", true);
    deleteObject(*editor, "w", true);
    // "v" is never deleted directly; it goes as a descendant of "u".
    for(const char* key: {"u", "v", "w"}) EXPECT_FALSE(objectExists(*editor, key)) << key;
}

TEST_F(SceneEditing, DeleteSelectedObjectsRemovesEachRecordOnceAndDeselectsIt) {
    select({"c", "p", "cube"});
    // Read before deleting, while the keys still lead to compiled objects.
    const std::uint16_t ids[]{id("p"), id("c"), id("g"), id("cube")};
    const auto before = changes().changes().size();
    deleteSelectedObjects(*editor);
    // Taken one by one, the trees of "p", "c" and "cube" would make 3 + 2 + 1 = 6 removals; the
    // overlap of "c" and "g" must be counted once, leaving 4.
    ASSERT_EQ(changes().changes().size(), before + 4);
    for(const char* key: {"p", "c", "g", "cube"}) EXPECT_FALSE(objectExists(*editor, key)) << key;
    EXPECT_TRUE(objectExists(*editor, "s"));
    /* The ids go to objects compiled later; those must not come selected */
    for(const std::uint16_t objectId: ids) EXPECT_FALSE(editor->_editorData.isSelected(objectId)) << objectId;

    changes().undoLast();
    for(const char* key: {"p", "c", "g", "cube"}) EXPECT_TRUE(objectExists(*editor, key)) << key;
}

TEST_F(SceneEditing, ReparentKeepingTheTransformWritesTheWorldTransform) {
    {
        TestSupport::CapturedOutput output;
        reparentObjectKeepTransform(*editor, "c", "");
        EXPECT_EQ(output.debug(), "Reparenting object c to root\n");
    }
    EXPECT_EQ(json("objects/c/parent"), "null");
    /* World of C: P's translation plus its scaled offset, P's scaling */
    const Vector3 translation = project()["objects/c/translation"].asVector3();
    const Vector3 scaling = project()["objects/c/scaling"].asVector3();
    EXPECT_NEAR(translation.x, 1.0f, 1e-5f);
    EXPECT_NEAR(translation.y, 2.0f, 1e-5f);
    EXPECT_NEAR(translation.z, 0.0f, 1e-5f);
    EXPECT_NEAR(scaling.x, 2.0f, 1e-5f);
    EXPECT_NEAR(scaling.y, 2.0f, 1e-5f);

    /* Onto a descendant or itself: nothing at all */
    for(const char* parent: {"g", "p"}) {
        SCOPED_TRACE(parent);
        // Needed because the move above took "c", and "g" with it, out of P's tree; without a
        // reload "g" would be a legal new parent.
        load(Project);
        const auto before = changes().changes().size();
        TestSupport::CapturedOutput output;
        reparentObjectKeepTransform(*editor, "p", parent);
        EXPECT_EQ(changes().changes().size(), before);
        EXPECT_EQ(output.debug(), "");
    }
}

// "c" is in the set but travels with "p", so it keeps its parent; "cube" is in the set and is also
// the target, so it stays where it is. The set is indexed by object id, and the group counter
// rises by one because the whole move is one undo step.
TEST_F(SceneEditing, ReparentSeveralMovesOnlyTheTopmostOfEachTree) {
    BitSet set{64};
    set.set(id("p"));
    set.set(id("c"));
    set.set(id("cube"));
    const auto group = changes()._groupCounter;
    reparentObjectsKeepTransform(*editor, set, "cube");
    EXPECT_EQ(changes()._groupCounter, group + 1);
    EXPECT_EQ(json("objects/p/parent"), "\"cube\"");
    EXPECT_EQ(json("objects/c/parent"), "\"p\"");
    EXPECT_EQ(json("objects/cube/parent"), "missing");
}

TEST_F(SceneEditing, MovePipelineReordersTheSection) {
    struct Case { const char* name; const char* before; const char* order; };
    // Starting from a b c, an empty target means the end, and a pipeline placed before itself
    // changes nothing.
    for(const Case& c: {Case{"a", "a", "a b c"}, Case{"a", "", "b c a"}, Case{"b", "a", "b a c"}, Case{"c", "b", "a c b"}}) {
        SCOPED_TRACE(format("{} before '{}'", c.name, c.before));
        // Each case counts on the original order, so the previous move has to be discarded.
        load(Project);
        movePipeline(*editor, c.name, c.before);
        std::string order;
        for(std::string_view key: project().sections().pipelines.keys()) order += (order.empty() ? "" : " ") + std::string{key};
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(json("pipelines/b/name"), "\"B\"");
    }
}

TEST_F(SceneEditing, ResourcesAreDuplicatedWholeAndDeleted) {
    const std::string key = duplicateResource(*editor, "pipelines", "b");
    // The copy keeps the name "B" too, and it must survive the deletion of its original.
    EXPECT_EQ(json(format("pipelines/{}", key)), "{\"name\":\"B\"}");
    deleteResource(*editor, "pipelines", "b");
    EXPECT_EQ(json("pipelines/b"), "missing");
    EXPECT_EQ(json(format("pipelines/{}", key)), "{\"name\":\"B\"}");
}

}
