#pragma once

// Work that must run on the main thread, asked for from any thread.

#include <functional>

namespace murmaline::shell {
class Shell;
}

namespace murmaline::lib {

// Runs `work` on the shell's main thread and returns once it has run: at
// once when called there, else posted and awaited. An exception of `work`
// comes out of this call. Work that the shell drops unrun (at exit) ends the
// wait without having run. Context capture uses it: libatspi serves its bus
// connection from the default main context, which the desktop shell's loop
// runs, so the library must never be entered from another thread.
void run_on_main_thread(shell::Shell& shell, std::function<void()> const& work);

}
