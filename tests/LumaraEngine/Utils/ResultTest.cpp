/*
 * Checks that Result holds either a value or an error and keeps track of which. A plain value
 * converts to the valid state, while resultError() marks its argument as the error. Reading the
 * side that is not held aborts, and move assignment depends on the states of both operands.
 */
#include <string>
#include <vector>

#include "LumaraEngine/Utils/Result.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using Utils::Result;
using Utils::resultError;

TEST(Result, HoldsValueOrError) {
    const Result<int, std::string> value = 42;
    EXPECT_TRUE(value.isValid());
    EXPECT_EQ(*value, 42);

    const Result<int, std::string> error = resultError("broken");
    EXPECT_FALSE(error);
    EXPECT_EQ(error.error(), "broken");

    /* Value and error of the same type stay apart */
    const Result<std::string, std::string> sameTypes = resultError(std::string{"e"});
    EXPECT_FALSE(sameTypes.isValid());
}

TEST(Result, WrongSideAborts) {
    const Result<int, std::string> value = 1;
    const Result<int, std::string> error = resultError("x");
    LUMARA_EXPECT_ABORT(error.value(), "Result::*(): Accessed value of invalid result");
    LUMARA_EXPECT_ABORT(value.error(), "Result::error(): Accessed error of valid result");
}

TEST(Result, MoveAssignmentSwapsInTheSameStateAndTakesOverOtherwise) {
    using Names = Result<std::vector<std::string>, std::string>;
    Names a = std::vector<std::string>{"a"};
    Names b = std::vector<std::string>{"b", "c"};
    // Both hold values, so the contents are exchanged: b keeps the old vector of a until b is
    // destroyed.
    a = std::move(b);
    EXPECT_EQ(*a, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(*b, (std::vector<std::string>{"a"}));

    Names errorA = resultError("first");
    Names errorB = resultError("second");
    errorA = std::move(errorB);
    EXPECT_EQ(errorA.error(), "second");
    EXPECT_EQ(errorB.error(), "first");

    Names valid = std::vector<std::string>{"v"};
    Names invalid = resultError("e");
    // The states differ, so valid gives up its vector and becomes an error. The test does not read
    // invalid again before assigning it a new value.
    valid = std::move(invalid);
    EXPECT_FALSE(valid.isValid());
    EXPECT_EQ(valid.error(), "e");
    invalid = Names{std::vector<std::string>{"w"}};
    EXPECT_TRUE(invalid.isValid());
    EXPECT_EQ(invalid->size(), 1u);
}
