/*
 * Checks one migration step against a table of before and after texts. For each case both texts
 * become separate projects, the step changes the first one in place while its output is captured,
 * and the two are then compared as JSON. The member order and the originals document are compared
 * only when the case asks for it.
 */
#include "MigrationFixture.h"

#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "TestSupport.h"

namespace LumaraEngine::MigrationFixture {

std::unique_ptr<ProjectFile> project(const std::string& text) {
    auto file = std::make_unique<ProjectFile>();
    // A parse failure is recorded without stopping, so callers still get a non-null project.
    EXPECT_TRUE(file->parse(text)) << file->parseError() << " in " << text;
    return file;
}

std::string text(const rapidjson::Value& value) { return RapidJsonUtils::jsonToString(value).value(); }

void run(Step step, std::span<const Case> cases) {
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<ProjectFile> file = project(c.before);
        /* The expected project goes through the same parse, so sections missing from both texts
           are added the same way */
        const std::unique_ptr<ProjectFile> expected = project(c.after);
        {
            TestSupport::CapturedOutput output;
            step(*file);
            EXPECT_EQ(output.debug(), c.debug);
            EXPECT_EQ(output.warnings(), c.warnings);
            EXPECT_EQ(output.errors(), c.errors);
        }
        EXPECT_TRUE(static_cast<const rapidjson::Value&>(file->project()) == static_cast<const rapidjson::Value&>(expected->project()))
            << "   actual: " << text(file->project()) << "\n expected: " << text(expected->project());
        // rapidjson's object equality ignores member order, so only the texts can tell
        // {"a":1,"b":2} from {"b":2,"a":1}.
        if(c.pinOrder) {
            EXPECT_EQ(text(file->project()), text(expected->project()));
        }

        // Only the sections listed in the case are compared; further sections in the originals go
        // unnoticed.
        if(!c.originals.empty()) {
            const std::unique_ptr<rapidjson::Document> originals = std::make_unique<rapidjson::Document>();
            originals->Parse(c.originals.data(), c.originals.size());
            ASSERT_TRUE(!originals->HasParseError() && originals->IsObject()) << c.originals;
            for(auto it = originals->MemberBegin(); it != originals->MemberEnd(); ++it) {
                const rapidjson::Value* actual = RapidJsonUtils::getMember(file->originals(), it->name.GetString());
                ASSERT_TRUE(actual) << it->name.GetString();
                EXPECT_TRUE(*actual == it->value) << "   actual: " << text(*actual) << "\n expected: " << text(it->value);
            }
        }
    }
}

}
