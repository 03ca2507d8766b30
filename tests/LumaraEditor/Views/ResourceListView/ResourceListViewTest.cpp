/* The resource list headless on a project loaded and compiled by the real project loading and
   asset compiler: tabs and tables, the search, the image size choices, creating, deleting and
   unlinking resources, reordering pipelines, completing a pipeline's features, records whose
   links do not resolve and dropped files. */

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <rapidjson/pointer.h>

#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Utils/Utils.h"
#include "ResourceListFixture.h"

using namespace LumaraEngine;

namespace {

// Records of every kind; "lost" ones link to a file that was never loaded.
constexpr const char* ResourcesProject = R"({
    "settings": {"project": {"name": "Resources", "version": [1, 1, 0]}},
    "meshes": {
        "cube": {"name": "Cube", "link": {"name": "PrimitiveCube", "file": "default"}},
        "lost": {"name": "Lost mesh", "link": {"name": "Gone", "file": "gone.glb"}}
    },
    "images": {
        "big": {"name": "Big", "compression": "none", "link": {"name": "big", "file": "images.png"}},
        "mid": {"name": "Mid", "compression": "none", "link": {"name": "mid", "file": "images.png"}},
        "small": {"name": "Small", "compression": "none", "link": {"name": "small", "file": "images.png"}},
        "lost": {"name": "Lost image", "compression": "none", "link": {"name": "gone", "file": "gone.png"}}
    },
    "textures": {"bigTexture": {"name": "Big texture", "image": "big"}},
    "shaders": {"frag": {"name": "Frag", "stage": "fragment", "features": ["ZETA", "ALPHA_MASKED", "UNKNOWN", "BETA"]}},
    "materials": {
        "plain": {"name": "Plain"},
        "linked": {"name": "Linked", "link": {"name": "Mat", "file": "scene.glb"}}
    },
    "pipelines": {
        "a": {"name": "A"},
        "b": {"name": "B"},
        "c": {"name": "C"},
        "linkedPipe": {"name": "Linked pipe", "shader": "frag", "features": {"ZETA": true}, "link": {"name": "LP", "file": "pipes.json"}}
    },
    "animations": {"lost": {"name": "Lost walk", "link": {"name": "Walk", "file": "gone.glb"}}},
    "skins": {"lost": {"name": "Lost skin", "link": {"name": "Skin", "file": "gone.glb"}}},
    "fonts": {"lost": {"name": "Lost font", "link": {"name": "font_0", "file": "gone.ttf"}}}
})";

struct ResourceListViewTest: ResourceListFixture {
    void load() {
        ResourceListFixture::load(ResourcesProject, {{"big", 1024, 1024}, {"mid", 100, 100}, {"small", 32, 32}});
    }

    // Puts `value` (JSON text) into the originals document at `pointer`.
    void setOriginal(const char* pointer, const char* value) {
        rapidjson::Document parsed;
        parsed.Parse(value);
        rapidjson::Pointer{pointer}.Set(project().originals(), rapidjson::Value{parsed, project().allocator()});
    }

    // The names of the records the view's search found, in order.
    std::vector<std::string> foundNames() const {
        std::vector<std::string> names;
        for(const RecordAccess record: view->_searchResult.range())
            names.emplace_back(std::as_const(record).subValue("name").asString());
        return names;
    }

    // The names of the section's records that contain `query`, ignoring case.
    std::vector<std::string> namesContaining(std::string_view section, std::string_view query) {
        std::vector<std::string> names;
        for(const std::string& key: keys(section)) {
            const std::string_view name = project()[format("/{}/{}/name", section, key)].asString();
            if(Utils::caseInsensitiveSearch(name, query) != -1) names.emplace_back(name);
        }
        return names;
    }

    // Right-clicks the "id" cell of `key` in the table `section` and returns the ID of the
    // context menu's entry `label` (the menu is open).
    ImGuiID openMenu(std::string_view section, const std::string& key, std::string_view label) {
        const ImGuiID row = inTable(section, {key, key});
        imgui.click(imgui.itemCenter(row), ImGuiMouseButton_Right);
        imgui.frame();
        return Harness::id({label}, Harness::windowId(Harness::popupWindowName(row)));
    }
    // Closes the open popup with a click on the empty part of the table below its rows.
    void closeMenu() {
        imgui.click({1270.0f, 710.0f});
        imgui.frame();
    }
};

const std::string DeleteLabel = std::string{"\xef\x80\x8d"} + " Delete";
const std::string UnlinkLabel = std::string{"\xef\x84\xa7"} + " Unlink";

TEST_F(ResourceListViewTest, TabsTablesAndTheSearchFollowTheShownKind) {
    load();

    /* The tabs in the order of the kinds */
    ImGuiTabBar* bar = ImGui::GetCurrentContext()->TabBars.GetByKey(id({"ResourceTabs"}));
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> tabs;
    for(ImGuiTabItem& tab: bar->Tabs) tabs.emplace_back(bar->GetTabName(&tab));
    EXPECT_EQ(tabs, (std::vector<std::string>{"Meshes", "Images", "Textures", "Shaders", "Materials", "Animations",
        "Skins", "Pipelines", "Fonts"}));

    /* A query typed once stays while the tabs switch; each table lists what matches on its kind
       (the meshes tab is shown first, so the query applies from the next tab on) */
    std::strcpy(view->_search, "i");
    const struct {
        std::string_view section;
        std::vector<std::string_view> headers;
    } cases[]{
        {"images", {ResourceListView::imageTableHeaders.begin(), ResourceListView::imageTableHeaders.end()}},
        {"textures", {ResourceListView::textureTableHeaders.begin(), ResourceListView::textureTableHeaders.end()}},
        {"shaders", {ResourceListView::shaderTableHeaders.begin(), ResourceListView::shaderTableHeaders.end()}},
        {"materials", {ResourceListView::materialTableHeaders.begin(), ResourceListView::materialTableHeaders.end()}},
        {"animations", {ResourceListView::animationTableHeaders.begin(), ResourceListView::animationTableHeaders.end()}},
        {"skins", {ResourceListView::skinTableHeaders.begin(), ResourceListView::skinTableHeaders.end()}},
        {"meshes", {ResourceListView::meshTableHeaders.begin(), ResourceListView::meshTableHeaders.end()}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.section);
        showTab(c.section);
        ImGuiTable* shown = table(c.section);
        ASSERT_NE(shown, nullptr);
        std::vector<std::string_view> headers;
        for(int i = 0; i != shown->ColumnsCount; ++i) headers.emplace_back(ImGui::TableGetColumnName(shown, i));
        EXPECT_EQ(headers, c.headers);
        EXPECT_EQ(foundNames(), namesContaining(c.section, "i"));
    }
    EXPECT_EQ(std::string{view->_search}, "i");
}

TEST_F(ResourceListViewTest, TabLabelsStayWholeInANarrowView) {
    load();
    /* As wide as the view is beside three others along the bottom of a small screen, and wide */
    for(const float width: {240.0f, 1024.0f}) {
        SCOPED_TRACE(width);
        ImGui::GetIO().DisplaySize = {width, 600.0f};
        imgui.frame(3);
        ImGuiTabBar* bar = ImGui::GetCurrentContext()->TabBars.GetByKey(id({"ResourceTabs"}));
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->Tabs.Size, 9);
        for(ImGuiTabItem& tab: bar->Tabs) {
            SCOPED_TRACE(bar->GetTabName(&tab));
            EXPECT_GE(tab.Width, tab.ContentWidth);
        }
    }
}

TEST_F(ResourceListViewTest, MaxSizeOffersTheSourceSizeAndItsHalvingsDownTo64Wide) {
    load();
    showTab("images");
    const struct {
        std::string key;
        std::vector<std::string> offered;
        std::string notOffered;
    } cases[]{
        {"big", {"1024x1024", "512x512", "256x256", "128x128", "64x64"}, "32x32"},
        /* Narrower than 128 pixels: the source size alone, also below 64 */
        {"mid", {"100x100"}, "50x50"},
        {"small", {"32x32"}, "16x16"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.key);
        const ImGuiID combo = inTable("images", {c.key, "##maxSize"});
        imgui.click(imgui.itemCenter(combo));
        imgui.frame();
        const ImGuiID list = Harness::windowId("##Combo_00");
        for(const std::string& size: c.offered) EXPECT_TRUE(imgui.itemRect(Harness::id({size}, list))) << size;
        EXPECT_FALSE(imgui.itemRect(Harness::id({c.notOffered}, list)));
        /* A second click closes it */
        imgui.click(imgui.itemCenter(combo));
        imgui.frame();
    }

    /* A choice is one change of the record's maxSize to [w, h] */
    imgui.click(imgui.itemCenter(inTable("images", {"big", "##maxSize"})));
    imgui.frame();
    const std::size_t before = changes().changes().size();
    imgui.click(imgui.itemCenter(Harness::id({"256x256"}, Harness::windowId("##Combo_00"))));
    imgui.frame();
    EXPECT_EQ(json("/images/big/maxSize"), "[256,256]");
    ASSERT_EQ(changes().changes().size(), before + 1);
    EXPECT_EQ(changes().changes().back().path, "/images/big/maxSize");

    /* An image without pixels has no size to choose: "?" and no combo */
    editor->_editorData.resources->images.add(FileLink{"gone.png", "gone"},
        Trade::ImageData2D{PixelFormat::RGBA8Unorm, {0, 0}, {}});
    imgui.frame(2);
    EXPECT_FALSE(imgui.itemRect(inTable("images", {"lost", "##maxSize"})));
    EXPECT_TRUE(imgui.itemRect(inTable("images", {"big", "##maxSize"})));
}

TEST_F(ResourceListViewTest, CreateAddsANamedRecordAsOneUndoStep) {
    load();
    const struct {
        std::string_view section;
        std::string first, second;
    } cases[]{
        {"textures", "texture", "texture.000"},
        {"materials", "material", "material.000"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.section);
        showTab(c.section);
        const std::vector<std::string> before = keys(c.section);
        std::vector<std::string> names;
        for(int i = 0; i != 2; ++i) {
            const std::int32_t last = changes().lastChangeIndex();
            imgui.click(imgui.itemCenter(id({"Create"})));
            ASSERT_EQ(changes().lastChangeIndex(), last + 1);
            EXPECT_EQ(changes().lastChange().group, -1);
            const std::vector<std::string> after = keys(c.section);
            ASSERT_EQ(after.size(), before.size() + std::size_t(i) + 1);
            names.emplace_back(project()[format("/{}/{}/name", c.section, after.back())].asString());
        }
        /* Compiled at once */
        if(c.section == "materials") EXPECT_NE(editor->_assetCompiler->materialInstance(keys(c.section).back()), 0);
        EXPECT_EQ(names, (std::vector<std::string>{c.first, c.second}));
        EXPECT_TRUE(changes().hasUnsavedChanges());

        /* Each creation undoes on its own */
        changes().undoLast();
        EXPECT_EQ(keys(c.section).size(), before.size() + 1);
        changes().undoLast();
        EXPECT_EQ(keys(c.section), before);
    }
}

TEST_F(ResourceListViewTest, DeleteAndUnlinkFollowTheLinks) {
    load();
    setOriginal("/materials/scene.glb/Mat", R"({"name": "Imported"})");

    /* A mesh that is loaded cannot be deleted, one whose file is gone can */
    showTab("meshes");
    const ImGuiID deleteCube = openMenu("meshes", "cube", DeleteLabel);
    imgui.mouseMove(imgui.itemCenter(deleteCube));
    imgui.frame(2);
    EXPECT_TRUE(ImGui::FindWindowByName("##Tooltip_00") && ImGui::FindWindowByName("##Tooltip_00")->Active);
    EXPECT_NE(imgui.text().find("Cannot delete resources which\nhave valid asset references."), std::string::npos) << imgui.text();
    imgui.click(imgui.itemCenter(deleteCube));
    imgui.frame(2);
    EXPECT_TRUE(has("/meshes/cube"));
    closeMenu();
    imgui.click(imgui.itemCenter(openMenu("meshes", "lost", DeleteLabel)));
    imgui.frame(2);
    EXPECT_FALSE(has("/meshes/lost"));

    /* A linked material: no Unlink while its original exists, no Delete while linked */
    showTab("materials");
    const ImGuiID unlink = openMenu("materials", "linked", UnlinkLabel);
    EXPECT_FALSE(imgui.itemRect(unlink));
    imgui.click(imgui.itemCenter(Harness::id({DeleteLabel}, Harness::windowId(Harness::popupWindowName(inTable("materials", {"linked", "linked"}))))));
    imgui.frame(2);
    EXPECT_TRUE(has("/materials/linked"));
    closeMenu();

    /* Once the imported file no longer holds it, Unlink removes the link (one change), and then
       it can be deleted */
    project().originals()["materials"]["scene.glb"].RemoveMember("Mat");
    const std::size_t before = changes().changes().size();
    imgui.click(imgui.itemCenter(openMenu("materials", "linked", UnlinkLabel)));
    imgui.frame(2);
    EXPECT_EQ(json("/materials/linked/link"), "missing");
    EXPECT_EQ(changes().changes().size(), before + 1);
    imgui.click(imgui.itemCenter(openMenu("materials", "linked", DeleteLabel)));
    imgui.frame(2);
    EXPECT_FALSE(has("/materials/linked"));
    changes().undoLast();
    EXPECT_EQ(json("/materials/linked/name"), "\"Linked\"");
}

TEST_F(ResourceListViewTest, PipelinesMoveByDragAndDrop) {
    load();
    showTab("pipelines");
    const auto moved = [](std::vector<std::string> order, const std::string& key, const std::string& before) {
        if(key == before) return order;
        order.erase(std::find(order.begin(), order.end(), key));
        order.insert(before.empty() ? order.end() : std::find(order.begin(), order.end(), before), key);
        return order;
    };
    const struct {
        std::string dragged, target;
    } cases[]{
        {"c", "a"},
        /* The space below the last row: to the end */
        {"a", ""},
        /* On its own row: nothing moves */
        {"b", "b"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.dragged + " on " + c.target);
        const std::vector<std::string> expected = moved(keys("pipelines"), c.dragged, c.target);
        const ImVec2 from = imgui.itemCenter(inTable("pipelines", {c.dragged, c.dragged}));
        const ImVec2 to = imgui.itemCenter(c.target.empty() ? inTable("pipelines", {"##enddrop"}) :
            inTable("pipelines", {c.target, c.target}));
        imgui.dragAndDrop(from, to);
        imgui.frame(2);
        EXPECT_EQ(keys("pipelines"), expected);
    }
}

TEST_F(ResourceListViewTest, SelectingAPipelineRecordsItsShadersMissingFeaturesAsFalse) {
    load();
    setOriginal("/pipelines/pipes.json/LP", R"({"features": {"ALPHA_MASKED": true}})");
    showTab("pipelines");
    const std::size_t before = changes().changes().size();
    imgui.click(imgui.itemCenter(inTable("pipelines", {"linkedPipe", "linkedPipe"})));
    imgui.frame();

    EXPECT_EQ(editor->_editorData.selectedPipeline, "linkedPipe");
    EXPECT_EQ(view->_selectedPipelineFeatures, (std::vector<std::string>{"ALPHA_MASKED", "BETA", "UNKNOWN", "ZETA"}));
    /* The two unknown ones, in the record's own value, one undo step; the others keep theirs and
       the imported original stays as it was */
    EXPECT_EQ(json("/pipelines/linkedPipe/features/BETA"), "false");
    EXPECT_EQ(json("/pipelines/linkedPipe/features/UNKNOWN"), "false");
    EXPECT_EQ(json("/pipelines/linkedPipe/features/ZETA"), "true");
    EXPECT_EQ(json("/pipelines/linkedPipe/features/ALPHA_MASKED"), "true");
    EXPECT_EQ(RapidJsonUtils::jsonToString(project().originals()["pipelines"]["pipes.json"]["LP"]),
        R"({"features":{"ALPHA_MASKED":true}})");
    ASSERT_EQ(changes().changes().size(), before + 2);
    EXPECT_NE(changes().changes().back().group, -1);
    EXPECT_EQ(changes().changes()[before].group, changes().changes().back().group);
    EXPECT_TRUE(changes().hasUnsavedChanges());
    changes().undoLast();
    EXPECT_EQ(json("/pipelines/linkedPipe/features/BETA"), "missing");
    EXPECT_EQ(json("/pipelines/linkedPipe/features/ZETA"), "true");

    /* Selecting it again with every feature known writes nothing */
    view->cacheSelectedPipelineFeatures();
    const std::size_t after = changes().changes().size();
    view->cacheSelectedPipelineFeatures();
    EXPECT_EQ(changes().changes().size(), after);
}

TEST_F(ResourceListViewTest, RecordKeysWithSlashesAndTildesEditTheirOwnRecord) {
    /* A record key is one escaped token of the record path, in the table's rows and in the
       selected entry's panel, whatever it holds ("/" once aborted drawing the table) */
    ResourceListFixture::load(R"({
        "settings": {"project": {"name": "Keys", "version": [1, 1, 0]}},
        "shaders": {"frag": {"name": "Frag", "stage": "fragment", "features": ["BETA"]}},
        "pipelines": {"/": {"name": "Slash", "shader": "frag"}, "pbr/lit": {"name": "Lit", "shader": "frag"},
                      "a~b": {"name": "Tilde", "shader": "frag"}, "~1": {"name": "Escape", "shader": "frag"}}
    })");
    showTab("pipelines");
    const struct {
        const char* key;
        const char* token;
        const char* name;
    } cases[]{{"/", "~1", "Slash"}, {"pbr/lit", "pbr~1lit", "Lit"}, {"a~b", "a~0b", "Tilde"}, {"~1", "~01", "Escape"}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.key);
        const std::size_t before = changes().changes().size();
        imgui.click(imgui.itemCenter(inTable("pipelines", {c.token, c.key})));
        imgui.frame(2);
        EXPECT_EQ(editor->_editorData.selectedPipeline, c.key);
        /* Its shader's feature is recorded in that pipeline's own record */
        EXPECT_EQ(view->_selectedPipelineFeatures, std::vector<std::string>{"BETA"});
        ASSERT_EQ(changes().changes().size(), before + 1);
        EXPECT_EQ(changes().changes().back().path, std::string{"/pipelines/"} + c.token + "/features/BETA");
        const rapidjson::Value* const record = RapidJsonUtils::getMember(project().project()["pipelines"], c.key);
        ASSERT_TRUE(record);
        EXPECT_EQ(RapidJsonUtils::jsonToString(*record), R"({"name":")" + std::string{c.name} + R"(","shader":"frag","features":{"BETA":false}})");
        /* The panel shows the selected record's own name */
        EXPECT_TRUE(imgui.itemRect(id({"pipelines", c.token, "name", "##val"})));
    }
    EXPECT_EQ(RapidJsonUtils::getMember(project().project()["pipelines"], "pbr"), nullptr);
}

TEST_F(ResourceListViewTest, UnresolvedLinksShowQuestionMarksAndMissing) {
    load();
    /* The row of the record whose link does not resolve, and one whose link does */
    const struct {
        std::string_view section;
        const char* lost;
        const char* loaded;
    } cases[]{
        {"meshes", "Lost mesh", "Cube"},
        {"images", "Lost image", "Big"},
        {"animations", "Lost walk", nullptr},
        {"skins", "Lost skin", nullptr},
        {"fonts", "Lost font", nullptr},
    };
    const auto lineWith = [&](const char* name) {
        const std::string& text = imgui.text();
        const std::size_t found = text.find(name);
        if(found == std::string::npos) return std::string{};
        const std::size_t begin = text.rfind('\n', found), end = text.find('\n', found);
        return text.substr(begin == std::string::npos ? 0 : begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.section);
        showTab(c.section);
        const std::string lost = lineWith(c.lost);
        EXPECT_NE(lost.find("(missing)"), std::string::npos) << imgui.text();
        EXPECT_NE(lost.find("?"), std::string::npos) << imgui.text();
        if(!c.loaded) continue;
        const std::string loaded = lineWith(c.loaded);
        ASSERT_FALSE(loaded.empty()) << imgui.text();
        EXPECT_EQ(loaded.find("(missing)"), std::string::npos) << loaded;
        EXPECT_EQ(loaded.find("?"), std::string::npos) << loaded;
    }
}

TEST_F(ResourceListViewTest, TableCellsEditTheRecord) {
    load();
    /* The compression combo of an image */
    showTab("images");
    imgui.click(imgui.itemCenter(inTable("images", {"big", "compression", "##val"})));
    imgui.frame();
    /* The choices are pushed by their index */
    imgui.click(imgui.itemCenter(Harness::id({"uastc"}, Harness::indexId(2, Harness::windowId("##Combo_00")))));
    imgui.frame();
    EXPECT_EQ(json("/images/big/compression"), R"("uastc")");
    EXPECT_EQ(json("/images/mid/compression"), R"("none")");

    /* Its streaming checkbox, back and forth */
    const std::string stream = json("/images/big/stream");
    ASSERT_TRUE(stream == "true" || stream == "false") << stream;
    imgui.click(imgui.itemCenter(inTable("images", {"big", "stream", "##stream"})));
    imgui.frame();
    EXPECT_EQ(json("/images/big/stream"), stream == "true" ? "false" : "true");
    imgui.click(imgui.itemCenter(inTable("images", {"big", "stream", "##stream"})));
    imgui.frame();
    EXPECT_EQ(json("/images/big/stream"), stream);

    /* A mesh's import scaling, typed into its drag field */
    showTab("meshes");
    const ImVec2 scaling = imgui.itemCenter(inTable("meshes", {"cube", "importScaling", "##val"}));
    imgui.setModifiers(Harness::Ctrl);
    imgui.click(scaling);
    imgui.setModifiers(0);
    imgui.type("2.5");
    imgui.frame();
    imgui.pressKey(ImGuiKey_Enter);
    imgui.frame(2);
    EXPECT_EQ(json("/meshes/cube/importScaling"), "2.5");
    /* A mesh that is not loaded has no scaling to edit */
    EXPECT_FALSE(imgui.itemRect(inTable("meshes", {"lost", "importScaling", "##val"})));
    EXPECT_EQ(changes().changes().size(), 4u);
}

TEST_F(ResourceListViewTest, ChoosingAPipelinesShaderListsItsFeatures) {
    load();
    showTab("pipelines");
    imgui.click(imgui.itemCenter(inTable("pipelines", {"a", "a"})));
    imgui.frame();
    EXPECT_TRUE(view->_selectedPipelineFeatures.empty());

    imgui.click(imgui.itemCenter(inTable("pipelines", {"a", "shader", "##val"})));
    imgui.frame();
    const std::string popupWindow = Harness::popupWindowName(inTable("pipelines", {"a", "shader", "resource-dropdown-popup"}));
    imgui.click(imgui.itemCenter(Harness::id({"##frag"}, Harness::windowId(Harness::childWindowName(popupWindow, "##scrollingregion")))));
    imgui.frame(2);
    EXPECT_EQ(json("/pipelines/a/shader"), R"("frag")");
    EXPECT_EQ(view->_selectedPipelineFeatures, (std::vector<std::string>{"ALPHA_MASKED", "BETA", "UNKNOWN", "ZETA"}));
    EXPECT_EQ(json("/pipelines/a/features"), R"({"ALPHA_MASKED":false,"BETA":false,"UNKNOWN":false,"ZETA":false})");
    /* The settings panel shows a checkbox per feature (the mouse away from the picker's tooltip) */
    imgui.mouseMove({0.0f, 0.0f});
    imgui.frame();
    for(const char* feature: {"ALPHA_MASKED", "BETA", "UNKNOWN", "ZETA"})
        EXPECT_NE(imgui.text().find(feature), std::string::npos) << feature;
}

TEST_F(ResourceListViewTest, DroppedFontFileBecomesAFontRecord) {
    load();
    std::filesystem::path font = TestSupport::sourceDirectory()/"data"/"fonts"/"DejaVuSans.ttf";
    if(!std::filesystem::exists(font)) font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::filesystem::create_directories(projectRoot.path()/"fonts");
    std::filesystem::copy_file(font, projectRoot.path()/"fonts"/"Dropped.ttf");
    const std::string path = (projectRoot.path()/"fonts"/"Dropped.ttf").string();
    showTab("fonts");
    dragAndDrop("DND_ASSET_CELL", path + '\0', {640.0f, 500.0f});
    editor->_jobSystem->waitForIdle();
    imgui.frame(2);

    std::string added;
    for(const std::string& key: keys("fonts"))
        if(json(format("/fonts/{}/link/file", key)) == R"("fonts\\Dropped.ttf")") added = key;
    ASSERT_FALSE(added.empty()) << json("/fonts");
    EXPECT_EQ(json(format("/fonts/{}/name", added)), R"("Dropped.ttf")");
    EXPECT_EQ(json(format("/fonts/{}/link/name", added)), R"("font_0")");
    EXPECT_NE(editor->_assetCompiler->fontInstance(added), 0);
    EXPECT_NE(imgui.text().find("Dropped.ttf"), std::string::npos) << imgui.text();
}

TEST_F(ResourceListViewTest, DroppedFilesAreImported) {
    load();
    const std::string path = (projectRoot.path()/"scene.glb").string();
    dragAndDrop("DND_ASSET_CELL", path + '\0', {640.0f, 500.0f});
    EXPECT_NE(output.debug().find("Dropped file " + path), std::string::npos) << output.debug();
    EXPECT_TRUE(called(format("loadScene {} 0 ''", path)));
}

}

namespace {

TEST_F(ResourceListViewTest, SettingsPanelsShowTheSelectedEntryWhateverTheSearch) {
    load();
    showTab("pipelines");
    EXPECT_NE(imgui.text().find("No pipeline selected."), std::string::npos);
    imgui.click(imgui.itemCenter(inTable("pipelines", {"a", "a"})));
    imgui.frame();
    EXPECT_EQ(editor->_editorData.selectedPipeline, "a");
    EXPECT_NE(imgui.text().find("No shader selected."), std::string::npos) << imgui.text();

    /* A query that hides the row keeps its panel */
    std::strcpy(view->_search, "zzz");
    imgui.frame();
    EXPECT_FALSE(imgui.itemRect(inTable("pipelines", {"a", "a"})));
    EXPECT_NE(imgui.text().find("No shader selected."), std::string::npos);
    view->_search[0] = '\0';

    showTab("fonts");
    EXPECT_NE(imgui.text().find("No font selected."), std::string::npos);
    /* The row is wider than the half-width table: clicked near its left end */
    const std::optional<ImRect> fontRow = imgui.itemRect(inTable("fonts", {"lost", "lost"}));
    ASSERT_TRUE(fontRow);
    imgui.click({fontRow->Min.x + 8.0f, fontRow->GetCenter().y});
    imgui.frame();
    EXPECT_EQ(editor->_editorData.selectedFont, "lost");
    EXPECT_EQ(imgui.text().find("No font selected."), std::string::npos);
    EXPECT_NE(imgui.text().find("Selected font:"), std::string::npos);
}

}

namespace {

TEST_F(ResourceListViewTest, PipelineAndFontTablesDrawOnlyTheRowsInView) {
    /* Far more rows than the 720-pixel display holds */
    constexpr int Count = 300;
    std::string pipelines, fonts;
    for(int i = 0; i != Count; ++i) {
        pipelines += format(R"({}"p{}": {{"name": "Pipeline {}"}})", i ? ", " : "", i, i);
        fonts += format(R"({}"f{}": {{"name": "Font {}"}})", i ? ", " : "", i, i);
    }
    ResourceListFixture::load(format(R"({{"settings": {{"project": {{"name": "Rows", "version": [1, 1, 0]}}}},
        "pipelines": {{{}}}, "fonts": {{{}}}}})", pipelines, fonts));
    /* Without the harness's text log: ImGui turns every list clipper off while it logs */
    imgui.setDraw([this] {
        ImGui::LogFinish();
        editor->update();
        view->drawContent();
    });

    /* The first row of a table, whose rows the clipper measures, is always drawn: the middle one
       shows the clipping at both ends */
    const struct {
        std::string_view section;
        std::string first, middle, last;
    } cases[]{
        {"pipelines", "p0", format("p{}", Count/2), format("p{}", Count - 1)},
        {"fonts", "f0", format("f{}", Count/2), format("f{}", Count - 1)},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.section);
        showTab(c.section);
        const std::optional<ImRect> first = imgui.itemRect(inTable(c.section, {c.first, c.first}));
        ASSERT_TRUE(first);
        EXPECT_FALSE(imgui.itemRect(inTable(c.section, {c.middle, c.middle})));
        EXPECT_FALSE(imgui.itemRect(inTable(c.section, {c.last, c.last})));

        /* Scrolled to the end (the wheel over the row's left end, inside the table), the last row
           is drawn and the middle one is not */
        imgui.mouseMove({first->Min.x + 8.0f, first->GetCenter().y});
        imgui.wheel(-1000.0f);
        imgui.frame(2);
        EXPECT_TRUE(imgui.itemRect(inTable(c.section, {c.last, c.last})));
        EXPECT_FALSE(imgui.itemRect(inTable(c.section, {c.middle, c.middle})));
        imgui.wheel(1000.0f);
        imgui.frame(2);
    }

    /* A query shows its matches in section order from the top */
    std::strcpy(view->_search, "Pipeline 29");
    showTab("pipelines");
    EXPECT_TRUE(imgui.itemRect(inTable("pipelines", {"p29", "p29"})));
    EXPECT_TRUE(imgui.itemRect(inTable("pipelines", {"p299", "p299"})));
    EXPECT_FALSE(imgui.itemRect(inTable("pipelines", {"p0", "p0"})));
}

}
