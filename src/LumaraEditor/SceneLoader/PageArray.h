#pragma once
// `PageArray`: a growing array of trivially copyable values in anonymous memory of its own,
// advised for huge pages, grown by the kernel's remapping instead of a copy. The OBJ import builds
// arrays of tens of megabytes value by value; in a vector each growth copies everything into fresh
// memory, whose every 4 kB page costs a page fault on first touch (tens of microseconds each on a
// virtual machine); here memory is touched once, a 2 MB page at a time where the system gives huge
// pages. Internal to libLumaraEditorSceneLoader.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

namespace LumaraEngine::Trade {

template<class T> class PageArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PageArray() = default;
    PageArray(const PageArray&) = delete;
    PageArray& operator=(const PageArray&) = delete;
    PageArray(PageArray&& other) noexcept:
        _data{std::exchange(other._data, nullptr)}, _size{std::exchange(other._size, 0)},
        _capacity{std::exchange(other._capacity, 0)} {}
    PageArray& operator=(PageArray&& other) noexcept {
        std::swap(_data, other._data);
        std::swap(_size, other._size);
        std::swap(_capacity, other._capacity);
        return *this;
    }
    ~PageArray() { release(_data, _capacity); }

    std::size_t size() const { return _size; }
    bool empty() const { return !_size; }
    T* data() { return _data; }
    const T* data() const { return _data; }
    T* begin() { return _data; }
    T* end() { return _data + _size; }
    const T* begin() const { return _data; }
    const T* end() const { return _data + _size; }
    T& operator[](std::size_t i) { return _data[i]; }
    const T& operator[](std::size_t i) const { return _data[i]; }
    std::span<const T> span() const { return {_data, _size}; }

    void push_back(const T& value) {
        if(_size == _capacity) grow(_size + 1);
        _data[_size++] = value;
    }
    void append(std::initializer_list<T> values) {
        if(_size + values.size() > _capacity) grow(_size + values.size());
        std::copy(values.begin(), values.end(), _data + _size);
        _size += values.size();
    }
    void append(const T* values, std::size_t count) {
        if(_size + count > _capacity) grow(_size + count);
        if(count) std::memcpy(static_cast<void*>(_data + _size), values, count*sizeof(T));
        _size += count;
    }
    // Values past the previous size are unspecified.
    void resize(std::size_t size) {
        if(size > _capacity) grow(size);
        _size = size;
    }
    void clear() { _size = 0; }

private:
    static constexpr std::size_t HugePage = std::size_t{2} << 20;
    static constexpr std::size_t SmallestBytes = std::size_t{64} << 10;

    static void release(T* data, std::size_t capacity) {
        if(data) munmap(data, mappedBytes(capacity));
    }

    /* Twice the room at least. The kernel moves the pages already written to the larger block
       (mremap()) instead of their being copied into fresh pages, so an array's memory is touched
       once however often it grows; blocks of 2 MB and more are advised for huge pages */
    void grow(std::size_t needed) {
        std::size_t bytes = std::max({needed*sizeof(T), 2*_capacity*sizeof(T), SmallestBytes});
        bytes = bytes >= HugePage ? (bytes + HugePage - 1)/HugePage*HugePage : (bytes + 4095)/4096*4096;
        void* const memory = _data ? mremap(_data, mappedBytes(_capacity), bytes, MREMAP_MAYMOVE) :
            mmap(nullptr, bytes, PROT_READ|PROT_WRITE, MAP_PRIVATE|MAP_ANONYMOUS, -1, 0);
        if(memory == MAP_FAILED) throw std::bad_alloc{};
        if(bytes >= HugePage) madvise(memory, bytes, MADV_HUGEPAGE);
        _data = static_cast<T*>(memory);
        _capacity = bytes/sizeof(T);
    }

    /* The bytes mapped for `capacity` values: whole pages, as grow() maps them */
    static std::size_t mappedBytes(std::size_t capacity) { return (capacity*sizeof(T) + 4095)/4096*4096; }

    T* _data = nullptr;
    std::size_t _size = 0, _capacity = 0;
};

}
