/*
 * Tests how EditorState keeps its switches and the open flags of its views, and how it writes them
 * to JSON and reads them back. Views are registered by title and get an index as their id, which
 * then selects the open flag. Registration has to come before reading, because a file only changes
 * views that are already known. Most tests compare the serialized text before and after, which
 * covers all saved values at once.
 */
#include <string>

#include "LumaraEditor/Data/EditorState.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

// The whole expected file: four spaces per level, keys in this order and no newline at the end.
// simulatePhysics is not part of it.
constexpr const char* DefaultText =
    "{\n"
    "    \"views\": {\n"
    "        \"console\": {\n"
    "            \"showInfo\": true,\n"
    "            \"showWarnings\": true,\n"
    "            \"showErrors\": true\n"
    "        },\n"
    "        \"stageView\": {\n"
    "            \"visualizeObjects\": false,\n"
    "            \"visualizeCollision\": true,\n"
    "            \"visualizeOverdraw\": false,\n"
    "            \"visualizePhysics\": true\n"
    "        }\n"
    "    },\n"
    "    \"openViews\": {}\n"
    "}";

/* Every switch flipped away from its default, two views in registration order */
struct EditorStateFile: testing::Test {
    // Gives Console the id 0 and Resources the id 1. They start out differently, Console open and
    // Resources closed, so the tests can flip each one away from its default.
    void SetUp() override {
        console = state.registerView("Console");
        resources = state.registerView("Resources");
    }
    EditorState state;
    std::uint64_t console = 0, resources = 0;
};

}

TEST(EditorState, SerializeAfterResetIsTheDefaultFileByteForByte) {
    EditorState state;
    state.showErrors = false;
    state.visualizePhysics = false;
    state.simulatePhysics = true;
    state.reset();
    EXPECT_EQ(state.serialize(), DefaultText);
    // Checked on its own, since this switch isn't saved and the comparison of the text can't show
    // it.
    EXPECT_FALSE(state.simulatePhysics);
}

TEST(EditorState, RegisteringGivesDefaultsAndStableIds) {
    EditorState state;
    EXPECT_EQ(state.registerView("Stage View"), 0u);
    EXPECT_EQ(state.registerView("Resources"), 1u);
    // Registering a known title again returns its first id and adds no entry, so two views remain
    // after four calls.
    EXPECT_EQ(state.registerView("Stage View"), 0u);
    EXPECT_EQ(state.registerView("Resources"), 1u);
    ASSERT_EQ(state.openViews.size(), 2u);
    EXPECT_TRUE(state.isViewOpen(0));
    EXPECT_FALSE(state.isViewOpen(1));
    for(std::string_view closed: EditorState::ViewTitlesClosedByDefault)
        EXPECT_FALSE(EditorState::isOpenByDefault(closed)) << closed;
    /* Byte-exact titles only */
    EXPECT_TRUE(EditorState::isOpenByDefault("resources"));
}

TEST(EditorState, ResetKeepsViewsAndRestoresTheirDefaults) {
    EditorState state;
    const std::uint64_t console = state.registerView("Console");
    const std::uint64_t profile = state.registerView("Profile");
    // isViewOpen() returns a reference to the flag, so it can be assigned to. Both flags are set
    // to the opposite of their defaults, which lets the reset show in each.
    state.isViewOpen(console) = false;
    state.isViewOpen(profile) = true;
    state.uiStateLoaded = true;
    state.reset();
    ASSERT_EQ(state.openViews.size(), 2u);
    EXPECT_TRUE(state.isViewOpen(console));
    EXPECT_FALSE(state.isViewOpen(profile));
    EXPECT_FALSE(state.uiStateLoaded);
}

TEST(EditorState, IsViewOpenOutOfRangeIsFatal) {
    EditorState state;
    state.registerView("Console");
    // With one view registered, 1 is the first id out of range. The death test runs the call in a
    // separate process, so the abort doesn't end the test program.
    EXPECT_DEATH(state.isViewOpen(1), testing::HasSubstr("Assertion viewID < openViews.size() failed at "));
}

TEST_F(EditorStateFile, SerializeWritesViewsInRegistrationOrder) {
    state.showInfo = false;
    state.visualizeOverdraw = true;
    state.isViewOpen(resources) = true;
    const std::string text = state.serialize();
    EXPECT_NE(text.find("\"showInfo\": false"), std::string::npos);
    EXPECT_NE(text.find("\"visualizeOverdraw\": true"), std::string::npos);
    EXPECT_NE(text.find("    \"openViews\": {\n"
                        "        \"Console\": true,\n"
                        "        \"Resources\": true\n"
                        "    }\n}"), std::string::npos) << text;
    // The text ends with the closing brace, without a newline.
    EXPECT_NE(text.back(), '\n');
}

TEST_F(EditorStateFile, RoundTripRestoresSavedSwitchesAndViews) {
    state.showWarnings = false;
    state.visualizeObjects = true;
    state.visualizeCollision = false;
    state.isViewOpen(console) = false;
    state.isViewOpen(resources) = true;
    const std::string text = state.serialize();

    EditorState loaded;
    // Both views have to be registered before the text is read, as deserialize() skips titles it
    // doesn't know, and their flags would be lost.
    loaded.registerView("Console");
    loaded.registerView("Resources");
    ASSERT_TRUE(loaded.deserialize(text));
    EXPECT_EQ(loaded.serialize(), text);
}

TEST_F(EditorStateFile, RejectedTextsChangeNothing) {
    // Moves the state away from its defaults, so a rejected text that reset it would be noticed.
    state.isViewOpen(console) = false;
    const std::string before = state.serialize();
    // What they share is the lack of an object under "views". The last one has valid "openViews",
    // and even so nothing of it may be applied.
    const char* texts[]{"", "{}", "{\"views\": []}", "[1, 2]", "{\"openViews\": {\"Console\": true}}"};
    for(const char* text: texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(state.deserialize(text));
        EXPECT_EQ(state.serialize(), before);
    }
}

TEST_F(EditorStateFile, ParseErrorIsLoggedWithCodeAndOffset) {
    const std::string before = state.serialize();
    TestSupport::CapturedOutput output;
    // The text is 12 characters long and lacks only the outer closing brace, so the parser fails
    // at its end, offset 12.
    EXPECT_FALSE(state.deserialize("{\"views\": {}"));
    /* RapidJSON's code 6: "missing a comma or '}' after an object member", at the end */
    EXPECT_EQ(output.errors(), "Could not parse state.json: 6 at 12\n");
    EXPECT_EQ(state.serialize(), before);
}

TEST_F(EditorStateFile, WrongTypesAreIgnoredExceptThatAViewOpens) {
    state.isViewOpen(console) = false;
    // The number given for showErrors and the one in place of the stageView object are skipped and
    // the switches keep their values, while the valid showInfo beside them still takes effect. For
    // a view, the 0 counts as open.
    ASSERT_TRUE(state.deserialize(
        "{\"views\": {\"console\": {\"showErrors\": 0, \"showInfo\": false}, \"stageView\": 5},"
        " \"openViews\": {\"Console\": 0, \"Unknown\": false}}"));
    EXPECT_TRUE(state.showErrors);
    EXPECT_FALSE(state.showInfo);
    EXPECT_TRUE(state.visualizeCollision);
    EXPECT_TRUE(state.isViewOpen(console));
    EXPECT_FALSE(state.isViewOpen(resources));
    /* Titles in the file are never registered by reading */
    EXPECT_EQ(state.openViews.size(), 2u);
}

// Without "openViews" the flags stay as they are: they neither return to their defaults nor close.
TEST_F(EditorStateFile, ViewsWithoutOpenViewsKeepTheirFlags) {
    state.isViewOpen(console) = false;
    state.isViewOpen(resources) = true;
    EXPECT_TRUE(state.deserialize("{\"views\": {}}"));
    EXPECT_FALSE(state.isViewOpen(console));
    EXPECT_TRUE(state.isViewOpen(resources));
}

TEST_F(EditorStateFile, ByteOrderMarkIsSkipped) {
    const std::string text = "{\"views\": {\"console\": {\"showWarnings\": false}}}";
    EditorState plain, marked;
    ASSERT_TRUE(plain.deserialize(text));
    // The three bytes are the UTF-8 byte order mark, which some editors put at the start of a file
    // and which is not part of the JSON.
    ASSERT_TRUE(marked.deserialize("\xEF\xBB\xBF" + text));
    EXPECT_EQ(marked.serialize(), plain.serialize());
    EXPECT_FALSE(marked.showWarnings);
    /* A partial mark is skipped byte by byte as far as it goes */
    EditorState partial;
    // Only the first of the three bytes is present, and the text after it still has to be read in
    // full.
    EXPECT_TRUE(partial.deserialize("\xEF" + text));
    EXPECT_FALSE(partial.showWarnings);
}
