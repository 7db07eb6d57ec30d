#pragma once

// The desktop shell (GTK and WebKitGTK) is a module of its own,
// "murmaline-gtk-shell.so", opened only when the program runs on a display:
// a headless run never maps the toolkit. The module resolves the program's
// own functions (logging, the automation socket, the embedded pages) from
// the executable, which exports them.

#include "shell/gtk_shell_options.h"
#include "shell/shell.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace murmaline::shell {

inline constexpr std::string_view desktop_shell_module_name = "murmaline-gtk-shell.so";

// The module's entry points, looked up by name. The build text lets the
// program refuse a module left over from another build, whose view of the
// program's types may differ from its own.
inline constexpr char const* desktop_shell_build_symbol = "murmaline_gtk_shell_build";
inline constexpr char const* desktop_shell_create_symbol = "murmaline_create_gtk_shell";
using DesktopShellResult = std::expected<std::unique_ptr<Shell>, std::string>;
extern "C" {
using DesktopShellBuild = char const*();
// Creates the shell into `result` (the error when there is no display).
using CreateDesktopShell = void(GtkShellOptions* options, DesktopShellResult* result);
}

// This build's text: the version and commit.
std::string desktop_shell_build();

// Opens the program's module and creates the shell on the calling thread,
// which will run its event loop. The error says why the module could not be
// used or why the shell could not start.
DesktopShellResult create_desktop_shell(GtkShellOptions options);

}
