/*
 * Fills the command table by calling the registration function of each subsystem in turn. A new
 * subsystem needs its header included here and its call added below, or dispatch will not find its
 * commands.
 */
#include "commands/command_table.h"

// Each subsystem registers the commands whose bodies it holds.
#include "audio/audio_commands.h"
#include "bug_report/bug_report_commands.h"
#include "commands/desktop_commands.h"
#include "commands/platform_commands.h"
#include "commands/settings_commands.h"
#include "commands/window_commands.h"
#include "history/history_commands.h"
#include "recording_operations/recording_commands.h"
#include "services/account_commands.h"
#include "services/action_commands.h"
#include "services/content_feed_commands.h"
#include "services/context_term_commands.h"
#include "services/file_transcription_commands.h"
#include "services/instruction_commands.h"
#include "services/macro_commands.h"
#include "services/service_info_commands.h"
#include "services/sync_commands.h"
#include "text_actions/text_action_commands.h"
#include "triggers/trigger_commands.h"
#include "updates/updater_commands.h"

namespace murmaline::commands {

// This runs while the static table in command_table is being initialised, so no registration
// function may call command_table itself; it has to work on the table passed in.
void register_all_commands(CommandTable& table)
{
    // The table replaces an entry when a name is added again, so if two subsystems used the same
    // name, the later call here would win without any error. With distinct names the order of
    // these calls has no effect on lookup.
    register_platform_commands(table);
    register_settings_commands(table);
    register_window_commands(table);
    recording_operations::register_recording_commands(table);
    services::register_service_info_commands(table);
    audio::register_audio_commands(table);
    history::register_history_commands(table);
    services::register_sync_commands(table);
    services::register_instruction_commands(table);
    services::register_macro_commands(table);
    services::register_context_term_commands(table);
    services::register_file_transcription_commands(table);
    register_desktop_commands(table);
    triggers::register_trigger_commands(table);
    services::register_content_feed_commands(table);
    services::register_account_commands(table);
    text_actions::register_text_action_commands(table);
    services::register_action_commands(table);
    bug_report::register_bug_report_commands(table);
    updater::register_updater_commands(table);
}

}
