#pragma once

// The language of the texts the program shows outside the pages (the tray
// menu and the tray notice), chosen from the stored `ui_locale`.

#include "common/json.h"

#include <optional>

namespace murmaline::settings {
class SettingsStore;
}

namespace murmaline::lib {

enum class InterfaceLanguage {
    French,
    Dutch,
    German,
    English,
};

// French unless the value is a text whose lower-cased form (full Unicode
// lower-casing, no trimming) begins with "nl", "de" or "en", in that order.
InterfaceLanguage interface_language_from_locale(std::optional<Json> const& ui_locale);

// The language of a store's `ui_locale`; no store counts as a missing key.
InterfaceLanguage interface_language(settings::SettingsStore const* store);

}
