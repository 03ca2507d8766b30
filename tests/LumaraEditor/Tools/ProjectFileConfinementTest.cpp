/* What an untrusted project's files and settings cannot make the editor do: read or write a file
   outside the project through a link it holds or a folder its settings name, or read a file
   without a bound on its size. Each row plants one such thing, runs the editor's own step over it
   and checks that a folder outside the project is as it was, with the error that names the file
   or the setting. */

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/SceneLoader/GltfImporter.h"
#include "LumaraEditor/Tools/LocalizationTools.h"
#include "LumaraEditor/Tools/ProjectLoading.h"
#include "LumaraEditor/Tools/ProjectSaving.h"
#include "ProjectFilesFixture.h"

using namespace LumaraEngine;
namespace fs = std::filesystem;

namespace {

using ProjectFileConfinement = ProjectFilesFixture;

/* Every entry below `folder`: a file's content, "-> target" for a link, "/" for a folder */
std::map<std::string, std::string> entriesOf(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for(const fs::directory_entry& entry: fs::recursive_directory_iterator{folder}) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if(entry.is_symlink()) entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if(entry.is_directory()) entries[name] = "/";
        else entries[name] = TestSupport::readFile(entry.path());
    }
    return entries;
}

/* A file of `size` bytes that takes no room on the disk: all of it a hole */
void makeSparseFile(const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY|O_CREAT|O_TRUNC|O_CLOEXEC, 0644);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    ::close(fd);
}

/* A project of two languages; `localization` goes into its localization settings */
std::string languagesProject(const std::string& localization) {
    return R"({"settings": {"project": {"name": "Demo", "version": [1, 1, 0]},
        "localization": {"defaultLanguage": "en")" + localization + R"(}},
        "languages": {"en": {"name": "English"}, "de": {"name": "German"}}})";
}

constexpr const char* GermanFile = R"({"translation": {"projectName": "Demo aus der Ferne"}})";

}

TEST_F(ProjectFileConfinement, NothingOutsideTheProjectIsReadOrWritten) {
    TestSupport::TemporaryFolder outside;
    outside.write("secret.txt", "secret");
    outside.write("de.json", GermanFile);
    outside.write("package.json", "{\"description\": \"hello {{ name }}\"}");
    outside.write("state.json", R"({"views": {"console": {"showInfo": false}}})");
    fs::create_directories(outside.path()/"folder");
    const std::string leadingOut = outside.path().lexically_relative(projectRoot.path()).string();

    /* The languages' steps on a project parsed as the load parses it */
    LocalizationTools::TermsByPath termsByPath;
    const auto openLanguages = [&](const std::string& localization) {
        ASSERT_TRUE(project().parse(languagesProject(localization)));
        editor->_editorData.projectData->setRoot(projectPath());
        LocalizationTools::gatherStrings(*editor, termsByPath);
    };
    const auto germanImported = [&] {
        const auto found = editor->_editorData.localizationData->translations.find("de");
        return found != editor->_editorData.localizationData->translations.end() && found->second.count("projectName");
    };
    /* A project of 0.9.5 without a bundling type of its own, which the migration gives the
       default npm files */
    const std::string oldProject = R"({"settings": {"project": {"name": "PWN", "version": [0, 9, 5]}}})";

    struct Case {
        const char* name;
        std::function<void()> run;
        /* What the errors and warnings say */
        std::string said;
        std::function<void()> check = [] {};
    };
    const Case cases[]{
        {"a language file linking out, on save", [&] {
            fs::create_directories(projectRoot.path()/"languages");
            fs::create_symlink(outside.path()/"secret.txt", projectRoot.path()/"languages"/"en.json");
            openLanguages({});
            LocalizationTools::exportTerms(*editor, {"en", "de"});
        }, "Replaced the link " + projectPath() + "/languages/en.json with a file", [&] {
            EXPECT_FALSE(fs::is_symlink(projectRoot.path()/"languages"/"en.json"));
            EXPECT_TRUE(fs::is_regular_file(projectRoot.path()/"languages"/"de.json"));
        }},
        {"an absolute languages folder", [&] {
            openLanguages(R"(, "languagesFolder": ")" + outside.path().string() + "\"");
            LocalizationTools::exportTerms(*editor, {"en", "de"});
        }, "the setting settings/localization/languagesFolder " + outside.path().string() + " names a folder outside "
            "the project"},
        {"a languages folder leading out", [&] {
            openLanguages(R"(, "languagesFolder": ")" + leadingOut + "\"");
            LocalizationTools::exportTerms(*editor, {"en", "de"});
            EXPECT_FALSE(LocalizationTools::importTerms(*editor));
        }, "the setting settings/localization/languagesFolder " + leadingOut + " names a folder outside the project",
            [&] { EXPECT_FALSE(germanImported()); }},
        {"a language file linking out, on load", [&] {
            fs::create_directories(projectRoot.path()/"languages");
            fs::create_symlink(outside.path()/"de.json", projectRoot.path()/"languages"/"de.json");
            openLanguages({});
            LocalizationTools::importTerms(*editor);
        }, projectPath() + "/languages/de.json leads out of " + projectPath(), [&] { EXPECT_FALSE(germanImported()); }},
        {"a sparse language file of 20 GB", [&] {
            makeSparseFile(projectRoot.path()/"languages"/"de.json", std::uint64_t{20} << 30);
            openLanguages({});
            LocalizationTools::importTerms(*editor);
        }, projectPath() + "/languages/de.json is larger than", [&] { EXPECT_FALSE(germanImported()); }},
        {"an old project's package.json linking out", [&] {
            fs::create_symlink(outside.path()/"package.json", projectRoot.path()/"package.json");
            finish(loadProject(writeProject("old.lmp", oldProject), *editor));
        }, "package.json leads out of " + projectPath()},
        {"an old project's js folder linking out", [&] {
            fs::create_symlink(outside.path()/"folder", projectRoot.path()/"js");
            finish(loadProject(writeProject("old.lmp", oldProject), *editor));
        }, projectPath() + "/js is a link"},
        {"source paths leading out", [&] {
            finish(loadProject(writeProject("current.lmp", R"({"settings": {"project": {"name": "P", "version": [1, 1, 0]},
                "scripting": {"sourcePaths": ["js", ")" + leadingOut + R"(", "/../../etc"]}}})"), *editor));
            for(const std::string& call: calls) EXPECT_EQ(call.find(outside.path().filename().string()), std::string::npos) << call;
            for(const std::string& call: calls) EXPECT_EQ(call.find("etc"), std::string::npos) << call;
        }, "The setting settings/scripting/sourcePaths names " + leadingOut + " which leads out of the project"},
        {"the editor state linking out", [&] {
            fs::create_directories(projectRoot.path()/".editor");
            fs::create_symlink(outside.path()/"state.json", projectRoot.path()/".editor"/"state.json");
            finish(loadProject(writeProject("current.lmp", projectText("[1, 1, 0]")), *editor));
        }, projectPath() + "/.editor/state.json leads out of " + projectPath(), [&] {
            EXPECT_TRUE(editor->_editorState.showInfo);
        }},
        {"a link that leads nowhere at a template file's name", [&] {
            TestSupport::TemporaryFolder templates;
            const std::string templateFile = templates.write("Tpl/template.lmp",
                R"({"settings": {"project": {"name": "Template", "version": [1, 1, 0]}}})").string();
            templates.write("Tpl/assets/notes.txt", "template notes");
            fs::create_directories(projectRoot.path()/"assets");
            fs::create_symlink(outside.path()/"notes.txt", projectRoot.path()/"assets"/"notes.txt");
            EXPECT_TRUE(newTemplateProject(*editor, "New", (projectRoot.path()/"new.lmp").string(), templateFile));
        }, "Keeping " + projectPath() + "/assets/notes.txt instead of the template's copy", [&] {
            EXPECT_TRUE(fs::is_symlink(projectRoot.path()/"assets"/"notes.txt"));
        }},
        {"a glTF buffer of a sparse file of 16 GiB", [&] {
            makeSparseFile(projectRoot.path()/"models"/"big.bin", std::uint64_t{16} << 30);
            const std::string model = projectRoot.write("models/big.gltf", R"({"asset": {"version": "2.0"},
                "buffers": [{"uri": "big.bin", "byteLength": 16}]})").string();
            Trade::GltfImporter importer;
            EXPECT_FALSE(importer.openFile(model));
        }, "Trade::GltfImporter::openData(): cannot read the external file " + projectPath() + "/models/big.bin is "
            "larger than 1073741824 bytes"},
        {"a glTF image of a sparse file of 16 GiB", [&] {
            makeSparseFile(projectRoot.path()/"models"/"big.png", std::uint64_t{16} << 30);
            const std::string model = projectRoot.write("models/big.gltf", R"({"asset": {"version": "2.0"},
                "images": [{"uri": "big.png"}]})").string();
            Trade::GltfImporter importer;
            EXPECT_FALSE(importer.openFile(model));
        }, "Trade::GltfImporter::openData(): cannot read the external file " + projectPath() + "/models/big.png is "
            "larger than 1073741824 bytes"},
        {"a project file padded with NUL bytes to 8 GiB", [&] {
            const std::string path = writeProject("padded.lmp", projectText("[1, 1, 0]"));
            fs::resize_file(path, std::uint64_t{8} << 30);
            EXPECT_FALSE(loadProject(path, *editor));
            EXPECT_EQ(fs::file_size(path), std::uint64_t{8} << 30);
        }, "Failed loading project from " + projectPath() + "/padded.lmp: " + projectPath() + "/padded.lmp is larger "
            "than 268435456 bytes"},
        {"a NUL byte after the project's JSON", [&] {
            const std::string text = projectText("[1, 1, 0]") + std::string(16, '\0');
            const std::string path = writeProject("nul.lmp", text);
            EXPECT_FALSE(loadProject(path, *editor));
            EXPECT_EQ(editor->_editorData.projectError, format("Failed parsing project from {}: invalid JSON: a NUL byte "
                "at offset {}", path, projectText("[1, 1, 0]").size()));
            /* Nothing replaces the file it could not read: the next save asks where to write */
            dialogs.chosenSave.clear();
            EXPECT_FALSE(saveProject(*editor, false));
            EXPECT_EQ(TestSupport::readFile(path), text);
        }, "Failed parsing project from " + projectPath() + "/nul.lmp"},
    };
    const std::map<std::string, std::string> before = entriesOf(outside.path());
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        for(const fs::directory_entry& entry: fs::directory_iterator{projectRoot.path()}) fs::remove_all(entry.path());
        const std::size_t errorsBefore = output.errors().size(), warningsBefore = output.warnings().size();
        c.run();
        const std::string said = output.errors().substr(errorsBefore) + output.warnings().substr(warningsBefore);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        c.check();
        EXPECT_EQ(entriesOf(outside.path()), before);
    }
}
