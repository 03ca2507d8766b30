/* The project browser's jobs on the editor's real job system and file watcher: thumbnails,
   unpacking package archives beside them, copying dropped files and folders, the refresh on file
   changes and the shutdown that waits for every job and removes every watch. */

#include "ProjectBrowserFixture.h"

#include "PackageArchives.h"
#include "Base/AbstractImageConverter.h"
#include "Base/PluginRegistry.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEngine/JobSystem/Progress.h"

using namespace LumaraEngine;
namespace fs = std::filesystem;

namespace {

struct ProjectBrowserJobsTest: ProjectBrowserFixture {
    // A package archive holding `asset` under the pathname `pathname`.
    static std::string package(const std::string& pathname, const std::string& asset) {
        return TestSupport::gzip(TestSupport::tar(TestSupport::group('f', pathname, asset)));
    }

    // The editor's progress entry added last, or null.
    Progress* progress() {
        return editor->_progresses.empty() ? nullptr : editor->_progresses.back().get();
    }

    // The bytes this process has read from files and pipes so far ("rchar" of /proc/self/io).
    static std::uint64_t bytesRead() {
        std::ifstream io{"/proc/self/io"};
        std::string key;
        std::uint64_t value = 0;
        while(io >> key >> value)
            if(key == "rchar:") return value;
        return 0;
    }

    // Writes a 64 × 32 PNG to the project file `relative`.
    void writePng(const std::string& relative) {
        std::vector<char> pixels(4*64*32, char(200));
        const auto converter = PluginRegistry::instantiateImageConverter("PngImageConverter");
        ASSERT_TRUE(converter);
        ASSERT_TRUE(converter->convertToFile(ImageView2D{PixelFormat::RGBA8Unorm, {64, 32}, std::span<const char>{pixels}}, path(relative)));
    }

    // Runs frames until `condition` holds, for a minute at most.
    template<class F> bool frameUntil(F condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes{1};
        while(!condition()) {
            if(std::chrono::steady_clock::now() > end) return false;
            imgui.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
        }
        return true;
    }
};

}

TEST_F(ProjectBrowserJobsTest, UnpackingWritesBesideTheArchive) {
    make({"packages/"});
    TestSupport::writeFile(path("packages/art.unitypackage"), package("Assets\\art\\logo.txt\n", "logo"));
    imgui.frame();
    TestSupport::LogLines log;
    view->unpackArchive(path("packages/art.unitypackage"));
    ASSERT_NE(progress(), nullptr);
    const ProgressReference unpacking{*progress()};
    finishJobs();
    EXPECT_EQ(read("packages/Assets/art/logo.txt"), "logo");
    EXPECT_EQ(unpacking->title, "Writing files");
    EXPECT_GT(unpacking->done, 65536);
    EXPECT_TRUE(log.errors().empty());

    /* Other paths are not archives */
    const std::size_t entries = editor->_progresses.size();
    view->unpackArchive(path("packages/art.zip"));
    EXPECT_EQ(editor->_progresses.size(), entries);
}

TEST_F(ProjectBrowserJobsTest, UnpackCancelledBeforeInflatingWritesNothing) {
    make({"packages/"});
    TestSupport::writeFile(path("packages/art.unitypackage"), package("Assets\\art\\logo.txt\n", "logo"));
    imgui.frame();
    JobSystem& jobs = *editor->_jobSystem;
    /* Cancelled while it waits for a worker: a cancelled job still runs, and stops at its check */
    BusyWorkers busy{jobs};
    ASSERT_TRUE(busy.started);
    view->unpackArchive(path("packages/art.unitypackage"));
    ASSERT_NE(progress(), nullptr);
    const ProgressReference unpacking{*progress()};
    const int unpack = view->jobIds().back();
    jobs.cancel(unpack);
    busy.release();
    jobs.waitForTermination(unpack);
    finishJobs();
    EXPECT_FALSE(jobs.hasSucceeded(unpack));
    EXPECT_EQ(unpacking->title, "Unpacking archive");
    EXPECT_FALSE(exists("packages/Assets"));
}

TEST_F(ProjectBrowserJobsTest, BrokenArchivesWriteNothing) {
    make({"packages/"});
    const std::string whole = package("a.txt", "a");
    TestSupport::writeFile(path("packages/truncated.unitypackage"), whole.substr(0, whole.size()/2));
    fs::create_directories(path("packages/folder.unitypackage"));
    imgui.frame();
    const std::pair<const char*, const char*> cases[]{
        {"packages/truncated.unitypackage", "Gzip error"},
        {"packages/missing.unitypackage", "Unable to read archive file:"},
        {"packages/folder.unitypackage", "Unable to read archive file:"}};
    for(const auto& [archive, message]: cases) {
        SCOPED_TRACE(archive);
        TestSupport::LogLines log;
        view->unpackArchive(path(archive));
        finishJobs();
        ASSERT_EQ(log.errors().size(), 1u);
        EXPECT_THAT(log.errors()[0], testing::StartsWith(message));
    }
    EXPECT_FALSE(exists("packages/a.txt"));
}

TEST_F(ProjectBrowserJobsTest, DeinitWaitsForAnUnpackAndRemovesEveryWatch) {
    const std::size_t watches = editor->_fileWatch->watchCount();
    make({"sub/"});
    TestSupport::writeFile(path("big.unitypackage"), package("big.bin", std::string(64*1024*1024, 'z')));
    imgui.frame();
    /* The current folder below the root is watched as well */
    view->_currentFolder = view->findDirectory(path("sub"));
    view->updateFiles(*view->_currentFolder);
    EXPECT_EQ(editor->_fileWatch->watchCount(), watches + 2);

    view->unpackArchive(path("big.unitypackage"));
    const std::vector<int> ids = view->jobIds();
    view->deinit();
    for(const int id: ids) EXPECT_TRUE(editor->_jobSystem->hasEnded(id)) << id;
    EXPECT_TRUE(view->jobIds().empty());
    EXPECT_EQ(editor->_fileWatch->watchCount(), watches);
}

TEST_F(ProjectBrowserJobsTest, FilesMadeInTheCurrentFolderShowUp) {
    make({"sub/"});
    imgui.frame();
    view->_currentFolder = view->findDirectory(path("sub"));
    view->updateFiles(*view->_currentFolder);
    imgui.frame();
    TestSupport::writeFile(path("sub/new.txt"), "new");
    EXPECT_TRUE(frameUntil([&] { return entries() == std::vector<std::string>{"new.txt"}; }));
    /* A new folder is read into the tree as well */
    fs::create_directories(path("sub/inner"));
    EXPECT_TRUE(frameUntil([&] { return view->_currentFolder->subdirectories.size() == 1; }));
}

TEST_F(ProjectBrowserJobsTest, ImagesGetThumbnailsOnTheMainThread) {
    make({"notes.txt"});
    std::vector<char> pixels(4*64*32, char(200));
    const auto converter = PluginRegistry::instantiateImageConverter("PngImageConverter");
    ASSERT_TRUE(converter);
    ASSERT_TRUE(converter->convertToFile(ImageView2D{PixelFormat::RGBA8Unorm, {64, 32}, std::span<const char>{pixels}}, path("image.png")));
    TestSupport::LogLines log;
    imgui.frame();
    finishJobs();
    EXPECT_TRUE(view->_thumbnails->hasThumbnail(path("image.png")));
    EXPECT_FALSE(view->_thumbnails->hasThumbnail(path("notes.txt")));
    /* Entries that are no images print nothing */
    EXPECT_TRUE(log.errors().empty());
    EXPECT_TRUE(log.warnings().empty());
}

TEST_F(ProjectBrowserJobsTest, ThumbnailsReadOnlyImagesUpToTheSizeLimit) {
    /* Images by name and by content; a video and a model of some GB (sparse, so nothing is
       written); a video and a model of a few MiB, below the limit but no images; a PNG that
       zeros lengthen past the limit, which would decode */
    writePng("image.png");
    writePng("IMAGE2.PNG");
    writePng("picture.data");
    writePng("huge.png");
    fs::resize_file(path("huge.png"), ProjectBrowser::MaxThumbnailFileSize + 1);
    make({"clip.mp4", "model.glb"});
    fs::resize_file(path("clip.mp4"), std::uintmax_t{4} << 30);
    fs::resize_file(path("model.glb"), std::uintmax_t{3} << 30);
    make({"short.webm", "small.glb"});
    fs::resize_file(path("short.webm"), std::uintmax_t{3} << 20);
    fs::resize_file(path("small.glb"), std::uintmax_t{2} << 20);

    const std::uint64_t before = bytesRead();
    imgui.frame();
    finishJobs();
    /* A re-listing reads them again */
    view->refreshCurrentFolder();
    imgui.frame();
    finishJobs();
    const std::uint64_t read = bytesRead() - before;

    for(const auto& [name, thumbnail]: std::initializer_list<std::pair<std::string, bool>>{
        {"image.png", true}, {"IMAGE2.PNG", true}, {"picture.data", true},
        {"huge.png", false}, {"clip.mp4", false}, {"model.glb", false}, {"short.webm", false}, {"small.glb", false}})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(view->_thumbnails->hasThumbnail(path(name)), thumbnail);
    }
    /* The small files twice and the first bytes of the others, not the large files */
    EXPECT_LT(read, std::uint64_t{4} << 20);
}

TEST_F(ProjectBrowserJobsTest, DroppedFolderTreeIsCopiedOntoAFolderCell) {
    TestSupport::TemporaryFolder desktop;
    TestSupport::writeFile(desktop.path()/"tree/a.txt", "a");
    TestSupport::writeFile(desktop.path()/"tree/inner/deeper/b.txt", "b");
    TestSupport::writeFile(desktop.path()/"single.txt", "single");
    make({"target/"});
    imgui.frame(2);
    dragAndDrop("DND_FILES", (desktop.path()/"tree").string() + '\0' + (desktop.path()/"single.txt").string() + '\0',
        imgui.itemCenter(cellId("target")));
    finishJobs();
    EXPECT_EQ(read("target/tree/a.txt"), "a");
    EXPECT_EQ(read("target/tree/inner/deeper/b.txt"), "b");
    EXPECT_EQ(read("target/single.txt"), "single");
    /* The refresh on the main thread lists the copies */
    view->_currentFolder = view->findDirectory(path("target"));
    view->updateFiles(*view->_currentFolder);
    EXPECT_EQ(entries(), (std::vector<std::string>{"single.txt", "tree"}));
}

TEST_F(ProjectBrowserJobsTest, CopyProgressGrowsWithTheWorkList) {
    TestSupport::TemporaryFolder desktop;
    TestSupport::writeFile(desktop.path()/"tree/a.txt", "a");
    TestSupport::writeFile(desktop.path()/"tree/inner/deeper/b.txt", "b");
    make({"target/"});
    imgui.frame();
    view->copyDroppedFiles({(desktop.path()/"tree").string()}, path("target"));
    ASSERT_NE(progress(), nullptr);
    const ProgressReference copying{*progress()};
    EXPECT_EQ(copying->title, "Copying files");
    finishJobs();
    /* From one item the work list grew to the tree's five */
    EXPECT_EQ(copying->done, 5);
    EXPECT_EQ(copying->total, 5);
    EXPECT_EQ(read("target/tree/inner/deeper/b.txt"), "b");
}

TEST_F(ProjectBrowserJobsTest, CopyingFollowsNoLinkOutOfTheDroppedFolder) {
    TestSupport::TemporaryFolder desktop, home;
    TestSupport::writeFile(home.path()/".bashrc", "mine");
    TestSupport::writeFile(desktop.path()/"tree/a.txt", "a");
    TestSupport::writeFile(desktop.path()/"tree/inner/b.txt", "b");
    fs::create_directory_symlink(home.path(), desktop.path()/"tree/home");
    fs::create_symlink(home.path()/".bashrc", desktop.path()/"tree/settings");
    /* A sibling named like the dropped folder plus a suffix is outside it */
    TestSupport::writeFile(desktop.path()/"tree2/secret.txt", "not dropped");
    fs::create_symlink(desktop.path()/"tree2"/"secret.txt", desktop.path()/"tree/sibling");
    /* Links that stay inside are made again, leading to the same place in the copy */
    fs::create_symlink("a.txt", desktop.path()/"tree/alias.txt");
    fs::create_directory_symlink(desktop.path()/"tree/inner", desktop.path()/"tree/shortcut");
    fs::create_symlink(desktop.path()/"tree", desktop.path()/"tree-link");
    make({"target/"});
    imgui.frame();
    TestSupport::LogLines log;
    view->copyDroppedFiles({(desktop.path()/"tree").string(), (desktop.path()/"tree-link").string()}, path("target"));
    finishJobs();
    EXPECT_EQ(read("target/tree/a.txt"), "a");
    EXPECT_EQ(read("target/tree/inner/b.txt"), "b");
    for(const char* skipped: {"target/tree/home", "target/tree/settings", "target/tree/sibling", "target/tree-link"}) {
        SCOPED_TRACE(skipped);
        EXPECT_FALSE(exists(skipped));
    }
    EXPECT_EQ(log.count("Not copying the link"), 4u);
    EXPECT_EQ(log.count(": it leads out of " + (desktop.path()/"tree").string()), 3u);
    EXPECT_EQ(log.count((desktop.path()/"tree-link").string() + ": links are not followed"), 1u);
    EXPECT_EQ(fs::read_symlink(path("target/tree/alias.txt")), "a.txt");
    EXPECT_EQ(fs::read_symlink(path("target/tree/shortcut")), "inner");
    EXPECT_EQ(read("target/tree/shortcut/b.txt"), "b");
}

TEST_F(ProjectBrowserJobsTest, CopyingReplacesLinksInTheProjectInsteadOfWritingThroughThem) {
    TestSupport::TemporaryFolder desktop, home;
    TestSupport::writeFile(home.path()/".bashrc", "mine");
    fs::create_directories(home.path()/"documents");
    TestSupport::writeFile(desktop.path()/"x", "dropped");
    TestSupport::writeFile(desktop.path()/"folder/y", "dropped too");
    make({"target/"});
    fs::create_symlink(home.path()/".bashrc", path("target/x"));
    fs::create_directory_symlink(home.path()/"documents", path("target/folder"));
    imgui.frame();
    TestSupport::LogLines log;
    view->copyDroppedFiles({(desktop.path()/"x").string(), (desktop.path()/"folder").string()}, path("target"));
    finishJobs();
    EXPECT_EQ(TestSupport::readFile(home.path()/".bashrc"), "mine");
    EXPECT_FALSE(fs::is_symlink(path("target/x")));
    EXPECT_EQ(read("target/x"), "dropped");
    /* A folder of the project that is a link is not written into */
    EXPECT_TRUE(fs::is_empty(home.path()/"documents"));
    EXPECT_EQ(log.count("Not copying " + (desktop.path()/"folder").string() + " into " + path("target/folder") + ": it is no folder"), 1u);
    /* No temporary file is left */
    std::vector<std::string> names;
    for(const auto& entry: fs::directory_iterator{path("target")}) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "x"}));
}

TEST_F(ProjectBrowserJobsTest, CopyingFollowsNoLinkCycleAndRefusesItsOwnTarget) {
    TestSupport::TemporaryFolder desktop;
    TestSupport::writeFile(desktop.path()/"loop/file.txt", "f");
    fs::create_directory_symlink(desktop.path()/"loop", desktop.path()/"loop/again");
    make({"folder/sub/"});
    imgui.frame();
    TestSupport::LogLines log;
    view->copyDroppedFiles({(desktop.path()/"loop").string()}, path("folder"));
    finishJobs();
    EXPECT_EQ(read("folder/loop/file.txt"), "f");
    EXPECT_FALSE(exists("folder/loop/again/again"));
    EXPECT_EQ(log.count("Not following the symbolic link cycle at"), 1u);

    /* A folder dropped onto its own subfolder; onto a sibling named like it plus a suffix, which it
       does not contain, it is copied */
    view->copyDroppedFiles({path("folder")}, path("folder/sub"));
    finishJobs();
    EXPECT_FALSE(exists("folder/sub/folder"));
    EXPECT_EQ(log.count("the folder contains the target"), 1u);
    make({"folder2/"});
    view->copyDroppedFiles({path("folder")}, path("folder2"));
    finishJobs();
    EXPECT_EQ(read("folder2/folder/loop/file.txt"), "f");
    EXPECT_EQ(log.count("the folder contains the target"), 1u);
}
