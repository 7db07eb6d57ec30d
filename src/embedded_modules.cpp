/*
 * Pairs the names of the desktop shell and media probe modules with views of the bytes linked into
 * this executable.
 */
#include "embedded_modules.h"

#include "audio/media_probe.h"
#include "shell/desktop_shell_module.h"

#include <array>

// The bounds of each module's bytes, defined by the generated assembler
// source that includes them.
extern "C" {
extern unsigned char const murmaline_gtk_shell_embedded_begin[];
extern unsigned char const murmaline_gtk_shell_embedded_end[];
extern unsigned char const murmaline_media_probe_embedded_begin[];
extern unsigned char const murmaline_media_probe_embedded_end[];
}

namespace murmaline {

namespace {

std::span<unsigned char const> between(unsigned char const* begin, unsigned char const* end)
{
    // The length is the distance between the two symbols, so both must bound the same block with
    // `begin` first; equal addresses give an empty span.
    return { begin, static_cast<size_t>(end - begin) };
}

}

std::span<common::EmbeddedModule const> embedded_modules()
{
    // Static because the returned span points into this array, which has to outlive the call.
    static std::array<common::EmbeddedModule, 2> const modules { {
        { shell::desktop_shell_module_name, between(murmaline_gtk_shell_embedded_begin, murmaline_gtk_shell_embedded_end) },
        { audio::media_probe_module_name, between(murmaline_media_probe_embedded_begin, murmaline_media_probe_embedded_end) },
    } };
    return modules;
}

}
