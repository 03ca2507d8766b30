#pragma once
// `StaticMap<T>`: a fixed-capacity map from string keys to values, kept in one array and searched
// by bisection once compiled (sorted). Built once and then only searched: the preprocessor's symbol
// table, include maps, name-to-index tables.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace LumaraEngine {

namespace Implementation {
[[noreturn]] void staticMapAbort(const char* message);
}

template<class T> class StaticMap {
public:
    struct Entry {
        std::string key; // an owned copy of the key bytes
        T value{};
    };

    // The keys of the used entries in storage order (sorted once compiled).
    class Keys {
    public:
        class Iterator {
        public:
            explicit Iterator(const Entry* entry): _entry{entry} {}
            std::string_view operator*() const { return _entry->key; }
            Iterator& operator++() { ++_entry; return *this; }
            bool operator==(const Iterator& other) const { return _entry == other._entry; }
        private:
            const Entry* _entry;
        };
        Keys(const Entry* begin, std::size_t count): _begin{begin}, _count{count} {}
        Iterator begin() const { return Iterator{_begin}; }
        Iterator end() const { return Iterator{_begin + _count}; }
        std::size_t size() const { return _count; }
        std::string_view operator[](std::size_t i) const { return _begin[i].key; }
    private:
        const Entry* _begin;
        std::size_t _count;
    };

    // An empty, compiled map with room for `capacity` entries.
    explicit StaticMap(std::size_t capacity = 0):
        _entries{capacity ? std::make_unique<Entry[]>(capacity) : nullptr}, _capacity{capacity} {}

    StaticMap(StaticMap&&) noexcept = default;
    StaticMap& operator=(StaticMap&&) noexcept = default;

    std::size_t count() const { return _count; }
    std::size_t capacity() const { return _capacity; }
    bool isCompiled() const { return _compiled; }

    // Appends an entry with a copy of `key` and returns its stored value; the map is then not
    // compiled. An existing entry with the same key is kept (both are stored). Aborts with
    // "StaticMap::put(): key cannot be nullptr." for an empty key and with
    // "StaticMap::put(): capacity exhausted." when count() == capacity().
    T* put(std::string_view key, T value) {
        if(key.empty()) Implementation::staticMapAbort("StaticMap::put(): key cannot be nullptr.");
        if(_count >= _capacity) Implementation::staticMapAbort("StaticMap::put(): capacity exhausted.");
        Entry& entry = _entries[_count++];
        entry.key.assign(key);
        entry.value = std::move(value);
        _compiled = false;
        return &entry.value;
    }

    // Raises the capacity by `n`, keeping the entries in their order.
    void grow(std::size_t n) {
        if(!n) return;
        auto entries = std::make_unique<Entry[]>(_capacity + n);
        for(std::size_t i = 0; i != _count; ++i) entries[i] = std::move(_entries[i]);
        _entries = std::move(entries);
        _capacity += n;
    }

    // Removes every entry; the capacity stays and the (empty) map is compiled.
    void clear() {
        for(std::size_t i = 0; i != _count; ++i) _entries[i] = Entry{};
        _count = 0;
        _compiled = true;
    }

    // Sorts the entries by key (bytewise, shorter prefix first) and marks the map searchable.
    void compile() {
        std::sort(_entries.get(), _entries.get() + _count,
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
        _compiled = true;
    }

    // The value stored under `key`, or null. Aborts with
    // "StaticMap::find(): Map needs to be compiled." when a put() came after the last compile().
    T* find(std::string_view key) {
        return const_cast<T*>(static_cast<const StaticMap&>(*this).find(key));
    }
    const T* find(std::string_view key) const {
        if(!_compiled) Implementation::staticMapAbort("StaticMap::find(): Map needs to be compiled.");
        const Entry* begin = _entries.get();
        const Entry* end = begin + _count;
        const Entry* found = std::lower_bound(begin, end, key,
            [](const Entry& entry, std::string_view k) { return std::string_view{entry.key} < k; });
        return found != end && found->key == key ? &found->value : nullptr;
    }

    Keys keys() const { return Keys{_entries.get(), _count}; }

    // Entry `i` of the used ones, in storage order.
    const Entry& entry(std::size_t i) const { return _entries[i]; }
    Entry& entry(std::size_t i) { return _entries[i]; }

private:
    std::unique_ptr<Entry[]> _entries;
    std::size_t _capacity = 0;
    std::size_t _count = 0;
    bool _compiled = true;
};

}
