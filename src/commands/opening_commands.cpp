/*
 * Hands a web address, a file path or the log folder to the desktop's own opener tool. Each
 * command checks its input first and returns a plain error text, so the tool is started only for
 * input that passed. The result then goes through answer(), which gives null or one of the two
 * failure texts that the command supplies.
 */
#include "commands/window_commands.h"

#include "common/text.h"
#include "lib/app_handle.h"
#include "platform/opener.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace murmaline::commands {

namespace {

// The two failure texts of one command: the tool could not be started, or it
// ended with a failure status.
struct OpenFailureTexts {
    char const* not_started; // "...: {}"
    char const* failed;      // "... (exit status: {})"
};

// Picks the text by the kind of error and puts the detail in its placeholder: a failure status
// with detail 3 gives "Failed to open URL (exit status: 3)".
CommandResult answer(std::expected<void, platform::OpenError> const& opened, OpenFailureTexts texts)
{
    if (opened)
        return OrderedJson(nullptr);
    // fmt::runtime is needed because the format text is not a compile-time constant here. A text
    // whose placeholder does not fit therefore fails at run time, not in the build.
    if (opened.error().kind == platform::OpenError::Kind::NotStarted)
        return std::unexpected(fmt::format(fmt::runtime(texts.not_started), opened.error().detail));
    return std::unexpected(fmt::format(fmt::runtime(texts.failed), opened.error().detail));
}

std::unique_ptr<platform::Opener> opener(CommandContext const& context)
{
    return platform::make_desktop_opener(context.app.runner(), context.app.env());
}

// An absolute, normalised form without a trailing separator, so that the
// tool never reads a path as an option and the parent of a folder is its
// real parent.
std::string absolute_path(std::string const& path)
{
    // The error_code overload reports failure without throwing; the path is then used as given and
    // may stay relative.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    // "/home/a/../b/" becomes "/home/b/" and then "/home/b". The size check keeps the root "/"
    // from becoming empty. Normalising works on the text alone, so symbolic links are not
    // resolved.
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool path_exists(std::string const& path)
{
    // A failed lookup, such as a folder that may not be searched, counts as not existing.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

CommandResult open_external_url(CommandContext const& context)
{
    auto url = context.args.text("url");
    if (!url)
        return std::unexpected(url.error());
    std::string const trimmed = common::trim(*url);
    if (trimmed.empty())
        return std::unexpected(std::string("URL is empty"));
    std::string const lower = common::ascii_lower(trimmed);
    if (!lower.starts_with("http://") && !lower.starts_with("https://"))
        return std::unexpected(std::string("Only http/https URLs are allowed"));
    return answer(opener(context)->open(trimmed), { "Failed to launch URL: {}", "Failed to open URL (exit status: {})" });
}

CommandResult reveal_in_file_manager(CommandContext const& context)
{
    auto path = context.args.text("path");
    if (!path)
        return std::unexpected(path.error());
    std::string const trimmed = common::trim(*path);
    if (trimmed.empty())
        return std::unexpected(std::string("Path is empty"));
    // A relative path is looked up from the current directory, the same base that absolute_path
    // uses below, so both mean the same entry.
    if (!path_exists(trimmed))
        return std::unexpected(std::string("Path does not exist"));
    return answer(opener(context)->reveal(absolute_path(trimmed)), { "Failed to reveal path: {}", "Failed to reveal path (exit status: {})" });
}

CommandResult open_log_folder(CommandContext const& context)
{
    auto const& log_dir = context.app.storage_paths().log_dir;
    if (!log_dir)
        return std::unexpected(std::string("The client log directory is unavailable"));
    std::error_code error;
    // A missing folder, a plain file at that path and a failed lookup all end in this one message.
    if (!std::filesystem::is_directory(*log_dir, error))
        return std::unexpected(fmt::format("The client log directory does not exist: {}", *log_dir));
    return answer(opener(context)->open(absolute_path(*log_dir)),
        { "Failed to open client log directory: {}", "Failed to open client log directory (exit status: {})" });
}

}

void register_opening_commands(CommandTable& table)
{
    table.add("open_external_url", Execution::Synchronous, open_external_url);
    table.add("reveal_in_file_manager", Execution::Synchronous, reveal_in_file_manager);
    table.add("open_log_folder", Execution::Synchronous, open_log_folder);
}

}
