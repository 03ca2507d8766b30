/*
 * Checks string lists stored as NUL-terminated strings back to back in one byte block, with a
 * table of offsets beside it. The read-only view finds the strings in existing bytes, the mutable
 * view edits them within a fixed buffer, and the owning array reallocates when space runs out. The
 * offset table has one entry more than there are strings, its last entry being the end of the used
 * bytes, and most checks compare it directly. Misuse is expected to abort with a fixed message.
 */
#include <cstring>

#include "LumaraEngine/StringArray.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {
// a NUL b c NUL NUL x
const char ScanBytes[] = {'a', '\0', 'b', 'c', '\0', '\0', 'x'};

// Copies the table into a vector so that a whole expected table can be compared at once.
std::vector<std::uint64_t> offsetsOf(const StringArrayView& view) {
    return {view.offsets().begin(), view.offsets().end()};
}

// A mutable view over `buffer` holding `strings`, with the rest of the buffer unused.
MutableStringArrayView viewWith(std::vector<char>& buffer, std::initializer_list<const char*> strings) {
    // Writing starts at byte 0 whatever the buffer held before, so a second view made over the
    // same buffer overwrites the strings of the first. The buffer has to outlive the returned view
    // and must have room for each string and its NUL, or add() aborts.
    MutableStringArrayView view{std::span<char>{buffer}, 0};
    for(const char* s: strings) view.add(s);
    return view;
}
}

TEST(StringArrayView, DefaultIsEmptyWithOneOffset) {
    StringArrayView view;
    EXPECT_EQ(view.size(), 0u);
    EXPECT_EQ(offsetsOf(view), std::vector<std::uint64_t>{0});
    LUMARA_EXPECT_ABORT(view.get(0), "StringArrayView::get(): invalid index 0 for size 0");
}

TEST(StringArrayView, ScanFormStopsAtTheEmptyString) {
    // "a" starts at 0 and "bc" at 2. The string at 5 is empty and ends the scan, so x is never
    // reached.
    StringArrayView view{std::span<const char>{ScanBytes}};
    ASSERT_EQ(view.size(), 2u);
    EXPECT_EQ(view.get(0), "a");
    EXPECT_EQ(view.get(1), "bc");
    EXPECT_EQ(offsetsOf(view), (std::vector<std::uint64_t>{0, 2, 5}));
    // The terminator is not part of the returned view but follows it directly in memory.
    EXPECT_EQ(view.get(1).data()[2], '\0');
    EXPECT_EQ(StringArrayView{std::span<const char>{}}.size(), 0u);
}

TEST(StringArrayView, ScanFormNeverReadsPastItsBytes) {
    /* The last string has no NUL inside the bytes; the byte after them must not be looked at */
    const char bytes[] = {'a', '\0', 'b', 'c', 'Z'};
    // The span leaves out Z. "bc" has no terminator within its four bytes and is dropped.
    StringArrayView view{std::span<const char>{bytes, 4}};
    EXPECT_EQ(view.toVector(), std::vector<std::string>{"a"});
}

TEST(StringArrayView, CountForm) {
    // With a given count an empty string is an ordinary element, so the third one takes byte 5 and
    // the end moves to 6.
    StringArrayView three{std::span<const char>{ScanBytes}, 3};
    EXPECT_EQ(three.toVector(), (std::vector<std::string>{"a", "bc", ""}));
    EXPECT_EQ(offsetsOf(three), (std::vector<std::uint64_t>{0, 2, 5, 6}));
    EXPECT_EQ(StringArrayView(std::span<const char>{ScanBytes}, 0).size(), 0u);
    // The bytes hold only three terminators, so five strings cannot be found. Eight fails earlier,
    // because even empty strings need a byte each and there are seven.
    LUMARA_EXPECT_ABORT((StringArrayView{std::span<const char>{ScanBytes}, 5}),
                        "StringArrayView(): data did not contain 5 existing elements values");
    LUMARA_EXPECT_ABORT((StringArrayView{std::span<const char>{ScanBytes}, 8}),
                        "StringArrayView(): data too small to hold existing element count");
}

TEST(StringArrayView, SizeOfFindAndCopy) {
    StringArrayView view{std::span<const char>{ScanBytes}, 3};
    // The size includes the terminator: 3 for "bc" and 1 for the empty string.
    EXPECT_EQ(view.sizeOf(1), 3u);
    EXPECT_EQ(view.sizeOf(2), 1u);
    EXPECT_EQ(view.find("bc"), 1u);
    EXPECT_EQ(view.find(""), 2u);
    // A string that is not found gives the size of the view, one past the last valid index.
    EXPECT_EQ(view.find("missing"), 3u);
    LUMARA_EXPECT_ABORT(view.sizeOf(3), "StringArrayView::sizeOf(): invalid index 3 for size 3");
    /* A copy shares the bytes */
    StringArrayView copy = view;
    EXPECT_EQ(copy.get(0).data(), view.get(0).data());
    std::vector<std::string> iterated;
    for(std::string_view s: copy) iterated.emplace_back(s);
    EXPECT_EQ(iterated, (std::vector<std::string>{"a", "bc", ""}));
}

TEST(MutableStringArrayView, AddAndCapacity) {
    // Filled with a non-zero byte, so the terminators checked below must have been written by
    // add(). "ab" takes 3 bytes and the empty string 1, which leaves 2.
    std::vector<char> buffer(6, 'z');
    MutableStringArrayView view{std::span<char>{buffer}, 0};
    EXPECT_TRUE(view.canFit("ab"));
    EXPECT_EQ(view.add("ab"), 0u);
    EXPECT_EQ(view.add(""), 1u);
    EXPECT_EQ(view.unusedCapacity(), 2u);
    // Two characters need three bytes with their terminator.
    EXPECT_FALSE(view.canFit("xy"));
    EXPECT_EQ(std::string(buffer.data(), 4), std::string("ab\0\0", 4));
    LUMARA_EXPECT_ABORT(view.add("xy"), "MutableStringArrayView::add(): Capacity exhausted");
    StringArrayView other{std::span<const char>{ScanBytes}};
    LUMARA_EXPECT_ABORT(view.append(other), "MutableStringArrayView::append(): Capacity exhausted");
}

TEST(MutableStringArrayView, SetGrowsWithinTheUnusedCapacity) {
    std::vector<char> buffer(2 + 3 + 2 + 2, '\0'); /* a, bc, d and 2 bytes unused */
    MutableStringArrayView view = viewWith(buffer, {"a", "bc", "d"});
    ASSERT_EQ(view.unusedCapacity(), 2u);

    // The string would grow from 2 bytes to 5 with only 2 unused. The refusal must leave strings
    // and offsets untouched.
    EXPECT_FALSE(view.set(0, "abcd")); /* 3 more bytes: does not fit */
    EXPECT_EQ(view.toVector(), (std::vector<std::string>{"a", "bc", "d"}));
    EXPECT_EQ(offsetsOf(view), (std::vector<std::uint64_t>{0, 2, 5, 7}));

    EXPECT_TRUE(view.set(0, "abc")); /* 2 more bytes: later strings move up by 2 */
    EXPECT_EQ(view.toVector(), (std::vector<std::string>{"abc", "bc", "d"}));
    EXPECT_EQ(offsetsOf(view), (std::vector<std::uint64_t>{0, 4, 7, 9}));
    EXPECT_EQ(view.unusedCapacity(), 0u);
}

TEST(MutableStringArrayView, SetShrinkingTheLastStringLowersOnlyTheLastOffset) {
    std::vector<char> buffer(16, '\0');
    MutableStringArrayView view = viewWith(buffer, {"a", "long"});
    // "long" filled bytes 2 to 6; "lo" needs three bytes, so the end drops from 7 to 5 and no
    // other string moves.
    EXPECT_TRUE(view.set(1, "lo"));
    EXPECT_EQ(offsetsOf(view), (std::vector<std::uint64_t>{0, 2, 5}));
    EXPECT_EQ(view.get(1), "lo");
    /* An explicit length copies at most that many characters and pads with NULs at a NUL */
    EXPECT_TRUE(view.set(0, "xyz", 2));
    EXPECT_EQ(view.get(0), "xy");
    // Copying stops at the NUL after q, but the length of 3 still counts, so the string takes 4
    // bytes.
    EXPECT_TRUE(view.set(0, "q\0rs", 3));
    EXPECT_EQ(view.sizeOf(0), 4u);
    EXPECT_EQ(std::string(view.get(0)), std::string("q\0\0", 3));
    LUMARA_EXPECT_ABORT(view.set(2, "x"), "MutableStringArrayView::set(): invalid index 2 for size 2");
}

TEST(MutableStringArrayView, RemoveRangeSuffixAndClear) {
    std::vector<char> buffer(32, '\0');
    MutableStringArrayView view = viewWith(buffer, {"a", "bb", "ccc", "d"});
    // The arguments are a first index and a count. "bb" and "ccc" go, and "d" moves down from byte
    // 9 to byte 2.
    view.removeRange(1, 2);
    EXPECT_EQ(view.toVector(), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(offsetsOf(view), (std::vector<std::uint64_t>{0, 2, 4}));
    view.removeRange(1, 1); /* the last string: nothing follows */
    EXPECT_EQ(view.toVector(), std::vector<std::string>{"a"});
    LUMARA_EXPECT_ABORT(view.removeRange(1, 1), "MutableStringArrayView::removeRange(): range out of bounds");

    MutableStringArrayView other = viewWith(buffer, {"x", "y", "z"});
    // Removing nothing is allowed and changes nothing.
    other.removeSuffix(0);
    EXPECT_EQ(other.size(), 3u);
    EXPECT_DEATH(other.removeSuffix(4), testing::ContainsRegex("Assertion n < size\\(\\) failed at .*StringArray\\.cpp:[0-9]+\n"));
    other.removeSuffix(3);
    EXPECT_EQ(offsetsOf(other), std::vector<std::uint64_t>{0});
    MutableStringArrayView cleared = viewWith(buffer, {"x"});
    cleared.clear();
    EXPECT_EQ(offsetsOf(cleared), std::vector<std::uint64_t>{0});
    LUMARA_EXPECT_ABORT(cleared.moveData(0, 1), "MutableStringArrayView::moveData(): invalid index 0 for size 0");
}

TEST(MutableStringArrayView, SetSize) {
    std::vector<char> three(3, 'x');
    MutableStringArrayView view{std::span<char>{three}, 0};
    // Each new string is empty and costs one byte for its terminator, so three bytes are just
    // enough.
    view.setSize(3);
    EXPECT_EQ(offsetsOf(view), (std::vector<std::uint64_t>{0, 1, 2, 3}));
    /* The new empty strings really are empty, even over bytes that were not zero */
    EXPECT_EQ(view.toVector(), (std::vector<std::string>{"", "", ""}));
    view.setSize(1);
    EXPECT_EQ(offsetsOf(view), (std::vector<std::uint64_t>{0, 1}));

    std::vector<char> two(2, '\0');
    MutableStringArrayView small{std::span<char>{two}, 0};
    // Two bytes cannot hold three terminators.
    LUMARA_EXPECT_ABORT(small.setSize(3), "MutableStringArrayView::setSize(): Need at least 3 unused capacity to set size to 3");
}

TEST(StringArray, GrowsByDoubling) {
    // The first two strings take 4 and 3 bytes, terminators included, which leaves one byte free.
    StringArray array{8};
    array.add("abc");
    array.add("de"); /* 7 of 8 bytes used */
    EXPECT_EQ(array.array().size(), 8u);
    array.add("f"); /* needs 2, has 1: 16 */
    EXPECT_EQ(array.array().size(), 16u);
    array.add(std::string(20, 'g')); /* needs 21, has 7: 16 doubles to 32 */
    EXPECT_EQ(array.array().size(), 32u);
    array.add(std::string(40, 'h')); /* needs 41, has 2: 64 is still short, so 128 */
    EXPECT_EQ(array.array().size(), 128u);
    EXPECT_EQ(array.toVector(), (std::vector<std::string>{"abc", "de", "f", std::string(20, 'g'), std::string(40, 'h')}));
}

TEST(StringArray, GrowsFromZeroCapacity) {
    StringArray empty;
    EXPECT_EQ(empty.add("hello world"), 0u);
    EXPECT_EQ(empty.get(0), "hello world");
    // Doubling a capacity of zero would stay at zero, so growth from here needs a starting size.
    StringArray zero{0};
    zero.add("");
    EXPECT_EQ(zero.size(), 1u);
    EXPECT_GE(zero.array().size(), 1u);
}

TEST(StringArray, AppendAndMove) {
    StringArray a{4};
    a.add("x");
    StringArray b{0};
    b.add("one");
    b.add("two");
    EXPECT_EQ(a.append(b), 2u);
    EXPECT_EQ(a.toVector(), (std::vector<std::string>{"x", "one", "two"}));
    /* Appending an array to itself */
    a.append(a);
    // The source was the array itself, whose bytes may have to be reallocated while they are being
    // appended.
    EXPECT_EQ(a.size(), 6u);

    StringArray moved{std::move(a)};
    EXPECT_EQ(moved.get(5), "two");
    StringArray other{2};
    other.add("o");
    // Move assignment swaps the contents, so the source stays usable and holds the old "o".
    other = std::move(moved);
    EXPECT_EQ(other.size(), 6u);
    EXPECT_EQ(moved.toVector(), std::vector<std::string>{"o"}); /* exchanged */
}

TEST(StringArray, AdoptsBytesWithCount) {
    Array<char> bytes{6};
    // Five of the six bytes are filled. With a count of 2 the sixth is not read and counts as
    // unused capacity.
    std::memcpy(bytes.data(), "ab\0c\0", 5);
    StringArray array{std::move(bytes), 2};
    EXPECT_EQ(array.toVector(), (std::vector<std::string>{"ab", "c"}));
    EXPECT_EQ(array.unusedCapacity(), 1u);
    Array<char> short_{2};
    LUMARA_EXPECT_ABORT((StringArray{std::move(short_), 3}), "StringArrayView(): data too small to hold existing element count");
}

TEST(StringArrayFunctions, SplitJoinFilter) {
    StringArray pieces = split("a,b,,c", ',');
    // Two separators in a row enclose an empty piece, which is kept so that join() can restore the
    // input.
    EXPECT_EQ(pieces.toVector(), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(join(pieces, ','), "a,b,,c");
    StringArray none = split("", ',');
    // An empty input has no pieces at all, not one empty piece.
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.array().size(), 24u);
    EXPECT_EQ(join(none, ','), "");
    EXPECT_EQ(split("x", ',').toVector(), std::vector<std::string>{"x"});
    // A lone separator gives two empty pieces, and join() puts its separator only between pieces,
    // hence a single slash.
    EXPECT_EQ(join(split(",", ','), '/'), "/");

    // The predicate says which strings to keep, and they stay in their order.
    StringArray kept = filter(pieces, [](std::string_view s) { return !s.empty(); });
    EXPECT_EQ(kept.toVector(), (std::vector<std::string>{"a", "b", "c"}));
}
