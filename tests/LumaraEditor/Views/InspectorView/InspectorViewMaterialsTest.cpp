/*
 * Drives the material panel of the inspector through a simulated ImGui session and checks what it
 * draws and what it writes into the project. The fixture opens a small project, and drawPanel()
 * sets the drawing callback, so a test must run frames before it can read text, item rectangles or
 * the scope path. Widgets are found by rebuilding the ID path the panel gives them, then clicked,
 * typed into or used as drop targets. Results are read back from the project JSON, the list of
 * changes, the number of dispatched jobs and the packed bytes of the compiled material.
 */
#include <gmock/gmock.h>

#include "InspectorFixture.h"
#include "LumaraEditor/AssetCompilerPipelineFixture.h"
#include "LumaraEditor/Scope.h"

using namespace LumaraEngine;

namespace {

using Harness = TestSupport::ImGuiHarness;

/* Pipeline "p" has the material of every kind of parameter, "q" the same with alpha masking,
   "broken" a shader that does not exist, so that it never compiles */
constexpr const char* Project = R"({
    "shaders": {"custom": {"link": {"file": "default", "name": "Custom.frag"}, "name": "Custom", "stage": "fragment",
        "features": ["TEXTURED", "ALPHA_MASKED"]}},
    "pipelines": {"p": {"name": "P", "shader": "custom"},
                  "q": {"name": "Q", "shader": "custom", "features": {"ALPHA_MASKED": true}},
                  "broken": {"name": "Broken", "shader": "missing"}},
    "materials": {"m": {"name": "Mat", "pipeline": "p", "Custom": {"shininess": 0.5}},
                  "masked": {"name": "Masked", "pipeline": "q"},
                  "orphan": {"name": "Orphan", "pipeline": "gone"},
                  "uncompiled": {"name": "Uncompiled", "pipeline": "broken"}},
    "objects": {"1": {"name": "Model", "components": [{"type": "mesh", "mesh": {"material": "m"}}]},
                "2": {"name": "Empty", "components": [{"type": "mesh", "mesh": {}}]}}
})";

// Shares one project between the tests. A test that needs other data calls open() again with its
// own JSON, and the shader added in the constructor is still the one its "custom" entry links to.
struct InspectorViewMaterialsTest: InspectorFixture {
    InspectorViewMaterialsTest() {
        {
            TestSupport::CapturedOutput quiet;
            // Has to come before open(): the project's shader "custom" is a link to this very file
            // and name, so the pipelines "p" and "q" depend on it being there.
            editor->_editorData.resources->shaders.add(FileLink{"default", "Custom.frag"}, MaterialShaderSource);
        }
        open(Project);
    }

    // Draws the panel of `material` inside the scope `callerScope` each frame; the scope path
    // found after it goes to `scopeAfter`.
    void drawPanel(std::string material, std::string callerScope = "objects/1/components/0/mesh") {
        // The strings are captured by value because the callback runs in later frames, after the
        // arguments of drawPanel() are gone.
        draw([this, material, callerScope] {
            editor->update();
            dragSource();
            // The panel draws a material that lies outside the caller's path, so it has to leave
            // this scope for its own. Reading the path while `caller` is still alive shows whether
            // the panel returned to it.
            Scope caller{ui.get(), callerScope};
            view->drawMaterialPanel(material);
            scopeAfter = ui->scopePath();
        });
    }

    // A job that does nothing, to learn how many jobs were dispatched since the last one.
    int probeJob() { return editor->_jobSystem->dispatch([](JobSystem&, int) { return true; }); }

    // Starts from the ID of the material's own scope and uses each ID as the seed of the next
    // part, the way nested ImGui scopes do. The scope of the caller does not enter into it, so the
    // result is the same wherever the panel is drawn.
    static ImGuiID inMaterial(std::string_view material, std::initializer_list<std::string_view> path) {
        ImGuiID seed = id({"materials", material});
        for(const std::string_view part: path) seed = Harness::id({part}, seed);
        return seed;
    }

    // The packed bytes of parameter `name` in the compiled material `key`.
    std::vector<unsigned> parameterBytes(std::string_view key, std::string_view name) {
        const EditorSceneData& sceneData = *editor->_editorData.sceneData;
        const SceneMaterial& material = sceneData._materials[editor->_assetCompiler->materialInstance(key)];
        const Shaders::MaterialDefinition& definition = sceneData.materialDefinition(material);
        const int index = definition.paramIndex(name);
        // An unknown parameter gives an empty vector, which fails a comparison with expected bytes
        // instead of reading at a negative index.
        if(index < 0) return {};
        std::vector<unsigned> out;
        // The bytes go through unsigned char first, as a plain char may be signed and 255 would
        // then come out as a huge unsigned number.
        for(std::uint32_t i = 0; i != definition.paramType(std::size_t(index)).packedSize(); ++i)
            out.push_back(static_cast<unsigned char>(material.data()[definition.paramOffset(std::size_t(index)) + i]));
        return out;
    }

    // Written by the drawing callback, so it is meaningful only after a frame has run since the
    // last drawPanel().
    std::string scopeAfter;
};

}

TEST_F(InspectorViewMaterialsTest, ParametersOfTheCompiledPipelineAreShown) {
    drawPanel("m");
    imgui.frame(2);
    const std::string text = imgui.text();
    for(const char* name: {"diffuseColor", "ambientColor", "diffuseTexture", "normalTexture", "shininess", "offsets", "labelFont"})
        EXPECT_THAT(text, testing::HasSubstr(name)) << name;
    /* A 3×3 matrix has no widget; alpha masking is off */
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("basis")));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("alphaMaskThreshold")));
    /* The caller continues where it was */
    EXPECT_EQ(scopeAfter, "/objects/1/components/0/mesh");

    drawPanel("masked");
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("alphaMaskThreshold"));
    // Drawing the panels, including parameters the material does not set, must not write defaults
    // into the project.
    EXPECT_TRUE(changes().changes().empty());
}

TEST_F(InspectorViewMaterialsTest, EachParameterGetsTheWidgetOfItsType) {
    drawPanel("m");
    imgui.frame(2);
    /* Colours have a colour button and a field per channel (alpha only for four components),
       numbers a drag field per component, textures and fonts a picker that takes a dragged
       resource of its own kind only */
    enum class Widget { Color, Drag, Picker };
    // `components` is 0 for pickers, which are one item, and `accepts` is set for pickers alone.
    // The loop leaves a case before using `accepts` if it is null.
    const struct {
        const char* name;
        Widget widget;
        int components;
        const char* accepts;
    } cases[]{
        {"diffuseColor", Widget::Color, 4, nullptr},
        {"ambientColor", Widget::Color, 3, nullptr},
        {"shininess", Widget::Drag, 1, nullptr},
        {"offsets", Widget::Drag, 2, nullptr},
        {"diffuseTexture", Widget::Picker, 0, "DND_TEXTURE"},
        {"normalTexture", Widget::Picker, 0, "DND_TEXTURE"},
        {"labelFont", Widget::Picker, 0, "DND_FONT"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        /* Colours and vectors are groups of items below "##val", single values "##val" itself */
        const ImGuiID field = inMaterial("m", {"Custom", c.name, "##val"});
        // "shininess" has one component and is a plain item, while "offsets" has two and becomes a
        // group. A group has no rectangle under its own ID, only its parts have.
        const bool group = c.widget == Widget::Color || c.components > 1;
        EXPECT_EQ(bool(imgui.itemRect(field)), !group);
        EXPECT_EQ(bool(imgui.itemRect(Harness::id({"##ColorButton"}, field))), c.widget == Widget::Color);
        if(c.widget == Widget::Color) {
            EXPECT_TRUE(imgui.itemRect(Harness::id({"##Z"}, field)));
            EXPECT_EQ(bool(imgui.itemRect(Harness::id({"##W"}, field))), c.components == 4);
        }
        // The parts of a vector have an empty label and are told apart by the index pushed before
        // it. Colour fields are named "##X" to "##W" instead, so this item must be absent for
        // them.
        EXPECT_EQ(bool(imgui.itemRect(Harness::id({""}, Harness::indexId(0, field)))), c.widget == Widget::Drag && c.components > 1);
        if(c.widget == Widget::Drag && c.components > 1) {
            EXPECT_TRUE(imgui.itemRect(Harness::id({""}, Harness::indexId(c.components - 1, field))));
            // One index past the end must not exist: "offsets" has the parts 0 and 1, and 2 finds
            // nothing.
            EXPECT_FALSE(imgui.itemRect(Harness::id({""}, Harness::indexId(c.components, field))));
        }
        if(c.widget != Widget::Picker) continue;
        const std::string path = std::string{"/materials/m/Custom/"} + c.name;
        for(const char* type: {"DND_TEXTURE", "DND_FONT"}) {
            SCOPED_TRACE(type);
            const bool accepted = type == std::string_view{c.accepts};
            // Compared as a position in the history, so the undo at the end of an accepted drop
            // brings it back for the next type.
            const std::int32_t before = changes().lastChangeIndex();
            dragAndDrop(type, "dropped", imgui.itemCenter(field));
            EXPECT_EQ(json(path.c_str()), accepted ? "\"dropped\"" : "null");
            /* One drop, one undo step */
            EXPECT_EQ(changes().lastChangeIndex(), before + (accepted ? 1 : 0));
            // Takes the accepted drop back so that the next type starts from an unset parameter;
            // otherwise a refused drop would find "dropped" still stored.
            if(accepted) changes().undoLast();
            EXPECT_EQ(json(path.c_str()), "null");
        }
    }
}

TEST_F(InspectorViewMaterialsTest, PipelinesThatDoNotResolveShowNoParameters) {
    /* A pipeline record removed after it was compiled still has its compiled index */
    ASSERT_NE(editor->_assetCompiler->pipelineInstance("q"), 0);
    ASSERT_TRUE(changes().pushChange("/materials/masked/pipeline", "q", false));
    ASSERT_TRUE(changes().pushRemoval("/pipelines/q"));
    // Three ways to have no usable pipeline: "orphan" names one that is not in the project,
    // "uncompiled" one whose shader is missing, and "masked" one whose record has just been
    // removed.
    for(const char* material: {"orphan", "uncompiled", "masked"}) {
        SCOPED_TRACE(material);
        drawPanel(material);
        imgui.frame(2);
        const std::string text = imgui.text();
        // The pipeline field itself has to stay, since it is how the user picks a working one.
        EXPECT_THAT(text, testing::HasSubstr("pipeline"));
        EXPECT_THAT(text, testing::Not(testing::HasSubstr("diffuseColor")));
        EXPECT_EQ(scopeAfter, "/objects/1/components/0/mesh");
    }
}

TEST_F(InspectorViewMaterialsTest, ChangingThePipelineRecompilesTheSelectedObject) {
    const struct {
        const char* name;
        std::vector<std::string_view> selection;
        int jobs;
    } cases[]{{"object", {"1"}, 1}, {"nothing", {}, 0}, {"root", {""}, 0}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Opened anew for each case, because the one before has already switched the material to
        // "q".
        open(Project);
        select(c.selection);
        drawPanel("m");
        imgui.frame(2);
        imgui.click(imgui.itemCenter(inMaterial("m", {"pipeline", "##val"})));
        imgui.frame();
        const std::string popupWindow = Harness::popupWindowName(inMaterial("m", {"pipeline", "resource-dropdown-popup"}));
        // The entries are drawn in a scrolling child of the popup, which is a window of its own.
        // Their IDs are therefore seeded by that child's name and not by the panel's scope.
        const ImGuiID entry = Harness::id({"##q"}, Harness::windowId(Harness::childWindowName(popupWindow, "##scrollingregion")));
        const ImVec2 center = imgui.itemCenter(entry);
        // Taken once the popup is open and the entry found, so that jobs dispatched by opening the
        // project or the popup are not counted.
        const int before = probeJob();
        imgui.click(center);
        imgui.frame(2);
        // Both probes are jobs themselves. If the first gets number 7 and the click dispatches one
        // job, that is 8 and the second probe 9, so 9 - 7 - 1 leaves 1.
        EXPECT_EQ(probeJob() - before - 1, c.jobs);
        // The edit is stored whatever is selected; the selection decides only whether a job
        // follows.
        EXPECT_EQ(json("/materials/m/pipeline"), "\"q\"");
    }
}

TEST_F(InspectorViewMaterialsTest, DroppedImageFileBecomesTheTexture) {
    projectRoot.write("red.png", TestSupport::readFile(TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data/skinned.png"));
    drawPanel("m");
    imgui.frame(2);
    const ImVec2 picker = imgui.itemCenter(inMaterial("m", {"Custom", "diffuseTexture", "##val"}));
    TestSupport::CapturedOutput captured;
    // The zero byte is appended by hand so that the payload carries its terminator along with the
    // path.
    dragAndDrop("DND_ASSET_CELL", path("red.png") + '\0', picker);
    EXPECT_THAT(captured.debug(), testing::HasSubstr("Dropped file " + path("red.png") + "\n"));
    // The import chooses the key of the new texture, so it is looked up by the file's name, and
    // the material must then refer to that key.
    const std::string texture{project().sections().textures.resourceByName("red.png")};
    ASSERT_FALSE(texture.empty());
    EXPECT_EQ(json("/materials/m/Custom/diffuseTexture"), "\"" + texture + "\"");

    /* A file that cannot be imported changes nothing */
    projectRoot.write("broken.png", "not an image");
    // Compared afterwards to catch an import that fails halfway and leaves a texture record
    // behind, even if the material stays untouched.
    const std::size_t changeCount = changes().changes().size();
    dragAndDrop("DND_ASSET_CELL", path("broken.png") + '\0', imgui.itemCenter(inMaterial("m", {"Custom", "normalTexture", "##val"})));
    EXPECT_EQ(json("/materials/m/Custom/normalTexture"), "null");
    EXPECT_EQ(changes().changes().size(), changeCount);
}

TEST_F(InspectorViewMaterialsTest, MaterialFieldShowsThumbnailAndUnfoldsThePanel) {
    select({"1"});
    // Four bytes for each of the 128 × 128 pixels, as RGBA8Unorm needs, 65536 in all.
    const std::vector<char> gray(4*128*128, char(0x80));
    // Thumbnails are filed under "ma" and the compiled index of the material, not its key in the
    // project.
    thumbnails->setThumbnail(format("ma{}", editor->_assetCompiler->materialInstance("m")),
        ImageView2D{PixelFormat::RGBA8Unorm, {128, 128}, std::span<const char>{gray}});
    imgui.frame(2);
    const ImGuiID header = Harness::id({"mesh"}, id({"objects", "1", "components", "0"}));
    imgui.click(imgui.itemCenter(header));
    imgui.frame(2);
    // Unfolding the mesh shows the material field, but the parameters stay hidden until that field
    // is unfolded as well.
    EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("shininess")));
    imgui.click(imgui.itemCenter(Harness::id({"material"}, Harness::id({"mesh"}, id({"objects", "1", "components", "0"})))));
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("shininess"));

    /* A material dropped on the thumbnail replaces it */
    const ImRect picker = *imgui.itemRect(Harness::id({"material", "##val"}, Harness::id({"mesh"}, id({"objects", "1", "components", "0"}))));
    // The thumbnail has no ID used here, so the point is derived from the picker: 30 pixels below
    // its lower edge and 60 in from its left, which is outside the picker itself.
    dragAndDrop("DND_MATERIAL", "masked", {picker.Min.x + 60.0f, picker.Max.y + 30.0f});
    EXPECT_EQ(json("/objects/1/components/0/mesh/material"), "\"masked\"");

    /* An empty material field has only the picker */
    select({"2"});
    imgui.frame(2);
    imgui.click(imgui.itemCenter(Harness::id({"mesh"}, id({"objects", "2", "components", "0"}))));
    imgui.frame(2);
    // The item that folds the panel out is missing when there is no material to show.
    EXPECT_FALSE(imgui.itemRect(Harness::id({"material"}, Harness::id({"mesh"}, id({"objects", "2", "components", "0"})))));
}

TEST_F(InspectorViewMaterialsTest, ShaderNamesWithSlashesAndTildesStayOneMember) {
    /* The parameters live below the shader's name as one member, the one the compiler reads,
       whatever the name holds; in the record path it is one escaped token */
    const struct {
        const char* name;
        const char* token;
    } cases[]{{"/", "~1"}, {"pbr/lit", "pbr~1lit"}, {"a~b", "a~0b"}, {"~1", "~01"}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // The same name goes in twice, as the shader's name and as the material's member with the
        // parameters. It is inserted unescaped, which works because none of the names holds a
        // quote or a backslash.
        open(std::string{R"({"shaders": {"custom": {"link": {"file": "default", "name": "Custom.frag"}, "name": ")"} +
            c.name + R"(", "stage": "fragment"}}, "pipelines": {"p": {"name": "P", "shader": "custom"}},
            "materials": {"m": {"name": "Mat", "pipeline": "p", ")" + c.name + R"(": {"shininess": 0.25}}}})");
        drawPanel("m");
        imgui.frame(2);
        EXPECT_THAT(imgui.text(), testing::HasSubstr("shininess"));
        EXPECT_EQ(scopeAfter, "/objects/1/components/0/mesh");

        // The scope path uses the escaped token, so the widget IDs contain it too.
        const ImGuiID field = inMaterial("m", {c.token, "shininess", "##val"});
        ASSERT_TRUE(imgui.itemRect(field));
        typeInto(field, "1");
        ASSERT_EQ(changes().changes().size(), 1u);
        EXPECT_EQ(changes().changes().back().path, std::string{"/materials/m/"} + c.token + "/shininess");
        const rapidjson::Value* const material = RapidJsonUtils::getMember(project().project()["materials"], "m");
        ASSERT_TRUE(material);
        // Looked up by the plain name as a direct member. Had "pbr/lit" been split at the slash,
        // the edit would be in a member "pbr" and this one would still hold 0.25.
        const rapidjson::Value* const parameters = RapidJsonUtils::getMember(*material, c.name);
        ASSERT_TRUE(parameters);
        EXPECT_EQ(RapidJsonUtils::jsonToString(*parameters), R"({"shininess":1.0})");
        /* No other member of the material was made on the way */
        EXPECT_EQ(material->MemberCount(), 3u);

        /* The compiled material holds the edit: 1.0 packs to 255 */
        {
            TestSupport::CapturedOutput quiet;
            // Compiled explicitly, so the bytes read below come from the edited project and not
            // from the compilation at opening, when the value was 0.25.
            ASSERT_TRUE(editor->_assetCompiler->compileMaterials());
        }
        EXPECT_EQ(parameterBytes("m", "shininess"), std::vector<unsigned>{255});
    }
}
