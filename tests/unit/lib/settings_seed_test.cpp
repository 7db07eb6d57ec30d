/*
 * Seeds settings stores through seed_settings_store and checks what ends up under each key and
 * whether the call reports a change. Every test works in a temporary folder and passes its own
 * environment and host name files, so nothing of the machine running the tests leaks into the
 * results. The first test saves the store, reads the file back and seeds a reopened store. The
 * others seed a store built from chosen values and read the keys from memory. The return value
 * matters as much as the values: true means something was written, false means the store was
 * already complete.
 */
#include "lib/settings_seed.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::lib;
using namespace murmaline::settings;
namespace support = murmaline::testing;

namespace {

// Host names that come from nowhere but the environment under test.
HostNameSources no_host_files(support::TempDir const& dir)
{
    // Nothing creates these two files, so neither can supply a device label.
    return { dir / "no-machine-info", dir / "no-hostname" };
}

// Accepts lower-case hexadecimal text in 8-4-4-4-12 form with the version digit 4. The length is
// tested first, so index 14 is in range even for empty text.
bool is_uuid_v4(std::string const& text)
{
    if (text.size() != 36 || text[14] != '4')
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // A dash in a wrong place and a missing dash both make the two sides differ. The casts are
        // needed because isxdigit and isupper are undefined for negative char values.
        if (dash != (text[i] == '-') || (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) || std::isupper(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

}

TEST(SettingsSeed, FreshStoreGetsEveryDefaultOnceAndASecondStartWritesNothing)
{
    support::TempDir dir;
    auto path = dir / "murmaline-store.json";
    // Both values have blanks around them and the expected ones below have none: " 42 " has to
    // become the number 42.
    common::MapEnv env({ { "MURMALINE_DEVICE_LABEL", " Jo's desk " }, { "MURMALINE_VOICE_PROFILE_ID", " 42 " } });
    {
        // This store lives only inside the block, so the second start below works from the file
        // alone.
        auto store = *SettingsStore::open(path);
        ASSERT_TRUE(seed_settings_store(*store, env, no_host_files(dir)));
        ASSERT_TRUE(store->save());
    }
    Json stored = Json::parse(support::read_text_file(path));
    std::string device_id = stored["device_id"];
    EXPECT_TRUE(is_uuid_v4(device_id)) << device_id;
    // The id is not known in advance, so its form is checked and it is taken out before the
    // comparison.
    stored.erase("device_id");
    // Comparing the whole object also catches extra keys: with no variable for them, hotkeys and
    // the dual and text action profiles must stay absent.
    EXPECT_EQ(stored, Json({
        { "backend_url", "https://api.murmaline.com" },
        { "device_platform", "desktop-linux" },
        { "device_label", "Jo's desk" },
        { "voice_profile_id", 42 },
        { "history_enabled", true },
        { "history_save_audio", true },
        { "history_retention_days", 30 },
        { "sync_enabled", true },
        { "sync_retention_days", 7 },
        { "start_minimized_to_tray", false },
        { "speechmike_profile_map", Json::object() },
        { "double_tap_profile_map", Json::object() },
    }));

    auto store = *SettingsStore::open(path);
    EXPECT_FALSE(seed_settings_store(*store, env, no_host_files(dir)));
    // The id has to be the one from the file; a newly made one would change the device's identity
    // at each start.
    EXPECT_EQ(store->get("device_id"), Json(device_id));
    EXPECT_FALSE(store->has_unsaved_changes());
}

TEST(SettingsSeed, StoredValuesWinOverTheEnvironmentUnlessMalformed)
{
    support::TempDir dir;
    common::MapEnv env({
        { "MURMALINE_BACKEND_URL", "https://env.example" },
        { "MURMALINE_DEVICE_ID", " env-device " },
        { "MURMALINE_VOICE_PROFILE_ID", "7" },
        { "MURMALINE_DUAL_PROFILE_ID", "x7" },
        { "MURMALINE_TEXT_ACTION_PROFILE_ID", "-2" },
    });
    // Blank text, a negative id, text for a boolean and an array for an object all count as
    // malformed and are replaced. The retention and hotkeys entries are odd values that must
    // survive.
    SettingsStore store(dir / "s.json", {
        { "backend_url", "https://stored.example" },
        { "device_id", "  " },
        { "device_label", "Stored label" },
        { "voice_profile_id", -1 },
        { "history_enabled", "yes" },
        { "history_retention_days", "30" },
        { "sync_retention_days", nullptr },
        { "speechmike_profile_map", Json::array() },
        { "hotkeys", nullptr },
    });
    EXPECT_TRUE(seed_settings_store(store, env, no_host_files(dir)));
    EXPECT_EQ(store.get("backend_url"), Json("https://stored.example"));
    EXPECT_EQ(store.get("device_id"), Json("env-device"));
    EXPECT_EQ(store.get("device_label"), Json("Stored label"));
    EXPECT_EQ(store.get("voice_profile_id"), Json(7));
    // "x7" is not a number and "-2" is negative, so neither variable gives an id and no key is
    // written.
    EXPECT_FALSE(store.has("dual_profile_id"));
    EXPECT_FALSE(store.has("text_action_profile_id"));
    EXPECT_EQ(store.get("history_enabled"), Json(true));
    EXPECT_EQ(store.get("history_retention_days"), Json("30")) << "a present retention is never replaced";
    EXPECT_EQ(store.get("sync_retention_days"), Json(nullptr));
    EXPECT_EQ(store.get("speechmike_profile_map"), Json::object());
    EXPECT_EQ(store.get("hotkeys"), Json(nullptr)) << "only a missing hotkeys key is seeded";
}

TEST(SettingsSeed, DevicePlatformIsNormalisedAtEveryStart)
{
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::string> variable;
        std::string expected;
        bool written;
    };
    // A known alias is mapped, a value that already has the desktop- prefix is kept, and an
    // unknown name without it becomes desktop-linux. A variable beats the stored value, but a
    // blank one counts as unset.
    Case const cases[] = {
        { "Darwin", std::nullopt, "desktop-macos", true },
        { "desktop-freebsd", std::nullopt, "desktop-freebsd", false },
        { "freebsd", std::nullopt, "desktop-linux", true },
        { std::nullopt, std::nullopt, "desktop-linux", true },
        { "desktop-linux", std::nullopt, "desktop-linux", false },
        { "desktop-macos", "linux", "desktop-linux", true },
        { "desktop-linux", "linux", "desktop-linux", false },
        { "desktop-windows", "  ", "desktop-windows", false },
    };
    for (auto const& test : cases) {
        support::TempDir dir;
        // All the other keys already hold acceptable values, so a true result can come only from
        // device_platform.
        Json values = {
            { "backend_url", "u" }, { "device_id", "d" }, { "device_label", "l" }, { "history_enabled", true }, { "history_save_audio", true },
            { "history_retention_days", 30 }, { "sync_enabled", true }, { "sync_retention_days", 7 }, { "start_minimized_to_tray", false },
            { "speechmike_profile_map", Json::object() }, { "double_tap_profile_map", Json::object() }, { "hotkeys", Json::object() },
        };
        if (test.stored)
            values["device_platform"] = *test.stored;
        SettingsStore store(dir / "s.json", values);
        common::MapEnv env;
        if (test.variable)
            env.set("MURMALINE_DEVICE_PLATFORM", *test.variable);
        EXPECT_EQ(seed_settings_store(store, env, no_host_files(dir)), test.written) << test.stored.value_or("(none)");
        EXPECT_EQ(store.get("device_platform"), Json(test.expected)) << test.stored.value_or("(none)");
    }
}

TEST(SettingsSeed, HotkeysComeFromTheEnvironmentOnlyWhenMissing)
{
    support::TempDir dir;
    {
        SettingsStore store(dir / "a.json", Json::object());
        seed_settings_store(store, common::MapEnv(), no_host_files(dir));
        // Without any hotkey variable the key stays absent; no empty object is stored.
        EXPECT_FALSE(store.has("hotkeys"));
    }
    {
        SettingsStore store(dir / "b.json", Json::object());
        common::MapEnv env({ { "MURMALINE_HOTKEY_VOICE", " Ctrl+Alt+V " }, { "MURMALINE_HOTKEY_DUAL", "  " }, { "MURMALINE_HOTKEY_TEXT_ACTION", "Ctrl+Alt+T" } });
        seed_settings_store(store, env, no_host_files(dir));
        // The blank variable adds no entry, and the blanks around the first shortcut are gone.
        EXPECT_EQ(store.get("hotkeys"), Json({ { "Ctrl+Alt+V", "trigger_voice_transcription" }, { "Ctrl+Alt+T", "llm_post_treatment_default" } }));
    }
}

TEST(SettingsSeed, DeviceLabelFallsBackToTheComputerName)
{
    support::TempDir dir;
    // On disk the value is in quotes with the inner quotes escaped by backslashes. The expected
    // label has lost the outer quotes and the backslashes.
    support::write_text_file(dir / "machine-info", "PRETTY_HOSTNAME=\"Jo's \\\"Laptop\\\"\"\n");
    SettingsStore store(dir / "s.json", { { "device_label", " " } });
    seed_settings_store(store, common::MapEnv(), { dir / "machine-info", dir / "no-hostname" });
    EXPECT_EQ(store.get("device_label"), Json("Jo's \"Laptop\""));
}
