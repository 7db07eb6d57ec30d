/*
 * Checks the options a page gives for a native dialog and builds the matching typed request, so
 * that code acting on a DialogRequest gets values of known type and size. parse_dialog_request
 * picks a reader by kind; that reader first refuses unknown members through only(), then takes the
 * options one by one through OptionReader. The first problem ends the reading and its text is
 * returned as the error. The remaining functions derive a name, a permission and a cancel answer
 * from a finished request.
 */
#include "shell/dialog_request.h"

#include "common/text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <initializer_list>

namespace murmaline::shell {

namespace {

using Error = std::unexpected<std::string>;

// Reads the options of one kind of dialog, member by member, refusing
// members it does not know and values of the wrong type or size.
class OptionReader {
public:
    // Keeps a view of the kind and a reference to the options, not copies, so both must outlive
    // the reader. parse_dialog_request uses it only within its own call.
    OptionReader(std::string_view kind, Json const& options)
        : m_kind(kind)
        , m_options(options)
    {
    }

    // Called first by each read function: it also proves that the options are null or an object,
    // which the member lookups after it build on. A misspelt name is thus reported instead of
    // silently falling back to a default.
    std::expected<void, std::string> only(std::initializer_list<std::string_view> known) const
    {
        if (!m_options.is_null() && !m_options.is_object())
            return Error(fmt::format("options of the {} dialog must be an object", m_kind));
        if (m_options.is_null())
            return {};
        for (auto const& [key, value] : m_options.items())
            if (std::find(known.begin(), known.end(), key) == known.end())
                return Error(fmt::format("unknown option {} of the {} dialog", key, m_kind));
        return {};
    }

    Json const* member(std::string_view key) const
    {
        auto const* value = common::json_member(m_options, key);
        // A member given as null counts as not given.
        return value && !value->is_null() ? value : nullptr;
    }

    // Has three outcomes: an error, an empty optional when the option is absent or null, or the
    // text. An empty text counts as given. The limit is in bytes, so "é" in UTF-8 uses two.
    std::expected<std::optional<std::string>, std::string> text(std::string_view key, size_t max_bytes, bool lines) const
    {
        auto const* value = member(key);
        if (!value)
            return std::nullopt;
        if (!value->is_string())
            return Error(fmt::format("option {} of the {} dialog must be a text", key, m_kind));
        std::string text = value->get<std::string>();
        if (text.size() > max_bytes)
            return Error(fmt::format("option {} of the {} dialog is too long (at most {} bytes)", key, m_kind, max_bytes));
        bool const bad_character = std::any_of(text.begin(), text.end(), [lines](char c) {
            // Where char is signed, the UTF-8 byte 0xC3 would be -61 and pass for a control
            // character; the cast makes it 195.
            auto const byte = static_cast<unsigned char>(c);
            // With lines set, newline and tab are let through, but a carriage return is still
            // refused.
            return (byte < 0x20 && !(lines && (c == '\n' || c == '\t'))) || byte == 0x7f;
        });
        if (bad_character)
            return Error(fmt::format("option {} of the {} dialog contains control characters", key, m_kind));
        return text;
    }

    std::expected<bool, std::string> flag(std::string_view key) const
    {
        auto const* value = member(key);
        if (!value)
            return false;
        if (!value->is_boolean())
            return Error(fmt::format("option {} of the {} dialog must be a boolean", key, m_kind));
        return value->get<bool>();
    }

    // Checks only the form of the path, not whether it exists. An empty text is refused, as it has
    // no leading slash.
    std::expected<std::optional<std::string>, std::string> absolute_path(std::string_view key) const
    {
        auto path = text(key, dialog_path_max_bytes, false);
        // Passes on both an error and an absent option as they are; only a text that was really
        // given is checked further.
        if (!path || !*path)
            return path;
        if (!(*path)->starts_with('/'))
            return Error(fmt::format("option {} of the {} dialog must be an absolute path", key, m_kind));
        return path;
    }

    std::expected<std::optional<std::string>, std::string> file_name(std::string_view key) const
    {
        auto name = text(key, dialog_name_max_bytes, false);
        if (!name || !*name)
            return name;
        // With a slash or as "..", the name could lead out of the chosen folder. Names that merely
        // begin with a dot, such as ".profile", are accepted.
        if (**name == "" || **name == "." || **name == ".." || (*name)->find('/') != std::string::npos)
            return Error(fmt::format("option {} of the {} dialog must be a file name without a folder", key, m_kind));
        return name;
    }

    // Matches the text exactly, case included, so "OK" is not "ok". An absent option gives the
    // fallback, but a wrong text or type is an error and never the fallback.
    template<typename Choice>
    std::expected<Choice, std::string> choice(std::string_view key, Choice fallback, std::initializer_list<std::pair<std::string_view, Choice>> choices) const
    {
        auto const* value = member(key);
        if (!value)
            return fallback;
        // Collects the names passed over, so when nothing matches it holds them all and the error
        // can list them, as in: must be one of "ok", "okCancel".
        std::vector<std::string> names;
        for (auto const& [name, choice] : choices) {
            if (value->is_string() && value->get<std::string>() == name)
                return choice;
            names.push_back(fmt::format("\"{}\"", name));
        }
        return Error(fmt::format("option {} of the {} dialog must be one of {}", key, m_kind, fmt::join(names, ", ")));
    }

    // An absent option gives an empty list. One bad entry refuses the whole request, so no filter
    // is dropped unnoticed.
    std::expected<std::vector<FileFilter>, std::string> filters() const
    {
        std::vector<FileFilter> filters;
        auto const* value = member("filters");
        if (!value)
            return filters;
        std::string const malformed = fmt::format("option filters of the {} dialog must be a list of {{name, extensions}}", m_kind);
        if (!value->is_array())
            return Error(malformed);
        if (value->size() > dialog_filters_max)
            return Error(fmt::format("the {} dialog takes at most {} filters", m_kind, dialog_filters_max));
        for (auto const& entry : *value) {
            // Exactly two members, together with the lookups of "name" and "extensions" below,
            // leaves no room for an unknown third.
            if (!entry.is_object() || entry.size() != 2)
                return Error(malformed);
            auto const* name = common::json_member(entry, "name");
            auto const* extensions = common::json_member(entry, "extensions");
            if (!name || !name->is_string() || !extensions || !extensions->is_array())
                return Error(malformed);
            FileFilter filter;
            filter.name = name->get<std::string>();
            if (filter.name.empty() || filter.name.size() > dialog_title_max_bytes || common::contains_control_character(filter.name))
                return Error(fmt::format("a filter of the {} dialog needs a name of at most {} bytes", m_kind, dialog_title_max_bytes));
            // An empty list of extensions is refused, although an empty list of filters is
            // accepted.
            if (extensions->empty() || extensions->size() > dialog_extensions_max)
                return Error(fmt::format("filter {} of the {} dialog needs 1 to {} extensions", filter.name, m_kind, dialog_extensions_max));
            for (auto const& extension : *extensions) {
                if (!extension.is_string() || !is_extension(extension.get<std::string>()))
                    return Error(fmt::format("filter {} of the {} dialog has an invalid extension {} (letters, digits, \"_\", \"-\" or \"+\", at most {} of them)",
                        filter.name, m_kind, extension.dump(), dialog_extension_max_bytes));
                filter.extensions.push_back(extension.get<std::string>());
            }
            filters.push_back(std::move(filter));
        }
        return filters;
    }

private:
    // Extensions come without a dot or wildcard: "png" passes, while ".png", "*" and "tar.gz" do
    // not. The ranges are spelt out, so the result does not depend on the locale.
    static bool is_extension(std::string const& text)
    {
        return !text.empty() && text.size() <= dialog_extension_max_bytes && std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+';
        });
    }

    std::string_view m_kind;
    Json const& m_options;
};

// Unwraps each reading into `target`, or returns its error.
#define READ_OPTION(target, reading)         \
    do {                                     \
        auto read = (reading);               \
        if (!read)                           \
            return Error(read.error());      \
        target = std::move(*read);           \
    } while (false)

std::expected<DialogRequest, std::string> read_open(OptionReader const& options)
{
    if (auto known = options.only({ "title", "defaultPath", "directory", "multiple", "filters" }); !known)
        return Error(known.error());
    OpenDialogRequest request;
    // Each READ_OPTION returns from this function on an error, so of several bad options the page
    // hears of the first in this order.
    READ_OPTION(request.title, options.text("title", dialog_title_max_bytes, false));
    READ_OPTION(request.default_path, options.absolute_path("defaultPath"));
    READ_OPTION(request.directory, options.flag("directory"));
    READ_OPTION(request.multiple, options.flag("multiple"));
    READ_OPTION(request.filters, options.filters());
    return request;
}

std::expected<DialogRequest, std::string> read_save(OptionReader const& options)
{
    if (auto known = options.only({ "title", "defaultPath", "defaultName", "filters" }); !known)
        return Error(known.error());
    SaveDialogRequest request;
    READ_OPTION(request.title, options.text("title", dialog_title_max_bytes, false));
    READ_OPTION(request.default_path, options.absolute_path("defaultPath"));
    // The name is separate from defaultPath and may be given without it; the two are not checked
    // against each other.
    READ_OPTION(request.default_name, options.file_name("defaultName"));
    READ_OPTION(request.filters, options.filters());
    return request;
}

std::expected<DialogRequest, std::string> read_message(OptionReader const& options)
{
    if (auto known = options.only({ "title", "text", "kind", "buttons" }); !known)
        return Error(known.error());
    MessageDialogRequest request;
    READ_OPTION(request.title, options.text("title", dialog_title_max_bytes, false));
    std::optional<std::string> text;
    // The only text read with lines allowed, so a message may span several lines while titles and
    // names may not.
    READ_OPTION(text, options.text("text", dialog_text_max_bytes, true));
    // The one required option: null, absent and empty are all refused, so a message dialog without
    // options fails here.
    if (!text || text->empty())
        return Error(std::string("the message dialog needs a text"));
    request.text = std::move(*text);
    READ_OPTION(request.kind, options.choice("kind", MessageKind::Info, { { "info", MessageKind::Info }, { "warning", MessageKind::Warning }, { "error", MessageKind::Error } }));
    READ_OPTION(request.buttons, options.choice("buttons", MessageButtons::Ok, { { "ok", MessageButtons::Ok }, { "okCancel", MessageButtons::OkCancel } }));
    return request;
}

#undef READ_OPTION

}

std::string_view dialog_kind_name(DialogRequest const& request)
{
    static constexpr std::string_view names[] = { "open", "save", "message" };
    // Indexed by the variant's active alternative, so the names must stay in the order in which
    // DialogRequest lists its types; a new type needs its name at the same position.
    return names[request.index()];
}

// Built from the checked request, not from the page's own text: an open dialog gives
// "dialog:allow-open".
std::string dialog_permission(DialogRequest const& request)
{
    return fmt::format("dialog:allow-{}", dialog_kind_name(request));
}

std::expected<DialogRequest, std::string> parse_dialog_request(std::string_view kind, Json const& options)
{
    OptionReader const reader(kind, options);
    if (kind == "open")
        return read_open(reader);
    if (kind == "save")
        return read_save(reader);
    if (kind == "message")
        return read_message(reader);
    // The kind is the page's own text, so it is quoted as JSON before it goes into the error.
    return Error(fmt::format("unknown dialog {}", common::json_quote(kind)));
}

// A cancelled message dialog answers false, a cancelled open or save dialog null, which a page can
// tell from a chosen path.
OrderedJson cancelled_dialog_answer(DialogRequest const& request)
{
    if (std::holds_alternative<MessageDialogRequest>(request))
        return OrderedJson(false);
    return OrderedJson(nullptr);
}

}
