#include "text_injection/injection_normalizers.h"

#include "common/text.h"

#include <array>
#include <algorithm>

namespace murmaline::text_injection {

namespace {

template<size_t N>
bool is_one_of(std::string const& value, std::array<std::string_view, N> const& spellings)
{
    return std::find(spellings.begin(), spellings.end(), value) != spellings.end();
}

}

std::string normalize_paste_shortcut(std::string_view value)
{
    std::string normalized = common::ascii_lower(common::trim_view(value));
    if (is_one_of(normalized, std::array<std::string_view, 5> { "", "ctrl_v", "ctrl+v", "ctrlv", "paste" }))
        return "ctrl_v";
    if (is_one_of(normalized, std::array<std::string_view, 3> { "shift_insert", "shift+insert", "shiftinsert" }))
        return "shift_insert";
    if (is_one_of(normalized, std::array<std::string_view, 4> { "wm_paste", "wm-paste", "wmpaste", "wm" }))
        return "wm_paste";
    return "cmd_v";
}

std::string normalize_inject_method(std::string_view value)
{
    std::string normalized = common::ascii_lower(common::trim_view(value));
    if (normalized == "clipboard" || normalized == "paste")
        return "clipboard";
    return "auto";
}

}
