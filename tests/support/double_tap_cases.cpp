#include "support/double_tap_cases.h"

namespace murmaline::testing {

namespace {

using hotkeys::KeyDirection;
using hotkeys::Modifier;
using hotkeys::ModifierKeyKind;

TapStep down(int at_ms, ModifierKeyKind kind, uint32_t key) { return { at_ms, kind, key, KeyDirection::Press }; }
TapStep up(int at_ms, ModifierKeyKind kind, uint32_t key) { return { at_ms, kind, key, KeyDirection::Release }; }

// A tap of one key: down at `at_ms`, up 50 ms later.
std::vector<TapStep> tap(int at_ms, ModifierKeyKind kind, uint32_t key)
{
    return { down(at_ms, kind, key), up(at_ms + 50, kind, key) };
}

template<typename... Parts>
std::vector<TapStep> steps(Parts... parts)
{
    std::vector<TapStep> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

auto const Shift = ModifierKeyKind::Shift;
auto const Ctrl = ModifierKeyKind::Ctrl;
auto const Other = ModifierKeyKind::Other;

}

std::vector<DoubleTapCase> const& double_tap_cases()
{
    static std::vector<DoubleTapCase> const cases {
        // Releases at 50 and 470 ms: 420 ms apart.
        DoubleTapCase { "releases_420_ms_apart", steps(tap(0, Shift, x_shift_left), tap(420, Shift, x_shift_left)), { { Modifier::Shift, 470 } } },
        DoubleTapCase { "releases_421_ms_apart", steps(tap(0, Shift, x_shift_left), tap(421, Shift, x_shift_left)), {} },
        DoubleTapCase { "ctrl_within_window", steps(tap(0, Ctrl, x_ctrl_left), tap(200, Ctrl, x_ctrl_left)), { { Modifier::Ctrl, 250 } } },
        DoubleTapCase { "left_then_right_shift", steps(tap(0, Shift, x_shift_left), tap(200, Shift, x_shift_right)), { { Modifier::Shift, 250 } } },
        DoubleTapCase { "left_then_right_ctrl", steps(tap(0, Ctrl, x_ctrl_left), tap(200, Ctrl, x_ctrl_right)), { { Modifier::Ctrl, 250 } } },
        // Both Shift keys down together and let go count as one tap.
        DoubleTapCase { "both_keys_held_are_one_tap",
            std::vector<TapStep> { down(0, Shift, x_shift_left), down(10, Shift, x_shift_right), up(20, Shift, x_shift_right), up(30, Shift, x_shift_left) }, {} },
        DoubleTapCase { "both_keys_held_then_a_tap",
            steps(std::vector<TapStep> { down(0, Shift, x_shift_left), down(10, Shift, x_shift_right), up(20, Shift, x_shift_right), up(30, Shift, x_shift_left) },
                tap(100, Shift, x_shift_left)),
            { { Modifier::Shift, 150 } } },
        DoubleTapCase { "another_modifier_interrupts", steps(tap(0, Shift, x_shift_left), tap(100, Other, x_alt_left), tap(200, Shift, x_shift_left)), {} },
        // The interruption is cleared by the next release: two more taps pass.
        DoubleTapCase { "interrupted_then_two_taps",
            steps(tap(0, Shift, x_shift_left), tap(100, Other, x_alt_left), tap(200, Shift, x_shift_left), tap(300, Shift, x_shift_left)),
            { { Modifier::Shift, 350 } } },
        DoubleTapCase { "other_modifier_interrupts_ctrl_too", steps(tap(0, Ctrl, x_ctrl_left), tap(100, Other, x_alt_left), tap(200, Ctrl, x_ctrl_left)), {} },
        DoubleTapCase { "ctrl_does_not_interrupt_shift", steps(tap(0, Shift, x_shift_left), tap(100, Ctrl, x_ctrl_left), tap(200, Shift, x_shift_left)),
            { { Modifier::Shift, 250 } } },
        DoubleTapCase { "triple_tap_counts_once", steps(tap(0, Shift, x_shift_left), tap(100, Shift, x_shift_left), tap(200, Shift, x_shift_left)),
            { { Modifier::Shift, 150 } } },
        DoubleTapCase { "fourth_tap_completes_a_second_double_tap",
            steps(tap(0, Shift, x_shift_left), tap(100, Shift, x_shift_left), tap(200, Shift, x_shift_left), tap(300, Shift, x_shift_left)),
            { { Modifier::Shift, 150 }, { Modifier::Shift, 350 } } },
        // Held keys repeat their press; only the first counts.
        DoubleTapCase { "key_repeat_is_ignored",
            std::vector<TapStep> { down(0, Shift, x_shift_left), down(30, Shift, x_shift_left), down(60, Shift, x_shift_left), up(80, Shift, x_shift_left),
                down(150, Shift, x_shift_left), up(200, Shift, x_shift_left) },
            { { Modifier::Shift, 200 } } },
        DoubleTapCase { "repeated_other_modifier_changes_nothing_more",
            std::vector<TapStep> { down(0, Other, x_alt_left), down(30, Other, x_alt_left), up(40, Other, x_alt_left), down(100, Shift, x_shift_left),
                up(150, Shift, x_shift_left), down(200, Shift, x_shift_left), up(250, Shift, x_shift_left) },
            { { Modifier::Shift, 250 } } },
        // A release that was never pressed (a second release of one key).
        DoubleTapCase { "repeated_release_is_ignored",
            std::vector<TapStep> { down(0, Shift, x_shift_left), up(50, Shift, x_shift_left), up(60, Shift, x_shift_left), down(100, Shift, x_shift_left),
                up(150, Shift, x_shift_left) },
            { { Modifier::Shift, 150 } } },
        DoubleTapCase { "release_without_press", std::vector<TapStep> { up(0, Shift, x_shift_left), up(100, Shift, x_shift_left) }, {} },
        // A key pressed as Shift and released after the key map changed it
        // still releases Shift.
        DoubleTapCase { "release_uses_the_kind_at_press",
            std::vector<TapStep> { down(0, Shift, 38), up(50, Other, 38), down(100, Shift, x_shift_left), up(150, Shift, x_shift_left) },
            { { Modifier::Shift, 150 } }, true }
    };
    return cases;
}

}
