#include "commands/command_table.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace murmaline::commands {
namespace {

using Kind = Execution;
constexpr Kind sync = Kind::Synchronous;
constexpr Kind async = Kind::Asynchronous;

// Every command the pages may invoke: its name, how it runs, and its
// argument keys in the order they are read ("?" marks an optional one).
struct Command {
    std::string name;
    Kind kind;
    std::vector<std::string> keys;
};

std::vector<Command> const& commands()
{
    static std::vector<Command> const table = {
        // Configuration and settings.
        { "get_backend_config", sync, {} },
        { "set_backend_config", sync, { "config" } },
        { "get_default_backend_url", sync, {} },
        { "get_api_key_storage_mode", sync, {} },
        { "get_voice_profile", sync, {} },
        { "set_voice_profile", sync, { "profileId?" } },
        { "get_dictation_default_initialized", sync, {} },
        { "set_dictation_default_initialized", sync, {} },
        { "get_primary_trigger_profile_id", sync, {} },
        { "set_primary_trigger_profile_id", sync, { "profileId?" } },
        { "get_double_tap_profile_map", sync, {} },
        { "set_double_tap_profile_map", sync, { "mapping" } },
        { "get_speechmike_profile_map", sync, {} },
        { "set_speechmike_profile_map", sync, { "mapping" } },
        { "configure_speechmike_actions", sync, { "mapping" } },
        { "register_hotkey", sync, { "combination", "action" } },
        { "unregister_hotkey", sync, { "combination" } },
        { "list_hotkeys", sync, {} },
        { "trigger_hotkey", sync, { "combination" } },
        { "set_ui_locale", sync, { "locale" } },
        { "get_recording_settings", sync, {} },
        { "set_recording_settings", sync, { "settings" } },
        { "get_advanced_settings", sync, {} },
        { "set_advanced_settings", sync, { "settings" } },
        { "get_history_settings", sync, {} },
        { "set_history_settings", async, { "settings" } },
        { "get_sync_settings", sync, {} },
        { "set_sync_settings", sync, { "settings" } },
        { "get_startup_settings", sync, {} },
        { "set_startup_settings", sync, { "settings" } },
        { "get_update_settings", sync, {} },
        { "set_update_settings", sync, { "settings" } },
        { "list_audio_input_devices", sync, {} },
        { "get_audio_input_device", sync, {} },
        { "set_audio_input_device", sync, { "device?" } },
        // Platform, windows, clipboard and SpeechMike.
        { "get_runtime_identity", sync, {} },
        { "get_runtime_storage_paths", sync, {} },
        { "get_platform_capabilities", sync, {} },
        { "is_packaged_app", sync, {} },
        { "is_advanced_settings_enabled", sync, {} },
        { "open_log_folder", sync, {} },
        { "open_external_url", sync, { "url" } },
        { "reveal_in_file_manager", sync, { "path" } },
        { "open_accessibility_settings", sync, {} },
        { "open_microphone_settings", sync, {} },
        { "request_microphone_permission", sync, {} },
        { "request_input_monitoring_permission", sync, {} },
        { "focus_main_window", sync, { "section?" } },
        { "set_badge_visible", sync, { "visible" } },
        { "badge_center", sync, {} },
        { "badge_reload", sync, {} },
        { "badge_start_drag", sync, {} },
        { "clipboard_copy", sync, { "text" } },
        { "clipboard_copy_rich", sync, { "plainText", "html" } },
        { "clipboard_paste", sync, {} },
        { "compose_report_email", sync, { "subject", "plainText", "htmlBody?" } },
        { "get_speechmike_status", sync, {} },
        { "set_record_led", sync, { "enabled" } },
        { "mock_speechmike_press", sync, { "mask" } },
        // Recording, injection, context and history.
        { "get_recording_state", sync, {} },
        { "set_recording_state", sync, { "value" } },
        { "start_audio_capture", sync, { "sampleRate", "channels" } },
        { "stop_audio_capture", sync, {} },
        { "inject_text", sync, { "text" } },
        { "cache_foreground_window", sync, {} },
        { "debug_capture_context_snapshot", sync, {} },
        { "debug_capture_document_scan", sync, {} },
        { "get_dictation_context_session", sync, {} },
        { "set_dictation_context_term_status", sync, { "ids", "status" } },
        { "backend_content_cache_scope", sync, {} },
        { "history_list", async, { "filters?" } },
        { "history_open_audio", sync, { "path" } },
        { "history_delete_records", async, { "ids", "confirmed" } },
        { "history_purge_preview", async, {} },
        { "purge_history", async, { "confirmed" } },
        // Updates.
        { "updater_check_channel", async, { "channel", "allowDowngrades?" } },
        { "updater_install_channel", async, {} },
        // Recording start and stop.
        { "start_voice_transcription", async, {} },
        { "start_recording_workflow", async, {} },
        { "toggle_voice_transcription_for_profile", async, { "profileId" } },
        { "stop_voice_transcription", async, {} },
        { "stop_active_recording", async, {} },
        { "stop_recording_workflow", async, { "profileId?" } },
        // Text actions and dictation context.
        { "trigger_text_action", async, { "mockText?" } },
        { "refresh_dictation_context_session", async, {} },
        { "get_context_vocabulary", async, {} },
        { "add_context_terms", async, { "values", "kind" } },
        { "set_context_term_status", async, { "ids", "status" } },
        { "delete_context_term", async, { "termId" } },
        { "set_context_settings", async, { "enabled", "mode" } },
        { "add_dictation_context_terms", async, { "values", "scope" } },
        { "delete_dictation_permanent_context_term", async, { "termId" } },
        // Service information and profiles.
        { "backend_get_client_info", async, {} },
        { "backend_get_version", async, {} },
        { "backend_get_version_for_url", async, { "baseUrl" } },
        { "backend_health_check", async, {} },
        { "backend_get_default_dictation_profile", async, {} },
        { "backend_list_profiles", async, {} },
        // Instructions and templates.
        { "get_instruction_settings", async, {} },
        { "set_instruction_settings", async, { "settings" } },
        { "backend_list_instruction_templates", async, {} },
        { "backend_create_instruction_template", async, { "name", "scope", "content" } },
        { "backend_update_instruction_template", async, { "templateId", "name?", "scope?", "content?" } },
        { "backend_delete_instruction_template", async, { "templateId" } },
        // Dictation macros.
        { "backend_list_dictation_macros", async, {} },
        { "backend_create_dictation_macro", async, { "name", "triggers", "content", "enabled?" } },
        { "backend_update_dictation_macro", async, { "macroId", "name?", "triggers?", "content?", "enabled?" } },
        { "backend_delete_dictation_macro", async, { "macroId" } },
        { "backend_suggest_dictation_macro", async, { "text" } },
        // Content feed.
        { "backend_content_feed", async, { "channel", "locale" } },
        { "backend_content_item", async, { "slug", "channel", "locale" } },
        { "backend_content_asset_access", async, { "assetId", "channel" } },
        // Account.
        { "request_account_login_code", async, { "baseUrl", "email", "deviceLabel?", "platform?" } },
        { "redeem_activation_code", async, { "baseUrl", "code", "deviceId", "deviceLabel?", "platform?" } },
        { "revoke_current_device_token", async, {} },
        { "create_remote_dictation_listener_ticket", async, {} },
        // Feedback, text action and bug-report upload.
        { "backend_generate_feedback_instruction", async, { "originalTextSnippet?", "correctedText?", "userCorrectionComment" } },
        { "backend_run_text_action", async, { "profileId", "text" } },
        { "backend_upload_bug_report", async, { "zipPath", "reportId", "title?" } },
        // Files, sync and the bug report.
        { "backend_transcribe_file", async, { "filePath", "filename?", "profileId?" } },
        { "sync_pull", async, {} },
        { "sync_list_devices", async, {} },
        { "sync_delete_cloud_item", async, { "itemId" } },
        { "sync_purge_all", async, {} },
        { "create_bug_report_bundle", async, { "input" } },
    };
    return table;
}


bool optional_key(std::string const& key)
{
    return key.ends_with('?');
}

std::string key_name(std::string const& key)
{
    return optional_key(key) ? key.substr(0, key.size() - 1) : key;
}

TEST(CommandTable, HoldsEveryCommandWithItsKind)
{
    ASSERT_EQ(commands().size(), 125u);
    std::set<std::string> expected;
    for (auto const& command : commands()) {
        EXPECT_TRUE(expected.insert(command.name).second) << command.name << " is listed twice";
        EXPECT_EQ(command_table().execution(command.name), command.kind) << command.name;
    }
    auto registered = command_table().names();
    EXPECT_EQ(std::set<std::string>(registered.begin(), registered.end()), expected);
}

// Every key is probed without running a body: the keys from the probed one
// on carry a value no argument accepts (a list holding an object), the keys
// before it are left out. The answer then names the first required key
// that is missing, or, when all keys before it are optional, the probed key
// as having invalid arguments. A renamed key, a key read in another order,
// or an optional key turned required (or back) changes that answer.
TEST(CommandTable, ReadsEachArgumentKeyInOrderWithItsOptionality)
{
    Json const unacceptable = Json::array({ Json::object() });
    for (auto const& command : commands()) {
        for (size_t probed = 0; probed < command.keys.size(); ++probed) {
            testing::TestApp test;
            auto state = test.register_state();
            state->mock_backend = true;
            state->mock_hardware = true;
            Json args = Json::object();
            for (size_t i = probed; i < command.keys.size(); ++i)
                args[key_name(command.keys[i])] = unacceptable;
            std::string expected = "invalid args `" + key_name(command.keys[probed]) + "` for command `" + command.name + "`: ";
            for (size_t i = 0; i < probed; ++i) {
                if (!optional_key(command.keys[i])) {
                    expected = "command " + command.name + " missing required key " + command.keys[i];
                    break;
                }
            }
            auto reply = test.invoke(command.name, args);
            ASSERT_FALSE(reply.ok) << command.name << " ran with " << args.dump();
            ASSERT_TRUE(reply.value.is_string()) << command.name << ": " << reply.value.dump();
            std::string const error = reply.value.get<std::string>();
            EXPECT_TRUE(expected.ends_with(": ") ? error.starts_with(expected) : error == expected)
                << command.name << " with " << args.dump() << "\n  answered: " << error << "\n  expected: " << expected;
        }
    }
}

}
}
