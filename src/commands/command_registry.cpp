#include "commands/command_table.h"

// Each subsystem registers the commands whose bodies it holds.
#include "audio/audio_commands.h"
#include "commands/platform_commands.h"

namespace murmaline::commands {

void register_all_commands(CommandTable& table)
{
    register_platform_commands(table);
    audio::register_audio_commands(table);
}

}
