/*
 * Hides a callable's type behind a heap-allocated virtual interface: the constructor wraps it in a
 * Model, and calls go through Concept to std::invoke. The single owning pointer is the whole
 * state, with null meaning empty, so moving never touches the callable itself.
 */
#pragma once
// `Function<R(Args...)>`: the move-only callable wrapper used for callbacks, change handlers and
// jobs. Unlike std::function it accepts move-only callables (lambdas owning unique_ptrs).

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "Base/Assert.h"

namespace LumaraEngine {

template<class> class Function;

template<class R, class... Args> class Function<R(Args...)> {
public:
    Function() noexcept = default;
    Function(std::nullptr_t) noexcept {}

    // Excluding Function itself leaves moves to the move constructor instead of wrapping a
    // wrapper. Invocability is tested on D& because the stored callable is called as an lvalue.
    template<class F, class D = std::decay_t<F>,
             std::enable_if_t<!std::is_same_v<D, Function> && std::is_invocable_r_v<R, D&, Args...>, int> = 0>
    Function(F&& f) {
        // A null function or member pointer yields an empty wrapper, so the bool test stays
        // meaningful.
        if constexpr(std::is_pointer_v<D> || std::is_member_pointer_v<D>)
            if(!f) return;
        _callable = new Model<D>{std::forward<F>(f)};
    }

    Function(Function&& other) noexcept: _callable{std::exchange(other._callable, nullptr)} {}
    Function& operator=(Function&& other) noexcept {
        // The previous callable passes to `other` and lives until that object is destroyed or
        // reassigned.
        std::swap(_callable, other._callable);
        return *this;
    }
    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;
    ~Function() { delete _callable; }

    explicit operator bool() const { return _callable != nullptr; }

    // Calls the wrapped callable; aborts when empty.
    R operator()(Args... args) const {
        LUMARA_ASSERT(_callable, "Function: called an empty function");
        return _callable->call(std::forward<Args>(args)...);
    }

private:
    struct Concept {
        // Needed because the wrapper deletes its Model through a Concept pointer.
        virtual ~Concept() = default;
        virtual R call(Args... args) = 0;
    };
    template<class F> struct Model final: Concept {
        template<class G> explicit Model(G&& g): f(std::forward<G>(g)) {}
        R call(Args... args) override { return std::invoke(f, std::forward<Args>(args)...); }
        F f;
    };

    Concept* _callable = nullptr;
};

}
