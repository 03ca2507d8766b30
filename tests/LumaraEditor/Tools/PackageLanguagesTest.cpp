/*
 * Checks the language files that packaging writes next to the scene file. The tests fill the scene
 * data with compiled language records, call createLanguageFiles() with the scene file's path as
 * the base, and compare the returned code and file name pairs and the bytes on disk. That returned
 * list is also what buildScene() takes, so an empty one has to leave the locale chunk out of the
 * scene. Failures have to show both in the result and in the error output.
 */
#include <filesystem>

#include "PackageFixture.h"

using namespace LumaraEngine;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

struct PackageLanguagesTest: PackageFixture {
    PackageLanguagesTest() {
        // createLanguageFiles() does not create this folder itself; the "missing folder" case
        // below depends on that.
        std::filesystem::create_directories(locale());
    }

    std::filesystem::path locale() const { return projectRoot.path()/"deploy"/"locale"; }
    // The language code goes between stem and extension: Demo.bin with the code "en" becomes
    // Demo-en.bin.
    std::string base() const { return (locale()/"Demo.bin").string(); }
};

}

TEST_F(PackageLanguagesTest, OneFilePerLanguage) {
    addLanguage("English", "en");
    addLanguage("Deutsch", "de");

    std::vector<LanguageFile> languages;
    ASSERT_TRUE(createLanguageFiles(*editor, base(), languages));
    EXPECT_EQ(languages, (std::vector<LanguageFile>{{"en", "Demo-en.bin"}, {"de", "Demo-de.bin"}}));

    /* A version chunk, then the language chunk with the compiled record as it is */
    const std::string english = TestSupport::readFile(locale()/"Demo-en.bin");
    // The chunk size of 100 is the 64 byte name, the 32 byte code and one 4 byte word.
    EXPECT_EQ(english, Bytes{}
        .text("LMEV").u32(6).u16(1).u16(1).u16(0).u16(0)
        .text("LMEl").u32(100).field("English", 64).field("en", 32).u32(0).str());
    EXPECT_EQ(kindsOf(chunksOf(english)), "Vl");

    // The compiled records are counted from 1 here but the returned list from 0, so record 2
    // belongs to languages[1], the German file.
    for(std::size_t i = 1; i != 3; ++i) {
        SCOPED_TRACE(i);
        Array<char> expected = ArrayAllocator<char>::allocate(0);
        EXPECT_TRUE(createLanguageData(sceneData()._languageDatas[i].span(), expected));
        EXPECT_EQ(TestSupport::readFile(locale()/languages[i - 1].second), Data::Test::bytesOf(expected));
    }
}

TEST_F(PackageLanguagesTest, NoLanguagesNoFilesNoLocaleChunk) {
    load(R"({"settings": {"vr": {"enable": false}}, "objects": {"1": {"components": [{"type": "view"}]}}})");
    std::vector<LanguageFile> languages;
    ASSERT_TRUE(createLanguageFiles(*editor, base(), languages));
    EXPECT_TRUE(languages.empty());
    EXPECT_TRUE(std::filesystem::is_empty(locale()));
    // A locale chunk would show as an L after the j.
    EXPECT_EQ(kindsOf(chunksOf(buildScene(languages))), "VRTSj");
}

TEST_F(PackageLanguagesTest, FailuresAreReported) {
    struct Case {
        const char* name;
        const char* code;          // of a second language after "en"
        bool removeLocale;         // the locale folder is missing
        std::string error;         // what the error output starts with
    };
    const Case cases[]{
        /* The code becomes part of the file name: one that would leave the folder is refused */
        {"code with a slash", "../../escaped", false, "Language code ../../escaped can't name a language file\n"},
        {"code with a backslash", "a\\b", false, "Language code a\\b can't name a language file\n"},
        {"missing folder", "de", true, "Failed to write language file " + (locale()/"Demo-en.bin").string() + ":"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        // Fresh scene data for each case, or the languages of the case before would be packaged
        // again.
        editor->_editorData.sceneData = std::make_unique<EditorSceneData>();
        addLanguage("English", "en");
        addLanguage("Other", c.code);
        if(c.removeLocale) std::filesystem::remove_all(locale());

        std::vector<LanguageFile> languages;
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(createLanguageFiles(*editor, base(), languages));
        EXPECT_THAT(output.errors(), StartsWith(c.error));
        // The two folders above the locale folder must not have received the file.
        EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"escaped.bin"));
        EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"deploy"/"escaped.bin"));
        // Puts back what the last case removed, so that the damaged record below fails for its
        // content and not for want of a folder.
        std::filesystem::create_directories(locale());
    }

    /* A damaged record is refused, not read past its end */
    editor->_editorData.sceneData = std::make_unique<EditorSceneData>();
    // Five bytes, where a whole record has 100.
    sceneData()._languageDatas.push_back(Data::Test::copyOf(std::string_view{"short"}));
    sceneData()._localeLanguages.emplace_back("Damaged");
    std::vector<LanguageFile> languages;
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(createLanguageFiles(*editor, base(), languages));
    EXPECT_THAT(output.errors(), HasSubstr("damaged language record"));
}
