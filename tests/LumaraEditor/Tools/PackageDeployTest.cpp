#include "PackageJobFixture.h"

#include <unistd.h>

using namespace LumaraEngine;
using testing::HasSubstr;
using testing::Not;

namespace {

/* A camera, physics on (for the collision chunk), a language, an extra files folder */
constexpr const char* FullProject = R"({
    "settings": {"project": {"name": "Demo"}, "vr": {"enable": false}, "physx": {"enable": true},
                 "scripting": {"bundlingType": "none"}},
    "objects": {"1": {"name": "camera", "components": [{"type": "view"}]}}
})";

struct PackageDeployTest: PackageJobFixture {
    PackageDeployTest() { load(FullProject); }

    /* The compiled resources of every kind, an uncompressed image, two compressed ones (one
       streaming), a language and two extra files */
    void addEverything() {
        addCompiledResources();
        projectRoot.write("cache/image.png", "converted image");
        addCompressedImage({{"s1", "streamed tile 1"}, {"s2", "streamed tile 2"}, {"last", "last tile"}}, true);
        addCompressedImage({{"p1", "plain tile"}, {"p2", "plain last"}}, false);
        addLanguage("English", "en");
        projectRoot.write("static/a.txt", "extra a");
        projectRoot.write("static/sub/b.txt", "extra b");
    }

    /* The tile keys of the t chunks, in order */
    static std::vector<std::string> tileKeys(const std::vector<FileChunk>& chunks) {
        std::vector<std::string> keys;
        for(const FileChunk& chunk: chunks)
            if(chunk.kind == 't') keys.push_back(chunk.payload.substr(0, chunk.payload.find('_')));
        return keys;
    }
};

std::string key(const std::string& name) {
    std::string padded = name;
    padded.resize(32, '_');
    return padded;
}

}

TEST_F(PackageDeployTest, WritesTheDeployFolder) {
    addEverything();
    for(const std::string& name: runtimeFileNames("LumaraRuntime-physx"))
        if(name != "LumaraRuntime-physx-simd.js") root.write("deploy/" + name, "stand-in " + name);
    PackageLog log;
    ASSERT_TRUE(packageNow());

    std::vector<std::string> expected{"Demo.bin", "Demo-textures.bin", "locale/Demo-en.bin", "index.html", "image.png",
        "a.txt", "sub/b.txt"};
    for(const std::string& name: runtimeFileNames("LumaraRuntime-physx"))
        if(name != "LumaraRuntime-physx-simd.js") expected.push_back(name);
    std::vector<std::string> written;
    for(const auto& [name, content]: deployFiles()) written.push_back(name);
    EXPECT_THAT(written, testing::UnorderedElementsAreArray(expected));
    EXPECT_THAT(log.warnings(), HasSubstr("Missing " + (root.path()/"deploy"/"LumaraRuntime-physx-simd.js").string() +
        " - skipping\n"));
    EXPECT_EQ(deployed("image.png"), "converted image");
    EXPECT_EQ(deployed("sub/b.txt"), "extra b");
    EXPECT_EQ(deployed("LumaraRuntime-physx-threads.worker.js"), "stand-in LumaraRuntime-physx-threads.worker.js");

    /* The scene file: its own chunks, then the last tiles, the non-streamed tiles and the chunk
       naming the texture file; every chunk framed */
    const std::vector<FileChunk> chunks = chunksOf(deployed("Demo.bin"));
    const std::vector<LanguageFile> languages{{"en", "Demo-en.bin"}};
    const std::string sceneKinds = kindsOf(chunksOf(buildScene(languages)));
    EXPECT_EQ(sceneKinds, "VRIIITFPPSMBsspdmajL");
    EXPECT_EQ(kindsOf(chunks), sceneKinds + "ttte");
    EXPECT_EQ(tileKeys(chunks), (std::vector<std::string>{"last", "p2", "p1"}));
    EXPECT_EQ(chunks.back().payload, std::string("Demo-textures.bin", 18));
    const FileChunk& streamingLast = chunks[chunks.size() - 4];
    EXPECT_EQ(streamingLast.payload, key("last") + '\1' + "last tile");
    EXPECT_EQ(chunks[chunks.size() - 2].payload, key("p1") + '\0' + "plain tile");

    /* The texture file: a version chunk and the streamed tiles */
    const std::vector<FileChunk> streamed = chunksOf(deployed("Demo-textures.bin"));
    EXPECT_EQ(kindsOf(streamed), "Vtt");
    EXPECT_EQ(tileKeys(streamed), (std::vector<std::string>{"s1", "s2"}));

    const std::string index = deployed("index.html");
    EXPECT_THAT(index, HasSubstr("<title>Demo</title>"));
    EXPECT_THAT(index, HasSubstr("src=\"Demo-bundle.js\""));
    EXPECT_THAT(index, HasSubstr("content=\"LumaraRuntime-physx\" data-base-name=\"LumaraRuntime\" data-physx=\"true\""));
    EXPECT_THAT(index, Not(HasSubstr("manifest.json")));
    EXPECT_THAT(index, Not(HasSubstr("keydown")));
    EXPECT_THAT(log.infos(), HasSubstr(("Rendering template " + (root.path()/"deploy"/"index.html").string() +
        " to " + (deploy()/"index.html").string())));
    EXPECT_THAT(log.infos(), HasSubstr(("Image data:")));
    EXPECT_THAT(log.infos(), HasSubstr(("Delay loaded image data:")));
}

TEST_F(PackageDeployTest, RepackagingGivesTheSameFiles) {
    addEverything();
    settings()["runtime/pwa/enable"].setBool(true);
    projectRoot.write("cache/icon512.png", "icon");
    ASSERT_TRUE(packageNow());
    const std::map<std::string, std::string> first = deployFiles();
    ASSERT_TRUE(packageNow());
    EXPECT_EQ(deployFiles(), first);
}

TEST_F(PackageDeployTest, SharedTilesAreWrittenOnce) {
    addCompressedImage({{"x", "tile x"}, {"y", "tile y"}}, false);
    addCompressedImage({{"x", "tile x"}, {"y", "tile y"}}, false);
    addCompressedImage({{"z", "tile z"}, {"x", "tile x"}}, true);
    ASSERT_TRUE(packageNow());
    const std::vector<FileChunk> chunks = chunksOf(deployed("Demo.bin"));
    EXPECT_EQ(tileKeys(chunks), (std::vector<std::string>{"y", "x"}));
    /* The streamed tile z went to the texture file */
    EXPECT_EQ(kindsOf(chunks).back(), 'e');
    EXPECT_EQ(tileKeys(chunksOf(deployed("Demo-textures.bin"))), (std::vector<std::string>{"z"}));
}

TEST_F(PackageDeployTest, SingleTileStreamingImageStaysInTheSceneFile) {
    addCompressedImage({{"only", "single tile"}}, true);
    ASSERT_TRUE(packageNow());
    EXPECT_EQ(tileKeys(chunksOf(deployed("Demo.bin"))), (std::vector<std::string>{"only"}));
    EXPECT_EQ(kindsOf(chunksOf(deployed("Demo.bin"))).back(), 't');
    EXPECT_FALSE(std::filesystem::exists(deploy()/"Demo-textures.bin"));
}

TEST_F(PackageDeployTest, ProgressiveWebApp) {
    addEverything();
    settings()["runtime/pwa/enable"].setBool(true);
    settings()["physx/enable"].setBool(true);
    settings()["runtime/enableRuntimeGltf"].setBool(true);
    for(const std::string& name: runtimeFileNames("LumaraRuntime-loader-physx")) root.write("deploy/" + name, name);
    projectRoot.write("cache/icon512.png", "icon 512");
    projectRoot.write("cache/icon48.png", "icon 48");
    projectRoot.write("static/we\"ird\\name.txt", "odd");
    ASSERT_TRUE(packageNow());

    for(const std::string& name: runtimeFileNames("LumaraRuntime-loader-physx")) {
        SCOPED_TRACE(name);
        EXPECT_EQ(deployed(name), name);
    }
    EXPECT_FALSE(std::filesystem::exists(deploy()/"LumaraRuntime.js"));
    EXPECT_EQ(deployed("icon512.png"), "icon 512");
    EXPECT_EQ(deployed("icon48.png"), "icon 48");
    EXPECT_FALSE(std::filesystem::exists(deploy()/"icon192.png"));
    EXPECT_THAT(deployed("manifest.json"), HasSubstr("\"name\": \"Demo\""));
    const std::string index = deployed("index.html");
    EXPECT_THAT(index, HasSubstr("<link rel=\"manifest\" href=\"manifest.json\">"));
    EXPECT_THAT(index, HasSubstr("content=\"LumaraRuntime-loader-physx\" data-base-name=\"LumaraRuntime\" "
        "data-physx=\"true\" data-loader=\"true\""));

    /* Only files that are there: no bundle (bundling "none"), only the two icons */
    std::string precache = "\n    \"index.html\",\n\n    \"manifest.json\",\n";
    for(const std::string& name: runtimeFileNames("LumaraRuntime-loader-physx")) precache += "    \"" + name + "\",\n";
    precache +=
        "    \"a.txt\",\n"
        "    \"we\\\"ird\\\\name.txt\",\n"
        "    \"sub/b.txt\",\n"
        "    \"Demo.bin\",\n"
        "    \"Demo-textures.bin\",\n"
        "    \"icon512.png\",\n"
        "    \"icon48.png\",\n"
        "    \"image.png\",\n";
    EXPECT_THAT(deployed("service-worker.js"), HasSubstr("const PrecacheFiles = [" + precache + "];"));
}

TEST_F(PackageDeployTest, TemplateValues) {
    settings()["physx/enable"].setBool(true);
    settings()["project/customIndexHtml"].setBool(true);
    /* A template that never evaluates runtimeBaseName gets the variant flags false */
    projectRoot.write("index.html", "{{runtimeName}} {{withPhysX}} {{withLoader}} {{version}} {{fontUrl}}|{{{extraJS}}}|"
        "{{timestamp}}");
    ASSERT_TRUE(packageNow({}, true));
    const std::string page = deployed("index.html");
    EXPECT_EQ(page.substr(0, page.find('|')), "LumaraRuntime-physx false false 1.1.0 ");
    EXPECT_EQ(page.substr(page.find('|') + 1, page.rfind('|') - page.find('|') - 1), std::string{BenchmarkHandler});
    EXPECT_THAT(page.substr(page.rfind('|') + 1), testing::MatchesRegex(
        "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}"));

    /* With runtimeBaseName evaluated the flags follow the settings */
    projectRoot.write("index.html", "{{runtimeBaseName}} {{withPhysX}} {{withLoader}}");
    ASSERT_TRUE(packageNow());
    EXPECT_EQ(deployed("index.html"), "LumaraRuntime true false");
}

TEST_F(PackageDeployTest, StreamingPackage) {
    addEverything();
    settings()["project/packageForStreaming"].setBool(true);
    const std::string script = "/* my own index script */\n";
    projectRoot.write("js/index.js", script);
    ASSERT_TRUE(packageNow());

    std::vector<std::string> written;
    for(const auto& [name, content]: deployFiles()) written.push_back(name);
    EXPECT_THAT(written, testing::UnorderedElementsAre("Demo.bin", "locale/Demo-en.bin", "image.png", "a.txt", "sub/b.txt"));
    EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"js"/"index.js"), script);

    /* The scene file carries the last tiles and non-streamed tiles, then the streamed data with its
       own version chunk */
    const std::vector<FileChunk> chunks = chunksOf(deployed("Demo.bin"));
    const std::string kinds = kindsOf(chunks);
    EXPECT_EQ(kinds.substr(kinds.size() - 6), "tttVtt");
    EXPECT_EQ(tileKeys(chunks), (std::vector<std::string>{"last", "p2", "p1", "s1", "s2"}));
}

TEST_F(PackageDeployTest, EyeObjectsMissing) {
    settings()["vr/enable"].setBool(true);
    addLanguage("English", "en");
    PackageLog log;
    EXPECT_FALSE(packageNow());
    const std::string errors = log.errors();
    EXPECT_THAT(errors, HasSubstr("Left and right eye objects need to be set in 'Project Config'."));
    EXPECT_THAT(errors, HasSubstr("Either set the objects or disable both vr and ar."));
    EXPECT_THAT(errors, HasSubstr("Packaging failed."));
    EXPECT_FALSE(std::filesystem::exists(deploy()/"Demo.bin"));
    EXPECT_FALSE(std::filesystem::exists(deploy()/"locale"/"Demo-en.bin"));
}

TEST_F(PackageDeployTest, InvalidTemplates) {
    struct Case {
        const char* name;
        const char* setting;
        const char* file;
        const char* text;
        const char* message;
    };
    const Case cases[]{
        {"invalid index", "project/customIndexHtml", "index.html", "{{#open}}", "index.html template is invalid."},
        {"missing index", "project/customIndexHtml", nullptr, nullptr, "Couldn't find"},
        {"invalid worker", "runtime/pwa/customServiceWorker", "service-worker.js", "{{/x}}",
            "service-worker.js template is invalid."},
        {"empty worker", "runtime/pwa/customServiceWorker", "service-worker.js", "{{!nothing}}",
            "service-worker.js template contained errors."},
        {"missing manifest", "runtime/pwa/customManifest", nullptr, nullptr, "Couldn't read"},
        {"empty index", "project/customIndexHtml", "index.html", "{{missing}}", "index.html template contained errors."},
    };
    addLanguage("English", "en");
    settings()["runtime/pwa/enable"].setBool(true);
    for(const Case& test: cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove_all(deploy());
        for(const char* setting: {"project/customIndexHtml", "runtime/pwa/customServiceWorker", "runtime/pwa/customManifest"})
            settings()[setting].setBool(std::string_view{setting} == test.setting);
        for(const char* file: {"index.html", "service-worker.js", "manifest.json"})
            std::filesystem::remove(projectRoot.path()/file);
        if(test.file) projectRoot.write(test.file, test.text);

        PackageLog log;
        EXPECT_FALSE(packageNow());
        EXPECT_THAT(log.errors(), HasSubstr((test.message)));
        EXPECT_THAT(log.errors(), HasSubstr("Packaging failed."));
        EXPECT_FALSE(std::filesystem::exists(deploy()/"Demo.bin"));
        EXPECT_FALSE(std::filesystem::exists(deploy()/"locale"/"Demo-en.bin"));
    }
}

TEST_F(PackageDeployTest, FailedWritesFailTheJob) {
    struct Case {
        const char* name;
        const char* blocker;  // made a folder (or, for the locale folder, a file) in the deploy folder
        const char* message;
    };
    const Case cases[]{
        {"locale folder", "locale", "Could not create the locale folder"},
        {"image copy", "image.png/x", "Unable to copy uncompressed image image.png"},
        {"texture file", "Demo-textures.bin/x", "Could not write texture streaming file"},
        {"extra file", "a.txt/x", "Could not copy the extra file"},
        {"extra folder", "sub", "Could not create the folder"},
        {"index page", "index.html/x", "Could not write"},
        {"runtime file", "LumaraRuntime-physx.wasm/x", "Could not copy runtime file"},
        {"icon", "icon512.png/x", "Could not copy icon"},
        {"service worker", "service-worker.js/x", "Could not write"},
        {"manifest", "manifest.json/x", "Could not write"},
        {"language file", "locale/Demo-en.bin/x", "Failed to write language file"},
        {"scene file", "Demo.bin/x", "Could not write the scene file"},
    };
    addEverything();
    settings()["runtime/pwa/enable"].setBool(true);
    projectRoot.write("cache/icon512.png", "icon");
    for(const std::string& name: runtimeFileNames("LumaraRuntime-physx")) root.write("deploy/" + name, name);
    for(const Case& test: cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove_all(deploy());
        const std::string blocker = test.blocker;
        /* "sub" is blocked by a file where the folder goes; the others by a folder where a file goes */
        if(blocker == "sub" || blocker == "locale") projectRoot.write("deploy/" + blocker, "in the way");
        else std::filesystem::create_directories(deploy()/blocker);

        PackageLog log;
        EXPECT_FALSE(packageNow());
        EXPECT_THAT(log.errors(), HasSubstr((test.message)));
        EXPECT_THAT(log.errors(), HasSubstr("Packaging failed."));
    }
}

TEST_F(PackageDeployTest, ExtraFilesStayInsideTheProject) {
    TestSupport::TemporaryFolder outside;
    outside.write("secret.txt", "not for the package");
    projectRoot.write("static/kept.txt", "kept");
    std::filesystem::create_directory_symlink(outside.path(), projectRoot.path()/"static"/"linked");

    /* A linked folder is not walked */
    PackageLog log;
    ASSERT_TRUE(packageNow());
    EXPECT_EQ(deployed("kept.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(deploy()/"linked"));
    EXPECT_THAT(log.warnings(), HasSubstr(("Not copying the linked folder")));

    /* A deploy folder inside the extra files folder is not copied into itself */
    const std::filesystem::path inner = projectRoot.path()/"static"/"out";
    ASSERT_TRUE(packageNow(inner.string()));
    EXPECT_EQ(TestSupport::readFile(inner/"kept.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(inner/"out"));

    /* A folder outside the project root is an error */
    for(const std::string folder: {outside.path().string(), std::string{"../"} + outside.path().filename().string(),
        std::string{"static/linked"}})
    {
        SCOPED_TRACE(folder);
        settings()["project/extraFilesFolder"].setString(folder);
        PackageLog log;
        EXPECT_FALSE(packageNow());
        EXPECT_THAT(log.errors(), HasSubstr(("lies outside the project root")));
        EXPECT_FALSE(std::filesystem::exists(deploy()/"secret.txt"));
    }
}

TEST_F(PackageDeployTest, PackagingIntoTheEditorDeployFolderSkipsRuntimeCopies) {
    PackageLog log;
    ASSERT_TRUE(packageNow((root.path()/"deploy").string()));
    EXPECT_EQ(TestSupport::readFile(root.path()/"deploy"/"LumaraRuntime.js"), "stand-in LumaraRuntime.js");
    EXPECT_THAT(log.warnings(), Not(HasSubstr(("Missing"))));
    EXPECT_TRUE(std::filesystem::exists(root.path()/"deploy"/"Demo.bin"));
}

TEST_F(PackageDeployTest, BundleIsListedOnlyWhenWritten) {
    editor->_executablesPath = LUMARA_EXECUTABLES_DIR;
    settings()["runtime/pwa/enable"].setBool(true);
    const std::string markers =
        "/* lme:auto-imports:start */\n/* lme:auto-imports:end */\n"
        "/* lme:auto-constants:start */\n/* lme:auto-constants:end */\n"
        "/* lme:auto-register:start */\n/* lme:auto-register:end */\n"
        "/* lme:auto-benchmark:start */\n/* lme:auto-benchmark:end */\n";

    /* esbuild writes the bundle into the deploy folder, from the regenerated index script */
    settings()["scripting/bundlingType"].setString("esbuild");
    projectRoot.write("js/index.js", markers + "console.log('packaged ' + Constants.ProjectName);\n");
    ASSERT_TRUE(packageNow());
    EXPECT_THAT(deployed("Demo-bundle.js"), HasSubstr("packaged"));
    EXPECT_THAT(deployed("service-worker.js"), HasSubstr("    \"Demo-bundle.js\",\n"));

    /* The project's own build script writes elsewhere: no bundle is listed */
    std::filesystem::remove_all(deploy());
    settings()["scripting/bundlingType"].setString("npm");
    projectRoot.write("package.json", R"({"name": "demo", "version": "1.0.0", "scripts": {"build": "exit 0"}})");
    ASSERT_TRUE(packageNow());
    EXPECT_FALSE(std::filesystem::exists(deploy()/"Demo-bundle.js"));
    EXPECT_THAT(deployed("service-worker.js"), Not(HasSubstr("Demo-bundle.js")));

    /* A failing bundler fails the job before the pages and the scene file */
    std::filesystem::remove_all(deploy());
    settings()["scripting/bundlingType"].setString("esbuild");
    projectRoot.write("js/index.js", markers + "import {missing} from './missing.js';\n");
    PackageLog log;
    EXPECT_FALSE(packageNow());
    EXPECT_THAT(log.errors(), HasSubstr("Error bundling JavaScript sources:\n"));
    EXPECT_FALSE(std::filesystem::exists(deploy()/"index.html"));
    EXPECT_FALSE(std::filesystem::exists(deploy()/"Demo.bin"));
}

TEST_F(PackageDeployTest, ProjectWithoutImagesHasOnlyTheSceneChunks) {
    ASSERT_TRUE(packageNow());
    EXPECT_EQ(deployed("Demo.bin"), buildScene());
    EXPECT_FALSE(std::filesystem::exists(deploy()/"Demo-textures.bin"));
    EXPECT_TRUE(std::filesystem::is_directory(deploy()/"locale"));
}
