#include "commands/command_table.h"

// Each subsystem registers the commands whose bodies it holds.
#include "audio/audio_commands.h"
#include "commands/desktop_commands.h"
#include "commands/platform_commands.h"
#include "commands/settings_commands.h"
#include "history/history_commands.h"
#include "commands/window_commands.h"
#include "recording_operations/recording_commands.h"
#include "services/service_info_commands.h"
#include "services/sync_commands.h"
#include "triggers/trigger_commands.h"
#include "updates/updater_commands.h"

namespace murmaline::commands {

void register_all_commands(CommandTable& table)
{
    register_platform_commands(table);
    register_settings_commands(table);
    register_window_commands(table);
    recording_operations::register_recording_commands(table);
    services::register_service_info_commands(table);
    audio::register_audio_commands(table);
    history::register_history_commands(table);
    services::register_sync_commands(table);
    register_desktop_commands(table);
    triggers::register_trigger_commands(table);
    updater::register_updater_commands(table);
}

}
