#pragma once

#include "triggers/trigger_actions.h"

#include <string>

namespace murmaline::triggers {

// The action task of a trigger: toggles a voice dictation or the dual
// workflow, or runs the text action, by the action string. Needs the
// registered application state. Runs on the task runtime.
void run_hotkey_action(lib::AppHandle& app, TriggerActions& actions, std::string const& action);

}
