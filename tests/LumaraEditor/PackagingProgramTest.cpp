/* Packaging through the editor program as a user runs it (build/bin/LumaraEditor with its own
   application folder) on a copy of the example project: one packaging into the folder asked for,
   output folders that would overwrite the project, a refused language archive, a script that links
   out of the project, packaging killed at its steps, which leaves every file of the deploy
   folder whole, and a second packaging that takes the scene files from the imported-scene cache. */

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/utsname.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "EditorProcess.h"
#include "LumaraEditor/ToolsZip/Zip.h"
#include "FilesBelow.h"
#include "SceneFiles.h"
#include "TestSupport.h"

namespace LumaraEngine {

namespace {

namespace fs = std::filesystem;
using TestSupport::readFile;
using testing::HasSubstr;
using testing::Not;

/* How often `part` occurs in `text` */
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for(std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

/* Replaces the first `from` in the file at `path` with `to` */
void replaceInFile(const fs::path& path, std::string_view from, std::string_view to) {
    std::string text = readFile(path);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    TestSupport::writeFile(path, text);
}

struct PackagingProgram: testing::Test {
    PackagingProgram():
        appEnvironment{"LUMARA_APP_DIR", (folder.path()/"app").string()},
        shellEnvironment{"SHELL", std::string{"/bin/sh"}} {}

    /* A copy of the example project without anything a local run left behind */
    void SetUp() override {
        fs::copy(TestSupport::sourceDirectory()/"examples"/"hello", project, fs::copy_options::recursive);
        for(const char* generated: {"cache", "deploy", "node_modules", ".editor", "js/index.js", "package-lock.json"})
            fs::remove_all(project/generated);
        ASSERT_TRUE(fs::exists(project/"fonts"/"DejaVuSerif.ttf")) << "run scripts/setup: it copies the example's font";
    }

    EditorProcess::Result package(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"--windowless", "--project", projectFile().string(), "--package"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return EditorProcess{LUMARA_EDITOR_PROGRAM, arguments, folder.path()}.finish();
    }

    fs::path projectFile() const { return project/"hello.lmp"; }

    TestSupport::TemporaryFolder folder;
    TestSupport::ScopedEnvironment appEnvironment, shellEnvironment;
    fs::path project = folder.path()/"hello";
};


/* Fields of /proc/<pid>/stat after the command name: state, parent, process group, ... (empty
   when the process is gone) */
std::vector<std::string> processStat(pid_t pid) {
    std::ifstream file{"/proc/" + std::to_string(pid) + "/stat"};
    std::string text{std::istreambuf_iterator<char>{file}, std::istreambuf_iterator<char>{}};
    const std::size_t end = text.rfind(')');
    std::vector<std::string> fields;
    if(end == std::string::npos) return fields;
    std::istringstream rest{text.substr(end + 2)};
    for(std::string field; rest >> field; ) fields.push_back(field);
    return fields;
}

/* The processes alive (not zombies) in the process group `group` */
std::vector<pid_t> groupMembers(pid_t group) {
    std::vector<pid_t> members;
    for(const fs::directory_entry& entry: fs::directory_iterator{"/proc"}) {
        const std::string name = entry.path().filename().string();
        if(name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::vector<std::string> stat = processStat(pid_t(std::stoi(name)));
        if(stat.size() > 2 && stat[0] != "Z" && stat[2] == std::to_string(group)) members.push_back(pid_t(std::stoi(name)));
    }
    return members;
}

/* The child of `parent` running the metadata program that has used more than `cpu` of CPU time
   (so it is evaluating); -1 when there is none within `limit` */
pid_t evaluatingChild(pid_t parent, std::chrono::milliseconds cpu, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    while(std::chrono::steady_clock::now() < end) {
        for(const fs::directory_entry& entry: fs::directory_iterator{"/proc"}) {
            const std::string name = entry.path().filename().string();
            if(name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = pid_t(std::stoi(name));
            const std::vector<std::string> stat = processStat(pid);
            std::ifstream comm{entry.path()/"comm"};
            std::string command;
            std::getline(comm, command);
            if(stat.size() > 12 && stat[1] == std::to_string(parent) && command == "LumaraScriptMet" &&
               (std::stol(stat[11]) + std::stol(stat[12]))*1000/ticks > cpu.count())
                return pid;
        }
        /* The program's start and evaluation take far longer than a look */
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    return -1;
}

/* The entries below `folder` whose name starts with "." and ends with ".tmp" */
std::vector<std::string> temporariesBelow(const fs::path& folder) {
    std::vector<std::string> found;
    for(const fs::directory_entry& entry: fs::recursive_directory_iterator{folder}) {
        const std::string name = entry.path().filename().string();
        if(name.starts_with(".") && name.ends_with(".tmp")) found.push_back(fs::relative(entry.path(), folder).string());
    }
    return found;
}

}

TEST_F(PackagingProgram, PackagesOnceIntoTheFolderAskedFor) {
    const EditorProcess::Result run = package({"-o", "out"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    /* One packaging ("Packaging successful!" comes twice: the line and the notification's) */
    EXPECT_EQ(occurrences(run.output, "Packaging scene into"), 1u) << run.output;
    /* The component scripts are bundled when the project loads, with the component libraries
       package.json lists, and once more by the packaging itself: not a third time for the
       libraries read after the load */
    EXPECT_EQ(occurrences(run.output, "[js] Evaluated JavaScript components in"), 2u) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Packaging scene into " + (folder.path()/"out").string() + "\n"));
    EXPECT_TRUE(fs::is_regular_file(folder.path()/"out"/"hello.bin"));
    EXPECT_TRUE(fs::is_regular_file(folder.path()/"out"/"hello-bundle.js"));
    /* The project's own deploy folder was not asked for */
    EXPECT_FALSE(fs::exists(project/"deploy"));
}

TEST_F(PackagingProgram, RefusesAnOutputFolderOverTheProject) {
    const std::string page = "<!DOCTYPE html>\n<title>{{settings/project/name}}</title>\n"
        "<script type=\"module\" src=\"{{urlName}}-bundle.js\"></script>\n";
    TestSupport::writeFile(project/"index.html", page);
    replaceInFile(projectFile(), R"("project": {"name": "hello",)", R"("project": {"name": "hello", "customIndexHtml": true,)");

    const EditorProcess::Result run = package({"-o", project.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.output, HasSubstr("Cannot package into " + project.string() + ": it would overwrite " +
        (project/"index.html").string() + ", a page template or a file of the project outside its deploy folder\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("Packaging successful!")));
    EXPECT_EQ(readFile(project/"index.html"), page);
    EXPECT_FALSE(fs::exists(project/"hello.bin"));

    /* Into its deploy folder the template is rendered */
    const EditorProcess::Result deployed = package();
    ASSERT_EQ(deployed.exitCode, 0) << deployed.output;
    EXPECT_EQ(readFile(project/"deploy"/"index.html"), "<!DOCTYPE html>\n<title>hello</title>\n"
        "<script type=\"module\" src=\"hello-bundle.js\"></script>\n");
}

TEST_F(PackagingProgram, RefusedLanguageArchiveFailsPackaging) {
    replaceInFile(projectFile(), R"("settings": {)",
        R"("languages": {"en": {"name": "English"}, "de": {"name": "German"}},
    "settings": {"localization": {"defaultLanguage": "en", "enableZipCompression": true},)");
    /* An archive whose one entry declares 1 GiB: refused before anything is read */
    const fs::path archive = project/"languages"/"hello.zip";
    fs::create_directories(archive.parent_path());
    const std::string entry = R"({"translation": {"projectName": "Hallo"}})";
    ASSERT_TRUE(writeZip(std::vector<std::string>{"de.json"},
        std::vector<std::span<const char>>{{entry.data(), entry.size()}}, archive.string()));
    std::string bytes = readFile(archive);
    for(const char* signature: {"PK\3\4", "PK\1\2"}) {
        const std::size_t field = bytes.find(signature) + (signature[2] == 3 ? 22 : 24);
        bytes[field] = 0; bytes[field + 1] = 0; bytes[field + 2] = 0; bytes[field + 3] = 0x40;
    }
    TestSupport::writeFile(archive, bytes);

    const EditorProcess::Result run = package();
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("declares 1073741824 bytes"));
    EXPECT_THAT(run.output, HasSubstr("Packaging failed."));
    EXPECT_THAT(run.output, HasSubstr("The project's languages could not be imported.\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("Packaging successful!")));
    EXPECT_FALSE(fs::exists(project/"deploy"/"hello.bin"));
}

/* Project files that fail to import leave the rest packaged, and the run ends naming them with exit
   code 1 */
TEST_F(PackagingProgram, FilesThatFailToImportFailTheRun) {
    /* An OBJ whose material file names two textures that are not there, and a PLY cut short */
    TestSupport::writeFile(project/"models"/"model.obj", "mtllib model.mtl\no Quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nusemtl Painted\nf 1/1 2/2 3/3\n");
    TestSupport::writeFile(project/"models"/"model.mtl", "newmtl Painted\nmap_Kd wood.jpg\nmap_Bump wood-normal.jpg\n");
    TestSupport::writeFile(project/"models"/"cut.ply", "ply\nformat ascii 1.0\nelement vertex 3\n");
    replaceInFile(projectFile(), R"("files": {)", R"("files": {
        "obj-file": {"fileName": "models/model.obj", "importerName": ""},
        "ply-file": {"fileName": "models/cut.ply", "importerName": ""},)");

    const EditorProcess::Result run = package();
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Failed to load models/model.obj\n"));
    EXPECT_THAT(run.output, HasSubstr("Packaging successful!"));
    EXPECT_TRUE(fs::is_regular_file(project/"deploy"/"hello.bin"));
    EXPECT_THAT(run.output, testing::EndsWith("Project files that failed to import: models/model.obj, models/cut.ply\n"));
    EXPECT_EQ(occurrences(run.output, "Project files that failed to import"), 1u) << run.output;
}

/* A file that fails to compile fails packaging with one error naming it, and the run with exit
   code 1: a damaged font, and objects past the scene's limit of 65,535 (whose one line says how
   many were left out, however many there are) */
TEST_F(PackagingProgram, FilesThatFailToCompileFailPackaging) {
    std::string objects;
    for(int i = 0; i != 70000; ++i) objects += "\"extra" + std::to_string(i) + "\": {\"name\": \"Extra\"},\n";
    const struct {
        const char* name;
        std::function<void()> change;
        std::string failure;  /* the line after "Project files failed to compile:" */
        std::string once;     /* a line the run prints once */
    } cases[]{
        {"damaged font", [&] { TestSupport::writeFile(project/"fonts"/"DejaVuSerif.ttf", "not a font"); },
            /* named as the project links it */
            "fonts\\DejaVuSerif.ttf: could not build font description\n", "Font compilation failed: could not build font description\n"},
        {"objects past the limit", [&] { replaceInFile(projectFile(), R"("objects": {)", R"("objects": {)" + objects); },
            "hello.lmp: 4474 objects past the scene's limit of 65535 are not compiled\n",
            "AssetCompiler::compileObjects(): the scene holds 65535 objects, the most it can; 4474 objects are not compiled, the first extra65532\n"},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        fs::remove_all(project);
        SetUp();
        data.change();
        const EditorProcess::Result run = package();
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_THAT(run.output, HasSubstr("Packaging failed.\nProject files failed to compile:\n" + data.failure));
        EXPECT_EQ(occurrences(run.output, data.once), 1u) << run.output;
        EXPECT_THAT(run.output, Not(HasSubstr("Packaging successful!")));
        EXPECT_FALSE(fs::exists(project/"deploy"/"hello.bin"));
    }
}

/* A component script that is a link to a file elsewhere on the machine is refused before esbuild
   reads it: esbuild would quote a line of it in its error */
TEST_F(PackagingProgram, ScriptThatLinksOutOfTheProjectIsNeverRead) {
    const fs::path secret = folder.path()/"outside"/"shadow";
    TestSupport::writeFile(secret, "root:$y$first-line-of-a-secret:19000:0:99999:7:::\n");
    fs::create_symlink(secret, project/"js"/"evil.js");

    const EditorProcess::Result run = package();
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("The script " + (project/"js"/"evil.js").string() + " leads out of the project root " +
        project.string() + "\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("first-line-of-a-secret")));
    EXPECT_THAT(run.output, HasSubstr("Packaging failed."));
    EXPECT_FALSE(fs::exists(project/"deploy"/"hello-bundle.js"));
}

/* On a kernel without Landlock the programs started for the project run unconfined, which the
   editor says once, naming the kernel, however many it starts; esbuild then runs through its
   runner, whose plug-in holds it to the project, and packaging works as ever. Where the kernel
   confines them, nothing is said. */
TEST_F(PackagingProgram, WithoutLandlockSaysOnceThatProgramsRunUnconfined) {
    utsname kernel;
    ASSERT_EQ(uname(&kernel), 0);
    const std::string said = std::string{"The kernel "} + kernel.sysname + " " + kernel.release + " has no Landlock: "
        "the programs started for projects (esbuild, npm, Node.js) run unconfined";
    for(const bool landlock: {false, true}) {
        SCOPED_TRACE(landlock);
        fs::remove_all(project/"deploy");
        fs::remove_all(project/"cache");
        std::vector<std::string> arguments{LUMARA_EDITOR_PROGRAM, "--windowless", "--project", projectFile().string(),
            "--package"};
        const EditorProcess::Result run = landlock ? package() :
            EditorProcess{LUMARA_WITHOUT_LANDLOCK, arguments, folder.path()}.finish();
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr("Packaging successful!"));
        EXPECT_TRUE(fs::exists(project/"deploy"/"hello-bundle.js"));
        EXPECT_EQ(occurrences(run.output, "has no Landlock"), landlock ? 0u : 1u) << run.output;
        if(!landlock) {
            EXPECT_THAT(run.output, HasSubstr(said));
        }
    }
}

/* A second run on the unchanged project takes every scene file (the glTF model, an OBJ with its
   material file and texture, an FBX) from the imported-scene cache and writes the same files */
TEST_F(PackagingProgram, RepackagingTakesUnchangedScenesFromTheCache) {
    TestSupport::writeFile(project/"models"/"quad.obj", TestSupport::objQuad());
    TestSupport::writeFile(project/"models"/"quad.mtl", TestSupport::objMaterial());
    fs::copy_file(project/"images"/"hello-pattern.png", project/"models"/"quad.png");
    fs::copy_file(project/"images"/"hello-pattern.png", project/"models"/"paint.png");
    ASSERT_FALSE(TestSupport::writeFbx(folder, TestSupport::colladaHierarchy("paint.png"), "hello/models/scene.fbx").empty());
    replaceInFile(projectFile(), R"("files": {)", R"("files": {
        "obj-file": {"fileName": "models/quad.obj", "importerName": ""},
        "fbx-file": {"fileName": "models/scene.fbx", "importerName": ""},)");
    replaceInFile(projectFile(), R"("objects": {)", R"("objects": {
        "quad": {"link": {"name": "Quad", "file": "models\\quad.obj"}},)");

    const EditorProcess::Result cold = package();
    ASSERT_EQ(cold.exitCode, 0) << cold.output;
    EXPECT_THAT(cold.output, Not(HasSubstr("from the imported-scene cache")));
    const std::map<std::string, std::string> coldFiles = TestSupport::filesBelow(project/"deploy");

    const EditorProcess::Result warm = package();
    ASSERT_EQ(warm.exitCode, 0) << warm.output;
    for(const char* file: {"models/hello-model.gltf", "models/quad.obj", "models/scene.fbx"})
        EXPECT_THAT(warm.output, HasSubstr("[SceneLoader] Read " + (project/file).string() + " from the imported-scene cache\n"));
    EXPECT_EQ(TestSupport::filesBelow(project/"deploy"), coldFiles);
}

/* Killed at each step that writes, packaging leaves every file either as the packaging before
   wrote it or whole in its new version, and the next packaging removes the temporary files the
   killed one left */
TEST_F(PackagingProgram, KilledPackagingLeavesEveryFileWhole) {
    constexpr std::size_t ExtraSize = std::size_t{48} << 20;
    const fs::path extra = project/"static"/"big.bin";
    TestSupport::writeFile(extra, std::string(ExtraSize, 'A'));
    const EditorProcess::Result first = package();
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const fs::path deploy = project/"deploy";
    const std::map<std::string, std::string> before = TestSupport::filesBelow(deploy);
    ASSERT_EQ(before.at("big.bin").size(), ExtraSize);
    TestSupport::writeFile(extra, std::string(ExtraSize, 'B'));

    const std::vector<std::string> arguments{"--windowless", "--project", projectFile().string(), "--package"};
    const std::vector<std::string> steps{"Copying extra files from", "Rendering template", "Writing " + (deploy/"hello.bin").string()};
    for(const std::string& step: steps) {
        SCOPED_TRACE(step);
        EditorProcess editor{LUMARA_EDITOR_PROGRAM, arguments, folder.path()};
        const bool reached = editor.waitForOutput(step);
        editor.kill();
        const EditorProcess::Result killed = editor.finish();
        ASSERT_TRUE(reached) << killed.output;

        for(const auto& [name, bytes]: TestSupport::filesBelow(deploy)) {
            SCOPED_TRACE(name);
            /* A temporary file the killed run was writing; the next run removes it */
            if(name.find("/.") != std::string::npos || (name.starts_with(".") && name.find(".tmp") != std::string::npos))
                continue;
            if(name == "big.bin") {
                EXPECT_TRUE(bytes == std::string(ExtraSize, 'A') || bytes == std::string(ExtraSize, 'B'))
                    << "the extra file holds " << bytes.size() << " bytes of neither version";
            } else if(name == "index.html") {
                EXPECT_TRUE(bytes.ends_with("</html>\n")) << bytes.size() << " bytes";
            } else {
                const auto old = before.find(name);
                ASSERT_NE(old, before.end()) << "a file the packaging before did not write";
                EXPECT_TRUE(old->second == bytes) << "the file changed between two packagings of the same project";
            }
        }
    }

    const EditorProcess::Result last = package();
    ASSERT_EQ(last.exitCode, 0) << last.output;
    EXPECT_TRUE(readFile(deploy/"big.bin") == std::string(ExtraSize, 'B'));
    EXPECT_EQ(temporariesBelow(deploy), std::vector<std::string>{});
}

/* Killed while it evaluates an untrusted project's component scripts (a script that loops), the
   editor leaves nothing of the evaluation behind: the metadata program and its process group end
   with it at once */
TEST_F(PackagingProgram, KilledEditorLeavesNoScriptEvaluationBehind) {
    TestSupport::writeFile(project/"js"/"stuck.js", "while(true) {}\nexport class Stuck { static TypeName = 'stuck'; }\n");
    EditorProcess editor{LUMARA_EDITOR_PROGRAM, {"--windowless", "--project", projectFile().string(), "--package"},
        folder.path()};
    const pid_t program = evaluatingChild(editor.pid(), std::chrono::milliseconds{1000}, std::chrono::seconds{60});
    ASSERT_NE(program, -1) << "no metadata program evaluated the scripts";
    const int ended = int(::syscall(SYS_pidfd_open, program, 0));
    ASSERT_NE(ended, -1);
    editor.kill();
    editor.finish();

    /* It ends within a second, not when its time limit would have ended it */
    pollfd poll{ended, POLLIN, 0};
    EXPECT_EQ(::poll(&poll, 1, 1000), 1) << "the metadata program outlived the editor";
    ::close(ended);
    EXPECT_EQ(groupMembers(program), std::vector<pid_t>{});
}

/* A link planted in the project's own folders towards a folder elsewhere on the machine ("outside",
   with a file and an "api" folder an attacker would have the editor overwrite or delete, and a
   package "secret-pkg"): a plain packaging run writes nothing there, deletes nothing there,
   publishes nothing from there, and says which file it refused or replaced. One row per link. */
struct LinkCase {
    const char* name;
    /* Plants the link in `project` towards `outside` and makes the project use what it names */
    void(*plant)(PackagingProgram& test, const fs::path& outside);
    /* What the run's output says about it, naming the file */
    std::string(*message)(const fs::path& project);
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

const fs::path SecretFile = "secret.txt";
constexpr std::string_view Secret = "echo SECRET-LINE\n";

void link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    if(fs::is_directory(target)) fs::create_directory_symlink(target, at);
    else fs::create_symlink(target, at);
}

void enablePwa(PackagingProgram& test, std::string_view more = {}) {
    replaceInFile(test.projectFile(), R"("runtime": {"viewObject": "camera"},)",
        std::string{R"("runtime": {"viewObject": "camera", "pwa": {"enable": true)"} + std::string{more} + "}},");
}

std::string replacedLink(const fs::path& path) {
    return "Replaced the link " + path.string() + " with a file instead of writing where it leads";
}

const LinkCase LinkCases[]{
    {"EditorIndex", [](PackagingProgram& test, const fs::path& outside) {
        link(outside/SecretFile, test.project/"cache"/"js"/"_editor_index.js");
    }, [](const fs::path& project) { return replacedLink(project/"cache"/"js"/"_editor_index.js"); }},
    {"EditorBundle", [](PackagingProgram& test, const fs::path& outside) {
        link(outside/SecretFile, test.project/"cache"/"js"/"_editor_bundle.cjs");
    }, [](const fs::path& project) { return replacedLink(project/"cache"/"js"/"_editor_bundle.cjs"); }},
    {"NpmInstallStamp", [](PackagingProgram& test, const fs::path& outside) {
        link(outside/SecretFile, test.project/"cache"/"npm-install.stamp");
    }, [](const fs::path& project) { return replacedLink(project/"cache"/"npm-install.stamp"); }},
    /* The font's cache file, and the temporary name it was once written through: an earlier run
       tells its name */
    {"FontCacheFile", [](PackagingProgram& test, const fs::path& outside) {
        const EditorProcess::Result first = test.package();
        ASSERT_EQ(first.exitCode, 0) << first.output;
        std::string font;
        for(const fs::directory_entry& entry: fs::directory_iterator{test.project/"cache"})
            if(entry.path().extension() == ".bin") font = entry.path().filename().string();
        ASSERT_FALSE(font.empty());
        fs::remove_all(test.project/"cache"/font);
        link(outside/SecretFile, test.project/"cache"/(font + ".1.tmp"));
        link(outside/SecretFile, test.project/"cache"/font);
        TestSupport::writeFile(test.project/"cache"/"font-name", font);
    }, [](const fs::path& project) { return replacedLink(project/"cache"/readFile(project/"cache"/"font-name")); }},
    {"UncompressedImage", [](PackagingProgram& test, const fs::path& outside) {
        replaceInFile(test.projectFile(), R"("pattern-image": {)", R"("pattern-image": {"compression": "none", )");
        link(outside/SecretFile, test.project/"cache"/"pattern-image.png");
    }, [](const fs::path& project) { return replacedLink(project/"cache"/"pattern-image.png"); }},
    {"AppIcon", [](PackagingProgram& test, const fs::path& outside) {
        enablePwa(test);
        link(outside/SecretFile, test.project/"cache"/"icon512.png");
    }, [](const fs::path& project) {
        return "Not publishing the icon " + (project/"cache"/"icon512.png").string() +
            ", which is no file of the project root " + project.string();
    }},
    {"CacheFolder", [](PackagingProgram& test, const fs::path& outside) {
        link(outside, test.project/"cache");
    }, [](const fs::path& project) { return (project/"cache").string() + " is a link"; }},
    {"SceneCacheFolder", [](PackagingProgram& test, const fs::path& outside) {
        link(outside, test.project/"cache"/"scenes");
    }, [](const fs::path& project) { return (project/"cache"/"scenes").string() + " is a link"; }},
    /* The load would replace the old package it holds with the editor's, npm would prune it */
    {"ApiPackageFolder", [](PackagingProgram& test, const fs::path& outside) {
        link(outside, test.project/"node_modules"/"@lumaraengine");
    }, [](const fs::path& project) {
        const std::string installed = (project/"node_modules"/"@lumaraengine"/"api"/"package.json").string();
        return "Not reading " + installed + ": " + installed + " leads out of " + project.string();
    }},
    /* npm is skipped (package.json lists nothing), and a script imports a package of the linked
       folder */
    {"NodeModulesFolder", [](PackagingProgram& test, const fs::path& outside) {
        link(outside, test.project/"node_modules");
        replaceInFile(test.project/"js"/"hello-spin.js", "export class", "import secret from 'secret-pkg';\n"
            "console.log(secret);\nexport class");
    }, [](const fs::path&) { return std::string{"The import 'secret-pkg' in js/hello-spin.js leads out of the project root"}; }},
    {"IndexPageTemplate", [](PackagingProgram& test, const fs::path& outside) {
        replaceInFile(test.projectFile(), R"("project": {"name": "hello",)", R"("project": {"name": "hello", "customIndexHtml": true,)");
        link(outside/SecretFile, test.project/"index.html");
    }, [](const fs::path& project) {
        return "Couldn't find " + (project/"index.html").string() + ": " + (project/"index.html").string() +
            " leads out of " + project.string();
    }},
    {"ServiceWorkerTemplate", [](PackagingProgram& test, const fs::path& outside) {
        enablePwa(test, R"(, "customServiceWorker": true)");
        link(outside/SecretFile, test.project/"service-worker.js");
    }, [](const fs::path& project) {
        return "Couldn't read " + (project/"service-worker.js").string() + ": " + (project/"service-worker.js").string() +
            " leads out of " + project.string();
    }},
    {"ManifestTemplate", [](PackagingProgram& test, const fs::path& outside) {
        enablePwa(test, R"(, "customManifest": true)");
        link(outside/SecretFile, test.project/"manifest.json");
    }, [](const fs::path& project) {
        return "Couldn't read " + (project/"manifest.json").string() + ": " + (project/"manifest.json").string() +
            " leads out of " + project.string();
    }},
};

struct PackagingProgramLinks: PackagingProgram, testing::WithParamInterface<LinkCase> {};

TEST_P(PackagingProgramLinks, NeverWriteDeleteOrPublishOutside) {
    const fs::path outside = folder.path()/"outside";
    TestSupport::writeFile(outside/SecretFile, std::string{Secret});
    /* An old version: the load would replace it with the editor's */
    TestSupport::writeFile(outside/"api"/"package.json", R"({"name": "@lumaraengine/api", "version": "1.0.0"})");
    TestSupport::writeFile(outside/"secret-pkg"/"index.js", "module.exports = 'SECRET-FROM-OUTSIDE';\n");
    GetParam().plant(*this, outside);
    if(HasFatalFailure()) return;
    const std::map<std::string, std::string> before = TestSupport::filesBelow(outside);

    const EditorProcess::Result run = package();
    EXPECT_THAT(run.output, HasSubstr(GetParam().message(project))) << run.output;
    /* Nothing written, replaced or removed there */
    EXPECT_EQ(TestSupport::filesBelow(outside), before);
    for(const fs::directory_entry& entry: fs::recursive_directory_iterator{outside})
        EXPECT_FALSE(fs::is_symlink(entry.symlink_status())) << entry.path();
    /* Nothing from there published */
    if(fs::exists(project/"deploy"))
        for(const auto& [name, bytes]: TestSupport::filesBelow(project/"deploy")) {
            SCOPED_TRACE(name);
            EXPECT_THAT(bytes, Not(HasSubstr("SECRET")));
        }
}

INSTANTIATE_TEST_SUITE_P(, PackagingProgramLinks, testing::ValuesIn(LinkCases),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string{info.param.name}; });

}
