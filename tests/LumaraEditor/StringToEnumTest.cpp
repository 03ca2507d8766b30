/*
 * Checks that looking up a name in a list gives its position as an enum value or number, and the
 * passed default when no entry matches exactly.
 */
#include <string_view>

#include "LumaraEditor/StringToEnum.h"
#include "LumaraEngine/Data/InputManager.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using Data::InputType;

namespace {

// The order matters: "hand left" at position 3 has to match the value of ControllerLeft.
constexpr EnumNames<7> InputNames{"head", "eye left", "eye right", "hand left", "hand right", "ray left", "ray right"};

}

TEST(StringToEnum, GivesThePositionOfTheFirstEqualNameElseTheDefault) {
    const struct {
        std::string_view name;
        InputType expected;
    } cases[]{
        {"head", InputType::Head},
        {"hand left", InputType::ControllerLeft},
        {"ray right", InputType::RayRight},
        /* Exact and case-sensitive */
        {"Hand left", InputType::EyeRight},
        {"hand left ", InputType::EyeRight},
        {"", InputType::EyeRight},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // The default is none of the values expected for a match, so a miss cannot pass for a hit.
        EXPECT_EQ(stringToEnum(c.name, InputType::EyeRight, InputNames), c.expected);
    }

    /* A name listed twice gives its first position */
    constexpr EnumNames<3> twice{"a", "b", "a"};
    // 9 is no position in a list of three, so a 0 can only come from a match.
    EXPECT_EQ(stringToEnum("a", 9, twice), 0);
}
