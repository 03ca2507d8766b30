/*
 * Tests how the asset compiler builds the fonts that text materials use. compileFonts() gives each
 * font whose file it finds an index and an empty entry, a worker then reads the blob from the
 * project's cache folder or builds it, and a follow-up on the main thread installs it and raises
 * the revision. With an editor, a finished blob is therefore there only after waitForIdle(). The
 * fixture works out the expected cache file names and blobs on its own and compares them with what
 * the compiler left.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <xxhash.h>

#include "AssetCompilerFixture.h"
#include "EditorFixture.h"
#include "LogLines.h"
#include "TestFonts.h"
#include "TextKit/FontBuilder.h"

using namespace LumaraEngine;

namespace {

std::string hash128(std::string_view bytes) {
    const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
    // Two halves of 16 zero-padded hex digits plus the terminator make 33. The low half comes
    // first, and swapping them would change every expected file name.
    char text[33];
    std::snprintf(text, sizeof(text), "%016llx%016llx", (unsigned long long)hash.low64, (unsigned long long)hash.high64);
    return text;
}

std::string fileText(const std::filesystem::path& path) {
    // Binary mode keeps the bytes exact for comparison with a blob. A file that cannot be opened
    // gives an empty string.
    std::ifstream file{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{file}, std::istreambuf_iterator<char>{}};
}

/* A project whose text material "text" uses font "f1" (a Text.frag pipeline) and whose other
   material uses "f2" with another shader; both fonts are DejaVu Sans */
struct AssetCompilerFonts: EditorFixture {
    void SetUp() override {
        makeEditor();
        const std::vector<std::byte>& bytes = TextKit::Testing::dejaVuSansFile();
        dejaVuSans.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        load(R"("f1": {"link": {"file": "fonts/DejaVuSans.ttf", "name": "DejaVuSans"}, "characters": "abc", "outline": false},
                "f2": {"link": {"file": "fonts/DejaVuSans.ttf", "name": "DejaVuSans"}, "characters": "xyz"})");
    }

    // A project with these font records; the resource manager holds DejaVu Sans.
    void load(const std::string& fonts) {
        // Only "text" leads to Text.frag, through p1 and s1, so only its font f1 counts as used.
        // The materials naming f2 end at Phong.frag or at a pipeline without a shader.
        ASSERT_TRUE(editor->_editorData.projectFile.parse(R"({
            "shaders": {"s1": {"link": {"file": "shaders/Text.frag", "name": "Text.frag"}},
                        "s2": {"link": {"file": "shaders/Phong.frag", "name": "Phong.frag"}}},
            "pipelines": {"p1": {"shader": "s1"}, "p2": {"shader": "s2"}, "p3": {"shader": ""}},
            "materials": {"plain": {"pipeline": "p2", "Text": {"font": "f2"}}, "noshader": {"pipeline": "p3", "Text": {"font": "f2"}},
                          "text": {"pipeline": "p1", "Text": {"font": "f1"}}},
            "fonts": {)" + fonts + "}}"));
        editor->_editorData.projectData->setRoot(projectRoot.path().string());
        setFontFile(dejaVuSans);
        editor->_assetCompiler->reset(*editor);
    }

    void setFontFile(const std::string& bytes) {
        // The manager takes the array over, so each call hands it a fresh copy. The link is the
        // same each time, which lets a test swap the bytes behind the font records.
        Array<char> payload{bytes.size()};
        std::memcpy(payload.data(), bytes.data(), bytes.size());
        ResourceManager<Array<char>>& fonts = editor->_editorData.resources->fonts;
        if(!fonts.remainingCapacity()) fonts.allocate(4);
        fonts.add(FileLink{"fonts/DejaVuSans.ttf", "DejaVuSans"}, std::move(payload));
    }

    RecordAccess font(const std::string& key) { return editor->_editorData.projectFile.sections().fonts[key]; }
    AssetCompiler& compiler() { return *editor->_assetCompiler; }
    EditorSceneData& sceneData() { return *editor->_editorData.sceneData; }
    JobSystem& jobs() { return *editor->_jobSystem; }
    std::filesystem::path cache() const { return projectRoot.path()/"cache"; }

    // The blob compiled for a font key, as text.
    std::string blob(const std::string& key) {
        const std::uint16_t index = compiler().fontInstance(key);
        // The marker keeps two cases apart: a key without a font gives "<no index>", while a font
        // whose blob is not installed gives an empty string.
        if(!index || index >= sceneData()._fontDatas.size()) return "<no index>";
        const std::span<const char> data = sceneData()._fontDatas[index]->data();
        return {data.data(), data.size()};
    }

    // The cache file name of DejaVu Sans built with these inputs, computed from its parts.
    std::string cacheName(const std::string& characters, const std::string& outlineSize) const {
        // The font file enters through its own hash, so changed bytes give another name. For "abc"
        // without outline, the text hashed is "1792", the 32 digits of the file hash, "abc" and
        // "0".
        return hash128("1792" + hash128(dejaVuSans) + characters + outlineSize) + ".bin";
    }

    std::vector<std::string> cacheFiles() const {
        std::vector<std::string> names;
        // Iterating over a missing folder would throw, and the cache folder may not exist yet. The
        // names are sorted below because directory order is unspecified.
        if(std::filesystem::is_directory(cache()))
            for(const auto& entry: std::filesystem::directory_iterator{cache()}) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dejaVuSans;
    /* Lines printed on threads without a redirection (the font job's worker) */
    TestSupport::LogLines workerLines;
};

std::string blobText(const std::vector<std::byte>& blob) {
    return {reinterpret_cast<const char*>(blob.data()), blob.size()};
}

}

TEST_F(AssetCompilerFonts, UsedFontsAreBuiltIntoTheCache) {
    const std::uint32_t revision = sceneData()._fontsRevision;
    EXPECT_TRUE(compiler().compileFonts());
    /* Every resolvable font has an index and an empty entry before the job installs anything */
    ASSERT_NE(compiler().fontInstance("f1"), 0);
    ASSERT_NE(compiler().fontInstance("f2"), 0);
    EXPECT_EQ(blob("f2"), "");
    // Holds even if the worker is already done: the busy state lasts until the follow-up has run
    // on this thread, which has run none yet.
    EXPECT_TRUE(compiler().isCompilingFonts());
    /* One progress entry, one step per queued font */
    ASSERT_EQ(editor->_progresses.size(), 1u);
    const Progress& progress = *editor->_progresses.back();
    EXPECT_EQ(progress.title, "Compiling fonts");
    EXPECT_EQ(progress.total.load(), 1);

    jobs().waitForIdle();
    EXPECT_EQ(progress.done.load(), 1);
    EXPECT_EQ(progress.references.load(), 0);
    EXPECT_FALSE(compiler().isCompilingFonts());
    EXPECT_EQ(sceneData()._fontsRevision, revision + 1);
    EXPECT_EQ(sceneData()._revision, sceneData()._fontsRevision);

    const std::string name = cacheName("abc", "0");
    EXPECT_EQ(cacheFiles(), std::vector<std::string>{name});
    EXPECT_EQ(blob("f1"), blobText(TextKit::Testing::dejaVuSansBlob("abc")));
    EXPECT_EQ(fileText(cache()/name), blob("f1"));
    /* Only the used font was built, and an unused one logs nothing */
    EXPECT_EQ(blob("f2"), "");
    // This line marks a real build. Later tests count it to tell a build from a cache hit.
    EXPECT_EQ(workerLines.take(), std::vector<std::string>{"Failed loading font cache file: " + (cache()/name).string() + ", re-compiling"});
    EXPECT_EQ(output.warnings(), "");
}

TEST_F(AssetCompilerFonts, CacheNameFollowsCharactersAndOutline) {
    // The key text and the width given to the builder are separate columns because they can
    // differ: 0.1234 enters the name as "0.123", but the blob is built with the full 0.1234.
    const struct {
        const char* record;
        const char* characters;
        const char* outlineSize;
        float outlineWidth;
    } cases[]{
        {R"("characters": "abc", "outline": false, "outlineSize": 0.5)", "abc", "0", 0.0f},
        /* The size enters only with the outline */
        {R"("characters": "abc", "outline": false, "outlineSize": 0.25)", "abc", "0", 0.0f},
        {R"("characters": "cba", "outline": false)", "cba", "0", 0.0f},
        {R"("characters": "abc", "outline": true, "outlineSize": 0.025)", "abc", "0.025", 0.025f},
        {R"("characters": "Hi", "outline": true, "outlineSize": 0.1234)", "Hi", "0.123", 0.1234f},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.record);
        // Loading resets the compiler but keeps the cache folder, so files add up over the cases:
        // five records leave four files.
        load(std::string{R"("f1": {"link": {"file": "fonts/DejaVuSans.ttf", "name": "DejaVuSans"}, )"} + c.record + "}");
        compiler().compileFonts();
        jobs().waitForIdle();
        const std::filesystem::path path = cache()/cacheName(c.characters, c.outlineSize);
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(fileText(path), blob("f1"));
        EXPECT_EQ(blob("f1"), blobText(TextKit::Testing::dejaVuSansBlob(c.characters, c.outlineWidth)));
    }
    /* The two records that differ only in an unused outline size share one file */
    EXPECT_EQ(cacheFiles().size(), 4u);
}

TEST_F(AssetCompilerFonts, CacheKeyFormatsAndCharacterRanges) {
    /* The outline size enters the key with three significant digits */
    EXPECT_EQ(format("{:.3}", 0.0f), "0");
    EXPECT_EQ(format("{:.3}", 2.5f), "2.5");
    // With three significant digits, 1000 no longer fits in plain notation and switches to an
    // exponent.
    EXPECT_EQ(format("{:.3}", 1000.0f), "1e+03");
    /* Consecutive code points in order make one range */
    EXPECT_EQ(TextKit::characterRangesFromUtf8("abc").size(), 1u);
    // Each character lies below the one before it, so none extends a range. The order given is
    // kept, which fits "abc" and "cba" having separate cache files.
    EXPECT_EQ(TextKit::characterRangesFromUtf8("cba").size(), 3u);
}

TEST_F(AssetCompilerFonts, SecondBuildReadsTheCacheAndCorruptFilesAreRebuilt) {
    compiler().compileFonts();
    jobs().waitForIdle();
    const std::string built = blob("f1");
    const std::filesystem::path path = cache()/cacheName("abc", "0");
    // take() also empties the log, so the check after the second build sees only that build's
    // lines.
    ASSERT_EQ(workerLines.take().size(), 1u);

    compiler().compileFonts();
    jobs().waitForIdle();
    EXPECT_EQ(workerLines.take(), std::vector<std::string>{});
    EXPECT_EQ(blob("f1"), built);

    // The second sample is the first half of a real blob. It begins like a valid one, so looking
    // at the start alone would not reject it.
    for(const std::string& corrupt: {std::string{"not a font blob"}, built.substr(0, built.size()/2)}) {
        SCOPED_TRACE(corrupt.size());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the next build reads it.
        std::ofstream{path, std::ios::binary | std::ios::trunc} << corrupt;
        compiler().compileFonts();
        jobs().waitForIdle();
        EXPECT_EQ(workerLines.take(), std::vector<std::string>{"Failed loading font cache file: " + path.string() + ", re-compiling"});
        EXPECT_EQ(blob("f1"), built);
        EXPECT_EQ(fileText(path), built);
    }
}

TEST_F(AssetCompilerFonts, UnwritableCacheOnlyCostsARebuild) {
    /* A file where the cache folder belongs */
    std::ofstream{cache()} << "in the way";
    // Nothing can be cached, so the second round must build again, with the same single message
    // and the same blob as the first.
    for(int i = 0; i != 2; ++i) {
        SCOPED_TRACE(i);
        compiler().compileFonts();
        jobs().waitForIdle();
        EXPECT_EQ(workerLines.take(), (std::vector<std::string>{
            "Failed creating the cache folder: cannot open the folder " + cache().string() + ": Not a directory"}));
        EXPECT_EQ(blob("f1"), blobText(TextKit::Testing::dejaVuSansBlob("abc")));
    }
}

TEST_F(AssetCompilerFonts, FailedBuildKeepsThePreviousBlob) {
    compiler().compileFonts();
    jobs().waitForIdle();
    const std::string built = blob("f1");
    workerLines.take();

    // Other bytes change the file hash and with it the cache name, so the blob cached for the real
    // font cannot hide the failure.
    setFontFile("not a font file");
    compiler().compileFonts("f1");
    jobs().waitForIdle();
    const std::vector<std::string> lines = workerLines.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Font compilation failed: could not build font description");
    EXPECT_EQ(blob("f1"), built);
    EXPECT_FALSE(compiler().isCompilingFonts());
}

TEST_F(AssetCompilerFonts, MissingFontFileIsSkipped) {
    load(R"("f1": {"link": {"file": "fonts/Gone.ttf", "name": "Gone"}})");
    compiler().compileFonts();
    jobs().waitForIdle();
    // The message shows the path with a backslash, although the record has a slash.
    EXPECT_EQ(output.warnings(), "AssetCompiler::compileFonts(): Missing font Gone from file fonts\\Gone.ttf\n");
    // A font without its file gets no index at all, unlike an unused one, which gets an index and
    // an empty entry.
    EXPECT_EQ(compiler().fontInstance("f1"), 0);
    EXPECT_TRUE(cacheFiles().empty());
}

TEST_F(AssetCompilerFonts, CancelledBuildStillEndsTheBusyState) {
    compiler().compileFonts();
    // The worker may or may not have started by now, so only the busy state is checked and not the
    // blob.
    jobs().cancelAll();
    jobs().waitForIdle();
    EXPECT_FALSE(compiler().isCompilingFonts());
}

TEST_F(AssetCompilerFonts, OverlappingBuildsKeepTheBusyStateUntilTheLastFollowUp) {
    const std::uint32_t revision = sceneData()._fontsRevision;
    compiler().compileFonts();
    compiler().compileFonts();
    EXPECT_TRUE(compiler().isCompilingFonts());
    /* Run main-thread jobs one at a time until one follow-up has run */
    while(sceneData()._fontsRevision == revision) if(!jobs().update(true)) std::this_thread::yield();
    // One of the two follow-ups is still to come. A plain flag cleared by the first would already
    // read false here.
    EXPECT_TRUE(compiler().isCompilingFonts());
    jobs().waitForIdle();
    EXPECT_FALSE(compiler().isCompilingFonts());
    EXPECT_EQ(sceneData()._fontsRevision, revision + 2);
}

TEST_F(AssetCompilerFonts, BlobOfAGoneRecordOrProjectIsDropped) {
    /* The record goes while its font builds */
    compiler().compileFonts();
    // Read before the record goes, so that the entry can still be checked by index afterwards.
    const std::uint16_t index = compiler().fontInstance("f1");
    editor->_editorData.projectFile.sections().fonts.value()->RemoveMember("f1");
    jobs().waitForIdle();
    ASSERT_LT(index, sceneData()._fontDatas.size());
    EXPECT_EQ(sceneData()._fontDatas[index]->size(), 0u);

    /* Another project loads while the font builds; there "f1" is a font no text material uses */
    load(R"("f1": {"link": {"file": "fonts/DejaVuSans.ttf", "name": "DejaVuSans"}, "characters": "abc"})");
    compiler().compileFonts();
    load(R"("f1": {"link": {"file": "fonts/DejaVuSans.ttf", "name": "DejaVuSans"}, "characters": "abc"})");
    // The new f1 has the same key, file and characters as the one being built, but nothing uses it
    // now. A blob in it could only come from the build started before the load.
    editor->_editorData.projectFile.sections().materials["text"]["Text/font"].setString("f2");
    compiler().compileFonts();
    jobs().waitForIdle();
    EXPECT_EQ(blob("f1"), "");
    EXPECT_FALSE(compiler().isCompilingFonts());
}

TEST_F(AssetCompilerFonts, CompilerWithoutTheEditorBuildsInPlace) {
    TestSupport::CapturedOutput quiet;
    // Reset with the editor's data alone, this compiler has no job system to queue on. The blob is
    // installed when compileFonts() returns, so no wait follows.
    AssetCompiler dataOnly;
    dataOnly.reset(editor->_editorData);
    EXPECT_TRUE(dataOnly.compileFonts());
    EXPECT_FALSE(dataOnly.isCompilingFonts());
    // The index comes from this compiler's own maps; blob() would ask the editor's compiler
    // instead.
    const std::uint16_t index = dataOnly.fontInstance("f1");
    ASSERT_NE(index, 0);
    EXPECT_EQ(std::string(sceneData()._fontDatas[index]->data().data(), sceneData()._fontDatas[index]->size()),
        blobText(TextKit::Testing::dejaVuSansBlob("abc")));
}
