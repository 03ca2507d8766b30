/*
 * Checks that readZip() and writeZip() agree on names, order and bytes, and that a failing call
 * leaves the old archive or the caller's lists as they were. write() packs strings into an archive
 * in the test's temporary folder, read() unpacks one into fresh containers, and the tests compare
 * both ends. Some tests of bad input patch the bytes of a good archive, directly or through
 * withDeclaredSize(), and store them under another name in that folder. Names and contents travel
 * as parallel lists, so index i of one belongs to index i of the other.
 */
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LumaraEditor/ToolsZip/Zip.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

// Byte views on strings, the form writeZip() takes.
std::vector<std::span<const char>> views(const std::vector<std::string>& contents) {
    std::vector<std::span<const char>> out;
    // The spans point into the strings themselves, so `contents` must outlive the result and stay
    // unchanged while it is used.
    for(const std::string& content: contents) out.emplace_back(content.data(), content.size());
    return out;
}

std::string text(const std::vector<char>& bytes) { return {bytes.begin(), bytes.end()}; }

// What one readZip() call gave.
struct Read {
    ZipResult result = ZipResult{std::monostate{}};
    std::vector<std::string> names;
    std::vector<std::string> contents;
};

// Starts from empty containers, so the names and contents returned are exactly what this call
// added. They are copied on failure too, which lets a test check that a refused archive added
// nothing.
Read read(const std::filesystem::path& path, StringIterable extensions, const ZipReadLimits& limits = {}) {
    StringArray names;
    std::vector<std::vector<char>> contents;
    Read out;
    out.result = readZip(names, extensions, contents, path.string(), limits);
    out.names = names.toVector();
    for(const std::vector<char>& bytes: contents) out.contents.push_back(text(bytes));
    return out;
}

// The assertion is fatal for this helper alone: after a failed write the calling test goes on and
// fails again at its next read.
void write(const std::filesystem::path& path, const std::vector<std::string>& names, const std::vector<std::string>& contents) {
    const auto entryViews = views(contents);
    const ZipResult result = writeZip(names, entryViews, path.string());
    ASSERT_TRUE(result) << result.error();
}

// Writes the low byte first, the byte order of ZIP headers: 100 becomes 64 00 00 00 in
// hexadecimal. The four bytes from `offset` on must already exist, as the string is not grown.
void putUint32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for(int i = 0; i != 4; ++i) bytes[offset + i] = char((value >> (8*i)) & 0xff);
}

// Sets the uncompressed size that the local and the central header of every entry declare.
std::string withDeclaredSize(std::string archive, std::uint32_t size) {
    // Headers are found by their signature, not by walking the archive, so entry data must not
    // contain those four bytes. The size field lies 22 bytes into a local header and 24 into a
    // central one. Both get the same value, so the headers agree with each other and contradict
    // just the data.
    for(std::size_t at = archive.find("PK\3\4"); at != std::string::npos; at = archive.find("PK\3\4", at + 4))
        putUint32(archive, at + 22, size);
    for(std::size_t at = archive.find("PK\1\2"); at != std::string::npos; at = archive.find("PK\1\2", at + 4))
        putUint32(archive, at + 24, size);
    return archive;
}

// GoogleTest makes a new fixture object for each test, so tests share no folder. `archive` is
// built from `folder` and has to stay declared after it; it is a mere path until a test writes
// there.
struct Zip: testing::Test {
    TestSupport::TemporaryFolder folder;
    std::filesystem::path archive = folder.path()/"Demo.zip";
};

}

TEST_F(Zip, RoundTripKeepsOrderAndBytes) {
    // The explicit length is needed because the first byte is NUL: without it the string would be
    // empty.
    const std::string binary{"\0\1\2\xff\0", 5};
    const std::string large(200000, 'x');
    write(archive, {"en.json", "notes.txt", "de.json", "empty.json", "big.json"},
        {"{\"a\": 1}", "text", binary, "", large});

    const Read json = read(archive, {".json"});
    ASSERT_TRUE(json.result) << json.result.error();
    EXPECT_EQ(json.names, (std::vector<std::string>{"en.json", "de.json", "empty.json", "big.json"}));
    EXPECT_EQ(json.contents, (std::vector<std::string>{"{\"a\": 1}", binary, "", large}));

    /* Deflated: the repeated bytes shrink */
    EXPECT_LT(std::filesystem::file_size(archive), 10000u);

    // An empty extension list selects every entry. Index 1 is then notes.txt, which shows that the
    // entry skipped above keeps its place in the archive's order.
    const Read all = read(archive, {});
    ASSERT_TRUE(all.result) << all.result.error();
    EXPECT_EQ(all.names.size(), 5u);
    EXPECT_EQ(all.contents[1], "text");
}

TEST_F(Zip, ReadChoosesEntriesByExtension) {
    // The flag tells whether ".json" selects the name. The match is case-sensitive and must be at
    // the very end, after the last slash, with something before the dot: ".hidden.json" has the
    // extension, while ".json" is a bare name without one.
    const std::pair<const char*, bool> cases[]{
        {"a.json", true}, {"dir/b.json", true}, {".hidden.json", true},
        {"c.JSON", false}, {".json", false}, {"d.json.txt", false}, {"e", false}, {"f.json/", false}, {"g.jsonx", false},
    };
    std::vector<std::string> names, contents;
    for(const auto& [name, taken]: cases) { names.push_back(name); contents.push_back(name); }
    write(archive, names, contents);

    // One matching extension is enough; ".none" matches no entry and must not disturb the others.
    const Read json = read(archive, {".json", ".none"});
    ASSERT_TRUE(json.result) << json.result.error();
    for(const auto& [name, taken]: cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::find(json.names.begin(), json.names.end(), name) != json.names.end(), taken);
    }
}

TEST_F(Zip, NoEntriesGiveAnEmptyArchive) {
    const ZipResult result = writeZip(std::vector<std::string>{}, {}, archive.string());
    ASSERT_TRUE(result) << result.error();
    // Having no entries is no reason to skip the file: it must exist and read back as a valid
    // archive.
    ASSERT_TRUE(std::filesystem::exists(archive));
    const Read empty = read(archive, {".json"});
    ASSERT_TRUE(empty.result) << empty.result.error();
    EXPECT_TRUE(empty.names.empty());
    EXPECT_EQ(std::filesystem::directory_iterator{folder.path()}->path(), archive);
}

TEST_F(Zip, FailedWritesKeepTheOldArchive) {
    write(archive, {"en.json"}, {"old"});
    const std::vector<std::string> two{"x", "y"};
    const auto twoViews = views(two);
    struct Case { const char* name; std::vector<std::string> names; std::vector<std::span<const char>> contents; const char* error; };
    // The first case fails on the counts, 1 against 2. The second has matching counts, so its
    // failure comes from adding the same name again.
    const Case cases[]{
        {"counts differ", {"a.json"}, twoViews, "1 entry names but 2 contents"},
        {"repeated name", {"de.json", "de.json"}, twoViews, "cannot add entry de.json"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        const ZipResult result = writeZip(c.names, c.contents, archive.string());
        ASSERT_FALSE(result);
        EXPECT_THAT(result.error(), testing::HasSubstr(c.error));
        // Reading back after each failure proves that the archive at the target path was neither
        // truncated nor replaced.
        const Read old = read(archive, {".json"});
        ASSERT_TRUE(old.result);
        EXPECT_EQ(old.contents, std::vector<std::string>{"old"});
    }

    // One name and one content match in count, so the absent folder is what makes this write fail.
    const ZipResult missingFolder = writeZip({"a.json"}, std::span{twoViews}.subspan(0, 1), (folder.path()/"missing"/"x.zip").string());
    ASSERT_FALSE(missingFolder);
    EXPECT_THAT(missingFolder.error(), testing::HasSubstr("missing/x.zip"));
    const ZipResult emptyIntoMissing = writeZip(std::vector<std::string>{}, {}, (folder.path()/"missing"/"x.zip").string());
    EXPECT_FALSE(emptyIntoMissing);
    EXPECT_FALSE(std::filesystem::exists(folder.path()/"missing"));
}

TEST_F(Zip, DamagedArchivesAreErrorsAndAddNothing) {
    write(archive, {"en.json", "de.json"}, {std::string(3000, 'e'), std::string(3000, 'd')});
    const std::string good = TestSupport::readFile(archive);

    std::string flipped = good;
    /* A byte of the first entry's deflated data, after its 30-byte header and 7-byte name */
    flipped[30 + 7 + 2] ^= 0x55;
    struct Case { const char* name; std::string bytes; };
    // Half a file lacks the end record through which a ZIP reader finds its entries. The entries
    // really hold 3000 bytes each, so 100 and 5000 are wrong in either direction.
    const Case cases[]{
        {"not a zip file", "{\"translation\": {}}"},
        {"truncated", good.substr(0, good.size()/2)},
        {"damaged entry data", flipped},
        {"declares fewer bytes than it holds", withDeclaredSize(good, 100)},
        {"declares more bytes than it holds", withDeclaredSize(good, 5000)},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = folder.write("damaged.zip", c.bytes);
        // Both lists start with one element, so a partial result would show as a changed name list
        // or a content count other than 1.
        StringArray names;
        names.add("kept");
        std::vector<std::vector<char>> contents(1);
        const ZipResult result = readZip(names, {".json"}, contents, path.string());
        ASSERT_FALSE(result);
        EXPECT_THAT(result.error(), testing::HasSubstr("damaged.zip"));
        EXPECT_EQ(names.toVector(), std::vector<std::string>{"kept"});
        EXPECT_EQ(contents.size(), 1u);
    }

    const Read missing = read(folder.path()/"missing.zip", {".json"});
    ASSERT_FALSE(missing.result);
    EXPECT_THAT(missing.result.error(), testing::HasSubstr("cannot open archive"));
}

TEST_F(Zip, ArchivesBeyondTheLimitsAreRefused) {
    write(archive, {"en.json", "de.json", "readme.txt"}, {std::string(8, 'e'), std::string(8, 'd'), std::string(100, 'r')});
    struct Case { const char* name; ZipReadLimits limits; const char* error; };
    // The limits are, in order, entry count, name length, bytes per entry and bytes in total. Each
    // case is one short of what the archive needs: 3 entries, the 10 characters of readme.txt, 8
    // bytes per JSON entry and 8 + 8 = 16 bytes together.
    const Case cases[]{
        {"entries", {2, 1024, 1024, 1024}, "has 3 entries, more than the 2 allowed"},
        {"name length", {16, 9, 1024, 1024}, "has a name of 10 bytes, more than the 9 allowed"},
        {"entry size", {16, 1024, 7, 1024}, "entry en.json of archive"},
        {"total size", {16, 1024, 8, 15}, "declare more than the 15 bytes allowed together"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        const Read refused = read(archive, {".json"}, c.limits);
        ASSERT_FALSE(refused.result);
        EXPECT_THAT(refused.result.error(), testing::HasSubstr(c.error));
        EXPECT_TRUE(refused.names.empty());
    }
    /* Entries that are not read count only for the entry limit and their names: the 100-byte
       text does not count toward the sizes */
    const Read withinLimits = read(archive, {".json"}, {3, 10, 8, 16});
    // The limits are inclusive: all four are met exactly here and the archive is still read.
    EXPECT_TRUE(withinLimits.result) << withinLimits.result.error();
    EXPECT_EQ(withinLimits.names.size(), 2u);
}

TEST_F(Zip, DefaultLimitsRefuseHugeDeclarationsBeforeAllocating) {
    write(archive, {"big.json"}, {"{}"});
    /* 2 GiB declared for two bytes: refused from the declaration, nothing is allocated */
    const std::filesystem::path path = folder.write("huge.zip", withDeclaredSize(TestSupport::readFile(archive), 0x7fffffffu));
    const Read huge = read(path, {".json"});
    ASSERT_FALSE(huge.result);
    EXPECT_THAT(huge.result.error(), testing::HasSubstr("declares 2147483647 bytes, more than the 67108864 allowed for one entry"));

    std::vector<std::string> names, contents;
    // One entry more than the default limit. The contents are empty, so no size limit can be the
    // cause, and the write succeeds because this limit belongs to reading.
    for(int i = 0; i != 4097; ++i) { names.push_back(std::to_string(i) + ".json"); contents.emplace_back(); }
    write(archive, names, contents);
    const Read many = read(archive, {".json"});
    ASSERT_FALSE(many.result);
    EXPECT_THAT(many.result.error(), testing::HasSubstr("has 4097 entries, more than the 4096 allowed"));
}

TEST_F(Zip, NamesThatDoNotFitAFixedViewAreAnError) {
    write(archive, {"en.json", "de.json"}, {"a", "b"});

    /* Room for "x" and "en.json" but not "de.json" as well */
    char bytes[10]{};
    // A stored name takes its length plus a terminating NUL: "x" uses 2 of the 10 bytes and leaves
    // 8, while the two entry names need 8 + 8 = 16.
    MutableStringArrayView fixed{std::span<char>{bytes}, 0};
    fixed.add("x");
    std::vector<std::vector<char>> contents;
    // "en.json" alone would fit into the 8 bytes left, yet it is not added either: the room for
    // all selected names is checked as a whole.
    const ZipResult result = readZip(fixed, {".json"}, contents, archive.string());
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), testing::HasSubstr("need 16 bytes, 8 are left"));
    EXPECT_EQ(fixed.toVector(), std::vector<std::string>{"x"});
    EXPECT_TRUE(contents.empty());

    char roomy[32]{};
    MutableStringArrayView enough{std::span<char>{roomy}, 0};
    ASSERT_TRUE(readZip(enough, {".json"}, contents, archive.string()));
    EXPECT_EQ(enough.toVector(), (std::vector<std::string>{"en.json", "de.json"}));
}
