#pragma once

#include "shell/shell.h"

namespace murmaline::lib {

// The whole start-up sequence; returns the process's exit code when the
// event loop ends.
int run(int argc, char** argv);

// Brings `main` forward: unminimize, show, focus. Nothing without the window.
void show_main_window(shell::Shell& shell);

}
