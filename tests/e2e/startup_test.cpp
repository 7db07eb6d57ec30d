/*
 * Starts the program on a fresh profile and asks it over the socket where its files are, then
 * checks their paths, their modes and the contents of the new store. The same process then has to
 * survive a second launch on that profile.
 */
#include "support/program_launch.h"
#include "support/socket_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace murmaline;
using namespace murmaline::testing;

using Launch = ProgramLaunch;

TEST(Startup, FreshProfileServesTheSocket)
{
    Launch launch;
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();

    auto paths = client->request("get_runtime_storage_paths");
    ASSERT_TRUE(paths);
    ASSERT_EQ((*paths)["ok"], true) << paths->dump();
    auto const& value = (*paths)["value"];
    std::string root = launch.root.string();
    EXPECT_EQ(value["using_custom_paths"], true);
    EXPECT_EQ(value["profile_root"], root);
    EXPECT_EQ(value["config_dir"], root + "/config");
    EXPECT_EQ(value["store_path"], root + "/config/murmaline-store.json");
    EXPECT_EQ(value["recordings_dir"], root + "/data/audio_records");

    // Folders need the execute bit to be entered, hence 0700 here and 0600 for the files below.
    for (auto const* folder : { "config", "data", "logs", "data/audio_records" })
        EXPECT_EQ(file_mode(launch.root / folder), 0700u) << folder;
    for (std::string const& file : { value["store_path"].get<std::string>(), value["history_db_path"].get<std::string>(), root + "/logs/murmaline.log" })
        EXPECT_EQ(file_mode(file), 0600u) << file;
    // With exceptions turned off, a broken store parses to a discarded value, which fails the
    // is_object check instead of throwing.
    Json store = Json::parse(read_text_file(launch.root / "config/murmaline-store.json"), nullptr, false);
    ASSERT_TRUE(store.is_object());
    EXPECT_TRUE(store["device_id"].is_string());
    EXPECT_EQ(store["device_platform"], "desktop-linux");

    auto unknown = client->request("no_such_command");
    ASSERT_TRUE(unknown);
    // The id is 2 because this is the client's second request. Comparing the whole dump also rules
    // out extra fields.
    EXPECT_EQ(unknown->dump(), R"({"error":"Command no_such_command not found","id":2,"ok":false})");

    // A second launch hands over to the first and ends with 0.
    auto second = launch.start();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->wait(std::chrono::seconds(20)), 0);
    EXPECT_TRUE(process->running());
    EXPECT_TRUE(client->request("get_runtime_identity"));
}
