/*
 * Turns an argument list into the text of an Exec key and back. Writing quotes each argument first
 * and escapes the joined line second, so reading undoes the layers in the opposite order: string
 * escapes when the key is fetched, then quotes and doubled percent signs when the line is split.
 * Both directions share the set of characters escaped inside quotes, so a change to it affects
 * them together.
 */
#include "platform/linux/desktop_entry.h"

#include "common/text.h"

#include <utility>

namespace murmaline::platform {

namespace {

constexpr std::string_view reserved_characters = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view quoted_escapes = "\"`$\\";

// Percent signs are doubled with or without quotes, so 100% becomes 100%% unquoted, while a b$
// becomes "a b\$". An empty argument gets a bare pair of quotes, as it would otherwise vanish from
// the line.
std::string quote_argument(std::string_view argument)
{
    std::string text;
    bool needs_quotes = argument.empty() || argument.find_first_of(reserved_characters) != std::string_view::npos;
    if (needs_quotes)
        text += '"';
    for (char c : argument) {
        if (c == '%')
            text += '%';
        else if (needs_quotes && quoted_escapes.find(c) != std::string_view::npos)
            text += '\\';
        text += c;
    }
    if (needs_quotes)
        text += '"';
    return text;
}

// The escapes of string values: backslash, line feed, tab, carriage return.
std::string escape_string_value(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Removes one layer only: \\$ becomes \$, which the splitter then reads inside quotes as $. An
// unknown escape and a lone backslash at the end are kept as they stand, so a file that holds \$
// directly gives the same result.
std::string unescape_string_value(std::string_view text)
{
    std::string value;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            value += text[i];
            continue;
        }
        char next = text[++i];
        switch (next) {
        case 's': value += ' '; break;
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case '\\': value += '\\'; break;
        default: value += '\\'; value += next;
        }
    }
    return value;
}

// The raw value of the Exec key of the main group.
std::optional<std::string> exec_value(std::string_view file_text)
{
    bool in_main_group = false;
    while (!file_text.empty()) {
        size_t end = file_text.find('\n');
        std::string_view line = common::trim_view(file_text.substr(0, end));
        file_text = end == std::string_view::npos ? std::string_view {} : file_text.substr(end + 1);
        if (line.starts_with('[')) {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        size_t equals = line.find('=');
        if (!in_main_group || equals == std::string_view::npos)
            continue;
        // The first match wins. The value is trimmed before it is unescaped, so a blank written as
        // \s at either end survives.
        if (common::trim_view(line.substr(0, equals)) == "Exec")
            return unescape_string_value(common::trim_view(line.substr(equals + 1)));
    }
    return std::nullopt;
}

// Splits on blanks outside quotes; "%%" is a literal "%".
std::optional<std::vector<std::string>> split_arguments(std::string_view value)
{
    std::vector<std::string> argv;
    std::string current;
    bool in_argument = false;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == ' ' || c == '\t') {
            if (in_argument)
                argv.push_back(std::exchange(current, {}));
            in_argument = false;
            continue;
        }
        // Set before the character is examined, so that an empty pair of quotes still yields an
        // empty argument.
        in_argument = true;
        if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
            current += '%';
            ++i;
        } else if (c == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size() && quoted_escapes.find(value[i + 1]) != std::string_view::npos)
                    ++i;
                if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%')
                    ++i;
                current += value[i];
            }
            // The text ended inside quotes, so the whole list is dropped, including the complete
            // arguments before it.
            if (i >= value.size())
                return std::nullopt;
        } else {
            current += c;
        }
    }
    if (in_argument)
        argv.push_back(std::move(current));
    return argv;
}

}

std::string desktop_entry_exec_value(std::vector<std::string> const& argv)
{
    std::string line;
    for (auto const& argument : argv) {
        // An empty first argument has already put two quote characters in the line, so this test
        // is enough to place the separator.
        if (!line.empty())
            line += ' ';
        line += quote_argument(argument);
    }
    return escape_string_value(line);
}

std::optional<std::vector<std::string>> desktop_entry_exec_argv(std::string_view file_text)
{
    auto value = exec_value(file_text);
    if (!value)
        return std::nullopt;
    return split_arguments(*value);
}

}
