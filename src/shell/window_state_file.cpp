#include "shell/window_state_file.h"

#include "common/json.h"
#include "common/private_file.h"

#include <limits>

namespace murmaline::shell {

namespace {

Json read_document(std::filesystem::path const& file)
{
    auto text = common::read_file(file);
    if (!text)
        return Json::object();
    auto document = common::parse_untrusted_json(*text);
    if (!document || !document->is_object())
        return Json::object();
    return std::move(*document);
}

// Rejects rather than truncates: 3000000000 fits 64 bits but exceeds 2147483647, so it gives
// nothing.
std::optional<int> int_member(Json const& entry, std::string_view key)
{
    auto const* member = common::json_member(entry, key);
    if (!member)
        return std::nullopt;
    auto value = common::json_i64(*member);
    if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

}

std::optional<SavedWindowState> read_window_state(std::filesystem::path const& file, std::string_view label)
{
    Json const document = read_document(file);
    auto const* entry = common::json_member(document, label);
    if (!entry || !entry->is_object())
        return std::nullopt;
    auto x = int_member(*entry, "x");
    auto y = int_member(*entry, "y");
    auto width = int_member(*entry, "width");
    auto height = int_member(*entry, "height");
    // Negative positions are valid, as monitors can lie left of or above the origin, but a size
    // must be positive. The two flags are optional and default to false.
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    return SavedWindowState {
        *x,
        *y,
        *width,
        *height,
        common::json_member_bool(*entry, "maximized").value_or(false),
        common::json_member_bool(*entry, "fullscreen").value_or(false),
    };
}

std::expected<void, std::string> write_window_state(std::filesystem::path const& file, std::string_view label, SavedWindowState const& state)
{
    // If the old file was unreadable this starts from an empty object, and the new file then holds
    // this entry alone.
    Json document = read_document(file);
    document[std::string(label)] = Json {
        { "x", state.x },
        { "y", state.y },
        { "width", state.width },
        { "height", state.height },
        { "maximized", state.maximized },
        { "fullscreen", state.fullscreen },
    };
    if (auto created = common::create_private_dirs(file.parent_path()); !created)
        return created;
    return common::write_file_atomic(file, document.dump(2));
}

}
