#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <rapidjson/pointer.h>

#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Tools/ShaderGroups.h"
#include "LumaraEditor/Tools/ShaderLoadingFixture.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

using namespace LumaraEngine;
namespace fs = std::filesystem;

namespace {

using ShaderLoading = ShaderLoadingFixture;

using Lines = std::vector<std::string>;

// The lines that start with `prefix`.
Lines linesStartingWith(const Lines& lines, std::string_view prefix) {
    Lines found;
    for(const std::string& line: lines) if(line.starts_with(prefix)) found.push_back(line);
    return found;
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream{path, std::ios::binary|std::ios::trunc} << text;
}

// The value of "/materials/pipeline" in the defaults document; "<none>" when it is not a string.
std::string defaultPipeline(const ProjectFile& project) {
    const rapidjson::Value* value = rapidjson::Pointer{"/materials/pipeline"}.Get(project.defaults());
    return value && value->IsString() ? value->GetString() : "<none>";
}

TEST_F(ShaderLoading, LibraryAndGroupsGiveTheBuiltInPipelinesOnce) {
    copyLibrary();
    load();

    const Lines names = pipelineNames();
    for(const char* name: {"Depth", "TileFeedback", "Phong Opaque", "Phong Opaque Textured", "Flat Opaque",
        "Flat Opaque Textured", "DistanceFieldVector", "MeshVisualizer", "Phong Normalmapped", "Phong Lightmapped",
        "Foliage", "Particle", "Sky", "Text"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1);
    }
    /* Materials without a pipeline of their own use "Phong Opaque" */
    ASSERT_FALSE(pipelineRecord("Phong Opaque").empty());
    EXPECT_EQ(defaultPipeline(project()), pipelineRecord("Phong Opaque"));
    /* The particle shader comes after every other file, so its record is the last one */
    EXPECT_EQ(std::string{shaders()[unsigned(shaders().size() - 1)].key()}, shaderRecord("Particle.frag"));
    /* The library loads without a complaint */
    EXPECT_EQ(newWarnings(), Lines{});
    EXPECT_EQ(newErrors(), Lines{});

    const std::size_t shaderCount = shaders().size();
    load();
    EXPECT_EQ(shaders().size(), shaderCount);
    EXPECT_EQ(pipelineNames(), names);
    EXPECT_EQ(defaultPipeline(project()), pipelineRecord("Phong Opaque"));
}

TEST_F(ShaderLoading, CompiledInShadersAreRecordedByTheirSymbols) {
    load();

    /* Stage and type of each file of the two groups; none for the internal ones, whose text is
       stored but which get no record */
    const struct {
        const char* file;
        const char* stage;
        const char* type;
    } cases[]{
        {"Depth.frag", "fragment", "depth"},
        {"OutlineDraw.frag", nullptr, nullptr},
        {"OutlineInit.frag", nullptr, nullptr},
        {"OutlineStep.frag", nullptr, nullptr},
        {"Skinning.vert", "vertex", "skinning"},
        {"TileFeedback.frag", "fragment", "tile feedback"},
        {"lib/Slug.frag", "include", "forward"},
        {"lib/Slug.vert", "include", "forward"},
        {"Bloom.frag", nullptr, nullptr},
        {"ComponentId.frag", nullptr, nullptr},
        {"CopyAtlasTile.frag", nullptr, nullptr},
        {"CopyDepth.frag", nullptr, nullptr},
        {"Dynamic.vert", "vertex", "forward"},
        {"FullScreenTriangle.vert", "vertex", "forward"},
        {"IrradianceIBLBaker.frag", nullptr, nullptr},
        {"Overdraw.frag", nullptr, nullptr},
        {"SpecularIBLBaker.frag", nullptr, nullptr},
        {"VisualizeTileFeedback.frag", nullptr, nullptr},
        {"VisualizeVirtualAtlas.frag", nullptr, nullptr},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.file);
        EXPECT_NE(storedText(data.file), "<none>");
        const OriginalAccess original = shaderOriginal(data.file);
        if(!data.stage) {
            EXPECT_EQ(shaderRecord(data.file), "");
            EXPECT_TRUE(original.isNull());
            continue;
        }
        EXPECT_NE(shaderRecord(data.file), "");
        EXPECT_EQ(original["stage"].asString(), data.stage);
        EXPECT_EQ(original["type"].asString(), data.type);
        /* None of them offers a feature */
        if(std::string_view{data.stage} == "fragment") {
            EXPECT_EQ(original["features"].size(), 0u);
        }
    }

    /* A fragment shader without features: one pipeline named after it, no "features" at all */
    EXPECT_EQ(pipelineOriginal("Depth")["shader"].asString(), shaderRecord("Depth.frag"));
    EXPECT_EQ(pipelineOriginal("Depth")["features"].value(), nullptr);
    EXPECT_EQ(pipelineRecord("Depth Textured"), "");
}

TEST_F(ShaderLoading, PipelinesOfTheLibraryAndOfProjectShaders) {
    copyLibrary();
    writeFile(projectShaders()/"lib"/"Y.frag", "#define FEATURE_GLOW\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n");
    load();

    const std::string phong = shaderRecord("Phong.frag");
    ASSERT_FALSE(phong.empty());
    const OriginalAccess textured = pipelineOriginal("Phong Opaque Textured");
    EXPECT_EQ(textured["shader"].asString(), phong);
    for(const char* feature: {"TEXTURED", "WITH_FOG", "WITH_EMISSIVE", "SHADOW_NORMAL_OFFSET_SLOPE_SCALE",
        "SHADOW_NORMAL_OFFSET_UV_ONLY"}) {
        SCOPED_TRACE(feature);
        EXPECT_TRUE(textured["features"][feature].asBool());
    }
    /* Every other feature of the shader is written, and off */
    for(const char* feature: {"ALPHA_MASKED", "NORMAL_MAPPING", "LIGHTMAP", "DEPRECATED_LIGHT_ATTENUATION"}) {
        SCOPED_TRACE(feature);
        EXPECT_TRUE(textured["features"][feature].exists());
        EXPECT_FALSE(textured["features"][feature].asBool());
    }
    EXPECT_TRUE(textured["castShadows"].asBool());
    /* The untextured pipeline has fog but neither texture nor emission */
    EXPECT_TRUE(pipelineOriginal("Phong Opaque")["features/WITH_FOG"].asBool());
    EXPECT_FALSE(pipelineOriginal("Phong Opaque")["features/WITH_EMISSIVE"].asBool());
    /* The variants copy the textured pipeline and switch on one more feature */
    EXPECT_TRUE(pipelineOriginal("Phong Normalmapped")["features/NORMAL_MAPPING"].asBool());
    EXPECT_TRUE(pipelineOriginal("Phong Normalmapped")["features/WITH_EMISSIVE"].asBool());
    EXPECT_EQ(pipelineOriginal("Phong Lightmapped")["shader"].asString(), phong);
    EXPECT_TRUE(pipelineOriginal("Phong Lightmapped")["features/LIGHTMAP"].asBool());
    /* The fixed pipelines find their shaders by name and by link */
    EXPECT_EQ(pipelineOriginal("Foliage")["shader"].asString(), phong);
    EXPECT_EQ(pipelineOriginal("Sky")["shader"].asString(), shaderRecord("Sky.frag"));
    EXPECT_EQ(pipelineOriginal("Sky")["viewVertexShader"].asString(), shaderRecord("FullScreenTriangle.vert"));
    EXPECT_EQ(pipelineOriginal("Text")["viewVertexShader"].asString(), shaderRecord("Text.vert"));
    EXPECT_EQ(pipelineOriginal("Particle")["shader"].asString(), shaderRecord("Particle.frag"));
    /* Particle, Sky and Background have no pipelines of their own */
    EXPECT_EQ(pipelineRecord("Background"), "");
    EXPECT_EQ(pipelineRecord("Sky Opaque"), "");

    /* The compiled-in lib/Slug.frag is an include, a project's lib/Y.frag a fragment shader */
    EXPECT_EQ(shaderOriginal("lib/Slug.frag")["stage"].asString(), "include");
    EXPECT_EQ(shaderOriginal("lib/Y.frag")["stage"].asString(), "fragment");
    EXPECT_EQ(shaderOriginal("lib/Y.frag")["name"].asString(), "Y");
    ASSERT_FALSE(pipelineRecord("Y").empty());
    EXPECT_EQ(pipelineOriginal("Y")["shader"].asString(), shaderRecord("lib/Y.frag"));
    EXPECT_TRUE(pipelineOriginal("Y")["features"]["GLOW"].exists());
}

TEST_F(ShaderLoading, ProjectShadersReplaceOnlyFragmentShadersAndIncludesOfTheLibrary) {
    copyLibrary();
    const std::string projectPhong = "#define FEATURE_ALPHA_MASKED\n#define FEATURE_TEXTURED\n#define FEATURE_MINE\n"
        "out vec4 color;\nvoid main() { color = vec4(1.0); }\n";
    const struct {
        const char* name;
        const char* file;
        const char* text;
        /* The warning, empty for none */
        const char* warning;
        bool replaced;
    } cases[]{
        {"a vertex shader named like a library one", "Text.vert", "void main() {}\n",
            "Ignored shader Text.vert, only fragment shaders can be overridden", false},
        {"a compiled-in fragment shader", "Depth.frag", "void main() {}\n",
            "Ignored shader Depth.frag, only fragment shaders can be overridden", false},
        {"a library fragment shader", "Phong.frag", projectPhong.data(), "", true},
        {"an include named like a library one", "lib/Material.glsl", "// project helpers\n", "", true},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        fs::remove_all(projectShaders());
        writeFile(projectShaders()/data.file, data.text);
        remakeEditor();
        load();

        const Lines ignored = linesStartingWith(newWarnings(), "Ignored shader");
        EXPECT_EQ(ignored, *data.warning ? Lines{data.warning} : Lines{});
        EXPECT_EQ(storedText(data.file) == data.text, data.replaced);
        EXPECT_NE(storedText(data.file), "<none>");
        /* Project and library file share the link, so one record */
        EXPECT_EQ(shaders().resourcesWithLink(FileLink{"default", data.file}).size(), 1u);
    }

    /* The project's Phong.frag also decides the shader's and its pipelines' originals */
    fs::remove_all(projectShaders());
    writeFile(projectShaders()/"Phong.frag", projectPhong);
    remakeEditor();
    load();
    EXPECT_EQ(shaderOriginal("Phong.frag")["features"].asStringViewArray(),
        (std::vector<std::string_view>{"ALPHA_MASKED", "MINE", "TEXTURED"}));
    EXPECT_TRUE(pipelineOriginal("Phong Opaque Textured")["features"]["MINE"].exists());
}

TEST_F(ShaderLoading, OverrideFileReplacesTheEditorGroup) {
    writeFile(library()/"internal"/"resources.conf",
        "group=LumaraEditorShaders\n\n[file]\nfilename=Depth.frag\n\n[file]\nfilename=Extra.frag\n\n"
        "[file]\nfilename=Empty.frag\n");
    const std::string depth = "// Depth, edited in place\n#define SHADER_TYPE_DEPTH\nvoid main() {}\n";
    writeFile(library()/"internal"/"Depth.frag", depth);
    writeFile(library()/"internal"/"Extra.frag", "#define FEATURE_X\nvoid main() {}\n");
    writeFile(library()/"internal"/"Empty.frag", "");
    writeFile(library()/"internal"/"Unlisted.frag", "void main() {}\n");
    writeFile(library()/"resources"/"Hidden.frag", "void main() {}\n");
    writeFile(library()/"Plain.frag", "void main() {}\n");

    /* The override holds for the rest of the process: give the group its own files back after */
    struct Restore {
        fs::path empty;
        ~Restore() { ShaderGroups::overrideEditorGroup(empty.string()); }
    } restore{root.write("empty.conf", "group=LumaraEditorShaders\n")};

    load();

    /* The group reads the listed files: a new text for Depth.frag, a new file Extra.frag */
    EXPECT_EQ(storedText("Depth.frag"), depth);
    EXPECT_EQ(shaderOriginal("Depth.frag")["type"].asString(), "depth");
    EXPECT_NE(shaderRecord("Extra.frag"), "");
    EXPECT_NE(pipelineRecord("Extra"), "");
    /* The other compiled-in files stay */
    EXPECT_NE(shaderRecord("Skinning.vert"), "");
    /* An empty listed file is warned about as a resource and skipped */
    EXPECT_EQ(linesStartingWith(newWarnings(), "Cannot load"), Lines{"Cannot load shader resource Empty.frag"});
    EXPECT_EQ(shaderRecord("Empty.frag"), "");

    /* Nothing below "internal" and "resources" is gathered from the library itself */
    for(const char* path: {"internal/Unlisted.frag", "internal/Depth.frag", "internal/Extra.frag", "resources/Hidden.frag"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(shaderRecord(path), "");
        EXPECT_EQ(storedText(path), "<none>");
    }
    EXPECT_EQ(pipelineRecord("Unlisted"), "");
    EXPECT_EQ(pipelineRecord("Hidden"), "");
    EXPECT_NE(shaderRecord("Plain.frag"), "");

    /* The override file is watched along with the library; there is no project shaders folder */
    EXPECT_GT(editor->_shaderOverridesWatch, 0);
    EXPECT_GT(editor->_editorShadersWatch, 0);
    EXPECT_EQ(editor->_projectShadersWatch, -1);
}

TEST_F(ShaderLoading, ShaderFileEventsStartOneReloadEach) {
    copyLibrary();
    const fs::path shader = library()/"X.frag";
    writeFile(shader, "void main() {}\n");
    writeFile(library()/"X.png", "not an image");
    writeFile(projectShaders()/"P.frag", "void main() {}\n");
    editor->_assetCompiler->reset(editor->_editorData);
    load();
    ASSERT_GT(editor->_editorShadersWatch, 0);
    ASSERT_GT(editor->_projectShadersWatch, 0);
    /* The override file does not exist, so nothing watches it */
    EXPECT_EQ(editor->_shaderOverridesWatch, -1);

    const EditorSceneData& scene = *editor->_editorData.sceneData;
    const struct {
        const char* name;
        fs::path file;
        int saves;
        std::size_t reloads;
    } cases[]{
        {"an image", library()/"X.png", 1, 0},
        {"a library shader", shader, 1, 1},
        {"a library shader saved twice", shader, 2, 2},
        {"a project shader", projectShaders()/"P.frag", 1, 1},
    };
    int version = 0;
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        const std::size_t entriesBefore = editor->_progresses.size();
        /* Each save delivered before the next (the kernel merges unread equal events) */
        for(int i = 0; i != data.saves; ++i) {
            writeFile(data.file, "#define FEATURE_VERSION" + std::to_string(++version) + "\nvoid main() {}\n");
            editor->_fileWatch->update();
        }

        ASSERT_EQ(editor->_progresses.size() - entriesBefore, data.reloads);
        if(!data.reloads) continue;
        for(std::size_t i = entriesBefore; i != editor->_progresses.size(); ++i) {
            const Progress& entry = *editor->_progresses[i];
            EXPECT_EQ(entry.title, "Reloading shaders");
            EXPECT_EQ(entry.total, 2);
            EXPECT_EQ(entry.done, 0);
            EXPECT_EQ(entry.references, 1);
        }

        const std::uint32_t shadersRevision = scene._shadersRevision, pipelinesRevision = scene._pipelinesRevision;
        editor->_jobSystem->waitForIdle();
        for(std::size_t i = entriesBefore; i != editor->_progresses.size(); ++i) {
            const Progress& entry = *editor->_progresses[i];
            EXPECT_EQ(entry.done, 2);
            EXPECT_EQ(entry.references, 0);
        }
        /* Loaded again, then both sections compiled once per reload */
        const std::string changed = data.file.filename().string();
        EXPECT_EQ(shaderOriginal(changed)["features"].asStringViewArray(),
            std::vector<std::string_view>{"VERSION" + std::to_string(version)});
        EXPECT_EQ(scene._shadersRevision, shadersRevision + data.reloads);
        EXPECT_EQ(scene._pipelinesRevision, pipelinesRevision + data.reloads);
        /* Every reload renews the watches, which keep working */
        EXPECT_GT(editor->_editorShadersWatch, 0);
    }
    EXPECT_NE(output.debug().find("Reloading shaders\n"), std::string::npos);
    /* The editor's update drops the finished entries */
    editor->update();
    EXPECT_TRUE(editor->_progresses.empty());
}

TEST_F(ShaderLoading, EditsBelowTheShaderFoldersReloadToo) {
    copyLibrary();
    writeFile(library()/"lib"/"Common.glsl", "float common() { return 1.0; }\n");
    writeFile(projectShaders()/"deep"/"er"/"P.frag", "void main() {}\n");
    editor->_assetCompiler->reset(editor->_editorData);
    load();

    const struct {
        const char* name;
        // Made after the load, before the file is written; empty for none.
        fs::path newFolder;
        fs::path file;
        // A new file reports its creation and its write
        std::size_t reloads;
    } cases[]{
        {"a library subfolder", {}, library()/"lib"/"Common.glsl", 1},
        {"two levels below the project's folder", {}, projectShaders()/"deep"/"er"/"P.frag", 1},
        {"a folder made after the load", library()/"new"/"sub", library()/"new"/"sub"/"N.glsl", 2},
        {"a folder below a subfolder, made after the load", projectShaders()/"deep"/"more", projectShaders()/"deep"/"more"/"Q.glsl", 2},
    };
    int version = 0;
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        const std::size_t entriesBefore = editor->_progresses.size();
        if(!data.newFolder.empty()) {
            fs::create_directories(data.newFolder);
            editor->_fileWatch->update();
            /* An empty folder reloads nothing */
            EXPECT_EQ(editor->_progresses.size(), entriesBefore);
        }
        writeFile(data.file, "#define FEATURE_VERSION" + std::to_string(++version) + "\nvoid main() {}\n");
        editor->_fileWatch->update();
        EXPECT_EQ(editor->_progresses.size() - entriesBefore, data.reloads);
        editor->_jobSystem->waitForIdle();
    }

    /* A folder that arrives with shaders in it reloads once, and its files are watched */
    const TestSupport::TemporaryFolder outside;
    writeFile(outside.path()/"moved"/"M.glsl", "void main() {}\n");
    std::size_t entriesBefore = editor->_progresses.size();
    fs::rename(outside.path()/"moved", library()/"moved");
    editor->_fileWatch->update();
    EXPECT_EQ(editor->_progresses.size() - entriesBefore, 1u);
    editor->_jobSystem->waitForIdle();
    entriesBefore = editor->_progresses.size();
    writeFile(library()/"moved"/"M.glsl", "#define FEATURE_MOVED\nvoid main() {}\n");
    editor->_fileWatch->update();
    EXPECT_EQ(editor->_progresses.size() - entriesBefore, 1u);
    editor->_jobSystem->waitForIdle();
}

TEST_F(ShaderLoading, WithoutPhongTheVariantsStartEmpty) {
    /* Only the compiled-in shaders: no "Phong Opaque Textured" to copy */
    load();
    EXPECT_EQ(linesStartingWith(newWarnings(), "Shader loading:"), Lines{
        "Shader loading: the pipeline Phong Opaque Textured has no original (no Phong.frag with the features "
        "ALPHA_MASKED and TEXTURED), Phong Normalmapped and Phong Lightmapped start empty"});
    for(const auto& [name, feature]: {std::pair{"Phong Normalmapped", "NORMAL_MAPPING"}, std::pair{"Phong Lightmapped", "LIGHTMAP"}}) {
        SCOPED_TRACE(name);
        EXPECT_NE(pipelineRecord(name), "");
        const OriginalAccess original = pipelineOriginal(name);
        EXPECT_EQ(original["name"].asString(), name);
        EXPECT_TRUE(original["features"][feature].asBool());
        EXPECT_EQ(original["shader"].value(), nullptr);
    }
    EXPECT_EQ(pipelineOriginal("Foliage")["shader"].asString(), "");
    EXPECT_EQ(defaultPipeline(project()), "");

    /* Once the library has Phong.frag the variants are copies again, replaced whole */
    copyLibrary();
    load();
    EXPECT_EQ(linesStartingWith(newWarnings(), "Shader loading:"), Lines{});
    EXPECT_EQ(pipelineOriginal("Phong Normalmapped")["shader"].asString(), shaderRecord("Phong.frag"));
    EXPECT_TRUE(pipelineOriginal("Phong Normalmapped")["features/TEXTURED"].asBool());
    EXPECT_FALSE(pipelineOriginal("Phong Lightmapped")["features/NORMAL_MAPPING"].asBool());
}

TEST_F(ShaderLoading, FoldersReachedTwiceThroughLinksAreWalkedOnce) {
    /* In both folders: a folder, a second link to it and a link back up to the root */
    for(const fs::path& folder: {library(), projectShaders()}) {
        writeFile(folder/"a"/(folder == library() ? "X.frag" : "Y.frag"), "void main() {}\n");
        fs::create_directory_symlink("a", folder/"b");
        fs::create_directory_symlink("..", folder/"a"/"up");
    }
    load();

    EXPECT_EQ(linesStartingWith(newWarnings(), "Ignored shader"), Lines{});
    EXPECT_NE(shaderRecord("a/X.frag"), "");
    EXPECT_EQ(shaderRecord("b/X.frag"), "");
    /* Project files of one name may coexist, so a second walk through the link would add a record */
    EXPECT_NE(shaderRecord("a/Y.frag"), "");
    EXPECT_EQ(shaderRecord("b/Y.frag"), "");
    EXPECT_EQ(storedText("b/Y.frag"), "<none>");
}

TEST_F(ShaderLoading, ReloadingKeepsTheCapacityOfTheShaderTexts) {
    copyLibrary();
    load();
    const ResourceManager<std::string>& texts = editor->_editorData.resources->shaders;
    const std::size_t capacity = texts.capacity();
    EXPECT_GE(capacity, texts.size());
    for(int i = 0; i != 20; ++i) load();
    EXPECT_EQ(texts.capacity(), capacity);
    /* Never grown on the fly either */
    EXPECT_EQ(linesStartingWith(newWarnings(), "Resource manager"), Lines{});
}

TEST_F(ShaderLoading, UnreadableEmptyAndBrokenShadersAreSkippedOrRecordedWithoutFeatures) {
    copyLibrary();
    writeFile(library()/"Empty.frag", "");
    fs::create_directory(library()/"Folder.frag");
    fs::create_symlink("Nowhere.frag", library()/"Gone.frag");
    /* A directive error: the shader is still recorded, without features */
    writeFile(projectShaders()/"Broken.frag", "#define FEATURE_A\n#else\nvoid main() {}\n");
    load();

    const std::string folder = editor->_editorShadersPath;
    EXPECT_EQ(linesStartingWith(newWarnings(), "Cannot load"), (Lines{
        "Cannot load shader source " + folder + "/Empty.frag",
        "Cannot load shader source " + folder + "/Folder.frag",
        "Cannot load shader source " + folder + "/Gone.frag"}));
    for(const char* file: {"Empty.frag", "Folder.frag", "Gone.frag"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(shaderRecord(file), "");
        EXPECT_EQ(storedText(file), "<none>");
    }
    EXPECT_EQ(newErrors(), Lines{"Preprocessor: found #else without #if or #ifdef"});
    EXPECT_NE(shaderRecord("Broken.frag"), "");
    EXPECT_EQ(shaderOriginal("Broken.frag")["stage"].asString(), "fragment");
    EXPECT_EQ(shaderOriginal("Broken.frag")["features"].size(), 0u);
    EXPECT_NE(pipelineRecord("Broken"), "");
    /* The rest loads */
    EXPECT_NE(pipelineRecord("Phong Opaque Textured"), "");
    EXPECT_NE(pipelineRecord("Text"), "");
}

TEST_F(ShaderLoading, APipelineRecordOfABuiltInNameIsKept) {
    ASSERT_TRUE(project().parse(R"({"pipelines": {"7": {"name": "Text"}}})"));
    copyLibrary();
    load();
    const Lines names = pipelineNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Text"), 1);
    EXPECT_EQ(pipelineRecord("Text"), "7");
    /* The built-in pipeline's original is written all the same */
    EXPECT_EQ(pipelineOriginal("Text")["shader"].asString(), shaderRecord("Text.frag"));
}

}
