/*
 * Checks how the settings commands validate, normalise, store and read back their values, and
 * which events they send to the windows. A test typically sends a command through TestApp,
 * compares the reply, then parses the store file on disk to see what was really persisted. Fresh
 * TestApp objects keep cases apart, while calls within one test build on the same store and event
 * list, so their order matters. Commands that touch live state need register_state first. Replies
 * are often compared as dumped text, which makes field order part of the expectation.
 */
#include "lib/app_state.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

using namespace murmaline;
using murmaline::testing::TestApp;
namespace support = murmaline::testing;
namespace fs = std::filesystem;

namespace {

// Records a failure without stopping the test and still returns the value, so a caller's
// comparison also shows what came back.
OrderedJson ok(TestApp& test, std::string const& command, Json args = Json::object())
{
    auto reply = test.invoke(command, std::move(args));
    EXPECT_TRUE(reply.ok) << command << ": " << reply.value.dump();
    return reply.value;
}

// Returns the bare text of a string error and the dumped form of anything else, so an unexpected
// shape shows up in the comparison instead of throwing.
std::string error(TestApp& test, std::string const& command, Json args = Json::object())
{
    auto reply = test.invoke(command, std::move(args));
    EXPECT_FALSE(reply.ok) << command << ": " << reply.value.dump();
    return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
}

// Reads the file and not the store object, so a value held only in memory would not pass. Parsing
// with exceptions off yields a discarded value for malformed text.
Json saved_store(TestApp& test)
{
    return Json::parse(support::read_text_file(test.dir() / "config" / "murmaline-store.json"), nullptr, false);
}

}

TEST(SettingsCommands, RecordingSettingsAreNormalisedAndReRead)
{
    struct Case {
        Json settings;
        std::string format;
        uint64_t seconds;
    };
    // Seconds are held to 30..600 for ogg: 10 becomes 30, 5000 becomes 600 and 450 stays. An
    // absent limit gives 600. The mp3 row asks for 300 and still gets 600. The format loses
    // blanks, a leading dot and upper case, so " .MP3" is mp3, while wav falls back to ogg.
    Case const cases[] = {
        { { { "audio_format", "ogg" }, { "max_recording_seconds", 10 } }, "ogg", 30 },
        { { { "audio_format", "ogg" }, { "max_recording_seconds", 5000 } }, "ogg", 600 },
        { { { "audio_format", " .MP3" } }, "mp3", 600 },
        { { { "audio_format", "wav" }, { "max_recording_seconds", 450 } }, "ogg", 450 },
        { { { "audio_format", "mp3" }, { "max_recording_seconds", 300 } }, "mp3", 600 },
    };
    for (auto const& test_case : cases) {
        TestApp test;
        auto answer = ok(test, "set_recording_settings", { { "settings", test_case.settings } });
        EXPECT_EQ(answer.dump(), OrderedJson({ { "audio_format", test_case.format }, { "max_recording_seconds", test_case.seconds } }).dump()) << test_case.settings.dump();
        EXPECT_EQ(saved_store(test)["recording_max_seconds"], test_case.seconds);
        EXPECT_EQ(saved_store(test)["recording_audio_format"], test_case.format);
        // The getter must give the normalised values, not those that were sent.
        EXPECT_EQ(ok(test, "get_recording_settings"), answer);
    }
}

TEST(SettingsCommands, RecordArgumentsAreCheckedBeforeAnythingIsWritten)
{
    TestApp test;
    EXPECT_EQ(error(test, "set_recording_settings"), "command set_recording_settings missing required key settings");
    EXPECT_EQ(error(test, "set_recording_settings", { { "settings", { { "max_recording_seconds", 40 } } } }),
        "invalid args `settings` for command `set_recording_settings`: missing field `audio_format`");
    EXPECT_EQ(error(test, "set_recording_settings", { { "settings", { { "audio_format", "ogg" }, { "max_recording_seconds", -4 } } } }),
        "invalid args `settings` for command `set_recording_settings`: invalid value: integer `-4`, expected u64");
    EXPECT_EQ(error(test, "set_sync_settings", { { "settings", "on" } }),
        "invalid args `settings` for command `set_sync_settings`: invalid type: string \"on\", expected struct SyncSettings");
    // 5000000000 is above 4294967295, the largest u32, so it is refused as an argument; the
    // clamping of retention days applies to numbers that fit the type.
    EXPECT_EQ(error(test, "set_sync_settings", { { "settings", { { "enabled", true }, { "retention_days", 5000000000 } } } }),
        "invalid args `settings` for command `set_sync_settings`: invalid value: integer `5000000000`, expected u32");
    EXPECT_EQ(error(test, "set_advanced_settings", { { "settings", { { "paste_delay_ms", 1 }, { "insert_delay_ms", 2 }, { "copy_delay_ms", 3 }, { "paste_shortcut", "x" } } } }),
        "invalid args `settings` for command `set_advanced_settings`: missing field `inject_method`");
    EXPECT_EQ(error(test, "set_history_settings", { { "settings", { { "enabled", "yes" }, { "save_audio", true } } } }),
        "invalid args `settings` for command `set_history_settings`: invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(error(test, "set_voice_profile", { { "profileId", -1 } }),
        "invalid args `profileId` for command `set_voice_profile`: invalid value: integer `-1`, expected u64");
    // The file is created by the first write, so its absence proves that none of the refused calls
    // got as far as saving.
    EXPECT_FALSE(fs::exists(test.dir() / "config" / "murmaline-store.json"));
}

TEST(SettingsCommands, AdvancedSyncAndUpdateSettings)
{
    TestApp test;
    auto advanced = ok(test, "set_advanced_settings", { { "settings", { { "paste_delay_ms", 0 }, { "insert_delay_ms", 400 }, { "copy_delay_ms", 90 }, { "paste_shortcut", "Command+V" }, { "inject_method", "Paste" } } } });
    // Spellings are mapped to stored names: "Command+V" becomes cmd_v and "Paste" becomes
    // clipboard. A delay of 0 is a real value and is not replaced by a default.
    EXPECT_EQ(advanced.dump(), R"({"paste_delay_ms":0,"insert_delay_ms":400,"copy_delay_ms":90,"paste_shortcut":"cmd_v","inject_method":"clipboard"})");
    ok(test, "set_advanced_settings", { { "settings", { { "paste_delay_ms", 0 }, { "insert_delay_ms", 400 }, { "copy_delay_ms", 90 }, { "paste_shortcut", "" }, { "inject_method", "type" } } } });
    // An empty shortcut and the unrecognised method "type" are not errors; they fall back to
    // ctrl_v and auto.
    EXPECT_EQ(saved_store(test)["advanced_paste_shortcut"], "ctrl_v");
    EXPECT_EQ(saved_store(test)["advanced_inject_method"], "auto");

    // Retention for sync is clamped to 1..30 days, so 0 becomes 1 here and 45 becomes 30 below,
    // even when sync is off.
    EXPECT_EQ(ok(test, "set_sync_settings", { { "settings", { { "enabled", false }, { "retention_days", 0 } } } }).dump(), R"({"enabled":false,"retention_days":1})");
    EXPECT_EQ(ok(test, "set_sync_settings", { { "settings", { { "enabled", true }, { "retention_days", 45 } } } }).dump(), R"({"enabled":true,"retention_days":30})");
    EXPECT_EQ(saved_store(test)["sync_retention_days"], 30);
    EXPECT_EQ(ok(test, "get_sync_settings").dump(), R"({"enabled":true,"retention_days":30})");

    EXPECT_EQ(ok(test, "set_update_settings", { { "settings", { { "channel", " BETA " } } } }).dump(), R"({"channel":"beta"})");
    EXPECT_EQ(ok(test, "get_update_settings").dump(), R"({"channel":"beta"})");
    // An unrecognised channel replaces the earlier beta with stable; it does not leave the old
    // choice in place.
    EXPECT_EQ(ok(test, "set_update_settings", { { "settings", { { "channel", "nightly" } } } }).dump(), R"({"channel":"stable"})");
}

TEST(SettingsCommands, UiLocale)
{
    // Case and outer blanks are ignored for the known locales; "it" and the empty string are
    // accepted but stored as fr.
    std::pair<char const*, char const*> const cases[] = { { " DE ", "de" }, { "nl", "nl" }, { "EN", "en" }, { "it", "fr" }, { "", "fr" } };
    for (auto const& [locale, stored] : cases) {
        TestApp test;
        EXPECT_EQ(ok(test, "set_ui_locale", { { "locale", locale } }), nullptr);
        EXPECT_EQ(saved_store(test)["ui_locale"], stored) << locale;
    }
}

TEST(SettingsCommands, HistorySettingsAnswerAsGivenAndTellTheWindows)
{
    TestApp test;
    auto answer = ok(test, "set_history_settings", { { "settings", { { "enabled", false }, { "save_audio", true } } } });
    // An omitted retention is answered and saved as an explicit null, meaning no limit, and is not
    // filled with the default of 30 days.
    EXPECT_EQ(answer.dump(), R"({"enabled":false,"save_audio":true,"retention_days":null})");
    EXPECT_EQ(saved_store(test)["history_retention_days"], nullptr);
    EXPECT_EQ(ok(test, "get_history_settings").dump(), R"({"enabled":false,"save_audio":true,"retention_days":null})");
    auto events = test.shell().events_named("history_updated");
    // One event for one write: the get call just before must not announce anything.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "*");
    EXPECT_EQ(events[0].payload.dump(), R"({"source":"settings"})");
}

TEST(SettingsCommands, StartupSettingsTurnStartAtLoginOnAndOff)
{
    TestApp test;
    fs::path entry = test.dir() / "home" / ".config" / "autostart" / "com.murmaline.desktop.autostart.desktop";
    auto answer = ok(test, "set_startup_settings", { { "settings", { { "minimize_to_tray_on_launch", true }, { "badge_visibility", " Dictation" }, { "launch_at_login", true } } } });
    // close_to_tray was left out and comes back true, and the badge value is trimmed and
    // lower-cased.
    EXPECT_EQ(answer.dump(), R"({"minimize_to_tray_on_launch":true,"close_to_tray":true,"badge_visibility":"dictation","launch_at_login":true})");
    EXPECT_NE(support::read_text_file(entry).find("Exec=/usr/bin/murmaline --autostart\n"), std::string::npos);
    auto stored = saved_store(test);
    EXPECT_EQ(stored["start_minimized_to_tray"], true);
    EXPECT_EQ(stored["close_to_tray"], true);
    EXPECT_EQ(stored["badge_visibility"], "dictation");
    // The store holds no copy of the login flag, so it cannot disagree with the desktop entry that
    // actually starts the program.
    EXPECT_FALSE(stored.contains("launch_at_login"));
    auto events = test.shell().events_named("window_prefs_changed");
    ASSERT_EQ(events.size(), 1u);
    // The windows receive the normalised answer, defaults included, and not the raw arguments.
    EXPECT_EQ(events[0].payload, answer);

    // Omitting launch_at_login means off, so this call removes the entry written above; the
    // omitted badge value returns to "always" instead of keeping "dictation".
    answer = ok(test, "set_startup_settings", { { "settings", { { "minimize_to_tray_on_launch", false }, { "close_to_tray", false } } } });
    EXPECT_EQ(answer.dump(), R"({"minimize_to_tray_on_launch":false,"close_to_tray":false,"badge_visibility":"always","launch_at_login":false})");
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(ok(test, "get_startup_settings"), answer);

    // An entry of another copy of the program is left alone when turning off.
    support::write_text_file(entry, "[Desktop Entry]\nExec=/opt/other/murmaline --autostart\n");
    answer = ok(test, "set_startup_settings", { { "settings", { { "minimize_to_tray_on_launch", false } } } });
    // The file exists, yet the answer is false, because its Exec line names a different program
    // path than this one.
    EXPECT_EQ(answer["launch_at_login"], false);
    EXPECT_TRUE(fs::exists(entry));
}

TEST(SettingsCommands, StartAtLoginFailureIsAnsweredAfterSavingAndTellingTheWindows)
{
    TestApp test;
    // A plain file where the autostart folder belongs makes it impossible to create the entry
    // inside, which forces the registration to fail.
    support::write_text_file(test.dir() / "home" / ".config" / "autostart", "not a folder");
    auto message = error(test, "set_startup_settings", { { "settings", { { "minimize_to_tray_on_launch", true }, { "launch_at_login", true } } } });
    EXPECT_TRUE(message.starts_with("autostart registration failed (")) << message;
    // The error reply does not mean that nothing changed: the other preferences are already saved,
    // and a caller must not assume a rollback.
    EXPECT_EQ(saved_store(test)["start_minimized_to_tray"], true);
    auto events = test.shell().events_named("window_prefs_changed");
    ASSERT_EQ(events.size(), 1u);
    // The event carries the state that was reached, false, although true was asked for, so the
    // windows do not show a setting that is not in force.
    EXPECT_EQ(events[0].payload["launch_at_login"], false);
}

TEST(SettingsCommands, RememberedProfileIdsAndFlags)
{
    TestApp test;
    EXPECT_EQ(ok(test, "get_voice_profile"), nullptr);
    ok(test, "set_voice_profile", { { "profileId", 5 } });
    EXPECT_EQ(ok(test, "get_voice_profile"), 5);
    // Leaving out the id clears it just as null does; the store then keeps the key with a null
    // value.
    ok(test, "set_voice_profile");
    EXPECT_EQ(ok(test, "get_voice_profile"), nullptr);
    EXPECT_EQ(saved_store(test)["voice_profile_id"], nullptr);

    ok(test, "set_primary_trigger_profile_id", { { "profileId", 8 } });
    ok(test, "set_primary_trigger_profile_id", { { "profileId", nullptr } });
    auto events = test.shell().events_named("primary_trigger_profile_updated");
    // Clearing the id is announced too, so listeners can drop the profile they held.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload.dump(), R"({"profile_id":8})");
    EXPECT_EQ(events[1].payload.dump(), R"({"profile_id":null})");
    EXPECT_EQ(ok(test, "get_primary_trigger_profile_id"), nullptr);

    // Written past the command to plant the wrong type: the string "true" is not a boolean, so the
    // getter reads it as false.
    test.store().set("dictation_default_initialized", "true");
    EXPECT_EQ(ok(test, "get_dictation_default_initialized"), false);
    ok(test, "set_dictation_default_initialized");
    EXPECT_EQ(ok(test, "get_dictation_default_initialized"), true);

    // The same strictness holds for ids: the string "5" is not converted to 5 but read as no
    // profile.
    test.store().set("voice_profile_id", "5");
    EXPECT_EQ(ok(test, "get_voice_profile"), nullptr);
}

TEST(SettingsCommands, ProfileMapsKeepTheirNonNullEntries)
{
    TestApp test;
    // This setter also changes the live mapping, so it fails until the shared state is registered;
    // the order of these two calls is the point of the check.
    EXPECT_EQ(error(test, "set_speechmike_profile_map", { { "mapping", { { "REC", 12 } } } }), "state not found for type AppState");
    test.register_state();
    ok(test, "set_double_tap_profile_map", { { "mapping", { { "shift", 5 }, { "alt", 6 }, { "ctrl", nullptr } } } });
    // The null entry for ctrl is dropped and not saved as null, and all other keys are kept,
    // including alt.
    EXPECT_EQ(saved_store(test)["double_tap_profile_map"], Json({ { "alt", 6 }, { "shift", 5 } }));
    EXPECT_EQ(ok(test, "get_double_tap_profile_map").dump(), R"({"alt":6,"shift":5})");

    ok(test, "set_speechmike_profile_map", { { "mapping", { { "REC", 12 } } } });
    EXPECT_EQ(ok(test, "get_speechmike_profile_map").dump(), R"({"REC":12})");
    EXPECT_EQ(error(test, "set_speechmike_profile_map", { { "mapping", { { "REC", "12" } } } }),
        "invalid args `mapping` for command `set_speechmike_profile_map`: invalid type: string \"12\", expected u64");
    EXPECT_EQ(error(test, "set_speechmike_profile_map", { { "mapping", Json::array() } }),
        "invalid args `mapping` for command `set_speechmike_profile_map`: invalid type: sequence, expected a map");
    // One bad value refuses the whole map, so the mapping saved before the two failed calls is
    // still there.
    EXPECT_EQ(ok(test, "get_speechmike_profile_map").dump(), R"({"REC":12})");
}

TEST(SettingsCommands, HotkeysArePersistedWholeAndTriggeredByName)
{
    TestApp test;
    test.register_state();
    ok(test, "register_hotkey", { { "combination", "Ctrl+Shift+D" }, { "action", "trigger_voice_transcription" } });
    // Combinations are compared exactly, so this spelling is a second hotkey, while the next call
    // repeats the first spelling and replaces its action.
    ok(test, "register_hotkey", { { "combination", "ctrl+shift+d" }, { "action", "x" } });
    ok(test, "register_hotkey", { { "combination", "Ctrl+Shift+D" }, { "action", "dual_transcription_reconcile" } });
    EXPECT_EQ(saved_store(test)["hotkeys"], Json({ { "Ctrl+Shift+D", "dual_transcription_reconcile" }, { "ctrl+shift+d", "x" } }));
    EXPECT_EQ(ok(test, "list_hotkeys").dump(), R"({"Ctrl+Shift+D":"dual_transcription_reconcile","ctrl+shift+d":"x"})");

    ok(test, "trigger_hotkey", { { "combination", "Ctrl+Shift+D" } });
    // The leading blank is not trimmed, so the lookup misses. A miss is not an error: the command
    // succeeds and sends "unknown" as the action.
    ok(test, "trigger_hotkey", { { "combination", " Ctrl+Shift+D" } });
    auto events = test.shell().events_named("hotkey_triggered");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, "dual_transcription_reconcile");
    EXPECT_EQ(events[1].payload, "unknown");
    EXPECT_EQ(events[1].target, "*");

    ok(test, "unregister_hotkey", { { "combination", "ctrl+shift+d" } });
    // Removing a combination that was not registered succeeds and leaves the rest untouched.
    ok(test, "unregister_hotkey", { { "combination", "absent" } });
    EXPECT_EQ(saved_store(test)["hotkeys"], Json({ { "Ctrl+Shift+D", "dual_transcription_reconcile" } }));
    EXPECT_EQ(error(test, "register_hotkey", { { "combination", "F5" } }), "command register_hotkey missing required key action");
}

TEST(SettingsCommands, StoreThatCannotBeOpenedFailsWritersAndGivesGettersTheirDefaults)
{
    TestApp test;
    // A directory at the path of the store file makes every attempt to read it fail, even for a
    // user with full permissions.
    fs::create_directories(test.dir() / "config" / "murmaline-store.json");
    auto message = error(test, "set_ui_locale", { { "locale", "de" } });
    EXPECT_TRUE(message.starts_with("failed to read settings store ")) << message;
    // Writers stop at the open failure and pass it on unchanged, so the text is the same whichever
    // setting was to be saved.
    EXPECT_EQ(error(test, "set_voice_profile", { { "profileId", 2 } }), message);
    EXPECT_EQ(error(test, "set_sync_settings", { { "settings", { { "enabled", true }, { "retention_days", 3 } } } }), message);
    EXPECT_EQ(ok(test, "get_voice_profile"), nullptr);
    EXPECT_EQ(ok(test, "get_dictation_default_initialized"), false);
    // Getters hide the failure and answer as for an empty store, so a successful reply here does
    // not prove that the store could be read.
    EXPECT_EQ(ok(test, "get_recording_settings").dump(), R"({"audio_format":"ogg","max_recording_seconds":600})");
    EXPECT_EQ(ok(test, "get_history_settings").dump(), R"({"enabled":true,"save_audio":true,"retention_days":30})");
    EXPECT_EQ(ok(test, "get_speechmike_profile_map").dump(), "{}");
}

TEST(SettingsCommands, ServiceConfigurationAnswers)
{
    TestApp test;
    test.env().set("MURMALINE_DEVICE_LABEL", "Test desk");
    // The lookup prints the key with a line end, which must be stripped before the key goes into
    // the configuration below.
    test.runner().answer(0, "mlk_from_keychain\n");
    test.store().set("backend_url", "https://stored.example");
    test.store().set("device_id", "device-1");
    test.store().set("voice_profile_id", 4);
    auto config = ok(test, "get_backend_config");
    EXPECT_EQ(config.dump(),
        R"({"base_url":"https://stored.example","api_key":"mlk_from_keychain","device_id":"device-1","device_platform":"desktop-linux","device_label":"Test desk","voice_profile_id":4,"dual_profile_id":null,"text_action_profile_id":null})");
    auto requests = test.runner().requests();
    // A single lookup serves the whole answer; the other fields come from the store, the
    // environment and the platform.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].argv, (std::vector<std::string> { "secret-tool", "lookup", "service", "MurmalineDesktopApiKey::test", "account", "murmaline" }));
    // The child must not inherit DISPLAY, and the time limit below keeps a lookup that hangs from
    // blocking the command for good.
    EXPECT_EQ(requests[0].unset_env, std::vector<std::string> { "DISPLAY" });
    EXPECT_EQ(requests[0].timeout, std::chrono::seconds(10));

    // The default address ignores the stored one set above; only the environment variable changes
    // it, after trimming.
    EXPECT_EQ(ok(test, "get_default_backend_url"), "https://api.murmaline.com");
    test.env().set("MURMALINE_DEFAULT_BACKEND_URL", " https://other.example ");
    EXPECT_EQ(ok(test, "get_default_backend_url"), "https://other.example");
    EXPECT_EQ(ok(test, "get_api_key_storage_mode"), "keychain");

    test.runner().fail_to_start("No such file or directory (os error 2)");
    // A lookup that cannot start gives an empty key and a successful reply, so the rest of the
    // configuration stays readable.
    EXPECT_EQ(ok(test, "get_backend_config")["api_key"], "");
}
