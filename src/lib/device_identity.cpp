#include "lib/device_identity.h"

#include "common/private_file.h"
#include "common/text.h"

#include <sys/utsname.h>

#include <algorithm>

namespace murmaline::lib {

namespace {

constexpr std::string_view fallback_platform = "desktop-linux";

// A value of an environment-style file: quotes removed, and inside double
// quotes the backslash escapes of the shell.
std::string unquote(std::string_view value)
{
    // The size check keeps a lone quote from serving as its own closing quote. Text with unmatched
    // quotes is returned unchanged.
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
        return std::string(value);
    char quote = value.front();
    value = value.substr(1, value.size() - 2);
    if (quote == '\'')
        return std::string(value);
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        // Skips the backslash and keeps the character after it, so a\"b becomes a"b. A backslash
        // at the very end has nothing to escape and is kept.
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        text += value[i];
    }
    return text;
}

// Each line of a text file, without its line feed.
template<typename Visit>
void for_each_line(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        size_t end = text.find('\n');
        // Without a line feed `end` is npos and substr takes the whole rest, so an unterminated
        // last line is visited too.
        if (!visit(common::trim_view(text.substr(0, end))))
            return;
        if (end == std::string_view::npos)
            return;
        text.remove_prefix(end + 1);
    }
}

std::optional<std::string> pretty_hostname(std::filesystem::path const& machine_info)
{
    auto text = common::read_file(machine_info);
    if (!text)
        return std::nullopt;
    std::optional<std::string> name;
    for_each_line(*text, [&](std::string_view line) {
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        if (!line.starts_with(key))
            return true;
        name = common::non_blank(unquote(common::trim_view(line.substr(key.size()))));
        return false;
    });
    return name;
}

std::optional<std::string> static_hostname(std::filesystem::path const& hostname_file)
{
    auto text = common::read_file(hostname_file);
    if (!text)
        return std::nullopt;
    std::optional<std::string> name;
    for_each_line(*text, [&](std::string_view line) {
        // Blank lines and comments are passed over, and the first other line is the name.
        if (line.empty() || line.starts_with('#'))
            return true;
        name = std::string(line);
        return false;
    });
    return name;
}

std::optional<std::string> node_name()
{
    utsname names {};
    if (::uname(&names) != 0)
        return std::nullopt;
    return common::non_blank(names.nodename);
}

}

std::optional<std::string> resolve_device_label(common::Env const& env, HostNameSources const& sources)
{
    // These values return directly; the UTF-8 check below covers the names from files and the
    // kernel.
    for (auto name : { "MURMALINE_DEVICE_LABEL", "COMPUTERNAME", "HOSTNAME" }) {
        if (auto value = env.trimmed_non_empty(name))
            return value;
    }
    // Names from files and the kernel are bytes; only text can be a label.
    auto usable = [](std::optional<std::string> name) -> std::optional<std::string> {
        if (name && common::is_valid_utf8(*name))
            return name;
        return std::nullopt;
    };
    // A name that is not valid UTF-8 counts as missing, so the next source still gets its turn.
    if (auto name = usable(pretty_hostname(sources.machine_info)))
        return name;
    if (auto name = usable(static_hostname(sources.hostname_file)))
        return name;
    return usable(node_name());
}

std::string normalize_device_platform(std::optional<std::string> const& value)
{
    // An absent value is treated like a blank one.
    std::string trimmed = value ? common::trim(*value) : std::string {};
    if (trimmed.empty())
        return std::string(fallback_platform);
    std::string lowered = common::ascii_lower(trimmed);
    auto is_one_of = [&](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), lowered) != names.end();
    };
    // Compared in trimmed lower case: " Win32 " gives "desktop-windows".
    if (is_one_of({ "windows", "win", "win32", "desktop-windows" }))
        return "desktop-windows";
    if (is_one_of({ "macos", "mac", "darwin", "osx", "desktop-macos" }))
        return "desktop-macos";
    if (is_one_of({ "linux", "desktop-linux" }))
        return "desktop-linux";
    // Returns the trimmed text and not the lowered copy, so "desktop-FreeBSD" keeps its capitals.
    if (trimmed.starts_with("desktop-"))
        return trimmed;
    return std::string(fallback_platform);
}

}
