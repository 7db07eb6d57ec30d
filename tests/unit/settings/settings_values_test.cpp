/*
 * Tables of input and expected output for the functions that turn free-form setting values into
 * the fixed set the program works with. Text is mostly trimmed and compared without regard to
 * case, and numbers are brought into a range. Input that is not recognised falls back to a default
 * instead of failing, so each table also shows which default applies.
 */
#include "lib/device_identity.h"
#include "text_injection/injection_normalizers.h"
#include "settings/settings_values.h"

#include <gtest/gtest.h>

using namespace murmaline::lib;
using namespace murmaline::settings;
using namespace murmaline::text_injection;

// There are two different fallbacks: blank text gives ctrl_v, but unknown text gives cmd_v. That
// is why "ctrl v", whose inner space matches no known spelling, ends up as cmd_v.
TEST(SettingsValues, PasteShortcut)
{
    std::pair<char const*, char const*> const cases[] = {
        { "", "ctrl_v" }, { "  ", "ctrl_v" }, { "CTRL+V", "ctrl_v" }, { "ctrlv", "ctrl_v" }, { "paste", "ctrl_v" },
        { "cmd_v", "cmd_v" }, { "Command+V", "cmd_v" }, { "CMDV", "cmd_v" }, { "command_v", "cmd_v" },
        { " shift+insert ", "shift_insert" }, { "ShiftInsert", "shift_insert" }, { "shift_insert", "shift_insert" },
        { "WM", "wm_paste" }, { "wm-paste", "wm_paste" }, { "wmpaste", "wm_paste" }, { "wm_paste", "wm_paste" },
        { "alt+v", "cmd_v" }, { "ctrl v", "cmd_v" },
    };
    for (auto const& [input, expected] : cases)
        EXPECT_EQ(normalize_paste_shortcut(input), expected) << '"' << input << '"';
}

TEST(SettingsValues, InjectMethod)
{
    // Only outer spaces are dropped, so " Paste " is known and "clip board" is not. Everything
    // unknown becomes auto.
    std::pair<char const*, char const*> const cases[] = {
        { "clipboard", "clipboard" }, { " Paste ", "clipboard" }, { "", "auto" }, { "auto", "auto" },
        { "type", "auto" }, { "typing", "auto" }, { "unicode", "auto" }, { "clip board", "auto" },
    };
    for (auto const& [input, expected] : cases)
        EXPECT_EQ(normalize_inject_method(input), expected) << '"' << input << '"';
}

TEST(SettingsValues, SmallNormalisations)
{
    EXPECT_EQ(normalize_update_channel(std::nullopt), "stable");
    EXPECT_EQ(normalize_update_channel(" BETA\n"), "beta");
    // The whole word has to match after trimming; a known name as a prefix is not enough.
    EXPECT_EQ(normalize_update_channel("beta2"), "stable");
    EXPECT_EQ(badge_visibility_value("Dictation "), "dictation");
    EXPECT_EQ(badge_visibility_value("dictations"), "always");
    EXPECT_EQ(badge_visibility_value(std::nullopt), "always");
    // The outer space goes first and then one leading dot. In ". mp3" a space remains behind the
    // dot, so the text matches nothing and becomes ogg.
    EXPECT_EQ(normalize_audio_format(" .MP3"), "mp3");
    EXPECT_EQ(normalize_audio_format(". mp3"), "ogg");
    EXPECT_EQ(normalize_audio_format(std::nullopt), "ogg");

    // Region tags are not cut off: "en-US" is unknown and gives fr, like any other unlisted
    // locale.
    std::pair<char const*, char const*> const locales[] = { { " DE ", "de" }, { "nl", "nl" }, { "En", "en" }, { "es", "fr" }, { "", "fr" }, { "en-US", "fr" } };
    for (auto const& [input, expected] : locales)
        EXPECT_EQ(normalize_ui_locale(input), expected) << input;

    // A stored value of exactly 300 is read as 600, while its neighbours 299 and 301 stay as they
    // are. Otherwise the range is 30 to 600.
    std::pair<uint64_t, uint64_t> const stored[] = { { 0, 30 }, { 29, 30 }, { 30, 30 }, { 299, 299 }, { 300, 600 }, { 301, 301 }, { 599, 599 }, { 600, 600 }, { 900, 600 } };
    for (auto const& [input, expected] : stored)
        EXPECT_EQ(normalize_recording_max_seconds(input), expected) << input;
    // The same range without the special case: 300 stays 300 here. Swapping the two functions
    // would change that one value.
    std::pair<uint64_t, uint64_t> const chosen[] = { { 10, 30 }, { 300, 300 }, { 5000, 600 }, { UINT64_MAX, 600 } };
    for (auto const& [input, expected] : chosen)
        EXPECT_EQ(clamp_recording_max_seconds(input), expected) << input;
    // The range is 1 to 30 days, and the largest 64-bit input must still come out as 30 in the
    // narrower result.
    std::pair<uint64_t, uint32_t> const days[] = { { 0, 1 }, { 1, 1 }, { 30, 30 }, { 45, 30 }, { UINT64_MAX, 30 } };
    for (auto const& [input, expected] : days)
        EXPECT_EQ(clamp_sync_retention_days(input), expected) << input;
}

TEST(SettingsValues, DevicePlatform)
{
    // Known names match in any case, but other names are kept only with a lower-case "desktop-"
    // prefix. So "desktop-FreeBSD" survives with its capitals, while "freebsd" and "Desktop-x"
    // fall back to desktop-linux.
    std::pair<std::optional<std::string>, char const*> const cases[] = {
        { std::nullopt, "desktop-linux" }, { "  ", "desktop-linux" },
        { "Darwin", "desktop-macos" }, { "OSX", "desktop-macos" }, { "mac", "desktop-macos" }, { "desktop-macos", "desktop-macos" },
        { " win32 ", "desktop-windows" }, { "Windows", "desktop-windows" }, { "desktop-windows", "desktop-windows" },
        { "linux", "desktop-linux" }, { "DESKTOP-LINUX", "desktop-linux" },
        { " desktop-FreeBSD ", "desktop-FreeBSD" }, { "freebsd", "desktop-linux" }, { "Desktop-x", "desktop-linux" },
    };
    for (auto const& [input, expected] : cases)
        EXPECT_EQ(normalize_device_platform(input), expected) << input.value_or("(none)");
}
