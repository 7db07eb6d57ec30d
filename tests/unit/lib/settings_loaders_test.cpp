/*
 * Loads each group of settings from a store with chosen values and compares the result with the
 * expected struct and its JSON form. The tables pair good values with missing, mistyped and
 * out-of-range ones, because the loaders answer these with a default, a limit or nothing rather
 * than an error, and the rule differs from key to key. Loading the recording settings also writes
 * a corrected duration back, so that test looks at the store and its file afterwards.
 */
#include "settings/settings_keys.h"
#include "lib/settings_loaders.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::lib;
using namespace murmaline::settings;
namespace support = murmaline::testing;

namespace {

// A store held in memory over a file in a temporary folder.
struct Store {
    explicit Store(Json values = Json::object())
        : store(dir / "murmaline-store.json", std::move(values))
    {
    }
    // Declared before `store`, which takes its path from it: members are built in this order and
    // destroyed in reverse, so the folder also outlives the store.
    support::TempDir dir;
    SettingsStore store;
};

// A login item that answers a fixed `matches`.
class FixedLoginItem final : public platform::LoginItem {
public:
    explicit FixedLoginItem(bool matches)
        : m_matches(matches)
    {
    }
    std::expected<std::filesystem::path, std::string> entry_path() const override { return "/nowhere"; }
    bool matches() const override { return m_matches; }
    std::expected<void, std::string> register_item() override { return {}; }
    std::expected<void, std::string> unregister_item() override { return {}; }

private:
    bool m_matches;
};

}

TEST(SettingsLoaders, StartupSettings)
{
    struct Case {
        Json values;
        StartupSettings expected;
    };
    // Text is trimmed and lower-cased, so "Dictation " gives "dictation". Flags must be real
    // booleans: the string "true" and the number 1 leave the default. "never" is not a known badge
    // value and becomes "always".
    Case const cases[] = {
        { Json::object(), { false, true, "always", false } },
        { { { "start_minimized_to_tray", true }, { "close_to_tray", false }, { "badge_visibility", "Dictation " } }, { true, false, "dictation", false } },
        { { { "start_minimized_to_tray", "true" }, { "close_to_tray", "false" }, { "badge_visibility", "never" } }, { false, true, "always", false } },
        { { { "start_minimized_to_tray", 1 }, { "close_to_tray", nullptr }, { "badge_visibility", 3 } }, { false, true, "always", false } },
    };
    for (auto const& test : cases) {
        Store store(test.values);
        EXPECT_EQ(load_startup_settings(&store.store, FixedLoginItem(false)), test.expected) << test.values.dump();
        EXPECT_EQ(close_to_tray_enabled(store.store), test.expected.close_to_tray);
    }
    // The login flag comes from the login item, not from the store, so it is set even without a
    // store, where the rest keeps its defaults.
    EXPECT_TRUE(load_startup_settings(nullptr, FixedLoginItem(true)).launch_at_login);
    EXPECT_EQ(load_startup_settings(nullptr, FixedLoginItem(false)), StartupSettings {});
    EXPECT_EQ(to_json(StartupSettings {}).dump(), R"({"minimize_to_tray_on_launch":false,"close_to_tray":true,"badge_visibility":"always","launch_at_login":false})");
}

TEST(SettingsLoaders, HistorySettings)
{
    struct Case {
        Json values;
        HistorySettings expected;
    };
    // A missing retention gives 30 days, but one that is present and unusable (text, null,
    // negative or a fraction) gives nothing, not 30. Zero is kept as 0. 1ull << 40 is above the
    // 32-bit range and is held at 0xFFFFFFFF.
    Case const cases[] = {
        { Json::object(), { true, true, 30 } },
        { { { "history_enabled", false }, { "history_save_audio", false }, { "history_retention_days", 0 } }, { false, false, 0 } },
        { { { "history_enabled", "no" }, { "history_save_audio", 0 }, { "history_retention_days", "30" } }, { true, true, std::nullopt } },
        { { { "history_retention_days", -1 } }, { true, true, std::nullopt } },
        { { { "history_retention_days", nullptr } }, { true, true, std::nullopt } },
        { { { "history_retention_days", 7.5 } }, { true, true, std::nullopt } },
        { { { "history_retention_days", 90 } }, { true, true, 90 } },
        { { { "history_retention_days", 1ull << 40 } }, { true, true, 0xFFFFFFFFu } },
    };
    for (auto const& test : cases) {
        Store store(test.values);
        EXPECT_EQ(load_history_settings(store.store), test.expected) << test.values.dump();
    }
    EXPECT_EQ(to_json(HistorySettings { true, false, std::nullopt }).dump(), R"({"enabled":true,"save_audio":false,"retention_days":null})");
}

TEST(SettingsLoaders, SyncSettings)
{
    struct Case {
        Json values;
        SyncSettings expected;
    };
    // Whole numbers from 0 up are brought into 1 to 30: 0 gives 1, 45 gives 30, 12 stays. Text and
    // negative numbers give the default 7 instead, so -4 does not become 1. The row with "20"
    // proves that text is not read as a number, which "7" alone could not show.
    Case const cases[] = {
        { Json::object(), { true, 7 } },
        { { { "sync_enabled", false }, { "sync_retention_days", 0 } }, { false, 1 } },
        { { { "sync_enabled", "false" }, { "sync_retention_days", 45 } }, { true, 30 } },
        { { { "sync_retention_days", "7" } }, { true, 7 } },
        { { { "sync_retention_days", "20" } }, { true, 7 } },
        { { { "sync_retention_days", 12 } }, { true, 12 } },
        { { { "sync_retention_days", -4 } }, { true, 7 } },
    };
    for (auto const& test : cases) {
        Store store(test.values);
        EXPECT_EQ(load_sync_settings(store.store), test.expected) << test.values.dump();
    }
    EXPECT_EQ(to_json(SyncSettings {}).dump(), R"({"enabled":true,"retention_days":7})");
}

TEST(SettingsLoaders, UpdateChannel)
{
    // Case and surrounding blanks do not matter for "beta"; an unknown name falls back to
    // "stable".
    std::pair<Json, std::string> const cases[] = {
        { Json::object(), "stable" },
        { { { "update_channel", " BETA " } }, "beta" },
        { { { "update_channel", "nightly" } }, "stable" },
        { { { "update_channel", true } }, "stable" },
    };
    for (auto const& [values, channel] : cases) {
        Store store(values);
        EXPECT_EQ(load_update_channel(store.store).channel, channel) << values.dump();
    }
    EXPECT_EQ(to_json(UpdateSettings { "beta" }).dump(), R"({"channel":"beta"})");
}

TEST(SettingsLoaders, RecordingSettingsWithWriteBackOfTheDuration)
{
    struct Case {
        Json values;
        RecordingSettings expected;
        std::optional<Json> stored_after; // nothing: the key is not written
    };
    // The format loses its blanks and leading dots and is lower-cased; an unknown one such as
    // "mp3x" gives "ogg". Durations of 0 and 10 are raised to 30, 900 is lowered to 600, and 450
    // and 599 stay. 300 becomes 600 although it lies within these limits. The text "120" loads as
    // 600 but is not replaced in the store.
    Case const cases[] = {
        { Json::object(), { "ogg", 600 }, std::nullopt },
        { { { "recording_audio_format", " .MP3" }, { "recording_max_seconds", 450 } }, { "mp3", 450 }, Json(450) },
        { { { "recording_audio_format", "..mp3 " }, { "recording_max_seconds", 10 } }, { "mp3", 30 }, Json(30) },
        { { { "recording_audio_format", "wav" }, { "recording_max_seconds", 300 } }, { "ogg", 600 }, Json(600) },
        { { { "recording_audio_format", "mp3x" }, { "recording_max_seconds", 900 } }, { "ogg", 600 }, Json(600) },
        { { { "recording_audio_format", 3 }, { "recording_max_seconds", "120" } }, { "ogg", 600 }, Json("120") },
        { { { "recording_max_seconds", 599 } }, { "ogg", 599 }, Json(599) },
        { { { "recording_max_seconds", 0 } }, { "ogg", 30 }, Json(30) },
    };
    for (auto const& test : cases) {
        Store store(test.values);
        EXPECT_EQ(load_recording_settings(store.store), test.expected) << test.values.dump();
        EXPECT_EQ(store.store.get(keys::recording_max_seconds), test.stored_after) << test.values.dump();
        // True for the rows where a number was corrected, such as 10 to 30. It is false when the
        // value was fine (450), left alone ("120") or absent; `contains` comes first so that an
        // absent key is not read.
        bool rewritten = test.values.contains("recording_max_seconds") && test.stored_after && *test.stored_after != test.values["recording_max_seconds"];
        EXPECT_EQ(std::filesystem::exists(store.dir / "murmaline-store.json"), rewritten) << "a correction is saved at once: " << test.values.dump();
    }
    EXPECT_EQ(to_json(RecordingSettings {}).dump(), R"({"audio_format":"ogg","max_recording_seconds":600})");
}

TEST(SettingsLoaders, AdvancedSettings)
{
    struct Case {
        Json values;
        AdvancedSettings expected;
    };
    // Delays take whole numbers from 0 up; -1 and 1.5 give the default. An empty shortcut gives
    // "ctrl_v", whereas a missing one or the number 7 gives "cmd_v". The method "PASTE" is read as
    // "clipboard", and an unknown one as "auto".
    Case const cases[] = {
        { Json::object(), { 120, 250, 150, "cmd_v", "auto" } },
        { { { "advanced_paste_delay_ms", 0 }, { "advanced_insert_delay_ms", 1000 }, { "advanced_copy_delay_ms", 5 },
              { "advanced_paste_shortcut", " Ctrl+V " }, { "advanced_inject_method", "PASTE" } },
            { 0, 1000, 5, "ctrl_v", "clipboard" } },
        { { { "advanced_paste_delay_ms", -1 }, { "advanced_insert_delay_ms", "250" }, { "advanced_copy_delay_ms", 1.5 },
              { "advanced_paste_shortcut", "" }, { "advanced_inject_method", "typing" } },
            { 120, 250, 150, "ctrl_v", "auto" } },
        { { { "advanced_paste_shortcut", 7 }, { "advanced_inject_method", false } }, { 120, 250, 150, "cmd_v", "auto" } },
    };
    for (auto const& test : cases) {
        Store store(test.values);
        EXPECT_EQ(load_injection_settings(store.store), test.expected) << test.values.dump();
    }
    EXPECT_EQ(to_json(AdvancedSettings {}).dump(), R"({"paste_delay_ms":120,"insert_delay_ms":250,"copy_delay_ms":150,"paste_shortcut":"cmd_v","inject_method":"auto"})");
}

TEST(SettingsLoaders, MapsAndSingleKeys)
{
    Store store({
        { "speechmike_profile_map", { { "REC", 12 }, { "F1", "x" }, { "F2", -3 }, { "F3", 2.5 } } },
        { "double_tap_profile_map", { { "shift", 5 }, { "alt", 6 } } },
        { "hotkeys", { { "Ctrl+Shift+D", "trigger_voice_transcription" }, { "Ctrl+1", 1 } } },
        { "audio_input_device", "  USB Microphone " },
        { "sync_last_pull_at", "2024-05-01T10:00:00Z" },
    });
    // Bad entries are dropped one by one: the text, the negative and the fraction go, and "REC"
    // stays.
    EXPECT_EQ(load_profile_map(store.store, keys::speechmike_profile_map), (ProfileMap { { "REC", 12 } }));
    // The names are not filtered: "alt" is kept beside "shift".
    EXPECT_EQ(load_profile_map(store.store, keys::double_tap_profile_map), (ProfileMap { { "alt", 6 }, { "shift", 5 } }));
    // An action has to be text, so the entry with the number 1 is left out.
    EXPECT_EQ(load_hotkeys_map(store.store), (HotkeyMap { { "Ctrl+Shift+D", "trigger_voice_transcription" } }));
    EXPECT_EQ(load_audio_input_device(store.store), "USB Microphone");
    EXPECT_EQ(load_sync_last_pull_at(store.store), "2024-05-01T10:00:00Z");

    // Here the containers themselves have the wrong type, which gives empty maps. A blank device
    // name and a time that is not text give nothing.
    Store odd({ { "speechmike_profile_map", "REC" }, { "hotkeys", Json::array() }, { "audio_input_device", "   " }, { "sync_last_pull_at", 5 } });
    EXPECT_TRUE(load_profile_map(odd.store, keys::speechmike_profile_map).empty());
    EXPECT_TRUE(load_hotkeys_map(odd.store).empty());
    EXPECT_EQ(load_audio_input_device(odd.store), std::nullopt);
    EXPECT_EQ(load_sync_last_pull_at(odd.store), std::nullopt);
}
