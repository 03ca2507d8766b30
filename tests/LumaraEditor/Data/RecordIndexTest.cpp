/*
 * Checks an index of JSON member names against a plain RapidJSON lookup: whatever happens to the
 * object, a name must resolve to the position where FindMember finds it. A lookup builds the
 * index, and the tests then edit the document either silently or with a matching notification.
 * builds() tells a cheap update from a rebuild, and matches() asks whether the index still fits
 * without looking a name up. The last tests drive the same index through a project file's
 * sections.
 */
#include <functional>
#include <string>
#include <vector>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/RecordIndex.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

// Text that does not parse is reported with the text itself, but the test goes on, as EXPECT is
// not fatal.
rapidjson::Document parsed(const char* text) {
    rapidjson::Document document;
    document.Parse(text);
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

// Where FindMember finds `key`: its position, the member count when absent.
unsigned scan(const rapidjson::Value& object, std::string_view key) {
    // The key is referenced with its explicit length, so it needs neither a copy nor a terminating
    // zero. FindMember stops at the first match, which is the rule for duplicate names that the
    // index has to share.
    const auto found = object.FindMember(rapidjson::Value{rapidjson::StringRef(key.data(), rapidjson::SizeType(key.size()))});
    return unsigned(found - object.MemberBegin());
}

// Every member name of `object` and each of `absent` is found where a scan finds it.
void expectFindsAsAScan(RecordIndex& index, const rapidjson::Value& object, std::vector<std::string> absent) {
    // `absent` is taken by value and serves as the full work list. Names in it may well exist in
    // the object; the expected position comes from the scan either way.
    for(auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
        absent.emplace_back(it->name.GetString(), it->name.GetStringLength());
    for(const std::string& key: absent) EXPECT_EQ(index.find(object, key), scan(object, key)) << key;
}

// Refers to the text without copying it, so it must outlive the document. String literals do.
rapidjson::Value name(const char* text) { return rapidjson::Value{rapidjson::StringRef(text)}; }

}

// With "a" at positions 0 and 2 the first one wins. An unknown name gives the member count, here
// 5, the same as the distance a failed FindMember yields.
TEST(RecordIndex, FindsTheFirstMemberOfAName) {
    rapidjson::Document document = parsed(R"({"a": 1, "b": 2, "a": 3, "": 4, "10": 5})");
    RecordIndex index;
    EXPECT_EQ(index.find(document, "a"), 0u);
    EXPECT_EQ(index.find(document, "b"), 1u);
    EXPECT_EQ(index.find(document, ""), 3u);
    EXPECT_EQ(index.find(document, "10"), 4u);
    EXPECT_EQ(index.find(document, "c"), 5u);
    EXPECT_TRUE(index.matches(document));
    EXPECT_EQ(index.builds(), 1u);

    // In an empty object position 0 equals the member count, so 0 means absent here. The index was
    // built for another document and must notice that.
    rapidjson::Document empty = parsed("{}");
    EXPECT_EQ(index.find(empty, "a"), 0u);
}

// Each change happens behind the index's back, after a first round of lookups has built it. The
// second round asks for the old names and "z" whether or not they are still there, so both stale
// hits and missed members show up.
TEST(RecordIndex, ChangesItIsNotToldAboutCostARebuildNeverAWrongPosition) {
    struct Case {
        const char* name;
        std::function<void(rapidjson::Document&)> change;
    } const cases[]{
        {"a member appended", [](rapidjson::Document& d) { d.AddMember(name("z"), rapidjson::Value{9}, d.GetAllocator()); }},
        {"the first erased", [](rapidjson::Document& d) { d.EraseMember(d.MemberBegin()); }},
        {"the first removed, the last moving in", [](rapidjson::Document& d) { d.RemoveMember(d.MemberBegin()); }},
        {"the last removed and another appended", [](rapidjson::Document& d) {
            // Leaves four members as before, so comparing member counts alone would not reveal the
            // change.
            d.RemoveMember(d.MemberEnd() - 1);
            d.AddMember(name("z"), rapidjson::Value{9}, d.GetAllocator());
        }},
        {"the last renamed", [](rapidjson::Document& d) { (d.MemberEnd() - 1)->name.SetString("z", d.GetAllocator()); }},
        {"two members swapped", [](rapidjson::Document& d) {
            // Names and values trade places between positions 0 and 2, again with an unchanged
            // count.
            d.MemberBegin()->name.Swap((d.MemberBegin() + 2)->name);
            d.MemberBegin()->value.Swap((d.MemberBegin() + 2)->value);
        }},
        {"the object replaced", [](rapidjson::Document& d) {
            // `other` ends with the lambda, so its content is copied into memory owned by `d`.
            rapidjson::Document other = parsed(R"({"d": 1, "c": 2, "z": 3, "a": 4})");
            d.CopyFrom(other, d.GetAllocator());
        }},
        {"the object emptied", [](rapidjson::Document& d) { d.SetObject(); }},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document document = parsed(R"({"a": 1, "b": 2, "c": 3, "d": 4})");
        RecordIndex index;
        expectFindsAsAScan(index, document, {});
        c.change(document);
        expectFindsAsAScan(index, document, {"a", "b", "c", "d", "z"});
        EXPECT_TRUE(index.matches(document));
    }
}

// Every edit is made first and told right after it, with the position and name it concerned. One
// build at the end proves that the index was updated in place.
TEST(RecordIndex, ToldChangesKeepItInStepWithoutARebuild) {
    rapidjson::Document document = parsed(R"({"1": 1, "2": 2, "3": 3, "4": 4, "5": 5, "6": 6})");
    rapidjson::Document::AllocatorType& allocator = document.GetAllocator();
    RecordIndex index;
    // Builds the index; the edits below are then told to an index that already has content.
    index.find(document, "1");

    /* Many appends, so that the member storage moves */
    for(int i = 7; i != 40; ++i) {
        const std::string key = std::to_string(i);
        // The name is copied into the document's allocator because `key` lives only for one round
        // of the loop.
        document.AddMember(rapidjson::Value{key.c_str(), allocator}, rapidjson::Value{i}, allocator);
        index.appended(document);
    }
    ASSERT_TRUE(index.matches(document));

    // EraseMember keeps the order, so the members behind position 2 each move down by one. 39
    // members become 38.
    document.EraseMember(document.MemberBegin() + 2);
    index.erased(document, 2, "3");
    ASSERT_TRUE(index.matches(document));
    document.EraseMember(document.MemberEnd() - 1);
    // After the last member is gone, the new count equals the position it had: 37 members remain,
    // and "39" was at 37.
    index.erased(document, document.MemberCount(), "39");
    ASSERT_TRUE(index.matches(document));

    // RemoveMember fills the gap with the last member: "38" goes to position 0 and 36 members
    // remain.
    document.RemoveMember(document.MemberBegin());
    index.removedSwappingLast(document, 0, "1");
    ASSERT_TRUE(index.matches(document));
    document.RemoveMember(document.MemberEnd() - 1);
    // Here the removed member is itself the last, so nothing moves into its place. It was at 35,
    // the count after the removal.
    index.removedSwappingLast(document, document.MemberCount(), "37");
    ASSERT_TRUE(index.matches(document));

    /* Appended, then moved down to position 1 as an undone removal is */
    document.AddMember(name("x"), rapidjson::Value{0}, allocator);
    index.appended(document);
    // Neighbouring swaps carry "x" down to 1 and shift the members it passes up by one, without
    // changing their order among themselves.
    for(unsigned i = document.MemberCount() - 1; i > 1; --i) {
        document.MemberBegin()[i].name.Swap(document.MemberBegin()[i - 1].name);
        document.MemberBegin()[i].value.Swap(document.MemberBegin()[i - 1].value);
    }
    index.moved(document, document.MemberCount() - 1, 1);
    ASSERT_TRUE(index.matches(document));

    EXPECT_EQ(index.builds(), 1u);
    // "1", "3", "37" and "39" were removed and "40" was never added, as the loop stops at 39.
    // Looking up absent names must not cause a build either, hence the second count.
    expectFindsAsAScan(index, document, {"1", "3", "37", "39", "40"});
    EXPECT_EQ(index.builds(), 1u);
}

// A notification that contradicts the document must leave the index unusable at once, not subtly
// wrong. The next lookup then rebuilds it, which makes the second build.
TEST(RecordIndex, ATellingThatDoesNotFitDropsTheIndex) {
    rapidjson::Document document = parsed(R"({"a": 1, "b": 2, "a": 3})");
    struct Case {
        const char* name;
        std::function<void(rapidjson::Document&, RecordIndex&)> change;
    } const cases[]{
        /* Two members added, one told */
        {"an append", [](rapidjson::Document& d, RecordIndex& index) {
            d.AddMember(name("x"), rapidjson::Value{0}, d.GetAllocator());
            d.AddMember(name("y"), rapidjson::Value{0}, d.GetAllocator());
            index.appended(d);
        }},
        /* The later "a" becomes the first one */
        {"an erase with a duplicate name", [](rapidjson::Document& d, RecordIndex& index) {
            d.EraseMember(d.MemberBegin());
            index.erased(d, 0, "a");
        }},
        {"an erase of another position", [](rapidjson::Document& d, RecordIndex& index) {
            // "b" was at position 1, but 0 is told.
            d.EraseMember(d.MemberBegin() + 1);
            index.erased(d, 0, "b");
        }},
        {"a removal with a duplicate name", [](rapidjson::Document& d, RecordIndex& index) {
            // The last "a" moves to position 0, so the name told as removed is still present
            // there.
            d.RemoveMember(d.MemberBegin());
            index.removedSwappingLast(d, 0, "a");
        }},
        {"a move of a member that was not the last", [](rapidjson::Document& d, RecordIndex& index) {
            // Only names are swapped, giving "b", "a", "a". The told move starts at 1 while the
            // last member is at 2.
            d.MemberBegin()->name.Swap((d.MemberBegin() + 1)->name);
            index.moved(d, 1, 0);
        }},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document copy;
        // Every case edits its own deep copy, so the shared document stays as parsed.
        copy.CopyFrom(document, copy.GetAllocator());
        RecordIndex index;
        index.find(copy, "a");
        c.change(copy, index);
        EXPECT_FALSE(index.matches(copy));
        expectFindsAsAScan(index, copy, {"a", "b", "x", "y"});
        EXPECT_EQ(index.builds(), 2u);
    }
}

TEST(RecordIndex, CopiesStartEmpty) {
    rapidjson::Document document = parsed(R"({"a": 1})");
    RecordIndex index;
    index.find(document, "a");
    RecordIndex copy{index};
    EXPECT_FALSE(copy.matches(document));
    EXPECT_EQ(copy.find(document, "a"), 0u);
    // Assignment drops what the target held as well: `index` fitted the document until here, and
    // `copy` does by now.
    index = copy;
    EXPECT_FALSE(index.matches(document));
}

TEST(ProjectSection, RecordsFoundAndRemovedThroughTheIndex) {
    ProjectFile file;
    ASSERT_TRUE(file.parse(R"({"objects": {"1": {"name": "a"}, "2": {"name": "b"}, "3": {"name": "c"}, "4": {"name": "d"}}})"));
    ProjectSection& objects = file.sections().objects;
    const RapidJsonUtils::SubValue found = objects.findRecord("2");
    // Compares addresses: the record found is the node inside the project's own document, not a
    // copy.
    EXPECT_EQ(found.value, &file.project()["objects"]["2"]);
    EXPECT_EQ(found.name, "2");
    EXPECT_EQ(objects.findRecord("5").value, nullptr);

    /* The last record moves into the freed place, as RapidJSON's RemoveMember leaves it */
    EXPECT_TRUE(objects.removeRecord("1"));
    EXPECT_FALSE(objects.removeRecord("1"));
    EXPECT_EQ(*RapidJsonUtils::jsonToString(file.project()["objects"]),
        R"({"4":{"name":"d"},"2":{"name":"b"},"3":{"name":"c"}})");
    EXPECT_TRUE(objects.recordIndex().matches(*objects.sectionValue()));

    objects.addResource("7");
    // Writing through a path creates record "8" on the way, and this route has to tell the index
    // just as addResource() does.
    file["objects/8/name"].setString("h");
    EXPECT_EQ(file["objects/8"].key(), "8");
    EXPECT_TRUE(objects.recordIndex().matches(*objects.sectionValue()));
    EXPECT_EQ(file["objects/7"].value(), &file.project()["objects"]["7"]);
    EXPECT_EQ(file["objects/4/name"].asString(), "d");
    // One build covers the lookups, the removal and both additions.
    EXPECT_EQ(objects.recordIndex().builds(), 1u);

    /* A settings group reset to its default: the last group moves into its place */
    file["settings/a/x"].setInt(1);
    file["settings/b/x"].setInt(2);
    file["settings/c/x"].setInt(3);
    ProjectSection& settings = file.sections().settings;
    EXPECT_EQ(file["settings/a/x"].asInt(), 1);
    file["settings/a"].remove();
    EXPECT_TRUE(settings.recordIndex().matches(*settings.sectionValue()));
    EXPECT_EQ(file["settings/c/x"].asInt(), 3);
    EXPECT_FALSE(file["settings/a"].value());
}

// Here "files" is an array, so the id is read as a position: "1" is the second entry, and "2" is
// past the end and gives null.
TEST(ProjectSection, FilesOfAnOlderProjectAreFoundByPosition) {
    ProjectFile file;
    ASSERT_TRUE(file.parse(R"({"files": ["a.png", "b.png"]})"));
    EXPECT_EQ(file.sections().files.findRecord("1").value, &file.project()["files"][1]);
    EXPECT_EQ(file["files/1"].asString(), "b.png");
    EXPECT_EQ(file.sections().files.findRecord("2").value, nullptr);
}
