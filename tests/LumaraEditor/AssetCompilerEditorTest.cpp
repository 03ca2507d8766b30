/*
 * Checks what the asset compiler takes over from the editor in reset(): the Basis target for the
 * GPU's texture format, one converter and one importer per job system worker, and the project
 * data. Fake factories record what they make in variables shared by the whole file, so SetUp()
 * clears these before each test. Tests that need the plug-ins register the factories before making
 * the editor.
 */
#include "Base/PluginRegistry.h"
#include "EditorFixture.h"

using namespace LumaraEngine;

namespace {

/* Stand-ins for the Basis plug-ins, counting the instances made */
std::vector<Trade::AbstractImageConverter*> basisConverters;
int basisImporterCount = 0;

class FakeBasisImporter: public Trade::AbstractImporter {
    bool doIsOpened() const override { return false; }
    void doClose() override {}
    bool doOpenData(std::span<const char>) override { return false; }
};

std::unique_ptr<Trade::AbstractImageConverter> makeBasisConverter() {
    auto converter = std::make_unique<Trade::AbstractImageConverter>();
    // Only a borrowed pointer is kept, because the caller owns the converter. It may be read only
    // while the editor's compiler is alive.
    basisConverters.push_back(converter.get());
    return converter;
}

std::unique_ptr<Trade::AbstractImporter> makeBasisImporter() {
    ++basisImporterCount;
    return std::make_unique<FakeBasisImporter>();
}

struct AssetCompilerEditorTest: EditorFixture {
    void SetUp() override {
        basisConverters.clear();
        basisImporterCount = 0;
    }
    void TearDown() override {
        /* The compiler's instances go before their factories do */
        editor.reset();
        PluginRegistry::unregisterImageConverter("BasisImageConverter");
        PluginRegistry::unregisterImporter("BasisImporter");
    }

    void registerBasisPlugins() {
        PluginRegistry::registerImageConverter("BasisImageConverter", makeBasisConverter);
        PluginRegistry::registerImporter("BasisImporter", makeBasisImporter);
    }
};

TEST_F(AssetCompilerEditorTest, GpuFormatChoosesTheBasisTarget) {
    registerBasisPlugins();
    // The first four formats pass through unchanged, while 26, 0 and -1 fall back to 0 and
    // uncompressed "RGBA". Converted directly, -1 would become 4294967295, so the expected 0 shows
    // it is caught.
    const struct {
        int gpuFormat;
        std::uint32_t compressedFormat;
        const char* basisFormat;
    } cases[]{
        {7, 7, "Bc3RGBA"},
        {15, 15, "Bc7RGBA"},
        {25, 25, "Etc2RGBA"},
        {27, 27, "Astc4x4RGBA"},
        {26, 0, "RGBA"},
        {0, 0, "RGBA"},
        {-1, 0, "RGBA"},
    };
    makeEditor();
    for(const auto& c: cases) {
        SCOPED_TRACE(c.gpuFormat);
        // Has to be set before reset(), which reads it. One editor serves all cases, so each reset
        // must also replace the previous target: 26 comes right after 27 and must not keep
        // "Astc4x4RGBA".
        editor->_compressedTextureFormat = c.gpuFormat;
        editor->_assetCompiler->reset(*editor);
        EXPECT_EQ(editor->_assetCompiler->compressedFormat(), c.compressedFormat);
        EXPECT_EQ(editor->_assetCompiler->basisFormat(), c.basisFormat);
        /* Importers made from now on transcode to it */
        EXPECT_EQ(PluginRegistry::instantiateImporter("BasisImporter")->configuration().value("format"), c.basisFormat);
    }
}

TEST_F(AssetCompilerEditorTest, PerWorkerPluginsAreMadeOnce) {
    registerBasisPlugins();
    makeEditor();
    const std::size_t workers = editor->_jobSystem->workerCount();
    editor->_assetCompiler->reset(*editor);
    // Stops here on a mismatch, since the loop below would check nothing if the list were empty.
    ASSERT_EQ(basisConverters.size(), workers);
    EXPECT_EQ(basisImporterCount, int(workers));
    for(Trade::AbstractImageConverter* converter: basisConverters) {
        const Configuration& configuration = converter->configuration();
        EXPECT_EQ(configuration.value<int>("compression_level"), 2);
        EXPECT_EQ(configuration.value<int>("threads"), 1);
        EXPECT_EQ(configuration.value("mip_gen"), "false");
        EXPECT_EQ(configuration.value("mip_filter"), "box");
        EXPECT_EQ(configuration.value("y_flip"), "true");
        EXPECT_EQ(configuration.value("mip_srgb"), "true");
    }

    /* A second reset, as for the next project, makes none */
    editor->_assetCompiler->reset(*editor);
    EXPECT_EQ(basisConverters.size(), workers);
    EXPECT_EQ(basisImporterCount, int(workers));
}

TEST_F(AssetCompilerEditorTest, MissingBasisPluginsLeaveTheirEntriesEmpty) {
    makeEditor();
    editor->_assetCompiler->reset(*editor);
    EXPECT_EQ(basisConverters.size(), 0u);
    // Looks only for this text, so unrelated errors from making the editor do not fail the test.
    EXPECT_THAT(output.errors(), testing::Not(testing::HasSubstr("plugin Basis")));
    EXPECT_EQ(editor->_assetCompiler->basisFormat(), "RGBA");
}

TEST_F(AssetCompilerEditorTest, ResetTakesTheEditorsData) {
    makeEditor();
    ASSERT_TRUE(editor->_editorData.projectFile.parse(R"({"objects": {"3": {"name": "A"}}})"));
    editor->_assetCompiler->reset(*editor);
    EXPECT_TRUE(editor->_assetCompiler->compileObjects(false));
    EXPECT_NE(editor->_assetCompiler->objectInstance("3"), 0);

    /* The maps start over */
    editor->_assetCompiler->reset(*editor);
    // The record is still in the project, but nothing has been compiled since the reset, so its
    // key gives 0 again.
    EXPECT_EQ(editor->_assetCompiler->objectInstance("3"), 0);
}

}
