#include "common/text.h"

#include <gtest/gtest.h>

namespace murmaline::common {
namespace {

TEST(NonBlank, TrimsTextAndTreatsBlankOrAbsentAsNothing)
{
    struct Case {
        std::optional<std::string> input;
        std::optional<std::string> expected;
    };
    Case const cases[] = {
        { std::nullopt, std::nullopt },
        { "", std::nullopt },
        { " \t\r\n", std::nullopt },
        { "\u00a0\u3000", std::nullopt },
        { "  Studio Mic \n", "Studio Mic" },
        { "\u2003a b\u00a0", "a b" },
    };
    for (auto const& test : cases) {
        EXPECT_EQ(non_blank(test.input), test.expected) << test.input.value_or("(absent)");
        if (test.input) {
            EXPECT_EQ(non_blank(*test.input), test.expected) << *test.input;
        }
    }
    char const machine_name[8] = " host ";
    EXPECT_EQ(non_blank(machine_name), "host");
}

}
}
