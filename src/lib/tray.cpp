/*
 * Builds the tray icon and its menu and turns clicks into window actions. The menu is made once,
 * in the language read from settings at that moment. Item ids link the two halves: tray_spec puts
 * them in the menu and on_tray_menu_event maps them to a section of the main window or to exit.
 */
#include "lib/tray.h"

#include "lib/app_handle.h"
#include "lib/run.h"

namespace murmaline::lib {

namespace {

// The views point at string literals, so they stay valid after tray_labels returns.
struct TrayLabels {
    std::string_view open;
    std::string_view settings;
    std::string_view history;
    std::string_view quit;
};

TrayLabels tray_labels(InterfaceLanguage language)
{
    switch (language) {
    case InterfaceLanguage::Dutch:
        return { "Murmaline openen", "Voorkeuren", "Geschiedenis", "Murmaline afsluiten" };
    case InterfaceLanguage::German:
        return { "Murmaline öffnen", "Präferenzen", "Verlauf", "Murmaline beenden" };
    case InterfaceLanguage::English:
        return { "Open Murmaline", "Preferences", "History", "Quit Murmaline" };
    case InterfaceLanguage::French:
        // French leaves the switch and shares the final return with values outside the
        // enumeration.
        break;
    }
    return { "Ouvrir Murmaline", "Préférences", "Historique", "Quitter Murmaline" };
}

}

shell::TraySpec tray_spec(InterfaceLanguage language, RuntimeProfileConfig const& profile, std::optional<common::RgbaImage> const& image)
{
    TrayLabels const labels = tray_labels(language);
    shell::TraySpec spec;
    spec.tooltip = profile.dev_mode ? "Murmaline (dev)" : "Murmaline";
    // The entry with empty id and label is a separator, marked by its true flag.
    spec.items = {
        { std::string(tray_open_id), std::string(labels.open), false },
        { std::string(tray_settings_id), std::string(labels.settings), false },
        { std::string(tray_history_id), std::string(labels.history), false },
        { "", "", true },
        { std::string(tray_quit_id), std::string(labels.quit), false },
    };
    spec.image = image;
    return spec;
}

std::expected<void, std::string> build_tray(AppHandle& app, RuntimeProfileConfig const& profile)
{
    auto store = app.open_settings_store();
    // A store that does not open is passed on as null, so the tray is still built.
    InterfaceLanguage const language = interface_language(store ? store->get() : nullptr);
    // The callbacks keep this pointer, so the app handle must outlive the tray.
    AppHandle const* handle = &app;
    return app.shell().create_tray(
        tray_spec(language, profile, app.config().window_icon),
        [handle](std::string const& item_id) { on_tray_menu_event(*handle, item_id); },
        [handle](shell::TrayIconEvent const& event) { on_tray_icon_event(*handle, event); });
}

void on_tray_menu_event(AppHandle const& app, std::string const& item_id)
{
    std::string_view section;
    if (item_id == tray_open_id)
        section = "accueil";
    else if (item_id == tray_settings_id)
        section = "avance";
    else if (item_id == tray_history_id)
        section = "historique";
    else if (item_id == tray_quit_id) {
        // Quitting returns at once, without bringing up the window.
        app.shell().exit(0);
        return;
    } else
        return;
    // The window is shown before the section is sent, so the user sees the page change.
    show_main_window(app.shell());
    navigate_main_window(app, section);
}

void on_tray_icon_event(AppHandle const& app, shell::TrayIconEvent const& event)
{
    // Acting on the release alone makes one click count once, not on press and release both.
    if (event.kind == shell::TrayIconEventKind::Click && event.button == shell::MouseButton::Left && event.state == shell::MouseButtonState::Up)
        show_main_window(app.shell());
}

void navigate_main_window(AppHandle const& app, std::string_view section)
{
    // Without a main window the event is not sent.
    if (!app.shell().has_window(shell::main_window))
        return;
    app.emit_all_text(tray_navigate_event, section);
}

}
