/*
 * Brings the main window forward and broadcasts navigation requests; both do nothing when that
 * window is absent.
 */
#include "lib/main_window.h"

#include "lib/app_handle.h"

namespace murmaline::lib {

void show_main_window(AppHandle const& app)
{
    auto& shell = app.shell();
    if (!shell.has_window(shell::main_window))
        return;
    shell.unminimize_window(shell::main_window);
    shell.show_window(shell::main_window);
    shell.focus_window(shell::main_window);
}

void navigate_main_window(AppHandle const& app, std::string_view section)
{
    if (!app.shell().has_window(shell::main_window))
        return;
    // The window check only decides whether to send; the event itself is not addressed to one
    // window.
    app.emit_all_text(tray_navigate_event, section);
}

}
