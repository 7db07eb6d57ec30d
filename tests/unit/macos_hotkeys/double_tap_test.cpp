/*
 * Feeds scripted key sequences through handle_modifier_event and compares the double taps it
 * reports with a list of modifiers and times. The small builders put together a sequence of steps,
 * and run plays it against a fresh state, turning each step's offset into a steady_clock time. No
 * case sleeps, so the edges of the time window can be tested to the millisecond. A double tap is
 * reported on the release that completes it, so the expected times are release times.
 */
#include "macos_hotkeys/double_tap.h"

#include <gtest/gtest.h>

#include <vector>

namespace murmaline::macos_hotkeys {
namespace {

using std::chrono::milliseconds;

constexpr uint32_t shift_left = 50;
constexpr uint32_t shift_right = 62;
constexpr uint32_t ctrl_left = 37;
constexpr uint32_t ctrl_right = 105;
constexpr uint32_t alt_left = 64;

struct Step {
    // Offset from the start of the sequence, not from the step before.
    int at_ms;
    ModifierKeyKind kind;
    uint32_t key;
    KeyDirection direction;
};

Step down(int at_ms, ModifierKeyKind kind, uint32_t key) { return { at_ms, kind, key, KeyDirection::Press }; }
Step up(int at_ms, ModifierKeyKind kind, uint32_t key) { return { at_ms, kind, key, KeyDirection::Release }; }

// A tap of one key: down at `at_ms`, up 50 ms later.
std::vector<Step> tap(int at_ms, ModifierKeyKind kind, uint32_t key)
{
    return { down(at_ms, kind, key), up(at_ms + 50, kind, key) };
}

// The fold appends the parts from left to right and does not sort them, so callers must pass them
// in time order. Parts may be taps or hand-written vectors of steps.
template<typename... Parts>
std::vector<Step> steps(Parts... parts)
{
    std::vector<Step> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

// The modifiers and times (ms) of the double taps that a sequence completes.
std::vector<std::pair<Modifier, int>> run(std::vector<Step> const& sequence)
{
    DoubleTapState state;
    // Both the steps and the expected times are offsets from this point, so its value drops out of
    // the results.
    std::chrono::steady_clock::time_point origin { std::chrono::hours(5) };
    std::vector<std::pair<Modifier, int>> taps;
    for (auto const& step : sequence) {
        auto tapped = handle_modifier_event(state, { step.kind, step.key, step.direction }, origin + milliseconds(step.at_ms));
        // Most steps complete nothing and give an empty result. A completed double tap is recorded
        // with the offset of the step that finished it.
        if (tapped)
            taps.emplace_back(*tapped, step.at_ms);
    }
    return taps;
}

using Taps = std::vector<std::pair<Modifier, int>>;
auto const Shift = ModifierKeyKind::Shift;
auto const Ctrl = ModifierKeyKind::Ctrl;
auto const Other = ModifierKeyKind::Other;

struct Case {
    // Becomes the last part of the GoogleTest name, so it must be unique in the table and hold
    // just letters, digits and underscores.
    char const* name;
    std::vector<Step> sequence;
    Taps expected;
};

class DoubleTapTable : public ::testing::TestWithParam<Case> { };

TEST_P(DoubleTapTable, RecognisesTheDoubleTapsOfTheSequence)
{
    // The comparison covers order and number as well, so an empty expected list means that no step
    // may report a double tap.
    EXPECT_EQ(run(GetParam().sequence), GetParam().expected);
}

// The window runs from release to release. With taps at 0 and 421 the releases are at 50 and 471,
// which is 421 ms and one too many. A finished pair is used up: releases at 50, 150 and 250 give
// one double tap at 150, and a fourth at 350 pairs with the one at 250. After an interruption the
// release at 250 completes nothing, although it is just 200 ms after the first, but it can start a
// new pair that ends at 350.
INSTANTIATE_TEST_SUITE_P(Sequences, DoubleTapTable,
    ::testing::Values(
        // Releases at 50 and 470 ms: 420 ms apart.
        Case { "releases_420_ms_apart", steps(tap(0, Shift, shift_left), tap(420, Shift, shift_left)), { { Modifier::Shift, 470 } } },
        Case { "releases_421_ms_apart", steps(tap(0, Shift, shift_left), tap(421, Shift, shift_left)), {} },
        Case { "ctrl_within_window", steps(tap(0, Ctrl, ctrl_left), tap(200, Ctrl, ctrl_left)), { { Modifier::Ctrl, 250 } } },
        Case { "left_then_right_shift", steps(tap(0, Shift, shift_left), tap(200, Shift, shift_right)), { { Modifier::Shift, 250 } } },
        Case { "left_then_right_ctrl", steps(tap(0, Ctrl, ctrl_left), tap(200, Ctrl, ctrl_right)), { { Modifier::Ctrl, 250 } } },
        // Both Shift keys down together and let go count as one tap.
        Case { "both_keys_held_are_one_tap",
            std::vector<Step> { down(0, Shift, shift_left), down(10, Shift, shift_right), up(20, Shift, shift_right), up(30, Shift, shift_left) }, {} },
        Case { "both_keys_held_then_a_tap",
            steps(std::vector<Step> { down(0, Shift, shift_left), down(10, Shift, shift_right), up(20, Shift, shift_right), up(30, Shift, shift_left) },
                tap(100, Shift, shift_left)),
            { { Modifier::Shift, 150 } } },
        Case { "another_modifier_interrupts", steps(tap(0, Shift, shift_left), tap(100, Other, alt_left), tap(200, Shift, shift_left)), {} },
        // The interruption is cleared by the next release: two more taps pass.
        Case { "interrupted_then_two_taps",
            steps(tap(0, Shift, shift_left), tap(100, Other, alt_left), tap(200, Shift, shift_left), tap(300, Shift, shift_left)),
            { { Modifier::Shift, 350 } } },
        Case { "other_modifier_interrupts_ctrl_too", steps(tap(0, Ctrl, ctrl_left), tap(100, Other, alt_left), tap(200, Ctrl, ctrl_left)), {} },
        Case { "ctrl_does_not_interrupt_shift", steps(tap(0, Shift, shift_left), tap(100, Ctrl, ctrl_left), tap(200, Shift, shift_left)),
            { { Modifier::Shift, 250 } } },
        Case { "triple_tap_counts_once", steps(tap(0, Shift, shift_left), tap(100, Shift, shift_left), tap(200, Shift, shift_left)),
            { { Modifier::Shift, 150 } } },
        Case { "fourth_tap_completes_a_second_double_tap",
            steps(tap(0, Shift, shift_left), tap(100, Shift, shift_left), tap(200, Shift, shift_left), tap(300, Shift, shift_left)),
            { { Modifier::Shift, 150 }, { Modifier::Shift, 350 } } },
        // Held keys repeat their press; only the first counts.
        Case { "key_repeat_is_ignored",
            std::vector<Step> { down(0, Shift, shift_left), down(30, Shift, shift_left), down(60, Shift, shift_left), up(80, Shift, shift_left),
                down(150, Shift, shift_left), up(200, Shift, shift_left) },
            { { Modifier::Shift, 200 } } },
        Case { "repeated_other_modifier_changes_nothing_more",
            std::vector<Step> { down(0, Other, alt_left), down(30, Other, alt_left), up(40, Other, alt_left), down(100, Shift, shift_left),
                up(150, Shift, shift_left), down(200, Shift, shift_left), up(250, Shift, shift_left) },
            { { Modifier::Shift, 250 } } },
        // A release that was never pressed (a second release of one key).
        Case { "repeated_release_is_ignored",
            std::vector<Step> { down(0, Shift, shift_left), up(50, Shift, shift_left), up(60, Shift, shift_left), down(100, Shift, shift_left),
                up(150, Shift, shift_left) },
            { { Modifier::Shift, 150 } } },
        Case { "release_without_press", std::vector<Step> { up(0, Shift, shift_left), up(100, Shift, shift_left) }, {} },
        // A key pressed as Shift and released after the key map changed it
        // still releases Shift.
        Case { "release_uses_the_kind_at_press",
            std::vector<Step> { down(0, Shift, 38), up(50, Other, 38), down(100, Shift, shift_left), up(150, Shift, shift_left) },
            { { Modifier::Shift, 150 } } }),
    [](auto const& info) { return std::string(info.param.name); });

// The listener tests use the same spellings as keys for set_double_tap_map, so a change here has
// to be made there too.
TEST(ModifierName, NamesTheKeysOfTheDoubleTapMap)
{
    EXPECT_EQ(modifier_name(Modifier::Shift), "shift");
    EXPECT_EQ(modifier_name(Modifier::Ctrl), "ctrl");
}

}
}
