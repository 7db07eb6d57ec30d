/*
 * Checks the conversions around device reports: the button mask read from input bytes, the LED
 * bytes, the table from mask to button name, and the ids and connect cooldown taken from the
 * environment. Two parameterised tables feed the mask reader and the 16-bit parser, and each row
 * runs as a test of its own. Settings reach the code through a MapEnv built in the test, so the
 * variables of the real process play no part.
 */
#include "speechmike/speechmike_reports.h"

#include <gtest/gtest.h>

namespace murmaline::speechmike {
namespace {

struct MaskCase {
    char const* name;
    Report report;
    // std::nullopt stands for a report too short to hold a mask, which is not the same as 0x0000,
    // the mask of a release.
    std::optional<uint16_t> mask;
};

class ReportMaskTable : public ::testing::TestWithParam<MaskCase> { };

TEST_P(ReportMaskTable, ExtractsTheButtonMask)
{
    EXPECT_EQ(report_mask(GetParam().report), GetParam().mask);
}

// The low byte comes first. Below ten bytes the mask is the last two, so { 0xFF, 0x00, 0x01 }
// gives 0x00 + 0x01 * 256 = 0x0100. From ten bytes on it sits at indexes 8 and 9, and the trailing
// 0xAA and 0xBB are ignored.
INSTANTIATE_TEST_SUITE_P(Reports, ReportMaskTable,
    ::testing::Values(
        MaskCase { "empty", {}, std::nullopt },
        MaskCase { "one_byte", { 0x01 }, std::nullopt },
        MaskCase { "two_bytes", { 0x34, 0x12 }, 0x1234 },
        MaskCase { "three_bytes_use_the_last_two", { 0xFF, 0x00, 0x01 }, 0x0100 },
        MaskCase { "nine_bytes_use_the_last_two", { 9, 9, 9, 9, 9, 9, 9, 0x02, 0x03 }, 0x0302 },
        MaskCase { "ten_bytes_rec", { 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01 }, 0x0100 },
        MaskCase { "ten_bytes_release", { 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00 }, 0x0000 },
        MaskCase { "ten_bytes_rec_and_stop", { 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x03 }, 0x0300 },
        MaskCase { "longer_reports_use_bytes_8_and_9", { 7, 7, 7, 7, 7, 7, 7, 7, 0x02, 0x00, 0xAA, 0xBB }, 0x0002 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(LedReport, HasTheExactBytesForOnAndOff)
{
    // The two states differ only at index 7, 0x0C for on and 0x00 for off; the 0x02 at index 1
    // stays in both.
    EXPECT_EQ(led_report(true), (std::array<uint8_t, 10> { 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00 }));
    EXPECT_EQ(led_report(false), (std::array<uint8_t, 10> { 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 }));
}

TEST(MockReports, PressPutsTheMaskInBytesEightAndNine)
{
    // 258 is 0x0102, so index 8 holds the low byte 2 and index 9 the high byte 1.
    EXPECT_EQ(press_report(258), (Report { 0, 0, 0, 0, 0, 0, 0, 0, 2, 1 }));
    EXPECT_EQ(release_report(), Report(10, 0));
    EXPECT_EQ(report_mask(press_report(258)), 258);
}

TEST(ButtonTable, HoldsFifteenButtonsInMaskOrder)
{
    auto const table = default_button_table();
    auto const& buttons = table.buttons();
    ASSERT_EQ(buttons.size(), 15u);
    EXPECT_EQ(buttons.begin()->second, "SCAN_END");
    EXPECT_EQ(buttons.at(0x0100), "REC");
    EXPECT_EQ(buttons.at(0x0200), "STOP");
    EXPECT_EQ(buttons.at(0x8000), "INSTR");
    EXPECT_FALSE(buttons.contains(0x0040));
}

struct U16Case {
    char const* value;
    std::optional<uint16_t> expected;
};

class ParseU16Table : public ::testing::TestWithParam<U16Case> { };

TEST_P(ParseU16Table, ReadsDecimalAndHexadecimal)
{
    common::MapEnv env(std::map<std::string, std::string> { { "MURMALINE_SPEECHMIKE_VID", GetParam().value } });
    EXPECT_EQ(parse_u16_env(env, "MURMALINE_SPEECHMIKE_VID"), GetParam().expected) << "value: \"" << GetParam().value << "\"";
}

// 2321 is 9 * 256 + 17, the same value as 0x0911. 65535 is the largest value that fits; 65536 and
// 0x10000 are refused, not wrapped to 0. Trailing letters, a bare "0x" and a second sign spoil the
// whole value.
INSTANTIATE_TEST_SUITE_P(Values, ParseU16Table,
    ::testing::Values(U16Case { "0x0911", 0x0911 }, U16Case { "0X0911", 0x0911 }, U16Case { "2321", 0x0911 }, U16Case { "+2321", 0x0911 },
        U16Case { "  0x0911\t", 0x0911 }, U16Case { "65535", 0xFFFF }, U16Case { "65536", std::nullopt }, U16Case { "0x10000", std::nullopt },
        U16Case { "", std::nullopt }, U16Case { "   ", std::nullopt }, U16Case { "0x", std::nullopt }, U16Case { "-1", std::nullopt },
        U16Case { "12ab", std::nullopt }, U16Case { "++1", std::nullopt }));

TEST(ConfiguredIds, FallBackToTheSpeechMikeIds)
{
    common::MapEnv unset;
    EXPECT_EQ(configured_vendor_id(unset), 0x0911);
    EXPECT_EQ(configured_product_id(unset), 0x0C1C);
    // 70000 does not fit in 16 bits, so the vendor id falls back while the valid product id next
    // to it is still used.
    common::MapEnv too_large(std::map<std::string, std::string> { { "MURMALINE_SPEECHMIKE_VID", "70000" }, { "MURMALINE_SPEECHMIKE_PID", "0x1234" } });
    EXPECT_EQ(configured_vendor_id(too_large), 0x0911);
    EXPECT_EQ(configured_product_id(too_large), 0x1234);
}

TEST(ConnectCooldown, ReadsMillisecondsOrFallsBackTo750)
{
    using std::chrono::milliseconds;
    auto cooldown = [](std::optional<std::string> value) {
        common::MapEnv env;
        if (value)
            env.set("MURMALINE_SPEECHMIKE_CONNECT_COOLDOWN_MS", *value);
        return connect_cooldown(env);
    };
    EXPECT_EQ(cooldown(std::nullopt), milliseconds(750));
    // Zero is a real setting that turns the wait off, so it must not be taken for an unset value.
    EXPECT_EQ(cooldown(" 0 "), milliseconds(0));
    EXPECT_EQ(cooldown("1500"), milliseconds(1500));
    EXPECT_EQ(cooldown("-5"), milliseconds(750));
    EXPECT_EQ(cooldown("fast"), milliseconds(750));
    // This is 2^64 - 1, which a plain cast to a signed 64-bit count would turn into -1 ms. The
    // cooldown has to stay large and positive.
    EXPECT_GT(cooldown("18446744073709551615"), milliseconds(1'000'000'000));
}

TEST(ReportText, ListsTheBytesInDecimal)
{
    EXPECT_EQ(report_text({ 0, 12, 255 }), "[0, 12, 255]");
    EXPECT_EQ(report_text({}), "[]");
}

}
}
