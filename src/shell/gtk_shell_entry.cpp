// The entry points of the desktop shell module (desktop_shell_module.h).

#include "shell/desktop_shell_module.h"
#include "shell/gtk_shell.h"

#include <type_traits>

extern "C" {

// Exports two unmangled symbols that can be looked up by name: one returns the build string, the
// other creates the shell and passes it, or the error text, back through `result`.
__attribute__((visibility("default"))) char const* murmaline_gtk_shell_build()
{
    return MURMALINE_VERSION " " MURMALINE_GIT_SHA;
}

__attribute__((visibility("default"))) void murmaline_create_gtk_shell(murmaline::shell::GtkShellOptions* options, murmaline::shell::DesktopShellResult* result)
{
    // Both pointers must be non-null and `result` must already hold a constructed object, since it
    // is assigned to; `*options` is left moved-from even when creation fails.
    auto shell = murmaline::shell::GtkShell::create(std::move(*options));
    if (shell)
        *result = std::move(*shell);
    else
        *result = std::unexpected(shell.error());
}

}

// C symbols carry no signature, so a mismatch with the declared types has to stop the build here.
static_assert(std::is_same_v<decltype(murmaline_gtk_shell_build), murmaline::shell::DesktopShellBuild>);
static_assert(std::is_same_v<decltype(murmaline_create_gtk_shell), murmaline::shell::CreateDesktopShell>);
