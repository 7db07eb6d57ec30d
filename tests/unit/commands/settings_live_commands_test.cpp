// The settings commands whose changes reach the running program: the service
// client, the SpeechMike mapping, the double-tap map and history retention.

#include "backend/backend_client.h"
#include "history/history_query.h"
#include "history/history_records.h"
#include "lib/app_state.h"
#include "hotkeys/hotkey_listener_state.h"
#include "speechmike/speechmike_reports.h"
#include "speechmike/speechmike_shared.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

using namespace murmaline;
using murmaline::testing::TestApp;
namespace support = murmaline::testing;
namespace fs = std::filesystem;

namespace {

// Shared by the tests so that the key sent, the key given to the keychain and the search through
// the store all use the same text.
constexpr char const* key = "mlk_live_key_1234";

Json saved_store(TestApp& test)
{
    return Json::parse(support::read_text_file(test.dir() / "config" / "murmaline-store.json"), nullptr, false);
}

// Starts from a known old service setup, with the same old address in the store and in the live
// client, so a test can tell separately whether each was replaced or left alone.
struct ServiceFixture {
    ServiceFixture()
    {
        // The state has to exist before the client can be put into it, and the commands look up
        // this same object.
        state = test.register_state();
        test.env().set("MURMALINE_DEVICE_LABEL", "Resolved desk");
        test.store().set("device_id", "stored-device");
        test.store().set("backend_url", "https://old.example");
        state->backend_client.set(std::make_shared<backend::BackendClient>(backend::backend_client_new("https://old.example", "old")));
    }
    shell::CommandReply set(Json config) { return test.invoke("set_backend_config", { { "config", std::move(config) } }); }
    // Returns a copy of the current client, so values taken before a later command do not change
    // with it; the pointer must be set, which the constructor ensures.
    backend::BackendClient client() const { return *state->backend_client.get(); }

    // Declared before the state, so it is built first and destroyed last, and the state pointer is
    // let go while the application still exists.
    TestApp test;
    std::shared_ptr<lib::AppState> state;
};

}

TEST(BackendConfigCommand, StoresTheConfigurationKeepsTheKeyInTheKeychainAndReplacesTheClient)
{
    ServiceFixture f;
    auto reply = f.set({ { "base_url", " https://new.example/ " }, { "api_key", std::string(" ") + key + " " }, { "device_id", "dev-9" },
        { "device_platform", "Darwin" }, { "device_label", "My desk" }, { "voice_profile_id", 3 }, { "dual_profile_id", nullptr } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, nullptr);

    auto requests = f.test.runner().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].argv, (std::vector<std::string> { "secret-tool", "store", "--label=Murmaline API key", "service", "MurmalineDesktopApiKey::test", "account", "murmaline" }));
    // The trimmed key travels as input to the process and is absent from the arguments, where
    // other processes could read it.
    EXPECT_EQ(requests[0].input, key);

    Json stored = saved_store(f.test);
    // The store keeps the trimmed address with its final slash, while the client further down
    // drops the slash, so the two are not equal text.
    EXPECT_EQ(stored["backend_url"], "https://new.example/");
    EXPECT_EQ(stored["api_key_present"], true);
    EXPECT_EQ(stored["device_id"], "dev-9");
    // The platform is normalised before use: "Darwin" is saved, and given to the client, as
    // desktop-macos.
    EXPECT_EQ(stored["device_platform"], "desktop-macos");
    EXPECT_EQ(stored["device_label"], "My desk");
    EXPECT_EQ(stored["voice_profile_id"], 3);
    EXPECT_EQ(stored["dual_profile_id"], nullptr);
    EXPECT_EQ(stored["text_action_profile_id"], nullptr);
    EXPECT_EQ(stored.dump().find(key), std::string::npos) << "the key never reaches the store";

    auto client = f.client();
    EXPECT_EQ(client.base_url, "https://new.example");
    EXPECT_EQ(client.api_key, key);
    EXPECT_EQ(client.device_id, "dev-9");
    EXPECT_EQ(client.device_platform, "desktop-macos");
    EXPECT_EQ(client.device_label, "My desk");
    // Session and version are carried over from the shared state, so a new configuration does not
    // start a new session.
    EXPECT_EQ(client.session_id, f.state->session_id);
    EXPECT_EQ(client.app_version, f.state->app_version);

    auto events = f.test.shell().events_named("backend_config_updated");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "*");
    // The windows learn only whether a key is present, not the key itself.
    EXPECT_EQ(events[0].payload.dump(), R"({"api_key_present":true})");
}

TEST(BackendConfigCommand, BlankAddressAndKeyAndAbsentDeviceFields)
{
    ServiceFixture f;
    // The tool reports failure when there is nothing to delete; the command must treat this exit
    // code 1 as success, since the wanted state is already reached.
    f.test.runner().answer(1, "", "No matching secret");
    auto reply = f.set({ { "base_url", "  " }, { "api_key", "   " } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();

    auto requests = f.test.runner().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].argv[1], "clear") << "a blank key deletes the item; a missing item is no error";
    Json stored = saved_store(f.test);
    // A blank address is replaced by the default one and does not keep the old address, unlike the
    // device id below.
    EXPECT_EQ(stored["backend_url"], "https://api.murmaline.com");
    EXPECT_EQ(stored["api_key_present"], false);
    EXPECT_EQ(stored["device_id"], "stored-device") << "kept when none is given";
    // The store records that no label was given, while the client gets the label resolved from the
    // environment, so the two differ on purpose.
    EXPECT_EQ(stored["device_label"], nullptr);
    EXPECT_EQ(stored["device_platform"], "desktop-linux");

    auto client = f.client();
    EXPECT_EQ(client.device_id, std::nullopt) << "the client is built without one";
    EXPECT_EQ(client.device_label, "Resolved desk");
    EXPECT_EQ(client.api_key, "");
    // Indexing relies on the event being there; an empty key is announced as absent.
    EXPECT_EQ(f.test.shell().events_named("backend_config_updated")[0].payload.dump(), R"({"api_key_present":false})");
}

TEST(BackendConfigCommand, KeychainFailureWritesNothingAndKeepsTheOldClient)
{
    ServiceFixture f;
    // The blanks and line end around the error output are there to show that it is trimmed before
    // it enters the message.
    f.test.runner().answer(5, "", "  The collection is locked \n");
    auto reply = f.set({ { "base_url", "https://new.example" }, { "api_key", key } });
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Failed to store API key in Keychain (exit status: 5; stderr: The collection is locked)");
    // The keychain is written first, so its failure leaves the address, the presence flag, the
    // client and the windows as they were.
    EXPECT_EQ(f.test.store().get("backend_url"), Json("https://old.example"));
    EXPECT_FALSE(f.test.store().has("api_key_present"));
    EXPECT_EQ(f.client().base_url, "https://old.example");
    EXPECT_TRUE(f.test.shell().events_named("backend_config_updated").empty());

    f.test.runner().fail_to_start("No such file or directory (os error 2)");
    reply = f.set({ { "base_url", "https://new.example" }, { "api_key", key } });
    EXPECT_EQ(reply.value, "Failed to store API key in Keychain: No such file or directory (os error 2)");
    // An empty key takes the delete path, so the same launch failure is reported with different
    // words.
    reply = f.set({ { "base_url", "https://new.example" }, { "api_key", "" } });
    EXPECT_EQ(reply.value, "Failed to delete API key from Keychain: No such file or directory (os error 2)");
    EXPECT_EQ(f.client().base_url, "https://old.example");
}

TEST(BackendConfigCommand, MissingKeyIsRefusedBeforeAnythingHappens)
{
    ServiceFixture f;
    auto reply = f.set({ { "base_url", "https://new.example" } });
    EXPECT_EQ(reply.value, "invalid args `config` for command `set_backend_config`: missing field `api_key`");
    // The type of an optional field is checked as strictly as a required one, before the key could
    // be stored.
    reply = f.set({ { "base_url", "https://new.example" }, { "api_key", key }, { "voice_profile_id", "3" } });
    EXPECT_EQ(reply.value, "invalid args `config` for command `set_backend_config`: invalid type: string \"3\", expected u64");
    reply = f.test.invoke("set_backend_config");
    EXPECT_EQ(reply.value, "command set_backend_config missing required key config");
    EXPECT_TRUE(f.test.runner().requests().empty());
    EXPECT_EQ(f.test.store().get("backend_url"), Json("https://old.example"));
}

TEST(SpeechMikeProfileMapCommand, ReplacesTheButtonMappingAndLogsIt)
{
    TestApp test;
    auto state = test.register_state();
    state->speechmike = std::make_shared<speechmike::SpeechMikeShared>(test.clock(), speechmike::default_vendor_id, speechmike::default_product_id,
        speechmike::default_button_table());
    state->speechmike->set_action_mapping({ { "F1", "trigger_voice_transcription" } });
    support::LogCapture log;

    auto reply = test.invoke("set_speechmike_profile_map", { { "mapping", { { "REC", 12 }, { "PLAY", nullptr } } } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(state->speechmike->action_mapping(), (std::map<std::string, std::string> { { "REC", "profile:12" } }));
    EXPECT_TRUE(log.contains("SpeechMike action mapping updated: {\"REC\": \"profile:12\"}"));
    EXPECT_EQ(saved_store(test)["speechmike_profile_map"], Json({ { "REC", 12 } }));

    reply = test.invoke("configure_speechmike_actions", { { "mapping", { { "F2", "llm_post_treatment_default" } } } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_TRUE(log.contains("SpeechMike action mapping updated: {\"F2\": \"llm_post_treatment_default\"}"));
    EXPECT_EQ(saved_store(test)["speechmike_profile_map"], Json({ { "REC", 12 } })) << "configured actions are not stored";
}

TEST(DoubleTapProfileMapCommand, InstallsOnlyShiftAndCtrl)
{
    TestApp test;
    test.register_state();
    auto reply = test.invoke("set_double_tap_profile_map", { { "mapping", { { "shift", 5 }, { "alt", 6 }, { "ctrl", nullptr } } } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(hotkeys::hotkey_listener_state().double_tap_map(), (std::map<std::string, std::string> { { "shift", "profile:5" } }));
    EXPECT_EQ(saved_store(test)["double_tap_profile_map"], Json({ { "alt", 6 }, { "shift", 5 } }));
}

TEST(HistorySettingsCommand, RetentionIsAppliedAtOnceWhenHistoryIsOn)
{
    TestApp test;
    auto context = history::history_context(test.app());
    history::NewHistoryRecord record;
    record.transcribed_text = "old dictation";
    record.duration_seconds = 2;
    // An hour of age is enough: with 0 days the cutoff is the current time, so the row lies before
    // it, while any longer retention would keep it.
    record.timestamp = test.clock().wall_now() - std::chrono::hours(1);
    record.audio_timestamp_start = record.timestamp;
    ASSERT_TRUE(history::history_insert_transcription(context, record));
    // Queries afresh at every call, so each count reflects the purge of the command just before
    // it.
    auto count = [&] { return history::query_history(context, {})->size(); };
    ASSERT_EQ(count(), 1u);

    // The same 0 days that empties the table at the end has no effect here, because history is
    // off; the order of the three calls keeps the row alive until the last.
    ASSERT_TRUE(test.invoke("set_history_settings", { { "settings", { { "enabled", false }, { "save_audio", true }, { "retention_days", 0 } } } }).ok);
    EXPECT_EQ(count(), 1u) << "history off: nothing is purged";
    ASSERT_TRUE(test.invoke("set_history_settings", { { "settings", { { "enabled", true }, { "save_audio", true } } } }).ok);
    EXPECT_EQ(count(), 1u) << "no retention: nothing is purged";
    ASSERT_TRUE(test.invoke("set_history_settings", { { "settings", { { "enabled", true }, { "save_audio", true }, { "retention_days", 0 } } } }).ok);
    EXPECT_EQ(count(), 0u) << "0 days removes every row";
    // Each accepted change is announced once, including the two that purged nothing.
    EXPECT_EQ(test.shell().events_named("history_updated").size(), 3u);
}
