#include "hotkeys/double_tap.h"
#include "support/double_tap_cases.h"

#include <gtest/gtest.h>

namespace murmaline::hotkeys {
namespace {

using testing::DoubleTapCase;

testing::Taps run(std::vector<testing::TapStep> const& sequence)
{
    DoubleTapState state;
    std::chrono::steady_clock::time_point origin { std::chrono::hours(5) };
    testing::Taps taps;
    for (auto const& step : sequence) {
        auto tapped = handle_modifier_event(state, { step.kind, step.key, step.direction }, origin + std::chrono::milliseconds(step.at_ms));
        if (tapped)
            taps.emplace_back(*tapped, step.at_ms);
    }
    return taps;
}

class DoubleTapTable : public ::testing::TestWithParam<DoubleTapCase> { };

TEST_P(DoubleTapTable, RecognisesTheDoubleTapsOfTheSequence)
{
    EXPECT_EQ(run(GetParam().sequence), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sequences, DoubleTapTable, ::testing::ValuesIn(testing::double_tap_cases()),
    [](auto const& info) { return std::string(info.param.name); });

TEST(DoubleTapEvents, OrdinaryKeysChangeNothingAndLostKeysAbandonTheTaps)
{
    using Kind = ModifierKeyKind;
    DoubleTapState state;
    std::chrono::steady_clock::time_point at { std::chrono::hours(5) };
    auto feed = [&](Kind kind, uint32_t code, KeyDirection direction, int ms) {
        return handle_modifier_event(state, { kind, code, direction }, at + std::chrono::milliseconds(ms));
    };
    feed(Kind::Shift, 50, KeyDirection::Press, 0);
    feed(Kind::Shift, 50, KeyDirection::Release, 40);
    feed(Kind::Ordinary, 0, KeyDirection::Press, 60);
    feed(Kind::Shift, 50, KeyDirection::Press, 100);
    EXPECT_EQ(feed(Kind::Shift, 50, KeyDirection::Release, 140), Modifier::Shift) << "typing between the taps";

    // Shift tapped, then Shift down when its keyboard vanishes.
    feed(Kind::Shift, 50, KeyDirection::Press, 200);
    feed(Kind::Shift, 50, KeyDirection::Release, 240);
    feed(Kind::Shift, 50, KeyDirection::Press, 260);
    EXPECT_EQ(feed(Kind::Shift, 50, KeyDirection::Lost, 280), std::nullopt);
    EXPECT_TRUE(state.held.empty());
    feed(Kind::Shift, 62, KeyDirection::Press, 300);
    EXPECT_EQ(feed(Kind::Shift, 62, KeyDirection::Release, 340), std::nullopt) << "the tap before the loss is abandoned";
    feed(Kind::Shift, 62, KeyDirection::Press, 360);
    EXPECT_EQ(feed(Kind::Shift, 62, KeyDirection::Release, 400), Modifier::Shift);

    // A loss without a held key abandons the taps too; Ctrl held on
    // another keyboard meanwhile never completes one.
    feed(Kind::Ctrl, 37, KeyDirection::Press, 500);
    feed(Kind::Ctrl, 37, KeyDirection::Release, 540);
    feed(Kind::Ctrl, 37 | 0x10000, KeyDirection::Press, 560);
    feed(Kind::Other, 0x20000, KeyDirection::Lost, 570);
    EXPECT_EQ(feed(Kind::Ctrl, 37 | 0x10000, KeyDirection::Release, 600), std::nullopt);
    EXPECT_TRUE(state.held.empty());
}

TEST(ModifierName, NamesTheKeysOfTheDoubleTapMap)
{
    EXPECT_EQ(modifier_name(Modifier::Shift), "shift");
    EXPECT_EQ(modifier_name(Modifier::Ctrl), "ctrl");
}

}
}
