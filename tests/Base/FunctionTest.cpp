/*
 * Checks that Function holds and moves callables, and that an empty one tests false and aborts
 * when called.
 */
#include <memory>

#include "Base/Function.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(Function, HoldsMoveOnlyCallablesAndMoves) {
    auto owned = std::make_unique<int>(41);
    // The captured unique_ptr makes the lambda move-only, which std::function would not accept.
    Function<int(int)> f = [p = std::move(owned)](int add) { return *p + add; };
    ASSERT_TRUE(f);
    EXPECT_EQ(f(1), 42);
    Function<int(int)> moved = std::move(f);
    EXPECT_FALSE(f);
    EXPECT_EQ(moved(2), 43);
}

TEST(Function, EmptyFunctionAndNullPointer) {
    Function<void()> empty;
    EXPECT_FALSE(empty);
    void (*nullFunction)() = nullptr;
    Function<void()> fromNull = nullFunction;
    EXPECT_FALSE(fromNull);
    LUMARA_EXPECT_ABORT(empty(), "Function: called an empty function");
}
