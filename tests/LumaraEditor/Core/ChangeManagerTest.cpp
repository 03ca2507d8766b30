#include <random>
#include <string>
#include <vector>

#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/OriginalAccess.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

// A project with two object records, the first with two components, and a change manager on it.
class ChangeManagerFixture: public ::testing::Test {
protected:
    static constexpr const char* ProjectText = R"({
        "objects": {
            "1": {"name": "cube", "parent": "2", "components": [{"type": "mesh", "mesh": {"mesh": "m1"}}, {"type": "light"}]},
            "2": {"name": "root"}
        },
        "meshes": {"m1": {"name": "box", "list": ["a"]}}
    })";

    void SetUp() override {
        ASSERT_TRUE(project.parse(ProjectText));
        changes.reset(project);
    }

    // The value at a JSON pointer as compact text; "<none>" when the pointer does not resolve.
    std::string at(const char* path) const {
        const rapidjson::Value* value = RapidJsonUtils::valueByPointer(project.project(), path);
        return value ? *RapidJsonUtils::jsonToString(*value) : "<none>";
    }
    // The whole project document as compact text (member order included).
    std::string document() const { return *RapidJsonUtils::jsonToString(project.project()); }

    rapidjson::Value number(double value) const { return rapidjson::Value{value}; }

    ProjectFile project;
    ChangeManager changes;
};

using ChangeManagerTest = ChangeManagerFixture;

// What the handlers saw: one line per call, "key: path old -> new".
struct HandlerLog {
    std::vector<std::string> calls;
    void record(std::string_view key, const Change& change) {
        std::string line{key};
        line += ": " + change.path + " ";
        line += change.oldValue ? *RapidJsonUtils::jsonToString(*change.oldValue) : "()";
        line += " -> ";
        line += change.newValue ? *RapidJsonUtils::jsonToString(*change.newValue) : "()";
        calls.push_back(line);
    }
};

void addLoggingHandler(ChangeManager& changes, const char* key, HandlerLog& log) {
    changes.addChangeHandler(key, [key](const Change& change, std::span<const std::string_view> components, void* user) {
        EXPECT_EQ(components[0], "");
        static_cast<HandlerLog*>(user)->record(key, change);
    }, &log);
}

}

TEST_F(ChangeManagerTest, PushAppliesAtOnceAndUndoRedoRoundTrip) {
    const std::string original = document();
    EXPECT_TRUE(changes.pushChange("/objects/2/name", std::string_view{"top"}, false));
    EXPECT_EQ(at("/objects/2/name"), "\"top\"");
    EXPECT_EQ(changes.lastChangeIndex(), 0);
    changes.undoLast();
    EXPECT_EQ(document(), original);
    EXPECT_EQ(changes.lastChangeIndex(), -1);
    changes.redoLastUndo();
    EXPECT_EQ(at("/objects/2/name"), "\"top\"");
    /* Nothing left to redo; undoing an empty history does nothing */
    changes.redoLastUndo();
    EXPECT_EQ(changes.lastChangeIndex(), 0);
    changes.undoLast();
    changes.undoLast();
    EXPECT_EQ(document(), original);
}

TEST_F(ChangeManagerTest, PushOfAnEmptyTextStoresAnEmptyString) {
    /* A default-constructed view, whose data() is null, as callers pass for "no text" */
    EXPECT_TRUE(changes.pushChange("/objects/2/name", std::string_view{}, false));
    EXPECT_EQ(at("/objects/2/name"), "\"\"");
    changes.undoLast();
    EXPECT_EQ(at("/objects/2/name"), "\"root\"");
}

TEST_F(ChangeManagerTest, MergedPushesInGroupLeaveOneChangeWithFirstOldValue) {
    /* Earlier history that the merge scan must not touch */
    changes.pushChange("/objects/1/name", std::string_view{"earlier"}, true);
    changes.pushChange("/objects/1/name", std::string_view{"earlier2"}, false);

    changes.beginGroup();
    changes.pushChange("/objects/2/name", std::string_view{"a"}, true);
    changes.pushChange("/objects/1/parent", std::string_view{"3"}, true);
    changes.pushChange("/objects/2/name", std::string_view{"b"}, true);
    changes.commit();

    ASSERT_EQ(changes.changes().size(), 4u);
    const Change& merged = changes.lastChange();
    EXPECT_EQ(merged.path, "/objects/2/name");
    EXPECT_EQ(*RapidJsonUtils::jsonToString(*merged.oldValue), "\"root\"");
    EXPECT_EQ(*RapidJsonUtils::jsonToString(*merged.newValue), "\"b\"");
    EXPECT_EQ(changes.changes()[2].path, "/objects/1/parent");

    changes.undoLast();
    EXPECT_EQ(at("/objects/2/name"), "\"root\"");
    EXPECT_EQ(at("/objects/1/parent"), "\"2\"");
    EXPECT_EQ(at("/objects/1/name"), "\"earlier2\"");
    changes.redoLastUndo();
    EXPECT_EQ(at("/objects/2/name"), "\"b\"");
    EXPECT_EQ(at("/objects/1/parent"), "\"3\"");
}

TEST_F(ChangeManagerTest, WithoutMergeEveryPushIsAChange) {
    changes.beginGroup();
    changes.pushChange("/objects/2/name", std::string_view{"a"}, false);
    changes.pushChange("/objects/2/name", std::string_view{"b"}, false);
    changes.commit();
    EXPECT_EQ(changes.changes().size(), 2u);
    /* One group, one undo step */
    changes.undoLast();
    EXPECT_EQ(at("/objects/2/name"), "\"root\"");
    EXPECT_EQ(changes.lastChangeIndex(), -1);
}

TEST_F(ChangeManagerTest, NewPushDropsTheRedoTail) {
    for(const char* name: {"a", "b"}) {
        changes.beginGroup();
        changes.pushChange("/objects/2/name", std::string_view{name}, false);
        changes.pushChange("/objects/1/name", std::string_view{name}, false);
        changes.commit();
    }
    changes.undoLast();
    changes.undoLast();
    EXPECT_EQ(at("/objects/2/name"), "\"root\"");
    changes.pushChange("/objects/2/parent", std::string_view{"x"}, false);
    EXPECT_EQ(changes.changes().size(), 1u);
    changes.redoLastUndo();
    EXPECT_EQ(at("/objects/2/name"), "\"root\"");
    EXPECT_EQ(changes.lastChangeIndex(), 0);
}

TEST_F(ChangeManagerTest, MergeAfterUndoDropsTheRedoTail) {
    /* The redo tail was recorded against the unmerged value; redoing and then undoing it would
       bring back a value that never preceded it */
    changes.pushChange("/objects/2/name", std::string_view{"a"}, true);
    changes.pushChange("/objects/2/name", std::string_view{"b"}, false);
    changes.undoLast();
    changes.pushChange("/objects/2/name", std::string_view{"c"}, true);
    EXPECT_EQ(changes.changes().size(), 1u);
    changes.redoLastUndo();
    EXPECT_EQ(at("/objects/2/name"), "\"c\"");
    changes.undoLast();
    EXPECT_EQ(at("/objects/2/name"), "\"root\"");
}

TEST_F(ChangeManagerTest, UndoAndRedoWithOpenGroupAbort) {
    changes.beginGroup();
    LUMARA_EXPECT_ABORT(changes.undoLast(), "ChangeManager::undoLast(): Can't undo/redo changes in group. Forgot commit()?");
    LUMARA_EXPECT_ABORT(changes.redoLastUndo(), "ChangeManager::redoLastUndo(): Can't undo/redo changes in group. Forgot commit()?");
}

TEST_F(ChangeManagerTest, LastChangeWithNothingAppliedAborts) {
    EXPECT_DEATH(changes.lastChange(),
        "Assertion _lastChange >= 0 && _lastChange < int\\(_changes.size\\(\\)\\) failed at .*ChangeManager");
}

TEST_F(ChangeManagerTest, GroupProtocol) {
    changes.beginGroup(77);
    EXPECT_EQ(changes._group, 1);
    EXPECT_EQ(changes._groupKey, 77u);
    changes.commit();
    EXPECT_EQ(changes._group, -1);
    changes.beginGroup();
    EXPECT_EQ(changes._group, 2);
    EXPECT_EQ(changes._groupKey, 0u);
    EXPECT_EQ(changes._groupCounter, 2);
    changes.commit();
}

TEST_F(ChangeManagerTest, HandlersUnderAComponentSeeEveryChangeBelowIt) {
    HandlerLog log;
    addLoggingHandler(changes, "objects", log);
    addLoggingHandler(changes, "name", log);
    addLoggingHandler(changes, "meshes", log);

    /* No group open: at once */
    changes.pushChange("/objects/2/name", std::string_view{"a"}, false);
    EXPECT_EQ(log.calls, (std::vector<std::string>{
        "objects: /objects/2/name \"root\" -> \"a\"",
        "name: /objects/2/name \"root\" -> \"a\""}));
    log.calls.clear();

    /* In a group: at commit, once per change in history order */
    changes.beginGroup();
    changes.pushChange("/objects/1/components/0/mesh/mesh", std::string_view{"m2"}, false);
    changes.pushChange("/meshes/m1/name", std::string_view{"crate"}, false);
    EXPECT_TRUE(log.calls.empty());
    changes.commit();
    EXPECT_EQ(log.calls, (std::vector<std::string>{
        "objects: /objects/1/components/0/mesh/mesh \"m1\" -> \"m2\"",
        "meshes: /meshes/m1/name \"box\" -> \"crate\"",
        "name: /meshes/m1/name \"box\" -> \"crate\""}));
    log.calls.clear();

    /* Undone changes arrive reversed */
    changes.undoLast();
    EXPECT_EQ(log.calls, (std::vector<std::string>{
        "meshes: /meshes/m1/name \"crate\" -> \"box\"",
        "name: /meshes/m1/name \"crate\" -> \"box\"",
        "objects: /objects/1/components/0/mesh/mesh \"m2\" -> \"m1\""}));
    log.calls.clear();

    /* A reset drops every handler */
    changes.reset(project);
    changes.pushChange("/objects/2/name", std::string_view{"b"}, false);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ChangeManagerTest, HandlersOfOneKeyRunInRegistrationOrderAndGetTheirUserData) {
    std::vector<int> order;
    for(int i = 0; i != 20; ++i) {
        /* Enough keys to make the handler map grow */
        changes.addChangeHandler("key" + std::to_string(i), [](const Change&, std::span<const std::string_view>, void*) {}, nullptr);
    }
    int first = 1, second = 2;
    for(int* user: {&first, &second})
        changes.addChangeHandler("parent", [&order](const Change&, std::span<const std::string_view>, void* data) {
            order.push_back(*static_cast<int*>(data));
        }, user);
    changes.pushChange("/objects/2/parent", std::string_view{"1"}, false);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(ChangeManagerTest, RemovedHandlersOfAnOwnerAreCalledNoMore) {
    HandlerLog leaving, staying;
    addLoggingHandler(changes, "objects", leaving);
    addLoggingHandler(changes, "name", leaving);
    addLoggingHandler(changes, "objects", staying);
    changes.removeChangeHandlers(&leaving);
    changes.pushChange("/objects/2/name", std::string_view{"a"}, false);
    EXPECT_TRUE(leaving.calls.empty());
    EXPECT_EQ(staying.calls, std::vector<std::string>{"objects: /objects/2/name \"root\" -> \"a\""});

    /* Registering again after a removal works as before */
    addLoggingHandler(changes, "name", leaving);
    changes.pushChange("/objects/2/name", std::string_view{"b"}, false);
    EXPECT_EQ(leaving.calls, std::vector<std::string>{"name: /objects/2/name \"a\" -> \"b\""});
}

TEST_F(ChangeManagerTest, HandlersGetTheNamesThePathEscapes) {
    /* A record path escapes each name as one token; the document and the handlers see the names */
    std::vector<std::vector<std::string>> seen;
    changes.addChangeHandler("meshes", [&seen](const Change&, std::span<const std::string_view> components, void*) {
        seen.emplace_back(components.begin(), components.end());
    }, nullptr);
    for(const char* name: {"/", "pbr/lit", "a~b", "~1"}) {
        SCOPED_TRACE(name);
        seen.clear();
        ASSERT_TRUE(changes.pushChange(RapidJsonUtils::childPointer("/meshes/m1", name), std::string_view{"v"}, false));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], (std::vector<std::string>{"", "meshes", "m1", name}));
        const rapidjson::Value* const mesh = RapidJsonUtils::valueByPointer(project.project(), "/meshes/m1");
        ASSERT_TRUE(mesh);
        const rapidjson::Value* const stored = RapidJsonUtils::getMember(*mesh, name);
        ASSERT_TRUE(stored);
        EXPECT_EQ(*RapidJsonUtils::jsonToString(*stored), "\"v\"");
    }
}

TEST_F(ChangeManagerTest, HandlerUnderEmptyComponentAborts) {
    LUMARA_EXPECT_ABORT(changes.addChangeHandler("", [](const Change&, std::span<const std::string_view>, void*) {}, nullptr),
        "StaticMap::put(): key cannot be nullptr.");
}

TEST_F(ChangeManagerTest, RemovalKeepsEmptiedRecordAndArrayElement) {
    /* Removing the only member of a component entry leaves the entry: erasing it would move the
       next component down and the undo would write into that one */
    const std::string original = document();
    changes.pushRemoval("/objects/2/name");
    EXPECT_EQ(at("/objects/2"), "{}");
    changes.pushRemoval("/objects/1/components/1/type");
    EXPECT_EQ(at("/objects/1/components"), R"([{"type":"mesh","mesh":{"mesh":"m1"}},{}])");
    changes.pushRemoval("/objects/1/components/0/mesh/mesh");
    EXPECT_EQ(at("/objects/1/components/0"), R"({"type":"mesh","mesh":{}})");
    changes.undoLast();
    changes.undoLast();
    changes.undoLast();
    EXPECT_EQ(document(), original);
}

TEST_F(ChangeManagerTest, RemovalOfTheOnlyComponentMemberKeepsTheRecord) {
    ASSERT_TRUE(project.parse(R"({"objects": {"5": {"components": [{"type": "mesh"}]}}})"));
    changes.reset(project);
    const std::string original = document();
    changes.pushRemoval("/objects/5/components/0/type");
    EXPECT_EQ(at("/objects/5"), R"({"components":[{}]})");
    changes.undoLast();
    EXPECT_EQ(document(), original);
}

TEST_F(ChangeManagerTest, UndoPutsRemovedPlacesBackWhereTheyWere) {
    struct Case { const char* path; const char* after; const char* afterPath; };
    const Case cases[]{
        /* An explicit element removal moves the later ones down; the undo inserts it again */
        {"/objects/1/components/0", R"([{"type":"light"}])", "/objects/1/components"},
        /* A member in the middle of a record goes back to its place among the others */
        {"/objects/1/parent", R"({"name":"cube","components":[{"type":"mesh","mesh":{"mesh":"m1"}},{"type":"light"}]})", "/objects/1"},
        {"/objects/1/name", R"({"parent":"2","components":[{"type":"mesh","mesh":{"mesh":"m1"}},{"type":"light"}]})", "/objects/1"},
        /* An explicit record removal */
        {"/objects/1", R"({"2":{"name":"root"}})", "/objects"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.path);
        const std::string original = document();
        ASSERT_TRUE(changes.pushRemoval(c.path));
        EXPECT_EQ(at(c.afterPath), c.after);
        changes.undoLast();
        EXPECT_EQ(document(), original);
        changes.redoLastUndo();
        EXPECT_EQ(at(c.afterPath), c.after);
        changes.undoLast();
        EXPECT_EQ(document(), original);
    }
}

TEST_F(ChangeManagerTest, UndoTakesAwayExactlyWhatACreationMade) {
    struct Case { const char* path; const char* afterPath; const char* after; };
    const Case cases[]{
        /* Creates the "components" array and its first entry */
        {"/objects/2/components/0/type", "/objects/2", R"({"name":"root","components":[{"type":5}]})"},
        /* Creates a whole record */
        {"/objects/9/name", "/objects/9", R"({"name":5})"},
        /* Appends to an existing array */
        {"/objects/1/components/2", "/objects/1/components/2", "5"},
        {"/meshes/m1/list/-", "/meshes/m1/list", R"(["a",5])"},
        /* Pads past the end */
        {"/meshes/m1/list/3", "/meshes/m1/list", R"(["a",null,null,5])"},
        /* A digit key in a fresh parent makes an array */
        {"/meshes/m1/extra/0", "/meshes/m1/extra", "[5]"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.path);
        const std::string original = document();
        ASSERT_TRUE(changes.pushChange(c.path, rapidjson::Value{5}, false));
        EXPECT_EQ(at(c.afterPath), c.after);
        changes.undoLast();
        EXPECT_EQ(document(), original);
        changes.redoLastUndo();
        EXPECT_EQ(at(c.afterPath), c.after);
        changes.undoLast();
        EXPECT_EQ(document(), original);
    }
}

TEST_F(ChangeManagerTest, MergedCreationUndoesAsOne) {
    /* A drag on a field of a component that did not exist yet: the first push creates the
       containers, the later ones only change the value */
    const std::string original = document();
    changes.beginGroup();
    changes.pushChange("/objects/2/components/0/light/intensity", number(1), true);
    changes.pushChange("/objects/2/components/0/light/intensity", number(2), true);
    changes.pushChange("/objects/2/components/0/light/intensity", nullptr, true);
    changes.pushChange("/objects/2/components/0/light/intensity", number(3), true);
    changes.commit();
    EXPECT_EQ(changes.changes().size(), 1u);
    EXPECT_EQ(at("/objects/2/components"), R"([{"light":{"intensity":3.0}}])");
    changes.undoLast();
    EXPECT_EQ(document(), original);
    changes.redoLastUndo();
    EXPECT_EQ(at("/objects/2/components"), R"([{"light":{"intensity":3.0}}])");
}

TEST_F(ChangeManagerTest, MergedRemovalThenValueRestoresInPlace) {
    const std::string original = document();
    changes.beginGroup();
    changes.pushChange("/objects/1/components/0", nullptr, true);
    changes.pushChange("/objects/1/components/0", std::string_view{"x"}, true);
    changes.commit();
    EXPECT_EQ(at("/objects/1/components"), R"(["x",{"type":"light"}])");
    changes.undoLast();
    EXPECT_EQ(document(), original);
}

namespace {

// One push of a test sequence: a JSON text as the value, or null for a removal.
struct Push {
    const char* path;
    const char* value;
    bool merge;
};

// Pushes `push` with a value parsed from its text into the project's allocator.
bool apply(ChangeManager& changes, const Push& push) {
    if(!push.value) return changes.pushChange(push.path, nullptr, push.merge);
    rapidjson::Document parsed{&changes.allocator()};
    parsed.Parse(push.value);
    EXPECT_FALSE(parsed.HasParseError()) << push.value;
    return changes.pushChange(push.path, static_cast<const rapidjson::Value&>(parsed), push.merge);
}

}

TEST_F(ChangeManagerTest, MergeNeverMakesUndoRestoreOtherValues) {
    /* Every sequence is one group: undoing it must give back the document before it exactly,
       whatever the merged pushes in between did */
    struct Case {
        const char* name;
        const char* project;
        std::vector<Push> pushes;
        const char* after;
    };
    const Case cases[]{
        /* The record above the merged member was replaced in between */
        {"record replaced between merges", R"({"objects": {"1": {"name": "a"}}})",
            {{"/objects/1/name", R"("b")", true}, {"/objects/1", R"({"name": "c"})", false},
             {"/objects/1/name", R"("d")", true}},
            R"({"1":{"name":"d"}})"},
        /* Merging the record into the member's change would lose the removal before both */
        {"record removed, member recreated, record set", R"({"meshes": {"5": {"name": "m", "file": "x"}}})",
            {{"/meshes/5", nullptr, false}, {"/meshes/5/name", nullptr, false},
             {"/meshes/5/name", R"("s")", true}, {"/meshes/5", "23", true}},
            R"({"5":23})"},
        /* Each append makes a new element */
        {"appends", R"({"objects": {"4": {"tags": []}}})",
            {{"/objects/4/tags/-", "35", true}, {"/objects/4/tags/-", "35", true}},
            R"({"4":{"tags":[35,35]}})"},
        /* A removed element moves the one the path names */
        {"array element removed between merges", R"({"objects": {"1": {"list": [{"x": 1}, {"x": 2}, {"x": 3}]}}})",
            {{"/objects/1/list/1/x", "10", true}, {"/objects/1/list/0", nullptr, false},
             {"/objects/1/list/1/x", "20", true}},
            R"({"1":{"list":[{"x":10},{"x":20}]}})"},
        /* A removed sibling member moves the merged member's place among the others */
        {"sibling removed between merges", R"({"objects": {"1": {"a": 1, "b": 2, "c": 3}}})",
            {{"/objects/1/a", nullptr, true}, {"/objects/1/b", nullptr, false},
             {"/objects/1/a", "5", true}},
            R"({"1":{"c":3,"a":5}})"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(project.parse(c.project));
        changes.reset(project);
        const std::string original = document();
        changes.beginGroup();
        for(const Push& push: c.pushes) ASSERT_TRUE(apply(changes, push)) << push.path;
        changes.commit();
        const std::string final = document();
        const std::string section = c.pushes[0].path[1] == 'o' ? "/objects" : "/meshes";
        EXPECT_EQ(at(section.data()), c.after);

        changes.undoLast();
        EXPECT_EQ(document(), original);
        EXPECT_EQ(changes.lastChangeIndex(), -1);
        changes.redoLastUndo();
        EXPECT_EQ(document(), final);
        changes.undoLast();
        EXPECT_EQ(document(), original);
    }
}

TEST_F(ChangeManagerTest, MergeIntoAnUntouchedPlaceStillLeavesOneChange) {
    /* A drag moving two objects: the pushes alternate between unrelated places */
    const std::string original = document();
    changes.beginGroup();
    for(const char* x: {"1", "2", "3"}) {
        ASSERT_TRUE(apply(changes, {"/objects/1/x", x, true}));
        ASSERT_TRUE(apply(changes, {"/objects/2/x", x, true}));
    }
    changes.commit();
    ASSERT_EQ(changes.changes().size(), 2u);
    EXPECT_EQ(changes.lastChange().path, "/objects/2/x");
    EXPECT_EQ(at("/objects/1/x"), "3");
    changes.undoLast();
    EXPECT_EQ(document(), original);
}

TEST_F(ChangeManagerTest, RandomEditSequencesUndoAndRedoExactly) {
    /* Seeded sequences of grouped pushes (merged or not), undos and redos on a small document.
       After every undo or redo step the document is the one that followed that step's group;
       undoing everything gives the original back, redoing everything the final one. */
    static const char* const Paths[]{
        "/objects/1", "/objects/1/name", "/objects/1/tags", "/objects/1/tags/0", "/objects/1/tags/-",
        "/objects/1/components/0", "/objects/1/components/0/type", "/objects/1/components/1/type",
        "/objects/1/components/2/type", "/objects/2/name", "/objects/2/parent", "/objects/3/name",
        "/meshes/5", "/meshes/5/name", "/meshes/6/list/1"};
    static const char* const Values[]{nullptr, R"("s")", "23", R"({"name": "c"})", "[35]", "{}"};
    constexpr const char* Project = R"({
        "objects": {
            "1": {"name": "a", "tags": ["x"], "components": [{"type": "mesh"}, {"type": "light"}]},
            "2": {"name": "b", "parent": "1"}
        },
        "meshes": {"5": {"name": "m"}}
    })";

    for(std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        ASSERT_TRUE(project.parse(Project));
        changes.reset(project);
        /* Pushes refused as creations inside scalars are logged */
        TestSupport::CapturedOutput output;
        std::mt19937 random{seed};
        auto pick = [&random](std::size_t count) { return std::size_t(random()%count); };

        /* The document after each undo step, the original first; `position` is the current one */
        std::vector<std::string> states{document()};
        std::size_t position = 0;
        for(int step = 0; step != 40; ++step) {
            const std::size_t action = pick(10);
            if(action == 0) {
                changes.undoLast();
                if(position) --position;
                ASSERT_EQ(document(), states[position]) << "undo at step " << step;
            } else if(action == 1) {
                changes.redoLastUndo();
                if(position + 1 < states.size()) ++position;
                ASSERT_EQ(document(), states[position]) << "redo at step " << step;
            } else {
                const std::int32_t before = changes.lastChangeIndex();
                const std::size_t size = changes.changes().size();
                /* Half of the later pushes of a group go to a path the group pushed before, so
                   that merges are tried often */
                std::vector<const char*> pushed;
                changes.beginGroup();
                for(std::size_t i = 0, count = 1 + pick(6); i != count; ++i) {
                    const char* path = !pushed.empty() && pick(2) ? pushed[pick(pushed.size())] : Paths[pick(std::size(Paths))];
                    pushed.push_back(path);
                    apply(changes, {path, Values[pick(std::size(Values))], pick(3) != 0});
                }
                changes.commit();
                if(changes.lastChangeIndex() != before || changes.changes().size() != size) {
                    states.resize(position + 1);
                    states.push_back(document());
                    ++position;
                }
            }
        }

        while(changes.lastChangeIndex() != -1) {
            changes.undoLast();
            ASSERT_GT(position, 0u);
            --position;
            ASSERT_EQ(document(), states[position]);
        }
        EXPECT_EQ(document(), states.front());
        while(changes.lastChangeIndex() + 1 != std::int32_t(changes.changes().size())) {
            changes.redoLastUndo();
            ++position;
            ASSERT_LT(position, states.size());
            ASSERT_EQ(document(), states[position]);
        }
        EXPECT_EQ(document(), states.back());
    }
}

TEST_F(ChangeManagerTest, RecordIndexStaysInStepThroughRandomRecordEdits) {
    /* Seeded sequences that add, remove and rename records (through the change manager, the
       section and accessors), undo, redo, edit inside records and reload the project. After
       every step each record key and some absent ones are found through the section's index
       where a scan of the section's members finds them, and the steps that keep the project
       loaded leave the index in step without rebuilding it. */
    constexpr std::size_t KeyCount = 60;
    std::string initial = R"({"objects": {)";
    for(std::size_t i = 0; i != 40; ++i) initial += (i ? "," : "") + std::string{"\""} + std::to_string(i) + R"(": {"name": "n)" + std::to_string(i) + "\"}";
    initial += R"(}, "meshes": {"m": {}}})";

    for(std::uint32_t seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        ASSERT_TRUE(project.parse(initial));
        changes.reset(project);
        std::mt19937 random{seed};
        auto pick = [&random](std::size_t count) { return std::size_t(random()%count); };
        auto key = [&pick]() { return std::to_string(pick(KeyCount)); };
        auto records = [this]() -> rapidjson::Value& { return *project.sections().objects.sectionValue(); };
        auto has = [&records](const std::string& id) { return records().HasMember(id.c_str()); };

        /* The index builds itself on the first lookup */
        project.sections().objects.findRecord("0");
        std::size_t builds = project.sections().objects.recordIndex().builds();
        for(int step = 0; step != 150; ++step) {
            SCOPED_TRACE(step);
            const std::size_t action = pick(10);
            bool reloaded = false;
            const std::string id = key();
            if(action == 0) {
                apply(changes, {("/objects/" + id).c_str(), R"({"name": "added"})", false});
            } else if(action == 1) {
                changes.pushRemoval("/objects/" + id);
            } else if(action == 2 && has(id)) {
                /* A rename: the record under a new key, the old one removed, as one step */
                const std::string to = key();
                changes.beginGroup();
                changes.pushChange("/objects/" + to, records()[id.c_str()], false);
                changes.pushRemoval("/objects/" + id);
                changes.commit();
            } else if(action == 3) {
                changes.undoLast();
            } else if(action == 4) {
                changes.redoLastUndo();
            } else if(action == 5 && !has(id)) {
                project.sections().objects.addResource(id);
            } else if(action == 6) {
                project["objects/" + id + "/name"].setString("written");
            } else if(action == 7) {
                project.sections().objects.removeRecord(id);
            } else if(action == 8) {
                changes.pushChange("/objects/" + id + "/name", std::string_view{"edited"}, true);
            } else if(action == 9 && pick(4) == 0) {
                ASSERT_TRUE(project.parse(*RapidJsonUtils::jsonToString(project.project())));
                changes.reset(project);
                reloaded = true;
            }

            const ProjectSection& objects = project.sections().objects;
            const RecordIndex& index = objects.recordIndex();
            if(!reloaded) {
                ASSERT_EQ(index.builds(), builds) << "action " << action;
                ASSERT_TRUE(index.matches(records())) << "action " << action;
            }
            for(std::size_t i = 0; i != KeyCount; ++i) {
                const std::string each = std::to_string(i);
                const auto scanned = records().FindMember(each.c_str());
                rapidjson::Value* expected = scanned == records().MemberEnd() ? nullptr : &scanned->value;
                ASSERT_EQ(objects.findRecord(each).value, expected) << each;
                ASSERT_EQ(project["objects/" + each].value(), expected) << each;
            }
            builds = index.builds();
        }
    }
}

TEST_F(ChangeManagerTest, CreationBesideAnOriginalValueMakesAnObjectParent) {
    /* The original of the record shows "extra" as an object with a key "0", so the new parent
       becomes an object and "0" a member name */
    ASSERT_TRUE(project.parse(R"({"meshes": {"m1": {"link": {"name": "Box", "file": "box.glb"}}}})"));
    changes.reset(project);
    const FileLink link{"box.glb", "Box"};
    OriginalAccess original = project.sections().meshes.getOrAddOriginal(link);
    rapidjson::Value extra{rapidjson::kObjectType};
    extra.AddMember("0", 7, project.allocator());
    original.writeValue()->AddMember("extra", extra, project.allocator());
    ASSERT_TRUE(changes.pushChange("/meshes/m1/extra/0", number(5), false));
    EXPECT_EQ(at("/meshes/m1/extra"), R"({"0":5.0})");
}

TEST_F(ChangeManagerTest, CreationInsideAScalarIsRefused) {
    const std::string original = document();
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(changes.pushChange("/objects/1/name/first", number(1), false));
    EXPECT_FALSE(changes.pushChange("/objects/1/name/0", number(1), false));
    EXPECT_FALSE(changes.pushChange("/meshes/m1/list/key", number(1), false));
    EXPECT_FALSE(changes.pushChange("/meshes/m1/list/-1", number(1), false));
    EXPECT_FALSE(changes.pushChange("objects/1/name", number(1), false));
    EXPECT_EQ(document(), original);
    EXPECT_TRUE(changes.changes().empty());
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("ChangeManager: can't create /objects/1/name/first inside a value that is neither an object nor an array\n"));
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("ChangeManager: invalid change path objects/1/name\n"));
}

TEST_F(ChangeManagerTest, SavedMarkDrivesTheUnsavedFlag) {
    EXPECT_FALSE(changes.hasUnsavedChanges());
    changes.markSave();
    changes.beginGroup();
    changes.pushChange("/objects/2/name", std::string_view{"a"}, false);
    changes.pushChange("/objects/1/name", std::string_view{"a"}, false);
    changes.commit();
    EXPECT_TRUE(changes.hasUnsavedChanges());
    changes.undoLast();
    EXPECT_FALSE(changes.hasUnsavedChanges());
}

TEST_F(ChangeManagerTest, EditMergedIntoSavedChangeSetsUnsavedFlag) {
    /* A drag continues its group across frames; the project is saved between two frames */
    changes.beginGroup(42);
    changes.pushChange("/objects/2/name", std::string_view{"a"}, true);
    changes.commit();
    changes.markSave();
    EXPECT_FALSE(changes.hasUnsavedChanges());
    ASSERT_EQ(changes._groupKey, 42u);
    changes._group = changes._groupCounter;
    changes.pushChange("/objects/2/name", std::string_view{"b"}, true);
    changes.commit();
    EXPECT_EQ(changes.changes().size(), 1u);
    EXPECT_TRUE(changes.hasUnsavedChanges());
    /* No position of the history matches the saved file any more */
    changes.undoLast();
    EXPECT_TRUE(changes.hasUnsavedChanges());
}

TEST_F(ChangeManagerTest, UndoingPastADroppedSavedPositionStaysUnsaved) {
    changes.pushChange("/objects/2/name", std::string_view{"a"}, false);
    changes.pushChange("/objects/1/name", std::string_view{"b"}, false);
    changes.markSave();
    changes.undoLast();
    changes.pushChange("/objects/1/parent", std::string_view{"c"}, false);
    EXPECT_TRUE(changes.hasUnsavedChanges());
    /* The saved file holds both first changes; the empty history is not it */
    changes.undoLast();
    changes.undoLast();
    EXPECT_TRUE(changes.hasUnsavedChanges());
}

TEST_F(ChangeManagerTest, ResetClearsTheSavedMark) {
    changes.pushChange("/objects/2/name", std::string_view{"a"}, false);
    changes.markSave();
    changes.pushChange("/objects/2/name", std::string_view{"b"}, false);
    changes.reset(project);
    EXPECT_FALSE(changes.hasUnsavedChanges());
    EXPECT_TRUE(changes.changes().empty());
    changes.pushChange("/objects/2/name", std::string_view{"c"}, false);
    changes.pushChange("/objects/2/name", std::string_view{"d"}, false);
    EXPECT_TRUE(changes.hasUnsavedChanges());
}

TEST_F(ChangeManagerTest, PushAppendExtendsTheEffectiveArray) {
    changes.pushAppend("/settings/plugins/paths", "a.js");
    changes.pushAppend("/settings/plugins/paths", "b.js");
    EXPECT_EQ(at("/settings/plugins/paths"), R"(["a.js","b.js"])");
    changes.undoLast();
    EXPECT_EQ(at("/settings/plugins/paths"), R"(["a.js"])");
    /* A value that is no array is replaced */
    changes.pushAppend("/objects/2/name", "x");
    EXPECT_EQ(at("/objects/2/name"), R"(["x"])");
}

TEST_F(ChangeManagerTest, VectorQuaternionAndTransformValues) {
    changes.pushChange("/objects/2/translation", Vector3{0.1f, 2.0f, -3.5f}, false);
    EXPECT_EQ(at("/objects/2/translation"), "[0.1,2.0,-3.5]");
    changes.pushChange("/objects/2/rotation", Quaternion{1.0f, 0.0f, 0.5f, 0.25f}, false);
    EXPECT_EQ(at("/objects/2/rotation"), "[0.0,0.5,0.25,1.0]");

    Matrix4 transformation{1.0f};
    transformation[3] = Vector4{1.0f, 2.0f, 3.0f, 1.0f};
    transformation[0][0] = 2.0f;
    changes.beginGroup();
    changes.pushTransformChange("/objects/1", transformation, false);
    changes.commit();
    ASSERT_EQ(changes.changes().size(), 5u);
    EXPECT_EQ(changes.changes()[2].path, "/objects/1/translation");
    EXPECT_EQ(changes.changes()[3].path, "/objects/1/rotation");
    EXPECT_EQ(changes.changes()[4].path, "/objects/1/scaling");
    EXPECT_EQ(at("/objects/1/translation"), "[1.0,2.0,3.0]");
    EXPECT_EQ(at("/objects/1/rotation"), "[0.0,0.0,0.0,1.0]");
    EXPECT_EQ(at("/objects/1/scaling"), "[2.0,1.0,1.0]");
    changes.undoLast();
    EXPECT_EQ(at("/objects/1/translation"), "<none>");
}

TEST_F(ChangeManagerTest, PrintsTheThreeKinds) {
    std::ostringstream out;
    {
        Debug debug{&out};
        changes.pushChange("/objects/2/name", std::string_view{"a"}, false);
        Debug{} << changes.lastChange();
        changes.pushChange("/objects/2/label", number(1), false);
        Debug{} << changes.lastChange();
        changes.pushRemoval("/objects/2/label");
        Debug{} << changes.lastChange();
    }
    EXPECT_EQ(out.str(),
        "Change /objects/2/name: \"root\" -> \"a\"\n"
        "Create /objects/2/label:() -> 1.0\n"
        "Remove /objects/2/label: 1.0 -> ()\n");
}

TEST(ChangeManager, ReverseSwapsValuesAndDropsTheGroup) {
    ProjectFile project;
    ChangeManager changes{project};
    changes.beginGroup();
    changes.pushChange("/objects/1/name", std::string_view{"a"}, false);
    changes.commit();
    const Change reversed = changes.reverse(changes.lastChange());
    EXPECT_EQ(reversed.path, "/objects/1/name");
    EXPECT_EQ(reversed.group, -1);
    EXPECT_FALSE(reversed.newValue);
    EXPECT_EQ(*RapidJsonUtils::jsonToString(*reversed.oldValue), "\"a\"");
}
