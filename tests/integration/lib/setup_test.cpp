/*
 * Runs the application setup on temporary profiles and checks what it leaves behind: the saved
 * settings, the app state, the window requests and the folders. Settings and environment variables
 * must be in place before setup is called, because the tests look at the result of that one call.
 * Each TestApp has a profile of its own, so cases don't see each other's stored values. Creating
 * the folders and reading the mock switches are also called directly, without a full setup.
 */
#include "backend/backend_client.h"
#include "lib/setup.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

using namespace murmaline;
using murmaline::testing::TestApp;

namespace {

std::filesystem::file_time_type modified(std::filesystem::path const& path)
{
    return std::filesystem::last_write_time(path);
}

}

TEST(Setup, FreshProfileIsSeededAndSavedOnceThenNotAgain)
{
    TestApp test;
    // With the folder gone, setup has to create it, so the modes checked below are the ones setup
    // gives: 0700 for the folder and 0600 for the store.
    std::filesystem::remove_all(test.dir() / "config");
    test.env().set("MURMALINE_HOTKEY_VOICE", "Ctrl+Alt+V");
    ASSERT_TRUE(lib::setup(test.app()));

    std::filesystem::path store_file = test.app().storage_paths().store_path;
    ASSERT_TRUE(std::filesystem::exists(store_file));
    EXPECT_EQ(murmaline::testing::file_mode(test.dir() / "config"), 0700u);
    EXPECT_EQ(murmaline::testing::file_mode(store_file), 0600u);
    Json saved = Json::parse(murmaline::testing::read_text_file(store_file));
    EXPECT_EQ(saved["history_enabled"], true);
    EXPECT_EQ(saved["sync_retention_days"], 7);
    // The device id differs from profile to profile, so only its type is checked.
    EXPECT_TRUE(saved["device_id"].is_string());
    EXPECT_EQ(saved["hotkeys"], Json({ { "Ctrl+Alt+V", "trigger_voice_transcription" } }));

    auto state = test.app().app_state();
    EXPECT_EQ(state->hotkeys.get().at("Ctrl+Alt+V"), "trigger_voice_transcription");
    EXPECT_EQ(state->session_id.size(), 36u);
    EXPECT_FALSE(state->mock_hardware);
    // The backend client must carry the same session id as the app state, not one of its own.
    auto client = state->backend_client.get();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->session_id, state->session_id);
    EXPECT_EQ(client->app_version, "0.2.67");
    EXPECT_EQ(client->device_platform, "desktop-linux");

    // A second start on the same profile writes nothing: the seeded store
    // is copied to a fresh profile, and its setup leaves the copy as it was.
    TestApp again;
    std::filesystem::path copy = again.app().storage_paths().store_path;
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(store_file, copy, std::filesystem::copy_options::overwrite_existing);
    std::string const copied_text = murmaline::testing::read_text_file(copy);
    // Time and text are both compared: the time reveals a rewrite with equal content, the text a
    // change too quick for the file system's time resolution. The hotkey variable was set only for
    // the first app, so the copied hotkey also has to survive without it.
    auto copied = modified(copy);
    ASSERT_TRUE(lib::setup(again.app()));
    EXPECT_EQ(modified(copy), copied);
    EXPECT_EQ(murmaline::testing::read_text_file(copy), copied_text);
}

TEST(Setup, BadgePositionAndStartHidden)
{
    // A null means that the setting is not stored at all. The badge moves only if both coordinates
    // are stored as integers of a usable size: -30 and -40 are fine, 5000000000 is beyond the
    // 32-bit maximum of 2147483647, and the string "10" is not converted. A position that can't be
    // used must not keep the main window from showing.
    struct Case {
        Json x;
        Json y;
        bool moved;
    };
    std::vector<Case> cases = {
        { 10, 20, true },
        { 10, nullptr, false },
        { 5000000000LL, 20, false },
        { -30, -40, true },
        { "10", 20, false },
    };
    for (auto const& test_case : cases) {
        TestApp test;
        if (!test_case.x.is_null())
            test.store().set("badge_position_x", test_case.x);
        if (!test_case.y.is_null())
            test.store().set("badge_position_y", test_case.y);
        ASSERT_TRUE(lib::setup(test.app()));
        auto requests = test.shell().window_requests();
        bool moved = std::find(requests.begin(), requests.end(), "move badge " + test_case.x.dump() + " " + test_case.y.dump()) != requests.end();
        EXPECT_EQ(moved, test_case.moved) << test_case.x.dump() << " " << test_case.y.dump();
        EXPECT_TRUE(test.shell().is_window_visible("main"));
    }

    TestApp minimized;
    minimized.store().set("start_minimized_to_tray", true);
    ASSERT_TRUE(lib::setup(minimized.app()));
    EXPECT_FALSE(minimized.shell().is_window_visible("main"));
}

TEST(Setup, DirectoryThatCannotBeCreatedIsOnlyLogged)
{
    TestApp test;
    auto paths = test.app().storage_paths();
    // A regular file where a parent folder is needed makes the creation fail for every user, root
    // included, which a folder without write permission would not.
    murmaline::testing::write_text_file(test.dir() / "blocker", "x");
    // The first folder fails; the others are still created.
    std::string const blocked = (test.dir() / "blocker" / "config").string();
    paths.config_dir = blocked;
    paths.data_dir = (test.dir() / "fresh" / "data").string();
    paths.log_dir = (test.dir() / "fresh" / "logs").string();
    paths.recordings_dir = (test.dir() / "fresh" / "data" / "rec").string();
    murmaline::testing::LogCapture log;
    lib::create_storage_directories(paths);

    auto warnings = log.containing("Failed to create config directory " + blocked + ": ");
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(warnings[0].level, spdlog::level::warn);
    // Exactly one failure is logged in total, so the other three folders went through although the
    // first one failed.
    EXPECT_EQ(log.count_prefix("Failed to create"), 1u);
    for (auto const& folder : { *paths.data_dir, *paths.log_dir, *paths.recordings_dir })
        EXPECT_EQ(murmaline::testing::file_mode(folder), 0700u) << folder;
}

TEST(Setup, MockSwitches)
{
    // The value is trimmed and compared without regard to case, so " Yes " switches the hardware
    // mock on. "on" is not an accepted word and leaves the backend mock off.
    common::MapEnv env({ { "MURMALINE_MOCK_HARDWARE", " Yes " }, { "MURMALINE_MOCK_BACKEND", "on" } });
    auto switches = lib::read_mock_switches(env);
    EXPECT_TRUE(switches.mock_hardware);
    EXPECT_FALSE(switches.mock_backend);
}
