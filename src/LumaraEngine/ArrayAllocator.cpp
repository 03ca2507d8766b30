/*
 * Keeps growable byte arrays in malloc blocks whose header, just before the data pointer, records
 * the block size. Reserve, resize and append take any array: one with a foreign deleter is first
 * copied into such a block, and one that already has a block is reallocated only when its capacity
 * is too small. The deleter pointer marks the layout, so it must be set only on data that has this
 * header.
 */
#include "LumaraEngine/ArrayAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace LumaraEngine {

namespace {

constexpr std::size_t HeaderSize = 8;

char* allocateBlock(std::size_t capacity) {
    auto* block = static_cast<char*>(std::malloc(capacity + HeaderSize));
    if(!block) throw std::bad_alloc{};
    // The stored size includes the header: a capacity of 100 is stored as 108, and capacity()
    // subtracts the 8 again.
    const std::uint64_t blockSize = capacity + HeaderSize;
    std::memcpy(block, &blockSize, HeaderSize);
    return block + HeaderSize;
}

}

Array<char> ArrayAllocator<char>::allocate(std::size_t size) {
    char* data = allocateBlock(size);
    std::memset(data, 0, size);
    return Array<char>{data, size, deleter};
}

void ArrayAllocator<char>::deleter(char* data, std::size_t) {
    if(data) std::free(data - HeaderSize);
}

std::size_t ArrayAllocator<char>::capacity(const char* data) {
    std::uint64_t blockSize;
    std::memcpy(&blockSize, data - HeaderSize, HeaderSize);
    return std::size_t(blockSize) - HeaderSize;
}

std::size_t arrayCapacity(const Array<char>& array) {
    return isGrowable(array) && array.data() ? ArrayAllocator<char>::capacity(array.data()) : array.size();
}

namespace {

/* Moves the contents of any array into a growable block of exactly `capacity` bytes (keeping at
   most `capacity` of its bytes) and releases the old storage through its own deleter */
void copyIntoGrowableBlock(Array<char>& array, std::size_t capacity) {
    const std::size_t kept = array.size() < capacity ? array.size() : capacity;
    char* data = allocateBlock(capacity);
    if(kept) std::memcpy(data, array.data(), kept);
    // Move assignment swaps, so the temporary leaves with the old storage and frees it through its
    // own deleter.
    array = Array<char>{data, kept, ArrayAllocator<char>::deleter};
}

void reallocateGrowableBlock(Array<char>& array, std::size_t capacity) {
    const std::size_t size = array.size();
    char* block = static_cast<char*>(std::realloc(array.data() - HeaderSize, capacity + HeaderSize));
    // A failed realloc leaves the old block valid and still owned by the array, so the throw loses
    // nothing.
    if(!block) throw std::bad_alloc{};
    const std::uint64_t blockSize = capacity + HeaderSize;
    std::memcpy(block, &blockSize, HeaderSize);
    // The old pointer is dead after realloc; without disowning it, the assignment below would free
    // it a second time.
    array.disown();
    array = Array<char>{block + HeaderSize, size, ArrayAllocator<char>::deleter};
}

}

void arrayReserve(Array<char>& array, std::size_t capacity) {
    if(arrayCapacity(array) >= capacity) return;
    if(isGrowable(array) && array.data()) reallocateGrowableBlock(array, capacity);
    else copyIntoGrowableBlock(array, capacity);
}

void arrayResize(Array<char>& array, std::size_t size) {
    // Taken before the copy below, which can shrink the array's size.
    const std::size_t oldSize = array.size();
    if(!isGrowable(array) || !array.data()) copyIntoGrowableBlock(array, size);
    else if(size > ArrayAllocator<char>::capacity(array.data())) reallocateGrowableBlock(array, size);
    char* data = array.disown();
    // Clears bytes left over from an earlier, larger size too, since shrinking keeps the block and
    // its contents.
    if(size > oldSize) std::memset(data + oldSize, 0, size - oldSize);
    array = Array<char>{data, size, ArrayAllocator<char>::deleter};
}

std::span<char> arrayAppend(Array<char>& array, std::span<const char> bytes) {
    const std::size_t oldSize = array.size();
    const std::size_t newSize = oldSize + bytes.size();
    if(newSize > arrayCapacity(array) || !isGrowable(array)) {
        // Doubling keeps repeated appends cheap: 16 full bytes plus 4 reserve 32, while 16 plus 40
        // reserve the 56 needed.
        std::size_t capacity = arrayCapacity(array)*2;
        if(capacity < newSize) capacity = newSize;
        arrayReserve(array, capacity);
    }
    arrayResize(array, newSize);
    if(!bytes.empty()) std::memcpy(array.data() + oldSize, bytes.data(), bytes.size());
    return {array.data() + oldSize, bytes.size()};
}

}
