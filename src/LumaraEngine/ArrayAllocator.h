#pragma once
// The allocator of growable byte arrays shared by every library: a block of capacity + 8 bytes whose
// first 8 bytes hold the block size. Because all libraries use the one deleter exported here, an
// array's deleter tells that it is growable, and its capacity can be read back.

#include <cstddef>
#include <span>

#include "LumaraEngine/Array.h"

namespace LumaraEngine {

template<class T> struct ArrayAllocator;

template<> struct ArrayAllocator<char> {
    // A new growable array of `size` zeroed bytes and capacity exactly `size`.
    static Array<char> allocate(std::size_t size);
    // Frees a block allocated here; ignores nullptr.
    static void deleter(char* data, std::size_t size);
    // The capacity of a growable array's block (its stored block size minus 8).
    static std::size_t capacity(const char* data);
};

// Whether `array` was allocated by `ArrayAllocator<char>`.
inline bool isGrowable(const Array<char>& array) { return array.deleter() == ArrayAllocator<char>::deleter; }

// The capacity: the block's for a growable array, else its size.
std::size_t arrayCapacity(const Array<char>& array);

// Ensures a capacity of at least `capacity`: a growable array is reallocated to exactly that
// capacity; any other array is first copied into a new growable block and its old storage released
// through its own deleter. The size does not change.
void arrayReserve(Array<char>& array, std::size_t capacity);

// Sets the size; bytes added at the end are zero. Reallocates as `arrayReserve` when needed.
void arrayResize(Array<char>& array, std::size_t size);

// Appends bytes, growing the capacity geometrically; returns a view of the appended bytes.
std::span<char> arrayAppend(Array<char>& array, std::span<const char> bytes);

}
