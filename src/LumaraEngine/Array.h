#pragma once
// `Array<T>`: an owned array with a size and an optional custom deleter, the storage type of byte
// buffers that move between libraries (string arrays, scene graph and manager buffers, images).
// Growable byte arrays use `ArrayAllocator<char>` (see ArrayAllocator.h).

#include <cstddef>
#include <span>
#include <utility>

namespace LumaraEngine {

template<class T> class Array {
public:
    // Frees `data` of `size` elements; nullptr means `delete[]`.
    using Deleter = void(*)(T* data, std::size_t size);

    Array() noexcept = default;
    // `size` value-initialized (zeroed) elements.
    explicit Array(std::size_t size): _data{size ? new T[size]{} : nullptr}, _size{size} {}
    // Takes ownership of `data`, released through `deleter` (nullptr: `delete[]`).
    Array(T* data, std::size_t size, Deleter deleter = nullptr) noexcept: _data{data}, _size{size}, _deleter{deleter} {}

    Array(Array&& other) noexcept:
        _data{std::exchange(other._data, nullptr)}, _size{std::exchange(other._size, 0)},
        _deleter{std::exchange(other._deleter, nullptr)} {}
    Array& operator=(Array&& other) noexcept {
        std::swap(_data, other._data);
        std::swap(_size, other._size);
        std::swap(_deleter, other._deleter);
        return *this;
    }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    ~Array() { release(); }

    T* data() { return _data; }
    const T* data() const { return _data; }
    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    Deleter deleter() const { return _deleter; }

    T& operator[](std::size_t i) { return _data[i]; }
    const T& operator[](std::size_t i) const { return _data[i]; }
    T* begin() { return _data; }
    T* end() { return _data + _size; }
    const T* begin() const { return _data; }
    const T* end() const { return _data + _size; }

    std::span<T> span() { return {_data, _size}; }
    std::span<const T> span() const { return {_data, _size}; }
    operator std::span<T>() { return span(); }
    operator std::span<const T>() const { return span(); }

    // Gives up ownership; the caller frees the returned pointer with `deleter()`.
    T* release() noexcept {
        if(_data) {
            if(_deleter) _deleter(_data, _size);
            else delete[] _data;
        }
        _data = nullptr;
        _size = 0;
        _deleter = nullptr;
        return nullptr;
    }

    // Gives up ownership without freeing; returns the data.
    T* disown() noexcept {
        _size = 0;
        _deleter = nullptr;
        return std::exchange(_data, nullptr);
    }

private:
    T* _data = nullptr;
    std::size_t _size = 0;
    Deleter _deleter = nullptr;
};

}
