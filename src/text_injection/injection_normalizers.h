#pragma once

// The canonical values of the paste shortcut and inject-method settings, used
// wherever those settings are read or written.

#include <string>
#include <string_view>

namespace murmaline::text_injection {

// Trimmed and lower-cased: "", "ctrl_v", "ctrl+v", "ctrlv", "paste" give
// "ctrl_v"; "shift_insert" and its spellings "shift_insert"; "wm_paste" and its
// spellings "wm_paste"; anything else "cmd_v".
std::string normalize_paste_shortcut(std::string_view value);

// Trimmed and lower-cased: "clipboard" and "paste" give "clipboard"; anything
// else "auto".
std::string normalize_inject_method(std::string_view value);

}
