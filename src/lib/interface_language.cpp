#include "lib/interface_language.h"

#include "common/text.h"
#include "settings/settings_store.h"

#include <glib.h>

#include <memory>
#include <string>

namespace murmaline::lib {

namespace {

// Full Unicode lower-casing, special casings included (one character may
// become several).
std::string unicode_lower(std::string const& text)
{
    // GLib allocates the result, so the pointer releases it with g_free once the text has been
    // copied.
    std::unique_ptr<gchar, decltype(&g_free)> lowered(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())), &g_free);
    return lowered ? std::string(lowered.get()) : std::string();
}

}

InterfaceLanguage interface_language_from_locale(std::optional<Json> const& ui_locale)
{
    if (!ui_locale || !ui_locale->is_string())
        return InterfaceLanguage::French;
    std::string const& text = ui_locale->get_ref<std::string const&>();
    // g_utf8_strdown needs valid UTF-8; a stored text normally is.
    std::string lowered = unicode_lower(common::utf8_lossy(text));
    // Prefixes are enough to accept regional forms: "nl-BE" and "NL_be" both give Dutch.
    if (lowered.starts_with("nl"))
        return InterfaceLanguage::Dutch;
    if (lowered.starts_with("de"))
        return InterfaceLanguage::German;
    if (lowered.starts_with("en"))
        return InterfaceLanguage::English;
    return InterfaceLanguage::French;
}

InterfaceLanguage interface_language(settings::SettingsStore const* store)
{
    if (!store)
        return InterfaceLanguage::French;
    return interface_language_from_locale(store->get("ui_locale"));
}

}
