/*
 * Exercises the access handles that read and write places inside a project's JSON document. A
 * handle is reached by path, by chained steps, by position or by iteration. A read takes the
 * record's own value first, then that of the linked original, then the section's default, while a
 * write creates the missing containers on the way or is refused and changes nothing. Most
 * expectations compare serialised JSON, so they catch stray members as well as wrong values. Tests
 * share no state: those that need a document build their own.
 */
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

std::string text(const rapidjson::Value& value) { return RapidJsonUtils::jsonToString(value).value(); }
// Asks exists() first because readValue() asserts on a place that has no own, original or default
// value. The text may therefore come from a default, not only from what the document stores.
std::string text(const RecordAccess& access) {
    return access.exists() ? text(*access.readValue()) : "(none)";
}

// A project parsed from `json`.
struct Project {
    // EXPECT_TRUE rather than ASSERT_TRUE, since the latter returns from the function and can't be
    // used in a constructor. A failed parse is thus reported but the test body still runs.
    explicit Project(std::string_view json) { EXPECT_TRUE(file.parse(json)); }
    ProjectFile file;
};

}

TEST(RecordAccess, NewRecordReadsDefaults) {
    ProjectFile file;
    const RecordAccess record = file.sections().objects.addResource();
    const RecordAccess name = record["name"];
    EXPECT_TRUE(name.exists());
    EXPECT_EQ(name.asString(), "object");
    // The member is absent from the new record, so "object" above came from the section default.
    // The path shows that the first resource added without a key got key "1".
    EXPECT_EQ(name.readValueNoDefault(), nullptr);
    EXPECT_EQ(name.path(), "/objects/1/name");
    EXPECT_EQ(name.key(), "name");
}

TEST(RecordAccess, WriteThenRemoveFallsBackToDefault) {
    ProjectFile file;
    RecordAccess translation = file.sections().objects.addResource()["translation"];
    translation.setArray(std::vector<float>{1.0f, 2.0f, 3.0f});
    EXPECT_EQ(text(translation), "[1.0,2.0,3.0]");
    // Once an own value exists, reading and writing reach the same node instead of a default or a
    // copy.
    EXPECT_EQ(translation.readValue(), translation.writeValue());

    translation.remove();
    // The number format tells the two sources apart: the written floats print as 1.0, the
    // default's integers as 0. Removing the member leaves the record itself in place as an empty
    // object.
    EXPECT_EQ(text(file["objects/1/translation"]), "[0,0,0]");
    EXPECT_EQ(text(file["objects/1"]), "{}");
}

TEST(RecordAccess, PathAndChainOfStepsAgree) {
    Project project{R"({"objects": {"5": {"components": [{"mesh": {"mesh": "2"}}]}}})"};
    ProjectFile& file = project.file;
    const RecordAccess byPath = file["/objects/5/components/0/mesh"];
    // A string step such as "5" selects a member by key, while the unsigned 0u selects by
    // position. The path comes out the same as when the whole route is given at once, with or
    // without a leading slash.
    const RecordAccess byChain = file["objects"]["5"]["components"][0u]["mesh"];
    EXPECT_EQ(byPath.path(), "/objects/5/components/0/mesh");
    EXPECT_EQ(byChain.path(), byPath.path());
    EXPECT_EQ(byChain.value(), byPath.value());
    EXPECT_EQ(byPath["mesh"].asString(), "2");
    /* Component members below the own value still find their defaults */
    EXPECT_EQ(byPath["static"].asBool(true), false);
}

TEST(RecordAccess, WritingDeepPlaceCreatesContainers) {
    Project project{R"({"objects": {"5": {"name": "Lamp"}}})"};
    ProjectFile& file = project.file;
    RecordAccess intensity = file.sections().objects["5"]["components/0/light/intensity"];
    // value() looks at the own value alone, so it is empty here although the next read finds 1.0
    // in the default.
    EXPECT_FALSE(intensity.value());
    EXPECT_FLOAT_EQ(intensity.asFloat(), 1.0f); /* the light default */
    // The one write makes "components", its first element and "light". The step "0" below a member
    // that doesn't exist yet makes that member an array, not an object with a key "0". The
    // existing "name" stays.
    intensity.setFloat(3.5f);
    EXPECT_EQ(text(file.project()["objects"]["5"]),
        R"({"name":"Lamp","components":[{"light":{"intensity":3.5}}]})");
}

TEST(RecordAccess, WritesNeverReplaceArraysScalarsOrPadArrays) {
    const char* const json = R"({"settings": {"list": [1, 2, 3], "str": "keep", "empty": null}})";
    struct Refused {
        const char* path;
        // The reason names the container where the walk stops, which may lie above the last step:
        // for list/abc/deeper it is the list. An array of 3 elements accepts positions 0 to 2 to
        // overwrite and 3 to append; 4 would leave a gap. A new array has 0 elements, so fresh/2
        // is refused too.
        const char* reason;
    } refused[]{
        {"settings/list/abc", "/settings/list is an array"},
        {"settings/list/abc/deeper", "/settings/list is an array"},
        {"settings/str/x", "/settings/str is neither an object nor an array"},
        {"settings/str/0", "/settings/str is neither an object nor an array"},
        {"settings/list/1/x", "/settings/list/1 is neither an object nor an array"},
        {"settings/list/4", "/settings/list has 3 elements"},
        {"settings/list/999999999", "/settings/list has 3 elements"},
        {"settings/fresh/2/x", "/settings/fresh has 0 elements"},
    };
    for(const Refused& c: refused) {
        SCOPED_TRACE(c.path);
        Project project{json};
        // Snapshot of the parsed document, because the serialised form lacks the spaces of the
        // source literal.
        const std::string before = text(project.file.project()["settings"]);
        // Starts after parsing, so that the captured text holds nothing but the output of the
        // write.
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(project.file[c.path].setInt(7));
        EXPECT_EQ(output.errors(), std::string{"RecordAccess::create(): refusing to write /"} + c.path + ": " + c.reason + "\n");
        // Also proves that a refusal leaves no half-built path behind, such as an empty "fresh".
        EXPECT_EQ(text(project.file.project()["settings"]), before);
    }

    /* Appending at the end, below null and into new containers stays possible */
    struct Accepted {
        // "-" is the JSON pointer token for the place after the last element, so on this list it
        // equals position 3.
        const char* path;
        const char* settings;
    } accepted[]{
        {"settings/list/3", R"({"list":[1,2,3,7],"str":"keep","empty":null})"},
        {"settings/list/-", R"({"list":[1,2,3,7],"str":"keep","empty":null})"},
        {"settings/list/0", R"({"list":[7,2,3],"str":"keep","empty":null})"},
        {"settings/empty/x", R"({"list":[1,2,3],"str":"keep","empty":{"x":7}})"},
        {"settings/fresh/0/x", R"({"list":[1,2,3],"str":"keep","empty":null,"fresh":[{"x":7}]})"},
    };
    for(const Accepted& c: accepted) {
        SCOPED_TRACE(c.path);
        // A new project for each case, since an accepted write changes the document and would
        // spoil the next expected text.
        Project project{json};
        TestSupport::CapturedOutput output;
        EXPECT_TRUE(project.file[c.path].setInt(7));
        EXPECT_EQ(output.errors(), "");
        EXPECT_EQ(text(project.file.project()["settings"]), c.settings);
    }
}

TEST(RecordAccess, RefusedWritesFailEverySetter) {
    Project project{R"({"settings": {"list": [1, 2, 3]}})"};
    RecordAccess place = project.file["settings/list/abc"];
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(place.setString("x"));
    EXPECT_FALSE(place.setArray(std::vector<float>{1.0f}));
    EXPECT_FALSE(place.pushBackString("x"));
    EXPECT_FALSE(place.pushBackStringUnique("x"));
    EXPECT_EQ(place.writeValue(), nullptr);
    // Here the obstacle is a number: element 0 of the list is 1, and a transform's members can't
    // be created below it.
    EXPECT_FALSE(project.file["settings/list/0/x"].setTransform(glm::mat4{1.0f}));
    EXPECT_EQ(text(project.file.project()["settings"]), R"({"list":[1,2,3]})");
}

TEST(RecordAccess, KeysAreTakenLiterallyWhenCreating) {
    /* A path is a JSON pointer: "~1" and "~0" stand for "/" and "~"; "%" means nothing */
    ProjectFile file;
    // Splits at "/" first and unescapes each step afterwards, so "a~1b/c%20d" is two steps, "a/b"
    // and "c%20d", and not three.
    RecordAccess place = file.sections().objects.addResource("7")["a~1b/c%20d"];
    place.setInt(4);
    EXPECT_EQ(text(file.project()["objects"]["7"]), R"({"a/b":{"c%20d":4}})");
    EXPECT_EQ(file["objects/7/a~1b/c%20d"].asInt(), 4);
    /* A "~" that escapes nothing stays as it is */
    RecordAccess tilde = file["objects/7/x~y"];
    tilde.setInt(5);
    EXPECT_EQ(text(file.project()["objects"]["7"]), R"({"a/b":{"c%20d":4},"x~y":5})");
}

TEST(RecordAccess, NamesAreOneEscapedComponentOfThePath) {
    /* Whatever a name holds, it is one member: its path escapes it, and the path reads and
       creates that member again */
    const struct {
        const char* name;
        const char* path;
    } cases[]{
        {"/", "/materials/m/~1/x"},
        {"pbr/lit", "/materials/m/pbr~1lit/x"},
        {"a~b", "/materials/m/a~0b/x"},
        {"~1", "/materials/m/~01/x"},
        {"", "/materials/m//x"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        Project project{R"({"materials": {"m": {}}})"};
        ProjectFile& file = project.file;
        const RecordAccess material = file.sections().materials["m"];
        // subValue() takes the name as a single member, whereas operator[] takes a path and would
        // split "pbr/lit" in two.
        const RecordAccess parameters = material.subValue(c.name);
        EXPECT_EQ(parameters.key(), c.name);
        RecordAccess place = parameters["x"];
        EXPECT_EQ(place.path(), c.path);
        EXPECT_EQ(RapidJsonUtils::childPointer(RapidJsonUtils::childPointer("/materials/m", c.name), "x"), c.path);
        place.setInt(4);
        const rapidjson::Value* const stored = RapidJsonUtils::getMember(file.project()["materials"]["m"], c.name);
        // ASSERT, because the following lines dereference the pointer. It ends the whole test,
        // including the cases still to come.
        ASSERT_TRUE(stored);
        EXPECT_EQ(text(*stored), R"({"x":4})");
        EXPECT_EQ(file[c.path].value(), place.value());
        /* A place created through the path itself */
        RecordAccess sibling = file[std::string{c.path} + "y"];
        // With "y" appended, the last step "x" becomes "xy", a new member next to "x". It is added
        // inside the object that `stored` points to; that object itself doesn't move, so the
        // pointer stays usable.
        sibling.setInt(5);
        EXPECT_EQ(text(*stored), R"({"x":4,"xy":5})");
        // The order of unescaping matters for the name "~1", whose token is "~01". Replacing "~0"
        // first would give "~1" and then "/", a different name.
        EXPECT_EQ(RapidJsonUtils::unescapePointerToken(RapidJsonUtils::pointerToken(c.name)), c.name);
    }
}

TEST(RecordAccess, RemoveAfterCreateTakesOutOnlyTheCreatedMember) {
    /* The place's container is the new "extra" object, not the record, which has a "name" too */
    Project project{R"({"objects": {"5": {"name": "Keep"}}})"};
    ProjectFile& file = project.file;
    RecordAccess place = file["objects/5/extra/name"];
    place.setString("temporary");
    EXPECT_EQ(text(file.project()["objects"]["5"]), R"({"name":"Keep","extra":{"name":"temporary"}})");
    // The same handle is used for the write and the removal, so it must have picked up the
    // container created in between. "extra" stays behind empty: removal doesn't clean up parents.
    place.remove();
    EXPECT_EQ(text(file.project()["objects"]["5"]), R"({"name":"Keep","extra":{}})");
}

TEST(RecordAccess, RemoveNeverTakesOutRecordsSectionsOrElements) {
    Project project{R"({"objects": {"5": {"name": "Keep", "translation": [1, 2, 3]}}})"};
    ProjectFile& file = project.file;
    TestSupport::CapturedOutput output;
    file["objects/5"].remove();
    file.sections().objects.remove();
    file["settings"].remove();
    // Taking out an element would shift those after it and turn a three-component vector into two.
    file["objects/5/translation/1"].remove();
    EXPECT_EQ(text(file.project()["objects"]), R"({"5":{"name":"Keep","translation":[1,2,3]}})");
    EXPECT_TRUE(file.project().HasMember("settings"));
    // A substring match, since the captured text may hold messages from the other removals as
    // well.
    EXPECT_THAT(output.errors(), testing::HasSubstr("RecordAccess::remove(): refusing to remove /objects/5\n"));

    /* A member of a record or of the settings record is reset as usual */
    file["objects/5/name"].remove();
    EXPECT_EQ(file["objects/5/name"].asString(), "object");
}

TEST(RecordAccess, AbsentPlaceReadsNeutralValues) {
    ProjectFile file;
    const RecordAccess absent = file["objects/1/nothing/deeper"];
    EXPECT_FALSE(absent.exists());
    EXPECT_EQ(absent.asString(), "");
    EXPECT_EQ(absent.asInt(), 0);
    EXPECT_EQ(absent.asVector3(), glm::vec3{0.0f});
    EXPECT_EQ(absent.size(), 0u);
    EXPECT_EQ(absent.keys().size(), 0u);
    // Equal iterators mean that a range-for over an absent place runs zero times.
    EXPECT_EQ(absent.begin(), absent.end());
    EXPECT_EQ(absent.readValueNoDefault(), nullptr);
    /* Reading created nothing */
    EXPECT_EQ(text(file.project()["objects"]), "{}");
}

TEST(RecordAccessDeathTest, ReadValueOfAbsentPlaceAborts) {
    ProjectFile file;
    // The statement runs in a child process, so the abort doesn't end the test program. The
    // pattern leaves the directory and line number open, and the named condition shows that the
    // default is the last source tried.
    EXPECT_DEATH(file["objects/1/nothing"].readValue(),
        testing::ContainsRegex("Assertion _default failed at .*RecordAccess.cpp:[0-9]+\n"));
}

TEST(RecordAccessDeathTest, CreateWithoutParentAborts) {
    RecordAccess access;
    // A default-constructed handle belongs to no container, so there is nothing to create the
    // value in.
    EXPECT_DEATH(access.create(), testing::ContainsRegex("Assertion _parent failed at .*RecordAccess.cpp:[0-9]+\n"));
}

TEST(RecordAccess, KeysListOwnValueElseOriginalElseDefault) {
    ProjectFile file;
    ProjectSection& meshes = file.sections().meshes;
    const FileLink link{"models/chair.glb", "Seat"};
    OriginalAccess original = meshes.getOrAddOriginal(link);
    original["simplify"].setBool(true);
    original["extra/x"].setInt(1);
    original["extra/y"].setInt(2);
    // The link stored in record 1 is what ties it to the original filled above. Record 2 gets none
    // and so falls through to the defaults.
    meshes.addResource("1", link);
    meshes.addResource("2");

    const auto keys = [](const RecordAccess& access) {
        std::vector<std::string> out;
        // Copies each view into a string, so the result doesn't depend on the document's storage.
        for(std::string_view key: access.keys()) out.emplace_back(key);
        return out;
    };
    /* Record 1 has an own value: its one member */
    EXPECT_EQ(keys(file["meshes/1"]), std::vector<std::string>{"link"});
    /* Without an own value: the original's members, else the default's */
    EXPECT_EQ(keys(file["meshes/1/extra"]), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(keys(file["settings/rendering/bloom"]),
        (std::vector<std::string>{"enabled", "kernelSize", "passes", "threshold", "intensity"}));
    /* An own empty object lists none */
    EXPECT_EQ(keys(file["meshes/2"]), std::vector<std::string>{});
    /* The original is read where the record has no own value */
    EXPECT_TRUE(file["meshes/1/simplify"].asBool());
    EXPECT_FALSE(file["meshes/2/simplify"].asBool(true));
    /* The keys convert to a string list */
    const RecordAccessKeys bloomKeys = file["settings/rendering/bloom"].keys();
    const StringIterable list = bloomKeys;
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list[2], "passes");
}

TEST(RecordAccess, PositionsSelectMembersAndElements) {
    Project project{R"({"objects": {"4": {"name": "A"}, "9": {"name": "B", "scaling": [2, 3, 4]}}})"};
    ProjectFile& file = project.file;
    // Position 1 is the second record in document order, with key "9"; it has nothing to do with a
    // key "1".
    const RecordAccess second = file.sections().objects[1u];
    EXPECT_EQ(second.path(), "/objects/9");
    EXPECT_EQ(second.key(), "9");
    EXPECT_EQ(second["scaling"][2u].asInt(), 4);
    EXPECT_EQ(second["scaling"][2u].path(), "/objects/9/scaling/2");
    EXPECT_EQ(file.sections().objects.indexOf("9"), 1u);
    // A key that isn't found gives the number of records, here 2, which is one past the last valid
    // position.
    EXPECT_EQ(file.sections().objects.indexOf("10"), 2u);

    std::vector<std::string> names;
    for(const RecordAccess record: file.sections().objects) names.emplace_back(record["name"].asString());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
}

TEST(RecordAccess, TransformRoundTrip) {
    ProjectFile file;
    RecordAccess record = file.sections().objects.addResource();
    EXPECT_EQ(record.asTransform(), glm::mat4{1.0f});

    // Scaling applies first, then rotation, then translation, which is the order the separate
    // members must be put together in again.
    const glm::mat4 transform = glm::translate(glm::mat4{1.0f}, glm::vec3{1.0f, 2.0f, 3.0f})*
        glm::rotate(glm::mat4{1.0f}, glm::radians(90.0f), glm::vec3{0.0f, 1.0f, 0.0f})*
        glm::scale(glm::mat4{1.0f}, glm::vec3{2.0f, 2.0f, 0.5f});
    record.setTransform(transform);
    EXPECT_EQ(record["translation"].asVector3(), glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_NEAR(record["scaling"].asVector3().z, 0.5f, 1.0e-5f);
    // A quarter turn about y has the quaternion y part sin(45°), about 0.7071. Finding it at index
    // 1 means x is stored first; with w first, this element would be x, which is 0.
    EXPECT_NEAR(record["rotation"][1u].asFloat(), std::sqrt(0.5f), 1.0e-5f);
    const glm::mat4 back = record.asTransform();
    for(int c = 0; c != 4; ++c) for(int r = 0; r != 4; ++r)
        EXPECT_NEAR(back[c][r], transform[c][r], 1.0e-5f);

    /* A reflection ends up in the x scaling */
    record.setTransform(glm::scale(glm::mat4{1.0f}, glm::vec3{-1.0f}));
    // Scaling by -1 on all axes has a negative determinant, which no rotation can give. One axis
    // must carry the sign: x scaling -1 combined with a half turn about x, diag(1,-1,-1), restores
    // diag(-1,-1,-1).
    EXPECT_EQ(record["scaling"].asVector3(), glm::vec3(-1.0f, 1.0f, 1.0f));
}

TEST(RecordAccess, WrapValueMakesChildOnGivenValues) {
    Project project{R"({"objects": {"5": {"name": "A"}}})"};
    const RecordAccess record = project.file["objects/5"];
    rapidjson::Value defaultName{"fallback"};
    // Only the third argument, the default, is set, so the read ends there. The value is passed by
    // address and must outlive the handle. The section is taken over from the record, but the path
    // is empty.
    const RecordAccess wrapped = record.wrapValue(nullptr, nullptr, &defaultName);
    EXPECT_EQ(wrapped.asString(), "fallback");
    EXPECT_EQ(wrapped.section(), &project.file.sections().objects);
    EXPECT_EQ(wrapped.path(), "");
}

TEST(ValueAccess, Ranges) {
    Project project{R"({"objects": {"1": {"name": "A"}, "2": {"name": "B"}, "3": {"name": "C"}}})"};
    ProjectSection& objects = project.file.sections().objects;
    const auto names = [](const ValueAccessRange& range) {
        std::string out;
        for(const RecordAccess record: range) out += std::string{record["name"].asString()};
        return out;
    };
    EXPECT_EQ(names(objects.range()), "ABC");
    // The end is exclusive: positions 1 and 2, so "BC". Lists of positions or keys are followed in
    // the order given, not in document order.
    EXPECT_EQ(names(objects.range(1, 3)), "BC");
    const unsigned positions[]{2, 0};
    EXPECT_EQ(names(objects.range(positions)), "CA");
    const std::vector<std::string> keys{"2", "1", "7"};
    /* A key the section lacks reads the section default */
    EXPECT_EQ(names(objects.range(keys)), "BAobject");
    EXPECT_EQ(names(objects.rangeForKey("3")), "C");
    // Unlike a list of keys, which yields a defaulted record for a missing key, a single missing
    // key gives an empty range.
    EXPECT_TRUE(objects.rangeForKey("4").empty());
    EXPECT_EQ(names(objects.rangeForKey("4")), "");
    EXPECT_EQ((*(objects.range().begin() + 2)).path(), "/objects/3");
}

TEST(ValueAccess, RangeForKeyFindsOriginalsAndDefaultsByKey) {
    /* Below a record, members go by name: the default of "scaling" is read, not that of the
       member at the same position */
    Project project{R"({"objects": {"1": {"selected": true, "scaling": [2, 2, 2]}}})"};
    const ValueAccess record = project.file["objects/1"];
    // Stays empty if the range yields nothing, so the comparison below fails in that case too.
    std::string seen;
    for(const RecordAccess member: record.rangeForKey("scaling")) seen = text(member);
    EXPECT_EQ(seen, "[2,2,2]");
}

TEST(ValueAccess, FileLinkOfRecord) {
    Project project{R"({"meshes": {
        "1": {"link": {"name": "Seat", "file": "models\\chair.glb"}},
        "2": {"link": {"name": "Seat"}},
        "3": {"link": {"file": 5, "name": "x"}},
        "4": {}}})"};
    ProjectFile& file = project.file;
    // The key is the name, "<" and the file. Both literals stand for a single backslash, one
    // through JSON escaping and one through C++, and it is kept as stored.
    EXPECT_EQ(ValueAccess{file["meshes/1"]}.fileLink().key(), "Seat<models\\chair.glb");
    // A link needs both parts as strings. The cases are a missing file, a file that is a number,
    // no link at all, and a record that doesn't exist.
    for(const char* incomplete: {"meshes/2", "meshes/3", "meshes/4", "meshes/9"}) {
        SCOPED_TRACE(incomplete);
        EXPECT_TRUE(ValueAccess{file[incomplete]}.fileLink().empty());
    }
}

TEST(OriginalAccess, IteratesOriginalMembers) {
    ProjectFile file;
    OriginalAccess original = file.sections().meshes.getOrAddOriginal(FileLink{"a.glb", "Cube"});
    original["simplify"].setBool(true);
    original["importScaling"].setFloat(2.0f);
    std::vector<std::string> paths;
    for(const OriginalAccess member: original) paths.push_back(member.path());
    // An original's path runs through its file and then its name, and its members come in the
    // order they were written.
    EXPECT_EQ(paths, (std::vector<std::string>{"/meshes/a.glb/Cube/simplify", "/meshes/a.glb/Cube/importScaling"}));
    /* Reads fall back to the section's record defaults */
    EXPECT_EQ(original["name"].asString(), "mesh");
}
