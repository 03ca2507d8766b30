#pragma once
// `Data::Owning<View>`: a record's bytes together with a typed view of them (`SkinData`,
// `FontData`), for lists of compiled records that are read through their view and stored as their
// bytes. Moving keeps the view valid: the bytes stay where they are.

#include <span>
#include <utility>

#include "LumaraEngine/Array.h"

namespace LumaraEngine::Data {

template<class View> class Owning {
public:
    // No bytes; the view sees an empty record.
    Owning(): _view{std::span<const char>{}} {}
    // Takes the bytes and views them.
    explicit Owning(Array<char>&& bytes): _bytes{std::move(bytes)}, _view{std::span<const char>{_bytes.span()}} {}

    Owning(Owning&& other) noexcept: _bytes{std::move(other._bytes)}, _view{std::span<const char>{_bytes.span()}} {
        other._view = View{std::span<const char>{}};
    }
    Owning& operator=(Owning&& other) noexcept {
        std::swap(_bytes, other._bytes);
        _view = View{std::span<const char>{_bytes.span()}};
        other._view = View{std::span<const char>{other._bytes.span()}};
        return *this;
    }
    Owning(const Owning&) = delete;
    Owning& operator=(const Owning&) = delete;

    const View& operator*() const { return _view; }
    const View* operator->() const { return &_view; }
    std::span<const char> bytes() const { return _bytes.span(); }

private:
    Array<char> _bytes;
    View _view;
};

}
