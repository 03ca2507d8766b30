#pragma once
// Packed arrays of strings: all strings back to back in one byte buffer, each followed by a NUL,
// with a table of count + 1 offsets. Component managers keep names, texts and parameter names this
// way inside their stored buffers; the editor uses the owning `StringArray` as a compact list.
//
// `StringArrayView` reads, `MutableStringArrayView` edits in place within a fixed capacity and
// `StringArray` owns and grows its buffer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEngine/Array.h"

namespace LumaraEngine {

class StringArray;

class StringArrayView {
public:
    // No strings, offsets {0}, no data.
    StringArrayView();
    // Scan form: the NUL-terminated strings from the start of `bytes` up to the first empty string
    // or the end of the bytes. A trailing string without a NUL inside the bytes is not taken.
    explicit StringArrayView(std::span<const char> bytes);
    // Count form: exactly `count` NUL-terminated strings (empty ones included) from the start of
    // `bytes`; aborts when the bytes do not hold them.
    StringArrayView(std::span<const char> bytes, std::size_t count);
    // Whether `bytes` hold `count` NUL-terminated strings, so that the count form would not abort;
    // readers of stored data ask first.
    static bool holdsStrings(std::span<const char> bytes, std::size_t count);

    StringArrayView(const StringArrayView&) = default;
    StringArrayView& operator=(const StringArrayView&) = default;
    StringArrayView(StringArrayView&& other) noexcept;
    StringArrayView& operator=(StringArrayView&& other) noexcept;
    virtual ~StringArrayView();

    // Number of strings.
    std::size_t size() const { return _offsets.empty() ? 0 : _offsets.size() - 1; }
    bool empty() const { return size() == 0; }
    // String `index` without its NUL (which follows it in memory); aborts when out of range.
    std::string_view get(std::size_t index) const;
    std::string_view operator[](std::size_t index) const { return get(index); }
    // Byte size of string `index` including its NUL; aborts when out of range.
    std::size_t sizeOf(std::size_t index) const;
    // Index of the first string equal to `string`, or size() when there is none.
    std::size_t find(std::string_view string) const;
    // Bytes left after the last string; aborts when the data is smaller than the last offset.
    std::size_t unusedCapacity() const;

    // The offset table (count + 1 entries) and the whole byte buffer (its size is the capacity).
    std::span<const std::uint64_t> offsets() const { return _offsets; }
    std::span<const char> data() const { return {_data, _dataSize}; }

    // Iteration yields each string as a view.
    class Iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const StringArrayView* view, std::size_t index): _view{view}, _index{index} {}
        std::string_view operator*() const { return _view->get(_index); }
        Iterator& operator++() { ++_index; return *this; }
        Iterator operator++(int) { Iterator copy = *this; ++_index; return copy; }
        bool operator==(const Iterator& other) const { return _index == other._index; }
    private:
        const StringArrayView* _view = nullptr;
        std::size_t _index = 0;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    // The strings copied out.
    std::vector<std::string> toVector() const;

protected:
    void scan(std::span<const char> bytes);
    void scanCount(std::span<const char> bytes, std::size_t count);
    void setData(const char* data, std::size_t size) { _data = data; _dataSize = size; }

    std::vector<std::uint64_t> _offsets;
    const char* _data = nullptr;
    std::size_t _dataSize = 0;
};

class MutableStringArrayView: public StringArrayView {
public:
    // No strings and no bytes.
    MutableStringArrayView() = default;
    // As the view's scan form, over writable bytes.
    explicit MutableStringArrayView(std::span<char> bytes);
    // As the view's count form, over writable bytes.
    MutableStringArrayView(std::span<char> bytes, std::size_t count);

    MutableStringArrayView(const MutableStringArrayView&) = default;
    MutableStringArrayView& operator=(const MutableStringArrayView&) = default;
    MutableStringArrayView(MutableStringArrayView&& other) noexcept;
    MutableStringArrayView& operator=(MutableStringArrayView&& other) noexcept;

    // Whether `string` and its NUL fit into the unused capacity.
    bool canFit(std::string_view string) const;
    // Appends `string`; returns its index. Aborts when it does not fit.
    virtual std::size_t add(std::string_view string);
    // Appends every string of `other` (through `add`); returns the index of the last one. Aborts,
    // adding nothing, when they do not all fit.
    virtual std::size_t append(const StringArrayView& other);
    // Replaces string `index` by at most `length` characters of `text` (all up to its NUL when -1).
    // Returns false and changes nothing when the new string does not fit.
    bool set(std::size_t index, const char* text, std::ptrdiff_t length = -1);
    bool set(std::size_t index, std::string_view text) { return set(index, text.data(), std::ptrdiff_t(text.size())); }
    // Moves the bytes of strings index.. to start at `newOffset`, shifting their offsets.
    void moveData(std::size_t index, std::uint64_t newOffset);
    // Removes strings first .. first + count - 1.
    void removeRange(std::size_t first, std::size_t count);
    // Drops the last `n` strings (their bytes stay beyond the new end).
    void removeSuffix(std::size_t n);
    // Grows with empty strings (written as NULs) or drops strings to reach `n` strings.
    void setSize(std::size_t n);
    // No strings; the bytes are left as they are.
    void clear();

    std::span<char> mutableData() const { return {_mutableData, _dataSize}; }

protected:
    void setMutableData(char* data, std::size_t size) { _mutableData = data; setData(data, size); }

    char* _mutableData = nullptr;
};

class StringArray: public MutableStringArrayView {
public:
    // No strings, no bytes.
    StringArray() = default;
    // No strings and a zero-filled buffer of `capacity` bytes.
    explicit StringArray(std::size_t capacity);
    // Takes over `bytes` holding `count` strings, validated as the view's count form.
    StringArray(Array<char>&& bytes, std::size_t count);

    StringArray(StringArray&& other) noexcept;
    // Exchanges strings and bytes with `other`.
    StringArray& operator=(StringArray&& other) noexcept;
    StringArray(const StringArray&) = delete;
    StringArray& operator=(const StringArray&) = delete;
    ~StringArray() override;

    // As the fixed-capacity forms, after doubling the buffer until the strings fit.
    std::size_t add(std::string_view string) override;
    std::size_t append(const StringArrayView& other) override;

    // Ensures `bytes` of unused capacity, doubling the buffer as needed.
    void reserveUnused(std::size_t bytes);

    // The owned buffer.
    const Array<char>& array() const { return _array; }
    // Gives up the buffer (the strings are gone afterwards).
    Array<char> releaseArray();

private:
    Array<char> _array;
};

// Splits `bytes` at every `separator`, empty pieces included (count = separators + 1); empty input
// gives no strings.
StringArray split(std::string_view bytes, char separator);
// The strings joined with `separator` between each pair.
std::string join(const StringArrayView& strings, char separator);
// A new array of the strings for which `predicate` returns true, in order.
StringArray filter(const StringArrayView& strings, const std::function<bool(std::string_view)>& predicate);

}
