/* Package archives built here with libarchive and zlib: inflating with its limit and its errors,
   and the tar reading that writes each asset at its pathname, never outside the target folder. */

#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "PackageArchives.h"
#include "LumaraEditor/Views/ProjectBrowser/PackageArchive.h"
#include "LumaraEngine/JobSystem/Progress.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::TestSupport;
namespace fs = std::filesystem;

namespace {

/* Every regular file below `folder` as "relative path=contents" */
std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> out;
    // is_regular_file() follows links, hence the separate test for them. The iterator does not
    // enter linked folders by default, so a link back to a parent folder cannot make it loop.
    for(const auto& entry: fs::recursive_directory_iterator{folder})
        if(entry.is_regular_file() && !entry.is_symlink())
            out.push_back(fs::relative(entry.path(), folder).string() + "=" + TestSupport::readFile(entry.path()));
    // Directory iteration has no fixed order; sorting makes the list comparable. Upper case comes
    // before lower case.
    std::sort(out.begin(), out.end());
    return out;
}

}

TEST(PackageArchive, InflatesGzipAndZlibData) {
    // 3 MiB are six steps of 512 KiB, and the 17 extra bytes need a seventh, which adds as much to
    // the progress as a full one.
    const std::string data(3*1024*1024 + 17, 'x');
    for(const bool zlibHeader: {false, true}) {
        SCOPED_TRACE(zlibHeader);
        std::string compressed;
        if(zlibHeader) {
            // `size` goes in as the room available, for which compressBound() gives the worst
            // case, and comes out as the length used, to which the string is then cut.
            uLongf size = compressBound(uLong(data.size()));
            compressed.resize(size);
            compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()));
            compressed.resize(size);
        } else compressed = gzip(data);
        Progress progress{"test"};
        const auto inflated = inflatePackage(compressed, "a.unitypackage", std::size_t{1} << 30, progress);
        ASSERT_TRUE(inflated);
        EXPECT_EQ(std::string(inflated->begin(), inflated->end()), data);
        /* Seven steps of 512 KiB, the last one included */
        EXPECT_EQ(progress.done, 7*65536);
    }
}

TEST(PackageArchive, DamagedDataIsAGzipError) {
    const std::string compressed = gzip(tar(group('a', "Assets/a.txt", "a")));
    // A stream that breaks off before its end, data without a gzip header, and no data: each has
    // to fail with an error rather than return what was inflated so far.
    const std::string cases[]{compressed.substr(0, compressed.size()/2), "not compressed at all", ""};
    for(const std::string& data: cases) {
        SCOPED_TRACE(data.size());
        Progress progress{"test"};
        TestSupport::CapturedOutput captured;
        EXPECT_FALSE(inflatePackage(data, "a.unitypackage", std::size_t{1} << 30, progress));
        EXPECT_THAT(captured.errors(), testing::StartsWith("Gzip error"));
    }
}

TEST(PackageArchive, InflatedDataBeyondTheLimitIsRefused) {
    // Two megabytes of zeros compress to a few kilobytes, far below the limit of 1 MiB, so only a
    // check of the inflated size can refuse them.
    const std::string data(2*1024*1024, '\0');
    Progress progress{"test"};
    TestSupport::CapturedOutput captured;
    EXPECT_FALSE(inflatePackage(gzip(data), "/project/big.unitypackage", 1024*1024, progress));
    EXPECT_THAT(captured.errors(), testing::HasSubstr("/project/big.unitypackage"));
    /* Exactly at the limit is fine */
    EXPECT_TRUE(inflatePackage(gzip(data), "/project/big.unitypackage", data.size(), progress));
}

TEST(PackageArchive, WritesEachAssetAtItsPathname) {
    TestSupport::TemporaryFolder target;
    // Only the first line of a pathname counts, without its carriage return, and backslashes
    // separate folders: "Assets\Textures\c.txt" lands in Assets/Textures.
    const std::string archive = tar(concat({
        group('a', "Assets/Models/a.txt", "first"),
        group('b', "Assets/b.txt\nsecond line\n", "second"),
        group('c', "Assets\\Textures\\c.txt", "third"),
        group('d', "top.txt\r\n", "fourth"),
    }));
    TestSupport::CapturedOutput captured;
    // The result is the number of archive bytes read, which equals the archive's size when it was
    // read to its end.
    EXPECT_EQ(extractPackage(archive, target.path().string()), archive.size());
    // Each group also has an "asset.meta" entry; the complete list shows that none of them is
    // written.
    EXPECT_EQ(filesBelow(target.path()), (std::vector<std::string>{
        "Assets/Models/a.txt=first", "Assets/Textures/c.txt=third", "Assets/b.txt=second", "top.txt=fourth"}));
    EXPECT_THAT(captured.debug(), testing::HasSubstr("Created directory " + (target.path()/"Assets/Models").string()));
    EXPECT_THAT(captured.debug(), testing::HasSubstr("Wrote " + (target.path()/"top.txt").string()));
    EXPECT_EQ(captured.errors(), "");
}

TEST(PackageArchive, ReplacesExistingFiles) {
    TestSupport::TemporaryFolder target;
    // The old content is longer on purpose: writing over it without truncating would leave "new
    // and longer".
    TestSupport::writeFile(target.path()/"Assets/a.txt", "old and longer");
    TestSupport::CapturedOutput captured;
    extractPackage(tar(group('a', "Assets/a.txt", "new")), target.path().string());
    EXPECT_EQ(TestSupport::readFile(target.path()/"Assets/a.txt"), "new");
}

TEST(PackageArchive, IncompleteGroupsWriteNothing) {
    TestSupport::TemporaryFolder target;
    // Group `a` has a pathname but no asset, group `b` an asset but no pathname. Neither may
    // borrow the missing half from the other.
    const std::string a(32, 'a'), b(32, 'b');
    TestSupport::CapturedOutput captured;
    extractPackage(tar({{a + "/pathname", "only-path.txt"}, {b + "/asset", "only asset"}, {b + "/preview.png", "x"}}),
        target.path().string());
    EXPECT_TRUE(filesBelow(target.path()).empty());
}

TEST(PackageArchive, PathnamesLeavingTheTargetWriteNothing) {
    TestSupport::TemporaryFolder outside;
    const fs::path target = outside.path()/"project";
    fs::create_directories(target);
    /* A link inside the target that leads out of it */
    fs::create_directory_symlink(outside.path(), target/"link");
    // Parent steps at the start and further in, backslashes, an absolute path, a link with and
    // without a folder still to be made behind it, a folder without a file name, and an empty
    // name.
    const std::string cases[]{"../escaped.txt", "Assets/../../escaped.txt", "..\\escaped.txt",
        (outside.path()/"escaped.txt").string(), "link/escaped.txt", "link/sub/escaped.txt", "Assets/", ""};
    for(const std::string& pathname: cases) {
        SCOPED_TRACE(pathname);
        TestSupport::CapturedOutput captured;
        extractPackage(tar(group('a', pathname, "payload")), target.string());
        EXPECT_FALSE(fs::exists(outside.path()/"escaped.txt"));
        // For "link/sub/escaped.txt", creating the parent folders before the check would already
        // leave "sub" outside the target, even if no file followed.
        EXPECT_FALSE(fs::exists(outside.path()/"sub"));
        EXPECT_FALSE(captured.warnings().empty());
    }
    // The target lies inside `outside`, so this one list covers both, including the last two
    // pathnames, which could not have produced "escaped.txt".
    EXPECT_EQ(filesBelow(outside.path()), std::vector<std::string>{});
}

TEST(PackageArchive, LinksAndOtherEntryKindsAreIgnored) {
    TestSupport::TemporaryFolder target;
    const std::string a(32, 'a');
    TestSupport::CapturedOutput captured;
    // The pathname is valid and the link takes the place of the asset, so treating it as one would
    // create "a.txt".
    extractPackage(tar({{a + "/pathname", "a.txt"}, {a + "/asset", "/etc/passwd", AE_IFLNK}}), target.path().string());
    EXPECT_TRUE(filesBelow(target.path()).empty());
    // filesBelow() leaves links out, and exists() on a path would follow one; symlink_status()
    // looks at the entry itself and so would find a link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target.path()/"a.txt")));
}

TEST(PackageArchive, OverlongPathnameIsAnIncompleteRead) {
    TestSupport::TemporaryFolder target;
    TestSupport::CapturedOutput captured;
    // The name is 1100 bytes long, 76 more than 1024, and 76 is the number in the error.
    extractPackage(tar(group('a', std::string(1100, 'p'), "payload")), target.path().string());
    EXPECT_THAT(captured.errors(), testing::HasSubstr("Incomplete path read 76"));
    EXPECT_TRUE(filesBelow(target.path()).empty());
}

TEST(PackageArchive, TruncatedTarStopsWithAnError) {
    TestSupport::TemporaryFolder target;
    const std::string archive = tar(concat({group('a', "a.txt", "first"), group('b', "b.txt", std::string(5000, 'b'))}));
    TestSupport::CapturedOutput captured;
    // Tar blocks have 512 bytes. The first group's folder takes one, its pathname and its asset
    // two each, so the asset is complete at 2560. The cut at 3072 falls right after the header of
    // "asset.meta", whose data is missing.
    extractPackage(std::string_view{archive}.substr(0, 3072), target.path().string());
    EXPECT_THAT(captured.errors(), testing::HasSubstr("Error while unpacking archive:"));
    /* What was written before stays */
    EXPECT_EQ(filesBelow(target.path()), std::vector<std::string>{"a.txt=first"});
}
