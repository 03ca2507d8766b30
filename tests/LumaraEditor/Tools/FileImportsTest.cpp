#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/PluginRegistry.h"
#include "ContainerImageFiles.h"
#include "ImageFiles.h"
#include "ProcessMemory.h"
#include "LumaraEditor/BasisTools.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/Tools/FileImports.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "SceneFiles.h"

using namespace LumaraEngine;

namespace {

std::string fixture(const char* name) {
    return TestSupport::readFile(TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data"/name);
}

const char* const FontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/* The known pixels as an importer stores them (bottom row first) in 8-bit channels: `channels`
   of each, the top-right pixel transparent when `masked` */
std::string knownStored(int channels, bool masked = false) {
    std::vector<std::uint8_t> pixels = TestSupport::samplePixels(4);
    if(masked) for(std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = i == 4*3 + 3 ? 0 : 255;
    std::string out;
    for(int y = TestSupport::KnownSize - 1; y >= 0; --y) for(int x = 0; x != TestSupport::KnownSize; ++x)
        for(int c = 0; c != channels; ++c) out += char(pixels[(y*TestSupport::KnownSize + x)*4 + c]);
    return out;
}

/* The same as RGBA32F, as the OpenEXR files of the test support hold them (no alpha is 1) */
std::string knownStoredFloats(bool half) {
    const std::vector<std::uint8_t> pixels = TestSupport::samplePixels(4);
    std::string out;
    for(int y = TestSupport::KnownSize - 1; y >= 0; --y) for(int x = 0; x != TestSupport::KnownSize; ++x)
        for(int c = 0; c != 4; ++c) {
            const std::uint8_t value = pixels[(y*TestSupport::KnownSize + x)*4 + c];
            const float channel = c == 3 && !half ? 1.0f : TestSupport::exrChannel(value, half);
            out.append(reinterpret_cast<const char*>(&channel), sizeof(float));
        }
    return out;
}

/* Answers the open-file dialog with `chosen` and remembers how it was asked */
class FakeDialogs: public DialogBackend {
public:
    std::string chooseFolder(std::string_view, std::string_view) override { return {}; }
    std::vector<std::string> chooseFiles(std::string_view title, std::string_view defaultPath, StringIterable filters,
        bool multiple) override
    {
        asked.push_back(std::string{title});
        asked.push_back(std::string{defaultPath});
        for(std::string_view filter: filters) asked.emplace_back(filter);
        asked.push_back(multiple ? "multiple" : "single");
        return chosen;
    }
    std::string chooseSaveFile(std::string_view, std::string_view, StringIterable) override { return {}; }
    void notify(std::string_view, std::string_view, NotificationIcon) override {}

    std::vector<std::string> chosen;
    std::vector<std::string> asked;
};

}

/* A real editor object (the fakes of the editor's own tests, but the real scene loader and file
   loading), an open project in a temporary folder with the skinned fixture in "models", an image
   and a font */
struct FileImportsTest: EditorFixture {
    FileImportsTest() {
        makeImportingEditor();
        for(const char* name: {"skinned.gltf", "skinned.bin", "skinned.png"})
            projectRoot.write(std::string{"models/"} + name, fixture(name));
        projectRoot.write("photo.png", fixture("skinned.png"));
        projectRoot.write("Sans.ttf", TestSupport::readFile(FontFile));
        setDialogBackend(&dialogs);
    }
    ~FileImportsTest() override { setDialogBackend(nullptr); }

    // A new editor whose services import for real; the project is `projectText` when given.
    void makeImportingEditor(const std::string& projectText = {}) {
        editor.reset();
        EditorServices importing = services();
        importing.createSceneLoader = [](JobSystem& jobs) { return SceneLoader::create(jobs); };
        importing.loadFile = [](std::string_view path, LumaraEditor& editor, LoadMode mode, bool skipCompile) {
            return loadFile(path, editor, mode, skipCompile);
        };
        editor = std::make_unique<LumaraEditor>("", std::move(importing));
        if(!projectText.empty()) {
            ASSERT_TRUE(editor->_editorData.projectFile.parse(projectText));
        }
        editor->_editorData.projectData->setRoot(projectRoot.path().string());
        editor->_assetCompiler->reset(editor->_editorData);
    }

    std::string path(const std::string& relative) const { return (projectRoot.path()/relative).string(); }

    EditorData& data() { return editor->_editorData; }
    EditorSceneData& lists() { return *editor->_editorData.sceneData; }
    const ProjectFile::Sections& sections() { return std::as_const(editor->_editorData.projectFile).sections(); }
    RecordAccess at(const std::string& recordPath) { return std::as_const(editor->_editorData.projectFile)[recordPath]; }
    std::string key(const ProjectSection& section, std::string_view file, std::string_view name) {
        return std::string{section.firstResourceWithLink(FileLink{file, name})};
    }
    static std::size_t count(const ProjectSection& section) { return section.sectionValue()->MemberCount(); }
    // The "fileName" of every "files" record, in section order.
    std::vector<std::string> fileNames() {
        std::vector<std::string> names;
        for(unsigned i = 0; i != count(sections().files); ++i) names.emplace_back(sections().files[i]["fileName"].asString());
        return names;
    }

    // Everything an import may change: the documents, the resource managers' fill, the lists and
    // the watches.
    std::string snapshot() {
        std::string out = *RapidJsonUtils::jsonToString(data().projectFile.project()) +
            *RapidJsonUtils::jsonToString(data().projectFile.originals());
        for(const AbstractResourceManager& manager: data().resources->managers)
            out += format(" {}:{}/{}", manager.managerName(), manager.size(), manager.dataSize());
        out += format(" lists:{}/{}/{} watches:{}/{}", lists()._imageFiles.size(), lists()._fontFiles.size(),
            lists()._sceneFiles.size(), data().fileWatches.size(), editor->_fileWatch->watchCount());
        return out;
    }

    FakeDialogs dialogs;
};

TEST(FileImports, SuffixTestsCompareBytes) {
    struct Case {
        const char* path;
        bool scene, image, font;
    } cases[]{
        {"/p/model.gltf", true, false, false},
        {"/p/model.glb", true, false, false},
        {"model.dae", true, false, false},
        {"/p/photo.png", false, true, false},
        {"/p/photo.PNG", false, false, false},
        {"/p/texture.basis", false, true, false},
        {"/p/photo.tiff", false, true, false},
        {"/p/Sans.ttf", false, false, true},
        {"/p/Sans.TTF", false, false, false},
        {"/p/model.gltf.bak", false, false, false},
        {"/p/png", false, false, false},
        {"", false, false, false},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.path);
        EXPECT_EQ(isScenePath(data.path), data.scene);
        EXPECT_EQ(isImagePath(data.path), data.image);
        EXPECT_EQ(isFontPath(data.path), data.font);
    }
}

/* The by-path form picks the import by the lower-cased extension, unlike the suffix tests */
TEST_F(FileImportsTest, LoadFileChoosesByLowerCasedExtension) {
    projectRoot.write("PHOTO.PNG", fixture("skinned.png"));
    projectRoot.write("notes.txt", "not a scene");
    projectRoot.write("Serif.TTF", TestSupport::readFile(FontFile));

    EXPECT_TRUE(loadFile(path("PHOTO.PNG"), *editor, LoadMode::Import, true));
    EXPECT_FALSE(key(sections().images, "PHOTO.PNG", "PHOTO.PNG").empty());
    EXPECT_EQ(lists()._imageFiles, std::vector<std::string>{path("PHOTO.PNG")});

    EXPECT_FALSE(loadFile(path("notes.txt"), *editor, LoadMode::Import, true));
    EXPECT_THAT(output.errors(), ::testing::EndsWith("Failed to load scene file " + path("notes.txt") + "\n"));
    EXPECT_TRUE(lists()._sceneFiles.empty());

    EXPECT_TRUE(loadFile(path("Serif.TTF"), *editor, LoadMode::Import, true));
    const std::string font = key(sections().fonts, "Serif.TTF", "font_0");
    ASSERT_FALSE(font.empty());
    EXPECT_EQ(at("fonts/" + font + "/name").asString(), "Serif.TTF");
    const Resource<Array<char>> bytes = data().resources->fonts.resolveLink(FileLink{"Serif.TTF", "font_0"});
    ASSERT_TRUE(bytes.valid());
    EXPECT_EQ(bytes.get()->size(), std::filesystem::file_size(FontFile));
    EXPECT_EQ(lists()._fontFiles, std::vector<std::string>{path("Serif.TTF")});
    EXPECT_EQ(fileNames(), (std::vector<std::string>{"PHOTO.PNG", "Serif.TTF"}));
}

TEST_F(FileImportsTest, ImageImportedTwiceIsRecordedOnceAndCompiledEachTime) {
    ASSERT_TRUE(loadImage(path("photo.png"), *editor, true));
    const std::string image = key(sections().images, "photo.png", "photo.png"), texture = key(sections().textures, "photo.png", "photo.png");
    /* Uncompressed, so that the compile finishes here */
    at("images/" + image + "/compression").setString("none");
    EXPECT_EQ(editor->_assetCompiler->imageInstance(image), 0);

    ASSERT_TRUE(loadImage(path("photo.png"), *editor, false));
    EXPECT_EQ(count(sections().images), 1u);
    EXPECT_EQ(fileNames(), std::vector<std::string>{"photo.png"});
    EXPECT_EQ(at("files/" + std::string{sections().files[0u].key()} + "/importerName").asString(), "");
    EXPECT_TRUE(at("files/" + std::string{sections().files[0u].key()} + "/importerName").value());
    EXPECT_EQ(lists()._imageFiles, std::vector<std::string>{path("photo.png")});
    EXPECT_EQ(data().fileWatches.size(), 1u);
    EXPECT_NE(editor->_assetCompiler->imageInstance(image), 0);
    EXPECT_NE(editor->_assetCompiler->textureInstance(texture), 0);
    EXPECT_TRUE(isImageLoaded(path("photo.png"), *editor));
    EXPECT_FALSE(isImageLoaded("photo.png", *editor));
}

TEST_F(FileImportsTest, SceneImportedTwiceIsRecordedOnce) {
    ASSERT_TRUE(loadFile(path("models/skinned.gltf"), *editor, LoadMode::Import, true));
    ASSERT_TRUE(loadFile(path("models/skinned.gltf"), *editor, LoadMode::Import, true));
    ASSERT_EQ(lists()._sceneFiles.size(), 1u);
    EXPECT_EQ(lists()._sceneFiles[0].path, "models/skinned.gltf");
    EXPECT_EQ(lists()._sceneFiles[0].value, 0);
    EXPECT_EQ(fileNames(), std::vector<std::string>{"models/skinned.gltf"});
    EXPECT_EQ(data().fileWatches.size(), 1u);
}

/* Project loading: the project lists its files already; they get no second record, but are
   listed and watched */
TEST_F(FileImportsTest, FileWithARecordIsListedAndWatched) {
    makeImportingEditor(R"({"files": {"f1": {"fileName": "models/skinned.gltf", "importerName": ""},
                                      "f2": {"fileName": "photo.png", "importerName": ""}}})");
    ASSERT_TRUE(loadFile(path("models/skinned.gltf"), *editor, LoadMode::Import, true));
    ASSERT_TRUE(loadFile(path("photo.png"), *editor, LoadMode::Import, true));
    EXPECT_EQ(fileNames(), (std::vector<std::string>{"models/skinned.gltf", "photo.png"}));
    EXPECT_EQ(lists()._sceneFiles.size(), 1u);
    EXPECT_EQ(lists()._imageFiles.size(), 1u);
    EXPECT_EQ(data().fileWatches.size(), 2u);
}

/* A changed font is queued by its watch (once, however often it changed), and the editor's update
   imports it again into the same record */
TEST_F(FileImportsTest, ChangedFontIsQueuedOnceAndReimportedIntoItsRecord) {
    ASSERT_TRUE(loadFont(path("Sans.ttf"), *editor, true));
    const std::string font = key(sections().fonts, "Sans.ttf", "font_0");
    ASSERT_FALSE(font.empty());
    EXPECT_EQ(editor->_assetCompiler->fontInstance(font), 0);

    for(const char* contents: {"first change", "second change"}) {
        std::ofstream file{path("Sans.ttf"), std::ios::binary};
        file << contents;
    }
    editor->_fileWatch->update();
    ASSERT_EQ(editor->_filesToLoad.size(), 1u);
    EXPECT_EQ(editor->_filesToLoad[0], path("Sans.ttf"));

    editor->update();
    EXPECT_TRUE(editor->_filesToLoad.empty());
    EXPECT_EQ(count(sections().fonts), 1u);
    EXPECT_EQ(key(sections().fonts, "Sans.ttf", "font_0"), font);
    const Resource<Array<char>> bytes = data().resources->fonts.resolveLink(FileLink{"Sans.ttf", "font_0"});
    ASSERT_TRUE(bytes.valid());
    EXPECT_EQ(std::string(bytes.get()->data(), bytes.get()->size()), "second change");
    EXPECT_NE(editor->_assetCompiler->fontInstance(font), 0);
    EXPECT_EQ(lists()._fontFiles.size(), 1u);
    EXPECT_EQ(data().fileWatches.size(), 1u);
}

TEST_F(FileImportsTest, UnreadableFontChangesNothing) {
    const std::string before = snapshot();
    EXPECT_FALSE(loadFont(path("Missing.ttf"), *editor, false));
    EXPECT_FALSE(loadFont(projectRoot.path().string(), *editor, false));
    EXPECT_EQ(snapshot(), before);
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("Failed to load font file " + path("Missing.ttf") + ": "));
}

TEST_F(FileImportsTest, DialogImportsEveryChosenFile) {
    projectRoot.write("notes.txt", "not a scene");
    dialogs.chosen = {path("photo.png"), path("notes.txt"), path("Sans.ttf")};
    EXPECT_FALSE(loadFile(*editor));
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"Load Asset", projectRoot.path().string(),
        "Scene Files", "*.gltf *.glb *.fbx *.obj *.ply *.ogex *.dae",
        "Image Files", "*.png *.jpg *.jpeg *.bmp *.tga *.dds *.ktx2 *.exr *.hdr *.webp *.gif *.psd *.tif *.tiff *.jpe *.jp2 *.ico *.basis",
        "Font Files", "*.otf *.ttf *.otc *.ttc",
        "All Files", "*", "multiple"}));
    EXPECT_THAT(output.warnings(), ::testing::HasSubstr("Import of " + path("notes.txt") + " failed\n"));
    EXPECT_EQ(fileNames(), (std::vector<std::string>{"photo.png", "Sans.ttf"}));

    dialogs.chosen = {path("Sans.ttf")};
    EXPECT_TRUE(loadFile(*editor));
}

TEST_F(FileImportsTest, CancelledDialogImportsNothing) {
    const std::string before = snapshot();
    EXPECT_FALSE(loadFile(*editor));
    EXPECT_EQ(dialogs.asked.front(), "Load Asset");
    EXPECT_EQ(snapshot(), before);
}

/* A dropped scene: its records, the log line, the compiles in order (objects, meshes, skins and
   animations end up compiled; the image record given beforehand is uncompressed) */
TEST_F(FileImportsTest, DroppedSceneIsImportedAndCompiled) {
    makeImportingEditor(R"({"images": {"checker": {"link": {"file": "models\\skinned.gltf", "name": "Checker"},
                                                    "compression": "none"}}})");
    ASSERT_TRUE(loadFile(path("models/skinned.gltf"), *editor, LoadMode::Drop, false));
    EXPECT_THAT(output.debug(), ::testing::HasSubstr("Loaded scene file " + path("models/skinned.gltf") + "\n"));

    const std::string file = "models/skinned.gltf";
    EXPECT_EQ(key(sections().images, file, "Checker"), "checker");
    const std::string armature = key(sections().objects, file, "Armature"), body = key(sections().objects, file, "object_0<Armature"),
        joint = key(sections().objects, file, "joint_5<object_1<Armature");
    EXPECT_EQ(at("objects/" + body + "/parent").asString(), armature);
    EXPECT_EQ(at("objects/" + joint + "/translation").asVector3(), Vector3(1.0f, 0.0f, 0.0f));

    const AssetCompiler& compiler = *editor->_assetCompiler;
    EXPECT_NE(compiler.imageInstance("checker"), 0);
    EXPECT_NE(compiler.textureInstance(key(sections().textures, file, "texture_0")), 0);
    EXPECT_NE(compiler.meshInstance(key(sections().meshes, file, "Body")), 0);
    EXPECT_NE(compiler.skinInstance(key(sections().skins, file, "Rig")), 0);
    EXPECT_NE(compiler.animationInstance(key(sections().animations, file, "Wave")), 0);
    const std::uint16_t object = compiler.objectInstance(joint);
    ASSERT_NE(object, 0);
    EXPECT_EQ(lists().main().sceneGraph.parent(Data::Id{object}), Data::Id{compiler.objectInstance(key(sections().objects, file, "object_1<Armature"))});
}

/* After a reset (a project saved and loaded again) the same file, imported as project loading does,
   adds no objects; the saved ones read their values from it. A truncated copy then fails and
   changes nothing. */
TEST_F(FileImportsTest, ReloadedProjectReadsItsObjectsFromTheFileAgain) {
    ASSERT_TRUE(loadFile(path("models/skinned.gltf"), *editor, LoadMode::Drop, true));
    const std::string saved = *RapidJsonUtils::jsonToString(data().projectFile.project());

    makeImportingEditor(saved);
    const std::string file = "models/skinned.gltf";
    const std::string armature = key(sections().objects, file, "Armature"), body = key(sections().objects, file, "object_0<Armature");
    EXPECT_EQ(at("objects/" + armature + "/translation").asVector3(), Vector3(0.0f));
    ASSERT_TRUE(loadFile(path(file), *editor, LoadMode::Import, true));
    EXPECT_EQ(count(sections().objects), 17u);
    EXPECT_EQ(at("objects/" + armature + "/translation").asVector3(), Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(at("objects/" + body + "/components/0/mesh/mesh").asString(), key(sections().meshes, file, "Body"));
    EXPECT_EQ(fileNames(), std::vector<std::string>{file});

    const std::string text = fixture("skinned.gltf");
    projectRoot.write("models/cut.gltf", text.substr(0, text.size()/3));
    const std::string before = snapshot();
    EXPECT_FALSE(loadFile(path("models/cut.gltf"), *editor, LoadMode::Drop, false));
    EXPECT_EQ(snapshot(), before);
    EXPECT_THAT(output.errors(), ::testing::EndsWith("Failed to load scene file " + path("models/cut.gltf") + "\n"));
}

/* A project whose "files" section is still the path list of older versions cannot take a record;
   the import goes on and says so instead of ending the editor */
TEST_F(FileImportsTest, FilesSectionOfAnOlderFormIsLeftAlone) {
    makeImportingEditor(R"({"files": ["models/skinned.gltf"]})");
    EXPECT_TRUE(loadImage(path("photo.png"), *editor, true));
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("Cannot record imported file photo.png: the files section is no object\n"));
    EXPECT_EQ(*RapidJsonUtils::jsonToString(data().projectFile.project()["files"]), R"(["models/skinned.gltf"])");
    EXPECT_EQ(lists()._imageFiles.size(), 1u);
    EXPECT_EQ(data().fileWatches.size(), 1u);
}

/* Every scene format besides glTF through the by-path form, dropped into the scene: the objects
   with their hierarchy, the mesh with its counts and one "files" record. The file changed on disk
   and imported again (as its watch does) updates the same records. */
TEST_F(FileImportsTest, EverySceneFormatImportsAndUpdatesItsRecords) {
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    projectRoot.write("models/quad.mtl", TestSupport::objMaterial());
    projectRoot.write("models/quad.png", fixture("skinned.png"));
    projectRoot.write("models/paint.png", fixture("skinned.png"));
    const std::string collada = TestSupport::colladaHierarchy();
    const std::string movedCollada = replaced(collada, "0 0 0 1 0 0 0 1 0", "0 0 0 2 0 0 0 1 0");
    struct Case {
        std::string file, contents, changed;
        /* Object chains, each with its parent's chain ("" for a top-level object) */
        std::vector<std::pair<std::string, std::string>> objects;
        std::string mesh;
        std::uint32_t vertices, indices;
    } cases[]{
        {"quad.obj", TestSupport::objQuad(), replaced(TestSupport::objQuad(), "v 1 0 0", "v 2 0 0"), {{"Quad", ""}}, "Quad", 4, 6},
        {"tri.ply", TestSupport::plyTriangle(), TestSupport::plyTriangle("2"), {{"object_0", ""}}, "mesh_0", 3, 3},
        {"scene.dae", collada, movedCollada, {{"Parent", ""}, {"Child<Parent", "Parent"}}, "tri", 3, 3},
        {"box.ogex", TestSupport::ogexTriangle(), TestSupport::ogexTriangle("2"), {{"Box", ""}}, "mesh_0", 3, 3},
        {"scene.fbx", "", "", {{"RootNode", ""}, {"Parent<RootNode", "RootNode"}, {"Child<Parent<RootNode", "Parent<RootNode"}}, "Child", 3, 3},
    };
    /* The FBX file is Assimp's export of the COLLADA one */
    for(const std::string* text: {&collada, &movedCollada}) {
        const std::string fbx = TestSupport::writeFbx(projectRoot, *text, "models/scene.fbx");
        ASSERT_FALSE(fbx.empty());
        (text == &collada ? cases[4].contents : cases[4].changed) = TestSupport::readFile(fbx);
    }

    for(const Case& data: cases) {
        SCOPED_TRACE(data.file);
        makeImportingEditor(R"({"objects": {}})");
        const std::string file = "models/" + data.file;
        projectRoot.write(file, data.contents);
        ASSERT_TRUE(loadFile(path(file), *editor, LoadMode::Drop, true)) << output.errors();
        for(const auto& [chain, parent]: data.objects) {
            SCOPED_TRACE(chain);
            const std::string object = key(sections().objects, file, chain);
            ASSERT_FALSE(object.empty());
            EXPECT_EQ(at("objects/" + object + "/parent").asString(), parent.empty() ? "" : key(sections().objects, file, parent));
        }
        EXPECT_EQ(count(sections().objects), data.objects.size());
        const std::string mesh = key(sections().meshes, file, data.mesh);
        ASSERT_FALSE(mesh.empty());
        const auto packed = [&] { return editor->_editorData.resources->meshes.resolveLink(FileLink{file, data.mesh}).get(); };
        ASSERT_TRUE(packed());
        EXPECT_EQ(packed()->vertexCount(), data.vertices);
        EXPECT_EQ(packed()->indexCount(), data.indices);
        const std::string before{packed()->vertexData().begin(), packed()->vertexData().end()};
        EXPECT_EQ(fileNames(), std::vector<std::string>{file});

        projectRoot.write(file, data.changed);
        ASSERT_TRUE(loadFile(path(file), *editor, LoadMode::Import, true)) << output.errors();
        EXPECT_EQ(key(sections().meshes, file, data.mesh), mesh);
        EXPECT_EQ(count(sections().meshes), 1u);
        EXPECT_EQ(count(sections().objects), data.objects.size());
        EXPECT_NE(std::string(packed()->vertexData().begin(), packed()->vertexData().end()), before);
        EXPECT_EQ(fileNames(), std::vector<std::string>{file});
        EXPECT_EQ(lists()._sceneFiles.size(), 1u);
    }
}

namespace {

/* A binary glTF file of `json` and, when not empty, the binary chunk `binary`, each padded to 4
   bytes; `binaryLength` overrides the binary chunk's length field */
std::string glbFile(std::string json, std::string binary = {}, std::optional<std::uint32_t> binaryLength = {}) {
    json.resize((json.size() + 3)/4*4, ' ');
    binary.resize((binary.size() + 3)/4*4, '\0');
    const auto word = [](std::size_t value) {
        const auto v = std::uint32_t(value);
        return std::string{reinterpret_cast<const char*>(&v), 4};
    };
    std::string chunks = word(json.size()) + "JSON" + json;
    if(!binary.empty()) chunks += word(binaryLength.value_or(binary.size())) + std::string{"BIN\0", 4} + binary;
    return "glTF" + word(2) + word(12 + chunks.size()) + chunks;
}

/* A scene whose one image lies in buffer view 0 of a buffer of `bufferLength` bytes: the view's
   offset and length as JSON text, the buffer a data URI of `dataUri` (base64) when not empty */
std::string imageInView(const std::string& offset, const std::string& length, int bufferLength, const std::string& dataUri = {}) {
    return R"({"asset":{"version":"2.0"},"buffers":[{)" + (dataUri.empty() ? "" : R"("uri":"data:application/octet-stream;base64,)" + dataUri + R"(",)") +
        R"("byteLength":)" + std::to_string(bufferLength) + R"(}],"bufferViews":[{"buffer":0,"byteOffset":)" + offset +
        R"(,"byteLength":)" + length + R"(}],"images":[{"bufferView":0,"mimeType":"image/png"}]})";
}

}

/* Damaged scene files and files naming a texture outside the project fail with one error naming
   the file (and its reason, where a row gives one) and change nothing */
TEST_F(FileImportsTest, DamagedSceneFilesChangeNothing) {
    const std::string collada = TestSupport::colladaHierarchy();
    projectRoot.write("models/quad.mtl", TestSupport::objMaterial());
    projectRoot.write("models/quad.png", fixture("skinned.png"));
    /* A DDS header of 64 × 64 BGRA pixels (16 KiB) alone in a buffer, its view reaching 16 KiB on */
    const std::string ddsHeader = TestSupport::ddsFile({0x41, 0, 32, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}}, 64, 64, {});
    const std::string ddsInGlb = glbFile(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":128}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":16512}],"images":[{"bufferView":0,"mimeType":"image/vnd-ms.dds"}],)"
        R"("textures":[{"source":0}]})", ddsHeader);
    const std::string positions(36, '\0');
    struct Case {
        const char* file;
        std::string contents;
        std::string reason{};
    } cases[]{
        {"cut.dae", collada.substr(0, collada.size()/2)},
        {"missing-vertex.obj", TestSupport::objQuad("quad.mtl", "f 1/1/1 2/2/1 9/3/1\n")},
        {"outside.dae", {}},
        {"cut.ply", TestSupport::plyTriangle().substr(0, 150)},
        /* A face list of 2^31 vertices in a file of a few hundred bytes */
        {"long-list.ply", TestSupport::plyTriangle().replace(TestSupport::plyTriangle().find("3 0 1 2"), 1, "2147483648")},
        /* An image's buffer view far past its buffer, of 2^32 − 1 bytes, or just past the end:
           read by nothing, however the view's length is taken */
        {"far-view.glb", glbFile(imageInView("1000000000", "16", 16), std::string(16, 'x')),
            "buffer view 0 lies outside its buffer of 16 bytes"},
        {"huge-view.glb", glbFile(imageInView("0", "4294967295", 16), std::string(16, 'x')),
            "buffer view 0 lies outside its buffer of 16 bytes"},
        {"past-view.glb", glbFile(imageInView("8", "12", 16), std::string(16, 'x')),
            "buffer view 0 lies outside its buffer of 16 bytes"},
        {"past-view.gltf", imageInView("8", "12", 16, "eHh4eHh4eHh4eHh4eHh4eA=="),
            "buffer view 0 lies outside its buffer of 16 bytes"},
        {"dds-view.glb", ddsInGlb, "buffer view 0 lies outside its buffer of 128 bytes"},
        /* No byte in the buffer of the binary chunk */
        {"empty-buffer.glb", glbFile(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":0}]})", std::string(4, 'x')),
            "buffer 0 has no byteLength of at least one byte"},
        /* The binary chunk's length counts 8 bytes past the file */
        {"long-chunk.glb", glbFile(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":16}]})", std::string(8, 'x'), 16),
            "the binary file's binary chunk is damaged or runs past the file"},
        /* A mesh's positions past their view */
        {"past-accessor.glb", glbFile(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36}],)"
            R"("bufferViews":[{"buffer":0,"byteLength":36}],"accessors":[{"bufferView":0,"byteOffset":12,"componentType":5126,"count":3,"type":"VEC3"}]})",
            positions), "accessor 0: data of buffer view 0 out of bounds"},
    };
    const TestSupport::TemporaryFolder outside;
    outside.write("outside.png", fixture("skinned.png"));
    for(const Case& data: cases) {
        SCOPED_TRACE(data.file);
        std::string contents = data.contents;
        /* A texture in a folder beside the project, reached by climbing out of it */
        if(contents.empty()) contents = TestSupport::colladaHierarchy("../../" + outside.path().filename().string() + "/outside.png");
        projectRoot.write(std::string{"models/"} + data.file, contents);
        const std::string before = snapshot();
        TestSupport::CapturedOutput captured;
        EXPECT_FALSE(loadFile(path(std::string{"models/"} + data.file), *editor, LoadMode::Drop, false));
        EXPECT_EQ(snapshot(), before);
        EXPECT_THAT(captured.errors(), ::testing::EndsWith("Failed to load scene file " + path(std::string{"models/"} + data.file) + "\n"));
        if(!data.reason.empty())
            EXPECT_THAT(captured.errors(), ::testing::HasSubstr("[SceneLoader] Cannot open " + path(std::string{"models/"} + data.file) +
                ": cannot load the file: " + data.reason + "\n"));
    }
}

namespace {

/* A glTF scene of `depth` nodes, each the only child of the one before, named `name` followed by
   its number */
std::string nestedNodes(std::size_t depth, const std::string& name) {
    std::string nodes;
    for(std::size_t i = 0; i != depth; ++i)
        nodes += (i ? ",{\"name\":\"" : "{\"name\":\"") + name + std::to_string(i) + "\"" +
            (i + 1 != depth ? ",\"children\":[" + std::to_string(i + 1) + "]}" : "}");
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[)" + nodes + "]}";
}

}

/* An object's link name is the chain of names above it, so the links of a hierarchy take room
   with the square of its depth: one as deep as a scene may be (1,000 levels), with link names of
   up to 32 MiB together, imports within a few hundred MiB; a deeper one (the fuzzed file: 12,000
   levels in 0.47 MB), or one whose link names take more, fails with one error naming the file and
   its depth or link bytes, changes nothing and takes little memory */
TEST_F(FileImportsTest, HierarchiesDeeperThanTheLimitFailToImport) {
    constexpr std::size_t MiB = std::size_t{1} << 20;
    const struct {
        const char* file;
        std::size_t depth;
        std::string name;
        std::size_t peak;     /* the most the resident memory may grow by */
        const char* refusal;  /* the reason, when refused */
    } cases[]{
        {"limit.gltf", 1000, "node", 64*MiB, nullptr},
        /* 1000 × 1001/2 chains of 60-character names: 31 MiB */
        {"long-names.gltf", 1000, std::string(60, 'x'), 384*MiB, nullptr},
        {"past.gltf", 1001, "node", 64*MiB, "its object hierarchy is 1001 levels deep, more than the 1000 a scene may have"},
        {"deep.gltf", 12000, "node", 64*MiB, "its object hierarchy is 12000 levels deep, more than the 1000 a scene may have"},
        {"longer-names.gltf", 1000, std::string(100, 'x'), 64*MiB, "its objects' link names, each the chain of names "
            "above the object, take 50 MiB, more than the 32 MiB a scene may have"},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.file);
        makeImportingEditor(R"({"objects": {}})");
        const std::string file = std::string{"models/"} + data.file;
        projectRoot.write(file, nestedNodes(data.depth, data.name));
        const std::string before = snapshot();
        TestSupport::CapturedOutput captured;
        TestSupport::resetPeakMemory();
        const std::size_t resident = TestSupport::statusBytes("VmRSS");
        const bool loaded = loadFile(path(file), *editor, LoadMode::Drop, true);
        EXPECT_LE(TestSupport::statusBytes("VmHWM"), resident + data.peak);
        if(!data.refusal) {
            EXPECT_TRUE(loaded) << captured.errors();
            EXPECT_EQ(count(sections().objects), data.depth);
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(captured.errors(), "[SceneLoader] Cannot load " + path(file) + ": " + data.refusal + "\n"
            "Failed to load scene file " + path(file) + "\n");
    }
}

namespace {

/* The known picture written as a PNG and turned by the basisu program into a UASTC .basis file
   and a Basis KTX2 file ("<name>.basis", "<name>.ktx2" in `folder`); false when the program failed */
bool writeBasisFiles(const TestSupport::TemporaryFolder& folder, const std::string& name) {
    std::vector<char> pixels;
    const std::string rows = TestSupport::storedRows(TestSupport::knownPixels(4), 4);
    pixels.assign(rows.begin(), rows.end());
    const Image2D image{PixelFormat::RGBA8Unorm, {4, 4}, std::move(pixels)};
    const std::string png = (folder.path()/(name + ".png")).string();
    std::filesystem::create_directories(std::filesystem::path{png}.parent_path());
    if(!PluginRegistry::instantiateImageConverter("PngImageConverter")->convertToFile(image, png)) return false;
    std::string error;
    for(const char* kind: {".basis", ".ktx2"}) {
        std::vector<std::string> arguments{LUMARA_TEST_BASISU, "-uastc", "-file", png, "-output_file", (folder.path()/(name + kind)).string()};
        if(std::string_view{kind} == ".ktx2") arguments.emplace_back("-ktx2");
        if(!Trade::runBasisProgram(arguments, folder.path().string(), error)) {
            ADD_FAILURE() << error;
            return false;
        }
    }
    return true;
}

}

/* Every image container besides what libpng and stb read, through the by-path form: the known
   4×4 picture in the image resource with its format and size (Basis Universal pixels within the
   encoder's error), one image and one texture record, one "files" record */
TEST_F(FileImportsTest, ContainerImagesImportTheirPixels) {
    using namespace TestSupport;
    PluginRegistry::setImporterDefault("BasisImporter", "path", LUMARA_TEST_BASISU);
    ASSERT_TRUE(writeBasisFiles(projectRoot, "images/basis"));
    const std::string rgba = storedRows(knownPixels(4), 4);
    struct Case {
        const char* file;
        std::string contents;     /* empty for the file written above */
        PixelFormat format;
        std::string pixels;
        int tolerance;
    } cases[]{
        {"images/legacy.dds", ddsFile({0x41, 0, 32, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}}, 4, 4, knownPixels(4, {2, 1, 0, 3})),
            PixelFormat::RGBA8Unorm, rgba, 0},
        {"images/grey.dds", ddsFile({}, 4, 4, knownPixels(1), 61), PixelFormat::R8Unorm, storedRows(knownPixels(1), 1), 0},
        {"images/plain.ktx2", ktx2File(37, 1, 4, 4, knownPixels(4)), PixelFormat::RGBA8Unorm, rgba, 0},
        {"images/packed.ktx2", ktx2File(23, 1, 4, 4, zstdCompressed(knownPixels(3)), 2, 48), PixelFormat::RGB8Unorm, storedRows(knownPixels(3), 3), 0},
        {"images/basis.basis", {}, PixelFormat::RGBA8Unorm, rgba, 8},
        {"images/basis.ktx2", {}, PixelFormat::RGBA8Unorm, rgba, 8},
    };
    for(const Case& entry: cases) {
        SCOPED_TRACE(entry.file);
        makeImportingEditor();
        if(!entry.contents.empty()) projectRoot.write(entry.file, entry.contents);
        ASSERT_TRUE(loadFile(path(entry.file), *editor, LoadMode::Import, true)) << output.errors();
        const std::string name = std::filesystem::path{entry.file}.filename().string();
        const Resource<Trade::ImageData2D> image = data().resources->images.resolveLink(FileLink{entry.file, name});
        ASSERT_TRUE(image.valid());
        ASSERT_FALSE(image.get()->isCompressed());
        EXPECT_EQ(image.get()->format(), entry.format);
        EXPECT_EQ(image.get()->size(), (Vector2i{4, 4}));
        const std::span<const char> bytes = image.get()->data();
        ASSERT_EQ(bytes.size(), entry.pixels.size());
        int largest = 0;
        for(std::size_t i = 0; i != bytes.size(); ++i)
            largest = std::max(largest, std::abs(int(std::uint8_t(bytes[i])) - int(std::uint8_t(entry.pixels[i]))));
        EXPECT_LE(largest, entry.tolerance);
        EXPECT_EQ(count(sections().images), 1u);
        EXPECT_FALSE(key(sections().textures, entry.file, name).empty());
        EXPECT_EQ(fileNames(), std::vector<std::string>{entry.file});
    }
    PluginRegistry::setImporterDefault("BasisImporter", "path", "");
}

/* Damaged and unsupported image files fail with the importer's reason and change nothing */
TEST_F(FileImportsTest, DamagedContainerImagesChangeNothing) {
    using namespace TestSupport;
    constexpr DdsPixelFormat Bgra8{0x41, 0, 32, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}};
    const std::string dds = ddsFile(Bgra8, 4, 4, knownPixels(4));
    const std::string ktx2 = ktx2File(37, 1, 4, 4, knownPixels(4));
    struct Case {
        const char* file;
        std::string contents;
        const char* reason;
    } cases[]{
        {"cut.dds", dds.substr(0, dds.size() - 1), "the file is truncated"},
        {"huge.dds", ddsFile(Bgra8, 100000, 100000, knownPixels(4)), "is 100000x100000 PixelFormat::RGBA8Unorm"},
        {"bc6h.dds", ddsFile({}, 4, 4, knownPixels(1), 95), "unsupported block-compressed format CompressedPixelFormat::Bc6hRGBUfloat"},
        {"yuv.dds", ddsFile({0x4, fourCC("YUY2")}, 4, 4, knownPixels(2)), "Unsupported DDS format YUY2"},
        {"cut.ktx2", ktx2.substr(0, ktx2.size() - 1), "the KTX2 file is truncated"},
        {"huge.ktx2", ktx2File(37, 1, 100000, 100000, knownPixels(4)), "is 100000x100000 PixelFormat::RGBA8Unorm"},
        {"zlib.ktx2", ktx2File(37, 1, 4, 4, knownPixels(4), 3), "Unsupported KTX2 supercompression scheme ZLIB"},
        {"bc7.ktx2", ktx2File(145, 1, 4, 4, knownPixels(1)), "unsupported block-compressed format CompressedPixelFormat::Bc7RGBAUnorm"},
        {"garbage.basis", "sB garbage", "Trade::BasisImporter::openData(): file too short"},
    };
    for(const Case& entry: cases) {
        SCOPED_TRACE(entry.file);
        projectRoot.write(entry.file, entry.contents);
        const std::string before = snapshot();
        TestSupport::CapturedOutput captured;
        EXPECT_FALSE(loadFile(path(entry.file), *editor, LoadMode::Import, false));
        EXPECT_EQ(snapshot(), before);
        EXPECT_THAT(captured.errors(), ::testing::HasSubstr(entry.reason));
        EXPECT_THAT(captured.errors(), ::testing::EndsWith("Failed to load image file " + path(entry.file) + "\n"));
    }
}

/* Every image format besides those of libpng and stb_image through the by-path form: the image
   in the project's resources has the known pixels (lossy ones within 1) in the expected format,
   and each file has its "files" record */
TEST_F(FileImportsTest, EveryImageFormatImportsItsKnownPixels) {
    const TestSupport::TemporaryFolder written;
    const struct Case {
        const char* file;
        std::string contents;
        PixelFormat format;
        std::string pixels;
        int tolerance;
    } cases[]{
        {"alpha.webp", TestSupport::webpFile(true), PixelFormat::RGBA8Unorm, knownStored(4), 0},
        {"opaque.webp", TestSupport::webpFile(false), PixelFormat::RGB8Unorm, knownStored(3), 0},
        /* libtiff hands out premultiplied colours, divided again by the importer */
        {"photo.tiff", TestSupport::tiffFile(written.path()), PixelFormat::RGBA8Unorm, knownStored(4), 1},
        {"half.exr", TestSupport::exrFile(written.path(), true), PixelFormat::RGBA32F, knownStoredFloats(true), 0},
        {"float.exr", TestSupport::exrFile(written.path(), false), PixelFormat::RGBA32F, knownStoredFloats(false), 0},
        {"photo.jp2", TestSupport::jp2File(written.path()), PixelFormat::RGBA8Unorm, knownStored(4), 1},
        /* The largest image of the icon: the PNG, not the bitmap its directory calls 2 × 2 */
        {"png.ico", TestSupport::icoFile({{2, TestSupport::iconBitmap(8)}, {4, TestSupport::pngFile()}}), PixelFormat::RGBA8Unorm, knownStored(4), 0},
        {"bgra.ico", TestSupport::icoFile({{4, TestSupport::iconBitmap(32)}}), PixelFormat::RGBA8Unorm, knownStored(4), 0},
        {"palette.ico", TestSupport::icoFile({{4, TestSupport::iconBitmap(8)}}), PixelFormat::RGBA8Unorm, knownStored(4, true), 0},
    };
    std::vector<std::string> files;
    for(const Case& data: cases) {
        SCOPED_TRACE(data.file);
        ASSERT_FALSE(data.contents.empty());
        projectRoot.write(data.file, data.contents);
        ASSERT_TRUE(loadFile(path(data.file), *editor, LoadMode::Import, true)) << output.errors();
        EXPECT_FALSE(key(sections().images, data.file, data.file).empty());
        const Resource<Trade::ImageData2D> image = editor->_editorData.resources->images.resolveLink(FileLink{data.file, data.file});
        ASSERT_TRUE(image.valid());
        EXPECT_EQ(image.get()->format(), data.format);
        EXPECT_EQ(image.get()->size(), Vector2i(TestSupport::KnownSize));
        const std::span<const char> pixels = image.get()->data();
        ASSERT_EQ(pixels.size(), data.pixels.size());
        for(std::size_t i = 0; i != pixels.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(int(std::uint8_t(pixels[i])), int(std::uint8_t(data.pixels[i])), data.tolerance);
        }
        files.emplace_back(data.file);
        EXPECT_EQ(fileNames(), files);
    }
}

/* Damaged image files (cut short, or a header stating 100,000 × 100,000 pixels, or for WebP, which
   caps the canvas at 2^32 pixels, 40,000 × 40,000) fail with one error of their importer, naming
   the file and the reason, and change nothing in the project */
TEST_F(FileImportsTest, DamagedImageFilesChangeNothing) {
    const TestSupport::TemporaryFolder written;
    const auto half = [](const std::string& file) { return file.substr(0, file.size()/2); };
    const std::string webp = TestSupport::webpFile(true), tiff = TestSupport::tiffFile(written.path()),
        exr = TestSupport::exrFile(written.path(), true), jp2 = TestSupport::jp2File(written.path()),
        ico = TestSupport::icoFile({{4, TestSupport::pngFile()}});
    /* The data window of the OpenEXR header, its last corner moved out */
    std::string hugeExr = exr;
    const std::int32_t corner = 99999;
    for(std::size_t at: {hugeExr.find("dataWindow") + 29, hugeExr.find("dataWindow") + 33}) std::memcpy(&hugeExr[at], &corner, 4);
    const struct {
        const char* file;
        std::string contents;
        const char* error;  /* the importer's line, after the file name */
    } cases[]{
        {"cut.webp", half(webp), ": damaged or truncated WebP data"},
        {"huge.webp", TestSupport::webpHeader(40000), " is 40000x40000 PixelFormat::RGBA8Unorm, 6400000000 bytes decoded, more than the limit of 1073741824 bytes"},
        {"cut.tif", half(tiff), ": damaged TIFF header"},
        {"huge.tif", TestSupport::tiffHeader(100000, 100000), " is 100000x100000 PixelFormat::RGBA8Unorm, 40000000000 bytes decoded, more than the limit of 1073741824 bytes"},
        {"cut.exr", half(exr), ": "},
        {"huge.exr", hugeExr, " is 100000x100000 PixelFormat::RGBA32F, 160000000000 bytes decoded, more than the limit of 1073741824 bytes"},
        /* Too short for any signature: the suffix picks the importer */
        {"stub.exr", exr.substr(0, 3), ": not an OpenEXR file"},
        {"cut.jp2", half(jp2), ": damaged JPEG 2000 header: Stream too short"},
        {"huge.jp2", TestSupport::jp2WithSize(jp2, 100000), " is 100000x100000 PixelFormat::RGBA8Unorm, 40000000000 bytes decoded, more than the limit of 1073741824 bytes"},
        {"cut.ico", half(ico), ": the image data lies outside the file"},
        {"huge.ico", TestSupport::icoFile({{0, TestSupport::iconBitmap(32, 100000, 100000)}}), " is 100000x100000 PixelFormat::RGBA8Unorm, 40000000000 bytes decoded, more than the limit of 1073741824 bytes"},
        {"huge-png.ico", TestSupport::icoFile({{0, TestSupport::pngFile(100000)}}), ": PNG image: error while reading PNG file: image too large"},
        /* A Radiance HDR file of 49 bytes whose one scanline ends after its run-length marker:
           stb_image reads it forever, so its decode ends at the minute decodes are allowed */
        {"cut.hdr", std::string{"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n\x02\x02\x00\x08", 49},
            ": reading it takes longer than a minute"},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.file);
        projectRoot.write(data.file, data.contents);
        const std::string before = snapshot();
        TestSupport::CapturedOutput captured;
        EXPECT_FALSE(loadFile(path(data.file), *editor, LoadMode::Import, false));
        EXPECT_EQ(snapshot(), before);
        const std::string errors = captured.errors();
        const std::string first = errors.substr(0, errors.find('\n'));
        EXPECT_THAT(first, ::testing::StartsWith("Trade::"));
        EXPECT_THAT(first, ::testing::HasSubstr("(): " + path(data.file) + data.error));
        EXPECT_THAT(errors, ::testing::EndsWith("Failed to load image file " + path(data.file) + "\n"));
    }
}
