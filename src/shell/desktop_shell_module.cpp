/*
 * Opens the shell module, compares build texts and only then calls its create function, because
 * C++ objects cross that call and both sides must agree on their layout.
 */
#include "shell/desktop_shell_module.h"

#include "common/loadable_module.h"

#include <fmt/format.h>

namespace murmaline::shell {

std::string desktop_shell_build()
{
    return fmt::format("{} {}", MURMALINE_VERSION, MURMALINE_GIT_SHA);
}

DesktopShellResult create_desktop_shell(GtkShellOptions options)
{
    auto module = common::open_program_module(desktop_shell_module_name);
    if (!module)
        return std::unexpected(module.error());
    auto build = module->function<DesktopShellBuild>(desktop_shell_build_symbol);
    if (!build)
        return std::unexpected(build.error());
    // Checked before the create symbol is even looked up, so no options reach a module of another
    // build.
    if (std::string theirs = (*build)(); theirs != desktop_shell_build())
        return std::unexpected(fmt::format("{} belongs to another build ({}, this program is {})", module->path().string(), theirs, desktop_shell_build()));
    auto create = module->function<CreateDesktopShell>(desktop_shell_create_symbol);
    if (!create)
        return std::unexpected(create.error());
    // Stays as the error if the module returns without writing a result.
    DesktopShellResult result = std::unexpected(std::string("the desktop shell did not start"));
    (*create)(&options, &result);
    return result;
}

}
