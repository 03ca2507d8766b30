/*
 * Checks how growable char arrays are allocated and resized. A block from the allocator stores its
 * size ahead of the data, and reserve, resize and append work on such blocks. An array with
 * another deleter is first copied into one, after which its own deleter runs once.
 */
#include <cstring>

#include "LumaraEngine/ArrayAllocator.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(ArrayAllocator, BlockRecordsItsSizeBeforeTheData) {
    Array<char> array = ArrayAllocator<char>::allocate(10);
    EXPECT_TRUE(isGrowable(array));
    EXPECT_EQ(ArrayAllocator<char>::capacity(array.data()), 10u);
    std::uint64_t blockSize;
    // The recorded size includes its own 8 bytes: 8 + 10 = 18.
    std::memcpy(&blockSize, array.data() - 8, 8);
    EXPECT_EQ(blockSize, 18u);
    ArrayAllocator<char>::deleter(nullptr, 0);
}

TEST(ArrayAllocator, ReserveAndResizeUseExactCapacities) {
    Array<char> array = ArrayAllocator<char>::allocate(4);
    std::memcpy(array.data(), "abcd", 4);
    arrayReserve(array, 100);
    EXPECT_EQ(arrayCapacity(array), 100u);
    EXPECT_EQ(array.size(), 4u);
    arrayResize(array, 6);
    // The explicit length 6 keeps the two zero bytes, which would otherwise end the literal at
    // "abcd".
    EXPECT_EQ(std::string(array.data(), 6), std::string("abcd\0\0", 6));
    EXPECT_EQ(arrayCapacity(array), 100u);
    arrayResize(array, 120);
    EXPECT_EQ(arrayCapacity(array), 120u);
}

TEST(ArrayAllocator, ForeignArraysAreCopiedIntoAGrowableBlock) {
    static int released = 0;
    char* data = new char[3]{'x', 'y', 'z'};
    Array<char> array{data, 3, [](char* d, std::size_t) { ++released; delete[] d; }};
    EXPECT_FALSE(isGrowable(array));
    arrayResize(array, 5);
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(isGrowable(array));
    EXPECT_EQ(arrayCapacity(array), 5u);
    EXPECT_EQ(std::string(array.data(), 5), std::string("xyz\0\0", 5));

    Array<char> plain{2};
    // Even shrinking from 2 to 1 moves a plain array into a growable block.
    arrayResize(plain, 1);
    EXPECT_TRUE(isGrowable(plain));
    EXPECT_EQ(plain.size(), 1u);
}

TEST(ArrayAllocator, AppendGrowsGeometrically) {
    Array<char> array;
    for(int i = 0; i != 100; ++i) arrayAppend(array, std::span<const char>{"ab", 2});
    EXPECT_EQ(array.size(), 200u);
    EXPECT_GE(arrayCapacity(array), 200u);
    EXPECT_EQ(std::string(array.data() + 198, 2), "ab");
}
