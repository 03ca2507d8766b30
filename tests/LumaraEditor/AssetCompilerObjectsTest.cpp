/*
 * Checks how object records become scene-graph nodes with names, parents, skins, transformations
 * and components, and how they go away again. load() or a fresh EditorData supplies the records,
 * compileObjects() compiles all of them or the listed keys, its flag deciding whether their
 * components are compiled too, and object() maps a key to its node. Id 0 is the root, which is why
 * graph sizes include one node without a record and why instance 0 means not compiled. Recompiling
 * keeps an object's id, and revision counters track the changes.
 */
#include <sstream>
#include <string>
#include <vector>

#include "AssetCompilerFixture.h"
#include "Base/DualQuaternion.h"

using namespace LumaraEngine;
using Data::Id;

namespace {

// Gives failure messages the value in readable form, without a line break at the end.
std::string printed(const DualQuaternion& value) {
    std::ostringstream out;
    Debug{&out, Debug::NoNewlineAtTheEnd} << value;
    return out.str();
}

struct AssetCompilerObjects: AssetCompilerFixture {
    // The record key of an object's parent ("" for the root).
    std::string parentKey(const std::string& key) {
        // Goes from key to id to parent id and back to a key through idManager, so tests can state
        // the hierarchy in record keys.
        return std::string{scene().idManager.nameOf(graph().parent(object(key)))};
    }
};

}

TEST_F(AssetCompilerObjects, ChildListedBeforeItsParentCompilesAfterIt) {
    load(R"({"objects": {
        "1": {"name": "Child", "parent": "2", "components": [{"type": "view"}]},
        "2": {"name": "Parent", "components": [{"type": "view"}]}
    }})");
    EXPECT_TRUE(compiler->compileObjects(false));

    ASSERT_NE(object("1"), Id{});
    ASSERT_NE(object("2"), Id{});
    // The parent has the lower id because it was created first, although its record comes second.
    EXPECT_LT(std::uint16_t(object("2")), std::uint16_t(object("1")));
    EXPECT_EQ(graph().parent(object("1")), object("2"));
    EXPECT_EQ(graph().size(), 3);
    /* The parent was compiled ahead with its components, the child without */
    EXPECT_EQ(scene().viewManager.size(), 1);
    EXPECT_EQ(scene().viewManager.object(std::uint16_t(0)), object("2"));
}

TEST_F(AssetCompilerObjects, RecompilingKeepsTheIdAndUpdatesInPlace) {
    load(R"({"objects": {
        "1": {"name": "A"}, "2": {"name": "B"},
        "3": {"name": "Moving", "parent": "1"}
    }})");
    compiler->compileObjects(false);
    const Id moving = object("3");
    const std::uint32_t revision = sceneData()._objectsRevision;

    /* Another parent, another name */
    RecordAccess record = data.projectFile.sections().objects["3"];
    record["parent"].setString("2");
    record["name"].setString("Moved");
    compiler->compileObjects(std::string_view{"3"}, false);
    EXPECT_EQ(object("3"), moving);
    EXPECT_EQ(graph().parent(moving), object("2"));
    EXPECT_EQ(scene().nameManager.nameOf(moving), "Moved");

    /* No parent: the root */
    record["parent"].setNull();
    compiler->compileObjects(std::string_view{"3"}, false);
    EXPECT_EQ(object("3"), moving);
    EXPECT_EQ(graph().parent(moving), Id{});
    // Still four nodes, the root and the three objects, so neither recompile added one. The
    // revisions below move one step for each of the two.
    EXPECT_EQ(graph().size(), 4);
    EXPECT_EQ(sceneData()._objectsRevision, revision + 2);
    EXPECT_EQ(sceneData()._revision, revision + 2);
}

TEST_F(AssetCompilerObjects, NamesKeysAndSkinsAreStoredByObjectId) {
    // The three records cover a skin that is set, one that is empty and one that is missing; the
    // last two both read as an empty name. An object without a name gets the name "object".
    load(R"({"objects": {
        "7": {"name": "Hero", "skin": "12"},
        "8": {"skin": ""},
        "9": {}
    }})");
    compiler->compileObjects(false);
    EXPECT_EQ(scene().nameManager.nameOf(object("7")), "Hero");
    EXPECT_EQ(scene().idManager.nameOf(object("7")), "7");
    EXPECT_EQ(scene().skinManager.nameOf(object("7")), "12");
    EXPECT_EQ(scene().nameManager.nameOf(object("9")), "object");
    EXPECT_EQ(scene().skinManager.nameOf(object("8")), "");
    EXPECT_EQ(scene().skinManager.nameOf(object("9")), "");
    EXPECT_EQ(scene().nameManager.lookUp("Hero"), object("7"));
}

TEST_F(AssetCompilerObjects, TransformIsTheNormalizedDualQuaternionWithScalingApart) {
    // Records list a rotation as x, y, z, w while Quaternion takes w first, so [0, 0, 0, 2]
    // normalizes to the identity. The dual part of a bare translation is half of it: 1, 2, 3 gives
    // 0.5, 1, 1.5. In the last case the rotation has length 2, so 1.4142135 becomes 0.7071; half
    // the translation is i, and i times (0.7071 + 0.7071 k) is 0.7071 i - 0.7071 j.
    const struct {
        const char* name;
        const char* members;
        DualQuaternion transformation;
        Vector3 scaling;
    } cases[]{
        {"defaults", "", DualQuaternion{}, Vector3{1.0f}},
        {"translation", R"("translation": [1, 2, 3])",
            DualQuaternion{Quaternion{1.0f, 0.0f, 0.0f, 0.0f}, Quaternion{0.0f, 0.5f, 1.0f, 1.5f}}, Vector3{1.0f}},
        {"unnormalized rotation", R"("rotation": [0, 0, 0, 2])", DualQuaternion{}, Vector3{1.0f}},
        {"scaling", R"("scaling": [2, 3, 4])", DualQuaternion{}, Vector3{2.0f, 3.0f, 4.0f}},
        /* 90° about z, then a translation along x: the dual part is ½ (t, 0) · r */
        {"rotation and translation", R"("rotation": [0, 0, 1.4142135, 1.4142135], "translation": [2, 0, 0])",
            DualQuaternion{Quaternion{0.70710678f, 0.0f, 0.0f, 0.70710678f}, Quaternion{0.0f, 0.70710678f, -0.70710678f, 0.0f}},
            Vector3{1.0f}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // A project of its own for each case, so every transformation is compiled into a new
        // object and not over the last one.
        EditorData fresh;
        ASSERT_TRUE(fresh.projectFile.parse(std::string{R"({"objects": {"1": {)"} + c.members + "}}}"));
        compiler->reset(fresh);
        compiler->compileObjects(false);
        const Graph& freshGraph = fresh.sceneData->main().sceneGraph;
        const Id id{compiler->objectInstance("1")};
        const DualQuaternion& transformation = freshGraph.localTransformation(id);
        EXPECT_TRUE(Math::equals(transformation, c.transformation)) << printed(transformation);
        EXPECT_TRUE(transformation.isNormalized());
        EXPECT_EQ(freshGraph.localScaling(id), c.scaling);
        EXPECT_TRUE(freshGraph.isDirty(id));
    }
    // The last fresh project is gone by now, so the compiler goes back to the fixture's own data.
    compiler->reset(data);
}

TEST_F(AssetCompilerObjects, CompilingWithoutComponentsLeavesThemAlone) {
    load(R"({"objects": {"1": {"components": [{"type": "view"}, {"type": "input"}]}}})");
    compiler->compileObjects(true);
    const std::uint32_t components = sceneData()._componentsRevision;
    const std::uint32_t objects = sceneData()._objectsRevision;

    // The record loses its components while the compile is told to skip them, so the two compiled
    // before must still be there, and the new translation must arrive all the same.
    data.projectFile.sections().objects["1"]["components"].setNull();
    data.projectFile.sections().objects["1"]["translation"].setArray(std::vector<float>{1.0f, 0.0f, 0.0f});
    compiler->compileObjects(std::string_view{"1"}, false);
    EXPECT_EQ(sceneData()._componentsRevision, components);
    EXPECT_EQ(sceneData()._objectsRevision, objects + 1);
    EXPECT_EQ(graph().componentCount(object("1")), 2);
    EXPECT_EQ(graph().localTransformation(object("1")).translation(), Vector3(1.0f, 0.0f, 0.0f));
}

TEST_F(AssetCompilerObjects, DeleteObjectRemovesTheSubtreeAndForgetsTheKeys) {
    load(R"({"objects": {
        "1": {"name": "Parent", "components": [{"type": "view"}]},
        "2": {"name": "Child", "parent": "1"},
        "3": {"name": "Other"}
    }})");
    compiler->compileObjects(true);
    // The ids are kept here because the keys no longer lead to them after the deletion.
    const Id parent = object("1"), child = object("2");
    // Selected beforehand, so that the isSelected() checks below have something to show.
    data.selectObject(parent, false);
    data.selectObject(child, true);
    const std::uint32_t objects = sceneData()._objectsRevision;
    const std::uint32_t components = sceneData()._componentsRevision;

    compiler->deleteObject("1");
    EXPECT_FALSE(graph().isValid(parent));
    EXPECT_FALSE(graph().isValid(child));
    // The root and object 3 are left.
    EXPECT_EQ(graph().size(), 2);
    EXPECT_EQ(scene().viewManager.size(), 0);
    EXPECT_EQ(compiler->objectInstance("1"), 0);
    EXPECT_EQ(maps().objects.count("1"), 0u);
    /* The child's record was not removed first: its key is forgotten with the subtree, so that it
       is compiled anew rather than into whatever object gets its id next */
    EXPECT_EQ(compiler->objectInstance("2"), 0);
    for(const Id id: {parent, child}) {
        EXPECT_EQ(scene().nameManager.nameOf(id), "");
        EXPECT_EQ(scene().idManager.nameOf(id), "");
        EXPECT_FALSE(data.isSelected(id));
    }
    // One step for the whole subtree, not one for each object. The components revision moves too,
    // since the parent's view component went with it.
    EXPECT_EQ(sceneData()._objectsRevision, objects + 1);
    EXPECT_EQ(sceneData()._componentsRevision, components + 1);
    EXPECT_EQ(sceneData()._revision, components + 1);
    EXPECT_EQ(object("3"), Id{3});

    /* Nothing for a key that is not compiled */
    compiler->deleteObject("1");
    compiler->deleteObject("never");
    EXPECT_EQ(sceneData()._objectsRevision, objects + 1);
    // Looking up an unknown key must not add an entry for it to the map.
    EXPECT_EQ(maps().objects.count("never"), 0u);

    /* Once the parent's record is gone too, the child's record compiles into a new object under
       the root */
    data.projectFile.sections().objects.sectionValue()->RemoveMember("1");
    {
        TestSupport::CapturedOutput output;
        compiler->compileObjects(std::string_view{"2"}, false);
        EXPECT_THAT(output.warnings(), testing::HasSubstr("parent 1 of object 2 does not exist"));
    }
    EXPECT_TRUE(graph().isValid(object("2")));
    EXPECT_EQ(graph().parent(object("2")), Id{});
}

TEST_F(AssetCompilerObjects, UnresolvableParentsCompileUnderTheRootWithAWarning) {
    // An object on a cycle goes under the root, with a warning for each one on it. In the third
    // case object 1 merely hangs below the cycle of 2 and 3, so it keeps 2 as its parent.
    const struct {
        const char* name;
        const char* objects;
        std::vector<std::pair<std::string, std::string>> parents; // key, parent key
        std::vector<std::string> warnings;
    } cases[]{
        {"own parent", R"("1": {"parent": "1"})", {{"1", ""}},
            {"object 1 is on a cycle of parents"}},
        {"two-object cycle", R"("1": {"parent": "2"}, "2": {"parent": "1"})", {{"1", ""}, {"2", ""}},
            {"object 1 is on a cycle of parents", "object 2 is on a cycle of parents"}},
        {"cycle above a child", R"("1": {"parent": "2"}, "2": {"parent": "3"}, "3": {"parent": "2"})",
            {{"1", "2"}, {"2", ""}, {"3", ""}},
            {"object 2 is on a cycle of parents", "object 3 is on a cycle of parents"}},
        {"empty parent", R"("1": {"parent": ""}, "2": {"parent": "1"})", {{"1", ""}, {"2", "1"}},
            {"object 1 has an empty parent"}},
        {"missing parent", R"("1": {"parent": "9"})", {{"1", ""}},
            {"parent 9 of object 1 does not exist"}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        EditorData fresh;
        ASSERT_TRUE(fresh.projectFile.parse(std::string{R"({"objects": {)"} + c.objects + "}}"));
        compiler->reset(fresh);
        // Taken after reset() and good for this round only, as both belong to the fresh project.
        const Graph& freshGraph = fresh.sceneData->main().sceneGraph;
        const auto& ids = fresh.sceneData->main().idManager;
        /* A second compile finds the objects compiled and must still not loop */
        for(int pass = 0; pass != 2; ++pass) {
            SCOPED_TRACE(pass);
            TestSupport::CapturedOutput output;
            compiler->compileObjects(true);
            // The records stay unresolvable, so the same warnings are expected in both passes.
            for(const std::string& warning: c.warnings)
                EXPECT_THAT(output.warnings(), testing::HasSubstr(warning + ", compiling"));
            EXPECT_EQ(freshGraph.size(), c.parents.size() + 1);
            for(const auto& [key, parent]: c.parents) {
                SCOPED_TRACE(key);
                const Id id{compiler->objectInstance(key)};
                ASSERT_TRUE(freshGraph.isValid(id));
                EXPECT_EQ(ids.nameOf(freshGraph.parent(id)), parent);
            }
        }
    }
    compiler->reset(data);
}

TEST_F(AssetCompilerObjects, AParentStillBelowTheObjectInTheGraphMovesUpFirst) {
    load(R"({"objects": {"1": {}, "2": {"parent": "1"}}})");
    compiler->compileObjects(false);
    /* The records swap places; only the first is compiled at once */
    data.projectFile.sections().objects["1"]["parent"].setString("2");
    data.projectFile.sections().objects["2"]["parent"].setNull();
    TestSupport::CapturedOutput output;
    // Object 1 now belongs below 2 while the graph still has 2 below 1. Attaching it directly
    // would close a loop, so 2 has to move to the root, where its own record puts it, before 1 can
    // follow.
    compiler->compileObjects(std::string_view{"1"}, false);
    EXPECT_EQ(parentKey("1"), "2");
    EXPECT_EQ(parentKey("2"), "");
    // Compiling 2 as well changes nothing, as it already moved along with 1.
    compiler->compileObjects(std::string_view{"2"}, false);
    EXPECT_EQ(parentKey("1"), "2");
    EXPECT_EQ(parentKey("2"), "");
    // subtree() leaves out the object itself, so the size of 1 counts the object below it.
    EXPECT_EQ(graph().subtree(object("2")).size(), 1);
    EXPECT_EQ(output.warnings(), "");
}

TEST_F(AssetCompilerObjects, ListedKeysWithoutARecordCreateNothing) {
    load(R"({"objects": {"1": {"name": "Real"}}})");
    // Key 1 is listed twice and must still give a single object, which the size of 2, root
    // included, shows.
    const std::vector<std::string> keys{"missing", "1", "1", "also missing"};
    compiler->compileObjects(keys, true);
    EXPECT_EQ(graph().size(), 2);
    EXPECT_NE(object("1"), Id{});
    EXPECT_EQ(maps().objects.count("missing"), 0u);
    // The lookup answers 0xffff for a name that no object has. An object made for a missing key
    // would have shown up under this default name.
    EXPECT_EQ(scene().nameManager.lookUp("object"), Id{0xffff});

    /* A key without a record compiles nothing, and the revision still moves */
    const std::uint32_t revision = sceneData()._objectsRevision;
    compiler->compileObjects(std::string_view{"missing"}, false);
    EXPECT_EQ(graph().size(), 2);
    EXPECT_EQ(sceneData()._objectsRevision, revision + 1);
}

TEST_F(AssetCompilerObjects, GrowsTheGraphAndTheNamesOnceForAllNewObjects) {
    std::string objects;
    for(int i = 1; i <= 300; ++i) objects += (i > 1 ? ", " : "") + ("\"" + std::to_string(i) + "\": {}");
    load(R"({"objects": {)" + objects + "}}");
    TestSupport::CapturedOutput output;
    compiler->compileObjects(false);
    EXPECT_EQ(output.warnings(), "");
    EXPECT_EQ(graph().size(), 301);
    // Each name manager has to reach the graph's capacity, so that whatever id the graph hands out
    // has a slot for its names.
    EXPECT_GE(scene().nameManager.size(), graph().capacity());
    EXPECT_GE(scene().idManager.size(), graph().capacity());
    EXPECT_GE(scene().skinManager.size(), graph().capacity());
    EXPECT_EQ(scene().idManager.nameOf(object("300")), "300");
}

TEST_F(AssetCompilerObjects, RefusesNewObjectsBeyondTheIdLimit) {
    /* A scene four objects short of the limit */
    Graph& g = graph();
    // Room is made before the loop, which stops at 65531 nodes and so leaves 65535 - 65531 = 4
    // places for the six records below.
    g.reallocateCapacity(static_cast<unsigned short>(65535 - g.size()), 0);
    while(g.size() != 65531) g.addObjectUnsafe(0);

    load(R"({"objects": {"a": {}, "b": {}, "c": {}, "d": {}, "e": {}, "f": {}}})");
    TestSupport::CapturedOutput output;
    compiler->compileObjects(false);
    EXPECT_EQ(g.size(), 65535);
    for(const char* key: {"a", "b", "c", "d"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(g.isValid(object(key)));
        EXPECT_EQ(scene().idManager.nameOf(object(key)), key);
    }
    for(const char* key: {"e", "f"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(compiler->objectInstance(key), 0);
    }
    /* One line for all the objects left out, and a failure that packaging sees */
    EXPECT_EQ(output.errors(), "AssetCompiler::compileObjects(): the scene holds 65535 objects, the most it can; "
        "2 objects are not compiled, the first e\n");
    // One entry under the section name, rather than one for each object left out; its count is 6 -
    // 4 = 2.
    ASSERT_EQ(compiler->failures().size(), 1u);
    EXPECT_EQ(compiler->failures().begin()->first, "objects");
    EXPECT_EQ(compiler->failures().begin()->second.reason, "2 objects past the scene's limit of 65535 are not compiled");

    /* Compiled objects are still updated; a compile of them alone leaves the failure */
    compiler->compileObjects(std::string_view{"a"}, false);
    EXPECT_EQ(g.size(), 65535);
    EXPECT_EQ(compiler->failures().size(), 1u);
}

TEST_F(AssetCompilerObjects, JavaScriptComponentSourcesGrowToTheHighestId) {
    // The list is indexed by object id, so id 5 needs 6 entries; the five below it are filled with
    // an empty string and 0.
    compiler->setJavaScriptComponentSource(Id{5}, "12", 3);
    const auto sources = compiler->javaScriptComponentSources();
    ASSERT_EQ(sources.size(), 6u);
    for(std::size_t i = 0; i != 5; ++i) {
        EXPECT_EQ(sources[i].first, "");
        EXPECT_EQ(sources[i].second, 0);
    }
    EXPECT_EQ(sources[5].first, "12");
    EXPECT_EQ(sources[5].second, 3);

    // A lower id fills its existing entry and does not shrink the list.
    compiler->setJavaScriptComponentSource(Id{2}, "4", 1);
    EXPECT_EQ(compiler->javaScriptComponentSources().size(), 6u);
    EXPECT_EQ(compiler->javaScriptComponentSources()[2], (std::pair<std::string, int>{"4", 1}));
}
