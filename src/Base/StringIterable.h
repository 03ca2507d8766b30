#pragma once
// `StringIterable`: a borrowed, read-only list of strings of any container kind, for functions
// that take "some strings" (paths, filters, keys) without caring how the caller stores them.
//   void f(StringIterable names);
//   f({"a", "b"}); f(std::vector<std::string>{...}); f(stringArrayView);
// It refers to the caller's container, so it must not outlive it (nor the braced list it was
// made from, which lives until the end of the full expression).

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace LumaraEngine {

class StringIterable {
    template<class C> using ElementType = decltype(std::declval<const C&>()[std::size_t{}]);
    template<class C, class = void> struct IsStringContainer: std::false_type {};
    template<class C> struct IsStringContainer<C, std::void_t<decltype(std::declval<const C&>().size()), ElementType<C>>>:
        std::bool_constant<std::is_convertible_v<ElementType<C>, std::string_view>> {};

public:
    // No strings.
    constexpr StringIterable() noexcept = default;

    // The strings of a braced list.
    StringIterable(std::initializer_list<std::string_view> list) noexcept:
        _data{list.begin()}, _size{list.size()}, _accessor{accessInitializerList} {}

    // Any container with size() and an index operator giving something convertible to a string
    // view: std::vector<std::string>, std::span<const std::string_view>, StringArrayView, ...
    template<class C, std::enable_if_t<!std::is_same_v<std::decay_t<C>, StringIterable> &&
                                       !std::is_convertible_v<const C&, std::string_view> &&
                                       IsStringContainer<C>::value, int> = 0>
    StringIterable(const C& container) noexcept:
        _data{&container}, _size{std::size_t(container.size())}, _accessor{accessContainer<C>} {}

    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }

    // String `index`; `index` must be below size().
    std::string_view operator[](std::size_t index) const { return _accessor(_data, index); }
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[_size - 1]; }

    class Iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const StringIterable* list, std::size_t index): _list{list}, _index{index} {}
        std::string_view operator*() const { return (*_list)[_index]; }
        Iterator& operator++() { ++_index; return *this; }
        Iterator operator++(int) { Iterator copy = *this; ++_index; return copy; }
        bool operator==(const Iterator& other) const { return _index == other._index; }
    private:
        const StringIterable* _list = nullptr;
        std::size_t _index = 0;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, _size}; }

    // The strings copied out.
    std::vector<std::string> toVector() const {
        std::vector<std::string> out;
        out.reserve(_size);
        for(std::size_t i = 0; i != _size; ++i) out.emplace_back((*this)[i]);
        return out;
    }

private:
    static std::string_view accessInitializerList(const void* data, std::size_t index) {
        return static_cast<const std::string_view*>(data)[index];
    }
    template<class C> static std::string_view accessContainer(const void* data, std::size_t index) {
        return std::string_view((*static_cast<const C*>(data))[index]);
    }

    const void* _data = nullptr;
    std::size_t _size = 0;
    std::string_view (*_accessor)(const void*, std::size_t) = nullptr;
};

}
