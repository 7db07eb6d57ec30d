#include "lib/env_files.h"

#include "common/private_file.h"
#include "common/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <limits>

namespace murmaline::lib {

namespace fs = std::filesystem;

namespace {

bool is_name_character(char c, bool first)
{
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    // Digits and dots are accepted after the first character only: "A1" and "a.b" pass, "1A" does
    // not.
    return letter || (!first && ((c >= '0' && c <= '9') || c == '.'));
}

// A double-quoted value with the usual escapes.
bool parse_double_quoted(std::string_view text, std::string& value, std::string_view& rest)
{
    // Starts at 1 because text[0] is the opening quote. On success `rest` is what follows the
    // closing quote, which the caller still has to check.
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            rest = text.substr(i + 1);
            return true;
        }
        if (c == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            switch (next) {
            case 'n':
                value += '\n';
                break;
            case 't':
                value += '\t';
                break;
            case 'r':
                value += '\r';
                break;
            // Any other escaped character stands for itself, which covers \" and \\.
            default:
                value += next;
            }
            continue;
        }
        value += c;
    }
    // The text ended before a closing quote, so a quoted value cannot span lines.
    return false;
}

bool is_plain_file(fs::path const& path)
{
    // The overload with an error code answers false for a missing or unreachable path instead of
    // throwing.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}

EnvLineKind parse_env_line(std::string_view line, EnvLine& out)
{
    std::string_view text = common::trim_view(line);
    if (text.empty() || text.front() == '#')
        return EnvLineKind::Skip;
    // Both prefixes are seven characters long, so one substr length serves either.
    if (text.starts_with("export ") || text.starts_with("export\t"))
        text = common::trim_view(text.substr(7));
    // Splits at the first equals sign, so A=b=c gives the name A and the value b=c.
    size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return EnvLineKind::Malformed;
    std::string_view name = common::trim_view(text.substr(0, equals));
    if (name.empty())
        return EnvLineKind::Malformed;
    for (size_t i = 0; i < name.size(); ++i)
        if (!is_name_character(name[i], i == 0))
            return EnvLineKind::Malformed;
    std::string_view raw = common::trim_view(text.substr(equals + 1));
    std::string value;
    std::string_view rest;
    if (raw.starts_with('"')) {
        if (!parse_double_quoted(raw, value, rest))
            return EnvLineKind::Malformed;
    } else if (raw.starts_with('\'')) {
        size_t close = raw.find('\'', 1);
        if (close == std::string_view::npos)
            return EnvLineKind::Malformed;
        value = std::string(raw.substr(1, close - 1));
        rest = raw.substr(close + 1);
    } else {
        // An unquoted value ends at a " #" comment.
        size_t comment = raw.find(" #");
        // The space is part of the marker: "b #c" gives "b", while "b#c" stays whole. Without a
        // comment `comment` is npos and the full text is taken.
        value = common::trim(raw.substr(0, comment));
    }
    // After a closing quote only blanks or a comment may follow: "a" #x is accepted, "a" b is
    // malformed. For an unquoted value `rest` is still empty and passes.
    rest = common::trim_view(rest);
    if (!rest.empty() && !rest.starts_with('#'))
        return EnvLineKind::Malformed;
    // `out` is written only once the whole line is accepted, so the other results leave it
    // unchanged.
    out.name = std::string(name);
    out.value = std::move(value);
    return EnvLineKind::Assignment;
}

bool load_env_file(fs::path const& path, common::Env& env)
{
    auto content = common::read_file(path);
    if (!content)
        return false;
    std::string_view text = *content;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Moves past this line before parsing it; a last line without a line feed leaves nothing,
        // which ends the loop.
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        EnvLine parsed;
        EnvLineKind kind = parse_env_line(line, parsed);
        if (kind == EnvLineKind::Malformed)
            break;
        // Checked per line, so within one file the first assignment of a name holds: A=1 followed
        // by A=2 leaves A at 1.
        if (kind == EnvLineKind::Assignment && !env.is_set(parsed.name))
            env.set(parsed.name, parsed.value);
    }
    return true;
}

bool env_file_is_trusted(fs::path const& path, std::string& reason)
{
    struct stat info {};
    // stat follows symbolic links, so the mode and owner examined are those of the link's target.
    if (::stat(path.c_str(), &info) != 0) {
        reason = "cannot be inspected";
        return false;
    }
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        reason = "is writable by other users";
        return false;
    }
    if (info.st_uid != ::getuid() && info.st_uid != 0) {
        reason = "is owned by another user";
        return false;
    }
    return true;
}

namespace {

void load_trusted(fs::path const& path, common::Env& env, EnvFilesResult& result)
{
    std::string reason;
    if (!env_file_is_trusted(path, reason)) {
        // The reasons are phrased to complete this sentence, as in "it is owned by another user".
        result.warnings.push_back(fmt::format("Skipping environment file {}: it {}", path.string(), reason));
        return;
    }
    if (load_env_file(path, env))
        result.loaded.push_back(path.string());
}

// Loads the ".env" nearest to `directory`, looking in it and then in its parents,
// at most `max_directories` folders in all.
void load_nearest(fs::path directory, size_t max_directories, common::Env& env, EnvFilesResult& result)
{
    for (size_t looked = 0; looked < max_directories; ++looked) {
        fs::path candidate = directory / ".env";
        if (is_plain_file(candidate)) {
            load_trusted(candidate, env, result);
            return;
        }
        if (!directory.has_parent_path() || directory.parent_path() == directory)
            return;
        directory = directory.parent_path();
    }
}

}

EnvFilesResult load_env_files(common::Env& env, std::optional<fs::path> const& working_directory, std::optional<fs::path> const& executable_directory)
{
    EnvFilesResult result;
    if (working_directory)
        load_nearest(*working_directory, std::numeric_limits<size_t>::max(), env, result);
    if (executable_directory)
        load_nearest(*executable_directory, 6, env, result);
    return result;
}

}
