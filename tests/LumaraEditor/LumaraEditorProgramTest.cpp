/* The editor program as a user runs it: build/bin/LumaraEditor started as a process with its own
   application folder (LUMARA_APP_DIR), on the example project and on a new "Empty" project made
   with the program's own services. */

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorCLI.h"
#include "LumaraEditor/ProgramServices.h"
#include "LumaraEditor/Tools/ProjectLoading.h"
#include "FilesBelow.h"
#include "TestSupport.h"

namespace LumaraEngine {

namespace {

namespace fs = std::filesystem;
using TestSupport::readFile;
using TestSupport::ScopedEnvironment;
using TestSupport::TemporaryFolder;
using testing::HasSubstr;
using testing::Not;

struct ProgramRun {
    int exitCode = -1;
    std::string output; /* standard output and error, interleaved as written */
};

/* Runs `program` with `arguments` (an argument vector, no shell) in `workingDirectory` and waits
   for it */
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
    const fs::path& workingDirectory)
{
    /* Everything the child needs is made before the fork: the process may have other threads */
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for(const std::string& argument: arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    if(pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if(child == 0) {
        dup2(pipeEnds[1], 1);
        dup2(pipeEnds[1], 2);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if(chdir(workingDirectory.c_str()) != 0) _exit(126);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    ProgramRun run;
    char buffer[4096];
    for(ssize_t count; (count = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if(count < 0) {
            if(errno == EINTR) continue;
            break;
        }
        run.output.append(buffer, std::size_t(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

ProgramRun runEditor(const std::vector<std::string>& arguments, const fs::path& workingDirectory) {
    return runProgram(LUMARA_EDITOR_PROGRAM, arguments, workingDirectory);
}

/* The log files the program wrote into the application folder's logs, oldest first */
std::vector<fs::path> logFiles(const fs::path& appDirectory) {
    std::vector<fs::path> files;
    std::error_code error;
    for(const fs::directory_entry& entry: fs::directory_iterator{appDirectory/"logs", error}) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

/* The lines of `text` with the 25-character time prefix taken off */
std::vector<std::string> logMessages(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in{text};
    for(std::string line; std::getline(in, line);)
        lines.push_back(line.size() > 25 ? line.substr(25) : line);
    return lines;
}

/* Sets JSON pointer `pointer` of the project file at `path` to the JSON text `value` */
void setProjectValue(const fs::path& path, const char* pointer, const char* value) {
    rapidjson::Document project, member{&project.GetAllocator()};
    ASSERT_FALSE(project.Parse(readFile(path).c_str()).HasParseError()) << path;
    ASSERT_FALSE(member.Parse(value).HasParseError()) << value;
    rapidjson::Pointer{pointer}.Set(project, member, project.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer{buffer};
    project.Accept(writer);
    std::ofstream{path, std::ios::binary} << buffer.GetString();
}

/* What the web runtime's scene reader (read-scene.cjs on the editor root's LumaraRuntime.js) finds
   in a scene file */
struct SceneContents {
    std::map<int, std::string> objectNames;            /* by object index */
    std::vector<std::pair<int, int>> meshComponents;   /* object index, mesh index */
    std::map<int, std::pair<int, int>> meshes;         /* by mesh index: vertex count, index count */
};
SceneContents readScene(const fs::path& sceneFile, const fs::path& workingDirectory) {
    const fs::path source = TestSupport::sourceDirectory();
    const ProgramRun run = runProgram("node", {(source/"tests"/"WebRuntime"/"read-scene.cjs").string(),
        (source/"data"/"deploy"/"LumaraRuntime.js").string(), sceneFile.string()}, workingDirectory);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    /* "object <index> <id> <parent> <name> <x> <y> <z>", "component <object index> <mesh> <material>",
       "mesh <index> <vertex count> <index count> ..." */
    SceneContents contents;
    std::istringstream lines{run.output};
    for(std::string line; std::getline(lines, line);) {
        std::istringstream in{line};
        std::vector<std::string> words;
        for(std::string word; in >> word;) words.push_back(word);
        if(words.size() >= 3 && words[0] == "component")
            contents.meshComponents.emplace_back(std::stoi(words[1]), std::stoi(words[2]));
        else if(words.size() >= 4 && words[0] == "mesh")
            contents.meshes[std::stoi(words[1])] = {std::stoi(words[2]), std::stoi(words[3])};
        else if(words.size() >= 8 && words[0] == "object") {
            std::string name = words[4];
            for(std::size_t i = 5; i + 3 < words.size(); ++i) name += " " + words[i];
            contents.objectNames[std::stoi(words[1])] = name;
        }
    }
    return contents;
}

/* A binary glTF with two nodes side by side, "Imported Triangle" and "Imported Quad", each with a
   mesh of its own (3 vertices and 3 indices, 4 vertices and 6 indices; positions and normals) and
   one material */
std::string twoNodeGlb() {
    const float triangle[]{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float quad[]{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const float normals[]{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const std::uint16_t indices[]{0, 1, 2, 0, 0, 1, 2, 0, 2, 3};
    std::string binary;
    const auto append = [&](const void* data, std::size_t size) { binary.append(static_cast<const char*>(data), size); };
    append(triangle, 36);       /* 0: triangle positions */
    append(normals, 36);        /* 36: triangle normals */
    append(quad, 48);           /* 72: quad positions */
    append(normals, 48);        /* 120: quad normals */
    append(indices, 8);         /* 168: triangle indices, padded */
    append(indices + 4, 12);    /* 176: quad indices */
    const std::string json = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
        "nodes": [{"name": "Imported Triangle", "mesh": 0, "translation": [-3, 0, 0]},
                  {"name": "Imported Quad", "mesh": 1, "translation": [3, 0, 0]}],
        "meshes": [{"name": "Triangle", "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 4, "material": 0}]},
                   {"name": "Quad", "primitives": [{"attributes": {"POSITION": 2, "NORMAL": 3}, "indices": 5, "material": 0}]}],
        "materials": [{"name": "Plain", "pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.8, 0.8, 1]}}],
        "buffers": [{"byteLength": 188}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 36},
                        {"buffer": 0, "byteOffset": 72, "byteLength": 48}, {"buffer": 0, "byteOffset": 120, "byteLength": 48},
                        {"buffer": 0, "byteOffset": 168, "byteLength": 6}, {"buffer": 0, "byteOffset": 176, "byteLength": 12}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                      {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},
                      {"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                      {"bufferView": 3, "componentType": 5126, "count": 4, "type": "VEC3"},
                      {"bufferView": 4, "componentType": 5123, "count": 3, "type": "SCALAR"},
                      {"bufferView": 5, "componentType": 5123, "count": 6, "type": "SCALAR"}]})";
    std::string jsonChunk = json;
    while(jsonChunk.size() % 4) jsonChunk += ' ';
    std::string glb;
    const auto word = [&](std::uint32_t value) { glb.append(reinterpret_cast<const char*>(&value), 4); };
    glb += "glTF";
    word(2);
    word(std::uint32_t(12 + 8 + jsonChunk.size() + 8 + binary.size()));
    word(std::uint32_t(jsonChunk.size()));
    glb += "JSON" + jsonChunk;
    word(std::uint32_t(binary.size()));
    glb += std::string{"BIN\0", 4} + binary;
    return glb;
}

struct LumaraEditorProgram: testing::Test {
    LumaraEditorProgram():
        appEnvironment{"LUMARA_APP_DIR", appDirectory().string()},
        /* A login shell that reads no user profile, so start-up stays quick */
        shellEnvironment{"SHELL", std::string{"/bin/sh"}} {}

    fs::path appDirectory() const { return folder.path()/"app"; }

    /* A copy of the example project, as scripts/run-example makes it */
    fs::path copyExample() const {
        const fs::path source = TestSupport::sourceDirectory()/"examples"/"hello";
        const fs::path target = folder.path()/"hello";
        fs::copy(source, target, fs::copy_options::recursive);
        /* Only the checked-in files and the font of scripts/setup: nothing a local run left behind */
        for(const char* generated: {"cache", "deploy", "node_modules", ".editor", "js/index.js", "package-lock.json"})
            fs::remove_all(target/generated);
        return target;
    }

    TemporaryFolder folder;
    ScopedEnvironment appEnvironment, shellEnvironment;
};

TEST_F(LumaraEditorProgram, VersionPrintsOnlyTheVersionLine) {
    const std::vector<std::vector<std::string>> commandLines{
        {"--version"},
        {"--windowless", "--version"},
        {"--version", "--package", "--project", "missing.lmp", "--server"},
    };
    for(const std::vector<std::string>& arguments: commandLines) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const ProgramRun run = runEditor(arguments, folder.path());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "Lumara Editor version 1.1.0\n");
        EXPECT_FALSE(fs::exists(appDirectory()));
    }
}

TEST_F(LumaraEditorProgram, ParseErrorEndsBeforeTheLog) {
    const ProgramRun run = runEditor({"--no-such-option"}, folder.path());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(fs::exists(appDirectory()));
}

/* Without a GL context the editor is never built (glvnd finds no EGL driver here) */
TEST_F(LumaraEditorProgram, WindowlessWithoutGlContextEndsBeforeTheEditor) {
    const ScopedEnvironment noDriver{"__EGL_VENDOR_LIBRARY_FILENAMES", std::string{"/nonexistent/egl-vendor.json"}};
    const ProgramRun run = runEditor({"--windowless", "--package"}, folder.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.output, HasSubstr("could not create a windowless OpenGL context"));
    EXPECT_THAT(run.output, Not(HasSubstr("Editor root:")));
}

/* Packaging the example twice in a row: the log of a windowless run, the packaged app, and the
   same bytes in every file of the deploy folder the second time */
TEST_F(LumaraEditorProgram, PackagesTheExampleTwiceToTheSameBytes) {
    const fs::path project = copyExample();
    ASSERT_TRUE(fs::exists(project/"fonts"/"DejaVuSerif.ttf")) << "run scripts/setup: it copies the example's font";
    const std::vector<std::string> arguments{"--windowless", "--project", (project/"hello.lmp").string(), "--package"};

    const ProgramRun first = runEditor(arguments, folder.path());
    ASSERT_EQ(first.exitCode, 0) << first.output;
    /* The component script's @lumaraengine/api resolves before npm install has put a copy into the
       project's node_modules */
    EXPECT_THAT(first.output, Not(HasSubstr("Error while bundling components")));
    EXPECT_THAT(first.output, HasSubstr("[js] Added hello-spin"));
    /* The project's records find what the imports gave their links: the texture its image, the
       glTF object its name */
    EXPECT_THAT(first.output, Not(HasSubstr("not compiled, skipping")));
    EXPECT_THAT(first.output, HasSubstr("Packaging 2 textures"));
    EXPECT_THAT(first.output, Not(HasSubstr("on object object")));
    const fs::path deploy = project/"deploy";
    for(const char* name: {"hello.bin", "hello-bundle.js", "index.html"})
        EXPECT_TRUE(fs::is_regular_file(deploy/name)) << name;

    const std::vector<fs::path> logs = logFiles(appDirectory());
    ASSERT_EQ(logs.size(), 1u);
    const std::vector<std::string> messages = logMessages(readFile(logs[0]));
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "[info] Lumara Engine 1.1.0");
    EXPECT_EQ(messages[1], "[info] Running in windowless mode");
    EXPECT_THAT(messages, testing::Contains("[info] Packaging successful!"));

    /* The web runtime reads the scene: every object of the example, and the cube and the board
       with their mesh components */
    const SceneContents scene = readScene(deploy/"hello.bin", folder.path());
    std::vector<std::string> objectNames;
    for(const auto& [index, name]: scene.objectNames) objectNames.push_back(name);
    EXPECT_THAT(objectNames, testing::IsSupersetOf({"Player", "Camera", "Left Eye", "Right Eye", "Cube", "Pattern Board",
        "Greeting", "Sun"}));
    EXPECT_EQ(scene.meshComponents.size(), 2u);

    const std::map<std::string, std::string> firstFiles = TestSupport::filesBelow(deploy);
    const ProgramRun second = runEditor(arguments, folder.path());
    ASSERT_EQ(second.exitCode, 0) << second.output;
    const std::map<std::string, std::string> secondFiles = TestSupport::filesBelow(deploy);
    ASSERT_EQ(secondFiles.size(), firstFiles.size());
    for(const auto& [name, bytes]: firstFiles) {
        SCOPED_TRACE(name);
        const auto found = secondFiles.find(name);
        ASSERT_NE(found, secondFiles.end());
        EXPECT_TRUE(found->second == bytes) << "the file changed between two packagings";
    }
}

/* A login shell whose profile never answers: it leaves a mark when it starts, then sleeps */
struct LumaraEditorProgramSlowProfile: LumaraEditorProgram {
    LumaraEditorProgramSlowProfile() {
        const fs::path shell = folder.path()/"slow-shell";
        std::ofstream{shell} << "#!/bin/sh\ntouch '" << marker().string() << "'\nexec sleep 600\n";
        fs::permissions(shell, fs::perms::owner_all);
        slowShell.emplace("SHELL", shell.string());
    }

    fs::path marker() const { return folder.path()/"shell-started"; }

    /* The number of times `text` occurs in `output` */
    static std::size_t count(const std::string& output, const std::string& text) {
        std::size_t found = 0;
        for(std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++found;
        return found;
    }

    std::optional<ScopedEnvironment> slowShell;
};

/* Packaging the example starts none of the user's programs (its package.json lists no
   dependencies, so there is nothing to install): the shell is never started */
TEST_F(LumaraEditorProgramSlowProfile, PackagingThatRunsNoUserProgramStartsNoShell) {
    const fs::path project = copyExample();
    const ProgramRun run = runEditor({"--windowless", "--project", (project/"hello.lmp").string(), "--package"},
        folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("[npm] package.json lists no dependencies, skipping npm install"));
    EXPECT_THAT(run.output, HasSubstr("Packaging successful!"));
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_THAT(run.output, Not(HasSubstr("Loading shell profile")));
    EXPECT_THAT(run.output, Not(HasSubstr("Failed to read shell environment")));
    /* The package manager has not been near it: the load's package check put the API package in */
    EXPECT_TRUE(fs::is_regular_file(project/"node_modules"/"@lumaraengine"/"api"/"package.json"));
    EXPECT_FALSE(fs::exists(project/"package-lock.json"));
}

/* A project with a dependency runs npm, which waits for the shell within its limit; the failure is
   logged once, by the install, after the editor's own Node.js has started, and the run packages.
   The project is trusted: an untrusted one installs no local ("file:") package */
TEST_F(LumaraEditorProgramSlowProfile, OnlyTheInstallWaitsForTheShell) {
    const fs::path project = copyExample();
    fs::create_directories(appDirectory());
    std::ofstream{appDirectory()/"plugin_enabled_projects.txt"} << (project/"hello.lmp").string() << '\n';
    std::ofstream{project/"package.json"} << R"({"name": "hello", "version": "1.0.0", "private": true,
    "dependencies": {"local-helper": "file:local-helper"}})";
    fs::create_directory(project/"local-helper");
    std::ofstream{project/"local-helper"/"package.json"} << R"({"name": "local-helper", "version": "1.0.0"})";

    const ProgramRun run = runEditor({"--windowless", "--project", (project/"hello.lmp").string(), "--package"},
        folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fs::exists(marker()));
    EXPECT_EQ(count(run.output, "Loading shell profile"), 1u) << run.output;
    EXPECT_EQ(count(run.output, "Failed to read shell environment"), 1u) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Packaging successful!"));

    /* The order, from the log file, which has every level in the order written */
    const std::vector<fs::path> logs = logFiles(appDirectory());
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = readFile(logs[0]);
    const std::size_t runtime = log.find("Initializing javascript runtime");
    const std::size_t failure = log.find("Failed to read shell environment");
    const std::size_t installed = log.find("[npm] Dependencies installed successfully!");
    ASSERT_NE(installed, std::string::npos) << log;
    EXPECT_LT(runtime, failure) << log;
    EXPECT_LT(failure, installed) << log;
    EXPECT_TRUE(fs::exists(project/"node_modules"/"local-helper"/"package.json"));
}

/* A scene imported on the command line is compiled before packaging: the scene file has the
   imported objects with their meshes besides the example's */
TEST_F(LumaraEditorProgram, ImportedSceneIsPackaged) {
    const fs::path project = copyExample();
    std::ofstream{project/"models"/"two-nodes.glb", std::ios::binary} << twoNodeGlb();

    const ProgramRun run = runEditor({"--windowless", "--project", (project/"hello.lmp").string(),
        "--import", "models/two-nodes.glb", "--package"}, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Import: Loaded 0 images and 0 textures\n"));
    EXPECT_THAT(run.output, HasSubstr("Packaging successful!"));

    const SceneContents scene = readScene(project/"deploy"/"hello.bin", folder.path());
    EXPECT_EQ(scene.meshComponents.size(), 4u);
    /* Each imported object has a mesh component with its own mesh */
    std::map<std::string, std::pair<int, int>> meshOf;
    for(const auto& [object, mesh]: scene.meshComponents) {
        const auto name = scene.objectNames.find(object);
        const auto counts = scene.meshes.find(mesh);
        if(name != scene.objectNames.end() && counts != scene.meshes.end()) meshOf[name->second] = counts->second;
    }
    EXPECT_EQ(meshOf["Imported Triangle"], (std::pair<int, int>{3, 3}));
    EXPECT_EQ(meshOf["Imported Quad"], (std::pair<int, int>{4, 6}));
    EXPECT_TRUE(meshOf.count("Cube"));
}

/* The example's model and picture are what scripts/make-example-assets writes, byte for byte */
TEST(ExampleAssets, GeneratorWritesTheCommittedFiles) {
    const TemporaryFolder output;
    const fs::path source = TestSupport::sourceDirectory();
    const ProgramRun run = runProgram("node", {(source/"scripts"/"make-example-assets").string(), output.path().string()},
        output.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for(const char* name: {"models/hello-model.gltf", "models/hello-model.bin", "images/hello-pattern.png"}) {
        SCOPED_TRACE(name);
        const std::string generated = readFile(output.path()/name);
        EXPECT_FALSE(generated.empty());
        EXPECT_TRUE(generated == readFile(source/"examples"/"hello"/name));
    }
}

/* The project wizard's three templates, each made into a project with the program's services and
   packaged by the program: the template's objects and its own components reach the packaged app */
TEST_F(LumaraEditorProgram, BuiltInTemplatesPackage) {
    const struct {
        const char* name;
        const char* templateFile;
        std::vector<std::string> components;
        std::vector<std::string> objects;
    } cases[]{
        {"Default Scene", "default-scene/DefaultScene.lmp", {}, {"Player", "Camera", "Left Eye", "Right Eye", "Cube", "Sun"}},
        {"VR", "vr/Vr.lmp", {"cursor", "finger-cursor"},
            {"Left Eye", "Right Eye", "Left Controller", "Right Ray", "Left Index Finger", "Right Cursor"}},
        {"Mobile AR", "mobile-ar/MobileAr.lmp", {"hit-test-placement"}, {"Camera", "Reticle", "Model"}},
    };
    const fs::path source = TestSupport::sourceDirectory();
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        const fs::path projectFile = folder.path()/fs::path{c.templateFile}.parent_path()/"Made.lmp";
        {
            std::unique_ptr<LumaraEditorCLI> runner = LumaraEditorCLI::create(makeEditorServices());
            ASSERT_TRUE(runner);
            runner->editor()._executablesPath = fs::path{LUMARA_EDITOR_PROGRAM}.parent_path().string();
            fs::create_directories(projectFile.parent_path());
            ASSERT_TRUE(newTemplateProject(runner->editor(), "Made", projectFile.string(),
                (source/"data"/"templates"/c.templateFile).string()));
        }
        ASSERT_TRUE(fs::is_regular_file(projectFile));

        const ProgramRun run = runEditor({"--windowless", "--project", projectFile.string(), "--package"}, folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr("Packaging successful!"));
        EXPECT_THAT(run.output, Not(HasSubstr("[error]")));
        for(const std::string& component: c.components)
            EXPECT_THAT(run.output, HasSubstr("[js] Added " + component));
        const fs::path scene = projectFile.parent_path()/"deploy"/"Made.bin";
        ASSERT_TRUE(fs::is_regular_file(scene));

        const ProgramRun read = runProgram("node", {(source/"tests"/"WebRuntime"/"read-scene.cjs").string(),
            (source/"data"/"deploy"/"LumaraRuntime.js").string(), scene.string()}, folder.path());
        ASSERT_EQ(read.exitCode, 0) << read.output;
        for(const std::string& object: c.objects)
            EXPECT_THAT(read.output, HasSubstr(" " + object + " ")) << object;
    }
}

/* A new "Empty" project, made with the program's services, then packaged by the program */
struct LumaraEditorProgramEmpty: LumaraEditorProgram {
    void SetUp() override {
        projectFile = folder.path()/"Empty"/"Empty.lmp";
        fs::create_directories(projectFile.parent_path());
        std::unique_ptr<LumaraEditorCLI> runner = LumaraEditorCLI::create(makeEditorServices());
        ASSERT_TRUE(runner);
        /* The programs the editor runs (esbuild, node) lie next to the editor program, not the test */
        runner->editor()._executablesPath = fs::path{LUMARA_EDITOR_PROGRAM}.parent_path().string();
        ASSERT_TRUE(newProject(runner->editor(), "Empty", projectFile.string(), true));
        ASSERT_TRUE(fs::is_regular_file(projectFile));
    }

    ProgramRun package() {
        return runEditor({"--windowless", "--project", projectFile.string(), "--package"}, folder.path());
    }

    fs::path deploy() const { return projectFile.parent_path()/"deploy"; }

    fs::path projectFile;
};

TEST_F(LumaraEditorProgramEmpty, FailsWithoutEyeObjects) {
    const ProgramRun run = package();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.output, HasSubstr("Left and right eye objects need to be set in 'Project Config'.\n"));
    EXPECT_THAT(run.output, HasSubstr("Either set the objects or disable both vr and ar.\n"));
    EXPECT_THAT(run.output, HasSubstr("Packaging failed.\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("Packaging successful!")));
    EXPECT_FALSE(fs::exists(deploy()/"Empty.bin"));
}

TEST_F(LumaraEditorProgramEmpty, FailsOnAnInvalidIndexTemplate) {
    /* Without XR and with a camera the scene is fine, so the page template is what fails */
    setProjectValue(projectFile, "/settings/vr/enable", "false");
    setProjectValue(projectFile, "/objects/camera", R"({"name": "Camera", "components": [{"type": "view"}]})");
    setProjectValue(projectFile, "/settings/project/customIndexHtml", "true");
    std::ofstream{projectFile.parent_path()/"index.html"} << "<title>{{#settings/project/name}}</title>\n";

    const ProgramRun run = package();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.output, HasSubstr("index.html template is invalid.\n"));
    EXPECT_THAT(run.output, HasSubstr("Packaging failed.\n"));
    EXPECT_FALSE(fs::exists(deploy()/"Empty.bin"));
    std::error_code error;
    EXPECT_TRUE(fs::is_empty(deploy()/"locale", error) || !fs::exists(deploy()/"locale"));
}

}

}
