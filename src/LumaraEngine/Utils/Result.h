#pragma once
// `Utils::Result<T, E>`: either a value of T or an error of E, for operations whose failure the
// caller handles (include scanning, expression evaluation, command runs).
//   Utils::Result<int, std::string> r = 42;
//   Utils::Result<int, std::string> e = Utils::resultError(std::string{"bad"});

#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace LumaraEngine::Utils {

namespace Implementation {
[[noreturn]] void resultAbort(const char* message);
}

// Wraps an error for constructing a failed Result (needed because T and E may be the same type).
template<class E> struct ResultError {
    E error;
};
template<class E> ResultError<std::decay_t<E>> resultError(E&& error) {
    return {std::forward<E>(error)};
}

template<class T, class E> class Result {
public:
    // A valid result holding `value`.
    Result(const T& value): _storage{std::in_place_index<0>, value} {}
    Result(T&& value): _storage{std::in_place_index<0>, std::move(value)} {}
    // An invalid result holding `error`.
    template<class U, std::enable_if_t<std::is_constructible_v<E, U&&>, int> = 0>
    Result(ResultError<U>&& error): _storage{std::in_place_index<1>, E(std::move(error.error))} {}

    Result(const Result&) = default;
    Result(Result&&) noexcept = default;
    Result& operator=(const Result&) = default;
    // Between results in the same state the values (or errors) are swapped; otherwise the target
    // takes over the source's state and content.
    Result& operator=(Result&& other) noexcept {
        if(_storage.index() == other._storage.index()) {
            using std::swap;
            if(_storage.index() == 0) swap(std::get<0>(_storage), std::get<0>(other._storage));
            else swap(std::get<1>(_storage), std::get<1>(other._storage));
        } else {
            _storage = std::move(other._storage);
        }
        return *this;
    }

    bool isValid() const { return _storage.index() == 0; }
    explicit operator bool() const { return isValid(); }

    // The value; aborts with "Result::*(): Accessed value of invalid result" when invalid.
    T& value() & { checkValue(); return std::get<0>(_storage); }
    const T& value() const & { checkValue(); return std::get<0>(_storage); }
    T&& value() && { checkValue(); return std::get<0>(std::move(_storage)); }
    T& operator*() & { return value(); }
    const T& operator*() const & { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The error; aborts with "Result::error(): Accessed error of valid result" when valid.
    E& error() & { checkError(); return std::get<1>(_storage); }
    const E& error() const & { checkError(); return std::get<1>(_storage); }
    E&& error() && { checkError(); return std::get<1>(std::move(_storage)); }

private:
    void checkValue() const {
        if(_storage.index() != 0) Implementation::resultAbort("Result::*(): Accessed value of invalid result");
    }
    void checkError() const {
        if(_storage.index() != 1) Implementation::resultAbort("Result::error(): Accessed error of valid result");
    }

    std::variant<T, E> _storage;
};

}
