/*
 * Checks a project's JSON document and the sections that give access to it: parsing, handing out
 * record ids, adding and finding records, and keeping the originals that file links lead to. A
 * test fills a ProjectFile through parse(), a section or a path, then compares what the accessors
 * return with the JSON beneath them. Sections hold pointers into the rapidjson documents, so many
 * checks compare addresses and not just contents; equal text would not show that a pointer went
 * stale. Where input is refused or repaired, the captured warnings and errors are compared too.
 */
#include <functional>
#include <string>
#include <vector>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Utils/Template.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

// Compact JSON text, so that a single comparison covers the order of the members as well as their
// values.
std::string text(const rapidjson::Value& value) { return RapidJsonUtils::jsonToString(value).value(); }

// The order counts: the fresh project's members are compared with this list by position.
const char* const SectionKeys[]{"settings", "files", "images", "shaders", "meshes", "textures",
    "materials", "objects", "animations", "skins", "pipelines", "fonts", "languages"};

}

TEST(ProjectFile, FreshProjectHasEverySectionAndCountsFromOne) {
    ProjectFile file;
    EXPECT_FALSE(file.parseFailed());
    EXPECT_EQ(file.nextId(), 1u);
    std::size_t i = 0;
    for(auto it = file.project().MemberBegin(); it != file.project().MemberEnd(); ++it, ++i) {
        // Stops the test at a surplus member, before the next line would read past the end of the
        // list.
        ASSERT_LT(i, std::size(SectionKeys));
        EXPECT_STREQ(it->name.GetString(), SectionKeys[i]);
        // A fresh project holds empty sections; defaults are not copied into it.
        EXPECT_EQ(text(it->value), "{}");
        EXPECT_TRUE(file.originals().HasMember(SectionKeys[i]));
    }
    // The loop alone would also pass for a project that has too few sections or none, so the count
    // is checked as well.
    EXPECT_EQ(i, std::size(SectionKeys));
}

TEST(ProjectFile, SectionLookup) {
    ProjectFile file;
    EXPECT_EQ(file.section("unknown"), nullptr);
    // Compares addresses: the lookup hands out the file's own section object and no copy, so
    // changes through either are seen by both.
    EXPECT_EQ(file.section("languages"), &file.sections().languages);
    EXPECT_EQ(file.section("settings")->type(), RecordType::Settings);
    EXPECT_EQ(file.section("meshes")->type(), RecordType::Resources);
    EXPECT_EQ(file.section("meshes")->path(), "/meshes");
    /* The project file resolves a section name to a copy of the section accessor */
    EXPECT_EQ(file["meshes"].section(), &file.sections().meshes);
    EXPECT_EQ(file["meshes"].type(), RecordType::Resources);
}

TEST(ProjectFile, ParseContinuesAboveLargestDecimalKey) {
    // The largest decimal key of all sections decides, not that of the last section or of objects:
    // out of 3, 17 and 40 comes 41, and "en" does not count.
    const std::string text = R"({"objects": {"3": {}, "17": {}}, "meshes": {"40": {}}, "languages": {"en": {}}})";
    // The second input is the same text behind a UTF-8 byte order mark, which must be skipped and
    // not make the parse fail.
    for(const std::string& input: {text, "\xEF\xBB\xBF" + text}) {
        ProjectFile file;
        ASSERT_TRUE(file.parse(input));
        EXPECT_EQ(file.nextId(), 41u);
        // nextId() only looks at the counter, generateId() also moves it on: 41 is seen above,
        // then handed out here, and the next call gives 42.
        EXPECT_EQ(file.generateId(), "41");
        EXPECT_EQ(file.generateId(), "42");
        EXPECT_EQ(file["objects/17"].value(), &file.project()["objects"]["17"]);
    }
}

// Each key stands beside a record "2", so the next id has to stay 3. The keys cover letters before
// and after digits, an empty key, signs and a space that a lenient number parser would accept,
// numbers too large for 64 bits, and a UUID that begins with digits.
TEST(ProjectFile, KeysThatAreNotDecimalIdsLeaveNextIdAlone) {
    for(const char* key: {"a1", "1a", "", "-5", "+5", " 5", "99999999999999999999999",
        "18446744073709551615", "550e8400-e29b-41d4-a716-446655440000"})
    {
        SCOPED_TRACE(key);
        ProjectFile file;
        // The key is pasted into the JSON text without escaping, so the list above may hold no
        // quotes or backslashes.
        const std::string json = std::string{R"({"objects": {"2": {}, ")"} + key + R"(": {}}})";
        ASSERT_TRUE(file.parse(json));
        // 18446744073709551615 is the largest unsigned 64-bit number. Counting on from it would
        // wrap around to 0, so it is left out like the keys that are no numbers.
        EXPECT_EQ(file.nextId(), 3u);
    }
    /* The largest id that still has a successor */
    ProjectFile file;
    ASSERT_TRUE(file.parse(R"({"objects": {"18446744073709551614": {}}})"));
    // The key is 2^64 - 2, so the counter goes to 2^64 - 1, the last value that 64 bits can hold.
    EXPECT_EQ(file.generateId(), "18446744073709551615");
}

TEST(ProjectFile, FailedParseChangesNothing) {
    const char* const bad[]{
        R"({"objects": {"3": {}},})",       /* trailing comma */
        R"({"objects": {}} // comment)",
        R"({"objects": {}} {})",             /* two roots */
        "",
        R"([1, 2])",                         /* not an object */
        "null",
    };
    for(const char* input: bad) {
        SCOPED_TRACE(input);
        ProjectFile file;
        ASSERT_TRUE(file.parse(R"({"objects": {"7": {"name": "Kept"}}})"));
        // The pointers are taken before the failing parse, so that the checks below notice a
        // document that was replaced by an equal one.
        const ProjectSection* objects = file.section("objects");
        const rapidjson::Value* objectsValue = objects->sectionValue();

        EXPECT_FALSE(file.parse(input));
        EXPECT_TRUE(file.parseFailed());
        EXPECT_FALSE(file.parseError().empty());
        // The 8 comes from the record "7" of the good parse; the failing input, one of which holds
        // a "3", must not touch the counter.
        EXPECT_EQ(file.nextId(), 8u);
        EXPECT_EQ(file.section("objects"), objects);
        EXPECT_EQ(objects->sectionValue(), objectsValue);
        EXPECT_EQ(file["objects/7/name"].asString(), "Kept");

        /* A good parse clears the failure */
        ASSERT_TRUE(file.parse("{}"));
        EXPECT_FALSE(file.parseFailed());
        // The counter is computed anew from the parsed file and does not go on from 8: an empty
        // project starts at 1 again.
        EXPECT_EQ(file.nextId(), 1u);
    }
}

TEST(ProjectFile, SectionThatIsNotAnObjectReadsAsEmpty) {
    struct Case { const char* text; const char* section; };
    // The section of the wrong type stands before, between or after the others, with null, a list,
    // a number and a string as its value. The record "7" and the unknown member "extra" show what
    // has to survive.
    const Case cases[]{
        {R"({"files": null, "objects": {"7": {"name": "Kept"}}, "extra": [1]})", "files"},
        {R"({"meshes": [], "objects": {"7": {"name": "Kept"}}, "extra": [1]})", "meshes"},
        {R"({"objects": {"7": {"name": "Kept"}}, "settings": 5, "extra": [1]})", "settings"},
        {R"({"objects": {"7": {"name": "Kept"}}, "extra": [1], "languages": "en"})", "languages"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.text);
        ProjectFile file;
        TestSupport::CapturedOutput output;
        ASSERT_TRUE(file.parse(c.text));
        EXPECT_FALSE(file.parseFailed());
        // Compared as the whole output, so a second warning or one about another section fails as
        // well.
        EXPECT_EQ(output.warnings(), std::string{"ProjectFile::parse(): section "} + c.section +
            " is not an object, read as empty\n");
        EXPECT_EQ(output.errors(), "");
        EXPECT_EQ(text(file.project()[c.section]), "{}");
        // The section must point at the empty object that took the place of the bad value.
        EXPECT_EQ(file.section(c.section)->sectionValue(), &file.project()[c.section]);
        /* The section takes records again, and nothing else of the file is lost */
        EXPECT_TRUE(file.section(c.section)->addResource("3").exists());
        EXPECT_EQ(file["objects/7/name"].asString(), "Kept");
        EXPECT_EQ(text(file.project()["extra"]), "[1]");
        // The id "3" given by hand lies below the counter and does not move it back; the 8 still
        // follows from the record "7".
        EXPECT_EQ(file.nextId(), 8u);
    }
}

TEST(ProjectFile, FilesListOfOlderProjectsIsKept) {
    /* Before 1.1.0 "files" is a list of paths, which the migrations read and convert */
    ProjectFile file;
    TestSupport::CapturedOutput output;
    ASSERT_TRUE(file.parse(R"({"files": ["models/a.gltf", "b.png"], "objects": {"7": {}}})"));
    // A list under "files" is the one exception to the rule of the test before: no warning, and it
    // is not replaced by an empty object.
    EXPECT_EQ(output.warnings(), "");
    EXPECT_EQ(text(file.project()["files"]), R"(["models/a.gltf","b.png"])");
    EXPECT_EQ(file["files"].size(), 2u);
    // The path operator takes the index as a path part, counted from 0, so 1 is the second entry.
    EXPECT_EQ(file["files/1"].asString(), "b.png");
    /* It takes no records until it is converted */
    EXPECT_FALSE(file.sections().files.addResource().exists());
    // The refusal is reported and gives an access that does not exist; the check after it shows
    // that the list was not turned into an object on the way.
    EXPECT_EQ(output.errors(), "ProjectSection::addResource(): section files holds no records\n");
    EXPECT_EQ(text(file.project()["files"]), R"(["models/a.gltf","b.png"])");
}

TEST(ProjectFile, SectionsPointIntoTheDocumentAfterParse) {
    /* A parsed root holds only room for its own members; adding the missing sections must not
       leave earlier sections pointing at moved members */
    ProjectFile file;
    // Two of the thirteen sections are present, so eleven are added after the parse. rapidjson
    // keeps an object's members in one block and moves them all when it grows, which would leave a
    // pointer to meshes or objects dangling if it were taken too early.
    ASSERT_TRUE(file.parse(R"({"meshes": {"1": {}}, "objects": {"2": {}}})"));
    for(const char* key: SectionKeys) {
        SCOPED_TRACE(key);
        const ProjectSection* section = file.section(key);
        // The originals are a second document with the same section keys, so both pointers of a
        // section are compared.
        EXPECT_EQ(section->sectionValue(), &file.project()[key]);
        EXPECT_EQ(section->sectionOriginals(), &file.originals()[key]);
        EXPECT_EQ(section->value(), section->sectionValue());
    }
    EXPECT_EQ(file.nextId(), 3u);
    EXPECT_TRUE(file["meshes/1"].value());
}

// One counter serves all sections: the file takes 1, the id generated through meshes uses up 2
// even though no record is added for it, and the object gets 3. An id passed by the caller, such
// as "en", is used as it is.
TEST(ProjectFile, AddResourceGeneratesSharedIds) {
    ProjectFile file;
    const RecordAccess first = file.sections().files.addResource();
    EXPECT_EQ(first.path(), "/files/1");
    EXPECT_EQ(first.key(), "1");
    EXPECT_EQ(text(*first.value()), "{}");
    EXPECT_EQ(file.sections().meshes.generateId(), "2");
    EXPECT_EQ(file.sections().objects.addResource().path(), "/objects/3");
    EXPECT_EQ(file.sections().languages.addResource("en").path(), "/languages/en");
}

TEST(ProjectFile, AddResourceWritesLinkNameFirst) {
    ProjectFile file;
    const FileLink link{"models/chair.glb", "Seat"};
    const RecordAccess record = file.sections().meshes.addResource(link);
    // The link is written with its name before its file, and the slash of the path becomes a
    // backslash. In JSON text a backslash is escaped, so the raw string shows two for one.
    EXPECT_EQ(text(file.project()["meshes"]),
        R"({"1":{"link":{"name":"Seat","file":"models\\chair.glb"}}})");
    // Reads the link back from the stored record; an equal key shows that the written form loses
    // nothing of it.
    EXPECT_EQ(ValueAccess{record}.fileLink().key(), link.key());

    file.sections().meshes.addResource(FileLink{"b.glb", "Leg"}, "leg");
    EXPECT_EQ(file.sections().meshes.firstResourceWithLink(FileLink{"b.glb", "Leg"}), "leg");
}

TEST(ProjectFile, AddResourceRefusesIdsThatCouldBecomePaths) {
    // The last id holds a zero byte. Its length is passed because a std::string made from the
    // literal alone would end after the "a".
    const std::string ids[]{"../x", "a/b", "a\\b", "..", std::string{"a\0b", 3}};
    for(const std::string& id: ids) {
        SCOPED_TRACE(id);
        ProjectFile file;
        TestSupport::CapturedOutput output;
        const RecordAccess record = file.sections().images.addResource(id);
        EXPECT_FALSE(record.exists());
        // The id is refused before anything is written, so the section stays empty and not just
        // the returned access.
        EXPECT_EQ(text(file.project()["images"]), "{}");
        EXPECT_THAT(output.errors(), testing::HasSubstr("ProjectSection::addResource(): invalid record id"));
    }
    EXPECT_TRUE(ProjectSection::isValidKey("en-US"));
    // A single dot inside an id is fine; the id ".." from the list above is not.
    EXPECT_TRUE(ProjectSection::isValidKey("a.b"));
    EXPECT_TRUE(ProjectSection::isValidKey("550e8400-e29b-41d4-a716-446655440000"));
}

TEST(ProjectFile, ParseReportsButKeepsRecordsWithInvalidIds) {
    ProjectFile file;
    TestSupport::CapturedOutput output;
    // JSON unescapes the doubled backslashes, so the key is ..\..\evil. The setting "a..b" is no
    // record id.
    ASSERT_TRUE(file.parse(R"({"images": {"..\\..\\evil": {"name": "x"}, "3": {}}, "settings": {"a..b": 1}})"));
    // The whole error output is compared, which also proves that the key below settings is not
    // reported.
    EXPECT_EQ(output.errors(), "ProjectFile::parse(): record ..\\..\\evil of images has an invalid id\n");
    EXPECT_TRUE(file.project()["images"].HasMember("..\\..\\evil"));
    // The reported key does not take part in the counting, the "3" beside it does.
    EXPECT_EQ(file.nextId(), 4u);
}

TEST(ProjectFile, UuidIds) {
    ProjectFile file;
    file.setUseUuids(true);
    const std::string id = file.generateId();
    // A UUID as text has 32 hex digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_NE(file.generateId(), id);
    // UUIDs leave the counter alone, so after switching back the decimal ids begin at 1.
    EXPECT_EQ(file.nextId(), 1u);
    file.setUseUuids(false);
    EXPECT_EQ(file.generateId(), "1");
}

TEST(ProjectFile, Originals) {
    ProjectFile file;
    ProjectSection& meshes = file.sections().meshes;
    const FileLink link{"models/chair.glb", "Seat"};
    // The path of an original is section, file, then entry name, with the file's slash turned into
    // a backslash. The originals document is nested the same way.
    EXPECT_EQ(meshes.getPath(link), "/meshes/models\\chair.glb/Seat");
    EXPECT_FALSE(meshes.existsOriginal(link));

    /* Reading creates nothing and reads null */
    const OriginalAccess missing = meshes.getOriginal(link);
    // The access for a missing original exists and reads null, so callers can read through it
    // without a check. Whether there is an original is told by existsOriginal(), which stays
    // false.
    EXPECT_TRUE(missing.exists());
    EXPECT_TRUE(missing.isNull());
    EXPECT_FALSE(meshes.existsOriginal(link));

    OriginalAccess original = meshes.getOrAddOriginal(link);
    EXPECT_TRUE(meshes.existsOriginal(link));
    // Originals belong to a section: the same link in images finds nothing.
    EXPECT_FALSE(file.sections().images.existsOriginal(link));
    EXPECT_EQ(original.path(), "/meshes/models\\chair.glb/Seat");
    original["name"].setString("Chair seat");
    EXPECT_EQ(text(file.originals()["meshes"]), R"({"models\\chair.glb":{"Seat":{"name":"Chair seat"}}})");
    EXPECT_EQ(meshes.getOriginal(link)["name"].asString(), "Chair seat");
    // Adding an original that is already there gives back the same value, with the name written
    // above, and no second member.
    EXPECT_EQ(meshes.addOriginal(link).value(), original.value());

    const RecordAccess record = meshes.addResource(link);
    // This form takes a record's JSON and follows the link inside it to the original.
    EXPECT_EQ(meshes.getOriginal(*record.value()), original.value());
    // A value that is no object can hold no link; the lookup gives null for it and must not try to
    // read members.
    EXPECT_EQ(meshes.getOriginal(rapidjson::Value{5}), nullptr);
}

TEST(ProjectFile, SharedNullOfMissingOriginalDoesNotKeepWrites) {
    ProjectFile file;
    ProjectSection& meshes = file.sections().meshes;
    OriginalAccess stray = meshes.getOriginal(FileLink{"a.glb", "A"});
    stray.setString("written by mistake");
    // A write through the access of one missing original must not show in the lookup of another,
    // or every missing original would read that text.
    EXPECT_TRUE(meshes.getOriginal(FileLink{"b.glb", "B"}).isNull());
}

TEST(ProjectFile, ReserveOriginals) {
    ProjectFile file;
    ProjectSection& images = file.sections().images;
    images.reserveOriginals("textures.glb", 40);
    // Reserving creates the entry of the file, empty, before any original is added to it.
    EXPECT_EQ(text(file.originals()["images"]), R"({"textures.glb":{}})");
    /* Adding up to the reserved count keeps earlier entries in place */
    const rapidjson::Value* first = images.getOrAddOriginal(FileLink{"textures.glb", "0"}).value();
    for(int i = 1; i != 40; ++i) images.getOrAddOriginal(FileLink{"textures.glb", std::to_string(i)});
    // With "0" and the entries 1 to 39 the reserved 40 are used up exactly. Without the room
    // rapidjson would move the members while growing, and the pointer taken first would no longer
    // be the entry's address.
    EXPECT_EQ(images.getOrAddOriginal(FileLink{"textures.glb", "0"}).value(), first);
}

namespace {

/* Every original of `names` as a scan of the file's originals finds it, through each lookup form */
void expectOriginalsFoundAsAScan(ProjectSection& section, std::string_view file, const std::vector<std::string>& names) {
    // The result is dereferenced, so the file needs an entry among the section's originals, and
    // that entry has to be an object.
    rapidjson::Value& fileOriginals = *RapidJsonUtils::getMember(*section.sectionOriginals(), file);
    for(const std::string& name: names) {
        SCOPED_TRACE(name);
        const FileLink link{file, name};
        // The plain search by name is the measure for the indexed lookups. It takes the name from
        // the link, the same one that the section gets to see. Names without an original are
        // allowed and give null.
        const rapidjson::Value* scanned = RapidJsonUtils::getMember(fileOriginals, link.name());
        // Builds a record by hand that holds just a link, so the lookup by record is tested
        // without adding a record to the section.
        rapidjson::Value record{rapidjson::kObjectType};
        rapidjson::Value linkValue{rapidjson::kObjectType};
        // StringRef copies nothing: the value points into the link, which has to outlive the
        // record. The sizes are passed so that no terminating zero is needed.
        linkValue.AddMember("file", rapidjson::StringRef(link.file().data(), link.file().size()), section.allocator());
        linkValue.AddMember("name", rapidjson::StringRef(link.name().data(), link.name().size()), section.allocator());
        record.AddMember("link", linkValue, section.allocator());
        EXPECT_EQ(section.existsOriginal(link), scanned != nullptr);
        EXPECT_EQ(section.getOriginal(record), scanned);
        if(scanned) {
            EXPECT_EQ(section.getOriginal(link).value(), scanned);
            /* Found, not added again */
            const unsigned count = fileOriginals.MemberCount();
            // Done only for names that were found; for a missing one the call would add it and
            // change what later lookups see.
            EXPECT_EQ(section.getOrAddOriginal(link).value(), scanned);
            EXPECT_EQ(fileOriginals.MemberCount(), count);
        } else EXPECT_TRUE(section.getOriginal(link).isNull());
    }
}

}

TEST(ProjectFile, OriginalsOfAFileAreFoundThroughItsKeyIndex) {
    /* An import of many entries looks each original up several times: adding, linking its record,
       compiling. One index per file, built once and kept in step by the additions, serves them all
       instead of a scan of the file's originals per lookup. */
    ProjectFile file;
    ProjectSection& skins = file.sections().skins;
    const std::string_view path = "models\\crowd.glb";
    // "~1" is how a JSON pointer spells a slash, so the first name checks that names are compared
    // as they are, without unescaping. The second checks the empty name.
    std::vector<std::string> names{"a~1/b", ""};
    for(int i = 0; i != 2000; ++i) names.push_back("skin." + std::to_string(i));
    for(const std::string& name: names) skins.getOrAddOriginal(FileLink{path, name})["name"].setString(name);
    // The same entry name in another file has an original and an index of its own, so its builds
    // are counted apart.
    skins.getOrAddOriginal(FileLink{"models\\other.glb", "skin.0"});

    std::vector<std::string> lookedUp = names;
    // The numbered names end at skin.1999, so this one is missing and exercises the lookup that
    // finds nothing.
    lookedUp.push_back("skin.2000");
    expectOriginalsFoundAsAScan(skins, path, lookedUp);
    const rapidjson::Value& fileOriginals = file.originals()["skins"]["models\\crowd.glb"];
    // 2002 names were added: the 2000 numbered ones and the two special ones. An equal count shows
    // that the lookup of the missing name added nothing.
    EXPECT_EQ(fileOriginals.MemberCount(), names.size());
    EXPECT_TRUE(skins.originalsIndex(path).matches(fileOriginals));
    // A single build after thousands of additions and lookups shows that additions update the
    // index and do not discard it.
    EXPECT_EQ(skins.originalsIndex(path).builds(), 1);
    EXPECT_EQ(skins.originalsIndex("models\\other.glb").builds(), 1);

    /* Reading the records of a section in order finds each one's original the same way */
    for(const std::string& name: names) skins.addResource(FileLink{path, name});
    std::size_t withOriginal = 0;
    // The comparison gives a bool, which counts as 1 for each record that has an original.
    for(const RecordAccess record: skins.range()) withOriginal += record.original() != nullptr;
    EXPECT_EQ(withOriginal, names.size());
    EXPECT_EQ(skins.originalsIndex(path).builds(), 1);
}

TEST(ProjectFile, OriginalsIndexFollowsChangesMadeBehindIt) {
    // Each change gets both the section and the raw JSON object of the file, and uses whichever it
    // needs. Changes to the raw object go past the section, so the index can only notice them at
    // the next lookup.
    const struct {
        const char* name;
        std::function<void(ProjectSection&, rapidjson::Value&)> change;
    } changes[]{
        {"an original removed through its accessor", [](ProjectSection& section, rapidjson::Value&) {
            section.getOrAddOriginal(FileLink{"a.glb", "e3"}).remove();
        }},
        {"the first member erased", [](ProjectSection&, rapidjson::Value& fileOriginals) {
            // EraseMember() keeps the order and moves all later members one place forward: e1 goes
            // from position 1 to 0, so every remembered position is off by one.
            fileOriginals.EraseMember(fileOriginals.MemberBegin());
        }},
        {"a member added", [](ProjectSection& section, rapidjson::Value& fileOriginals) {
            fileOriginals.AddMember("added", rapidjson::Value{rapidjson::kObjectType}, section.allocator());
        }},
        {"room reserved", [](ProjectSection& section, rapidjson::Value&) {
            // Growing the room can move the members to another block while names and count stay
            // the same, so comparing these alone would not reveal it.
            section.reserveOriginals("a.glb", 100);
        }},
        {"the members replaced", [](ProjectSection& section, rapidjson::Value& fileOriginals) {
            // Afterwards there are two members in place of eight, and e5 stands at position 0
            // where it was at 5.
            fileOriginals.SetObject();
            fileOriginals.AddMember("e5", rapidjson::Value{rapidjson::kObjectType}, section.allocator());
            fileOriginals.AddMember("added", rapidjson::Value{rapidjson::kObjectType}, section.allocator());
        }},
        {"the file's originals replaced by a string", [](ProjectSection&, rapidjson::Value& fileOriginals) {
            // The value has no members any more, so each lookup must find nothing and must not use
            // remembered positions.
            fileOriginals.SetString("not an object");
        }},
    };
    for(const auto& change: changes) {
        SCOPED_TRACE(change.name);
        ProjectFile file;
        ProjectSection& meshes = file.sections().meshes;
        std::vector<std::string> names;
        for(int i = 0; i != 8; ++i) names.push_back("e" + std::to_string(i));
        for(const std::string& name: names) meshes.getOrAddOriginal(FileLink{"a.glb", name});
        // "added" is looked up once before the change, while it is missing, so a remembered miss
        // must not outlast the change that adds it.
        names.push_back("added");
        // The lookups before the change make sure that an index exists which the change can put
        // out of date.
        expectOriginalsFoundAsAScan(meshes, "a.glb", names);

        change.change(meshes, file.originals()["meshes"]["a.glb"]);
        // The helper scans members, which rapidjson allows for objects only, so the case of the
        // string is checked by itself.
        if(file.originals()["meshes"]["a.glb"].IsObject()) expectOriginalsFoundAsAScan(meshes, "a.glb", names);
        else for(const std::string& name: names) EXPECT_FALSE(meshes.existsOriginal(FileLink{"a.glb", name}));
    }
}

TEST(ProjectFile, ResourceByNameReadsOwnValueOriginalAndDefault) {
    ProjectFile file;
    ProjectSection& meshes = file.sections().meshes;
    const FileLink link{"a.glb", "Cube"};
    // The three records cover the three sources of a name in turn: "1" has its own, "2" has none
    // but links to this original, and "3" has neither and reads the default "mesh".
    meshes.getOrAddOriginal(link)["name"].setString("Imported cube");
    meshes.addResource("1")["name"].setString("Own");
    meshes.addResource("2", link);
    meshes.addResource("3");

    EXPECT_EQ(meshes.resourceByName("Own"), "1");
    EXPECT_EQ(meshes.resourceByName("Imported cube"), "2");
    EXPECT_EQ(meshes.resourceByName("mesh"), "3");
    // An empty id stands for no match.
    EXPECT_EQ(meshes.resourceByName("nothing"), "");
    // The second argument is the path within the record that is compared in place of the name.
    EXPECT_EQ(meshes.resourceByName("a.glb", "link/file"), "2");
}

TEST(ProjectFile, ResourcesWithLink) {
    ProjectFile file;
    ProjectSection& images = file.sections().images;
    const FileLink link{"tex/wood.png", ""};
    // A record without a link must be passed over by the searches below and not match or stop
    // them.
    images.addResource("1");
    images.addResource(link, "2");
    images.addResource(FileLink{"tex/stone.png", ""}, "3");
    images.addResource(link, "4");

    EXPECT_EQ(images.firstResourceWithLink(link), "2");
    // Two records may share a link; all of them are given in the order of the section, while
    // firstResourceWithLink() stops at "2".
    EXPECT_EQ(images.resourcesWithLink(link), (std::vector<std::string_view>{"2", "4"}));
    EXPECT_TRUE(images.hasFileLink(link));
    EXPECT_FALSE(images.hasFileLink(FileLink{"tex/other.png", ""}));
    EXPECT_TRUE(images.resourcesWithLink(FileLink{"tex/other.png", ""}).empty());
}

TEST(ProjectFile, AddedSectionsLastUntilReset) {
    ProjectFile file;
    ProjectSection extra{file, RecordType::Resources, "extra"};
    file.addSection(extra);
    // The file keeps the address of the section and makes no copy, so the section has to live for
    // as long as it is registered.
    EXPECT_EQ(file.section("extra"), &extra);
    extra.addResource("1")["name"].setString("x");
    EXPECT_EQ(file["extra/1/name"].asString(), "x");
    /* The built-in sections still point into the document after the root grew */
    EXPECT_EQ(file.section("languages")->sectionValue(), &file.project()["languages"]);
    file.sections().languages.addResource("en");
    EXPECT_TRUE(file.project()["languages"].HasMember("en"));

    file.resetSections();
    EXPECT_EQ(file.section("extra"), nullptr);
}

TEST(ProjectFile, RenderTemplate) {
    ProjectFile file;
    file["settings/project/name"].setString("Demo");
    // The three placeholders stand for a value that is set, one that comes from the defaults, and
    // one that the project does not have.
    const Template page{"<title>{{settings/project/name}}</title>{{settings/editor/serverPort}} {{page}}"};
    // The unknown {{page}} is replaced by nothing, which leaves the space before it at the end of
    // the text.
    EXPECT_EQ(file.renderTemplate(page), "<title>Demo</title>8080 ");

    rapidjson::Document values{rapidjson::kObjectType};
    values.AddMember("page", "index", values.GetAllocator());
    // An accessor straight over a document of its own, with no project file behind it, supplies
    // the names that the project lacks.
    ValueAccess data{RecordType::Value, nullptr, nullptr, &values, nullptr, nullptr};
    EXPECT_EQ(file.renderTemplate(page, &data), "<title>Demo</title>8080 index");
}
