#include "common/json.h"
#include "support/deep_json.h"

#include <gtest/gtest.h>

using namespace murmaline;
using murmaline::common::parse_untrusted_json;
using murmaline::common::untrusted_json_max_depth;
using murmaline::testing::nested_json;
using murmaline::testing::Nesting;

TEST(UntrustedJson, NestingUpToTheLimitParsesAndDeeperIsRefused)
{
    constexpr size_t limit = untrusted_json_max_depth;
    struct Case {
        std::string text;
        bool accepted;
    };
    Case const cases[] = {
        { nested_json(limit), true },
        { nested_json(limit, Nesting::Objects), true },
        { "{\"a\":" + nested_json(limit - 1) + ",\"b\":" + nested_json(limit - 1, Nesting::Objects) + "}", true },
        { nested_json(limit + 1), false },
        { nested_json(limit + 1, Nesting::Objects), false },
        // Deep enough to overflow any stack in a recursive copy or dump.
        { nested_json(1'000'000), false },
        { nested_json(200'000, Nesting::Objects), false },
        // Refused before the parser reaches the missing closing brackets.
        { std::string(500'000, '['), false },
    };
    for (auto const& [text, accepted] : cases) {
        auto parsed = parse_untrusted_json(text);
        auto ordered = parse_untrusted_json<OrderedJson>(text);
        EXPECT_EQ(parsed.has_value(), accepted) << text.substr(0, 40);
        EXPECT_EQ(ordered.has_value(), accepted) << text.substr(0, 40);
        if (!accepted)
            EXPECT_EQ(parsed.error(), "JSON nested deeper than 256 levels");
        else
            EXPECT_EQ(parsed->dump(), text);
    }
    EXPECT_TRUE(parse_untrusted_json(nested_json(3), 3));
    EXPECT_FALSE(parse_untrusted_json(nested_json(4), 3));
}

TEST(UntrustedJson, SyntaxErrorsKeepTheParsersMessage)
{
    for (std::string_view text : { "", "{", "[1,]", "{\"a\":1} x", "nul", "\"\xff\"" }) {
        auto parsed = parse_untrusted_json(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), [&] {
            try {
                (void)Json::parse(text);
            } catch (Json::parse_error const& error) {
                return std::string(error.what());
            }
            return std::string("parsed");
        }()) << text;
    }
    auto ordered = parse_untrusted_json<OrderedJson>(R"({"z":1,"a":[true,null,-2,1.5,18446744073709551615]})");
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->dump(), R"({"z":1,"a":[true,null,-2,1.5,18446744073709551615]})");
}

TEST(JsonConversion, KeepsEveryValueAndSortsOrOrdersKeys)
{
    auto ordered = parse_untrusted_json<OrderedJson>(R"({"z":{"y":[1,-2,18446744073709551615,0.5,"t",null,false,{}]},"a":[],"m":"x"})");
    ASSERT_TRUE(ordered);
    Json sorted = common::to_sorted(*ordered);
    EXPECT_EQ(sorted.dump(), R"({"a":[],"m":"x","z":{"y":[1,-2,18446744073709551615,0.5,"t",null,false,{}]}})");
    EXPECT_TRUE(sorted["z"]["y"][2].is_number_unsigned());
    EXPECT_TRUE(sorted["z"]["y"][1].is_number_integer());
    EXPECT_EQ(common::to_ordered(sorted).dump(), sorted.dump());
    EXPECT_EQ(common::to_sorted(OrderedJson(*ordered)), sorted);

    Json moved_from = sorted;
    OrderedJson taken = common::to_ordered(std::move(moved_from));
    EXPECT_EQ(taken.dump(), sorted.dump());
}
