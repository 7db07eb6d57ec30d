#include "lib/window_events.h"

#include "common/log.h"
#include "lib/app_handle.h"
#include "lib/interface_language.h"


namespace murmaline::lib {

namespace {

std::string_view tray_notice_body(InterfaceLanguage language)
{
    switch (language) {
    case InterfaceLanguage::Dutch:
        return "Murmaline blijft actief in het systeemvak: uw sneltoetsen blijven werken. Klik op het pictogram om het venster te openen.";
    case InterfaceLanguage::German:
        return "Murmaline läuft im Infobereich weiter: Ihre Tastenkürzel bleiben aktiv. Klicken Sie auf das Symbol, um das Fenster zu öffnen.";
    case InterfaceLanguage::English:
        return "Murmaline keeps running in the notification area so your shortcuts still work. Click its icon to reopen the window.";
    case InterfaceLanguage::French:
        break;
    }
    return "Murmaline reste actif dans la zone de notification : vos raccourcis fonctionnent toujours. Cliquez sur son icône pour rouvrir la fenêtre.";
}

enum class PutAway { Hidden, Minimized };

// Keeps main open but out of the way. A hidden window comes back only
// through the tray icon, so without one on the desktop it is minimised
// instead and stays on the task list.
PutAway put_main_away(shell::Shell& shell)
{
    shell.prevent_close(shell::main_window);
    if (!shell.tray_is_shown()) {
        shell.minimize_window(shell::main_window);
        return PutAway::Minimized;
    }
    shell.hide_window(shell::main_window);
    return PutAway::Hidden;
}

// The notice is attempted once per settings store: the flag is set before
// it is shown, whether showing works or not.
void show_tray_notice_once(AppHandle const& app, settings::SettingsStore& store)
{
    if (store_bool(store, "tray_hint_shown") == true)
        return;
    store.set("tray_hint_shown", true);
    (void)store.save();

    auto reopened = app.open_settings_store();
    InterfaceLanguage const language = interface_language(reopened ? reopened->get() : nullptr);
    auto shown = app.shell().notify(std::string(tray_notice_title), std::string(tray_notice_body(language)));
    if (!shown)
        logging::warn(logging::Target::App, "Tray hint notification failed: {}", shown.error());
}

void on_main_close_requested(AppHandle const& app)
{
    auto store = app.open_settings_store();
    if (!store) {
        put_main_away(app.shell());
        return;
    }
    if (store_bool(**store, "close_to_tray") == false) {
        app.shell().exit(0);
        return;
    }
    // The notice points at the tray icon: only shown when there is one.
    if (put_main_away(app.shell()) == PutAway::Hidden)
        show_tray_notice_once(app, **store);
}

void on_badge_moved(AppHandle const& app, shell::WindowPosition position)
{
    auto store = app.open_settings_store();
    if (!store)
        return;
    (*store)->set("badge_position_x", position.x);
    (*store)->set("badge_position_y", position.y);
    (void)(*store)->save();
}

}

void on_window_event(AppHandle const& app, shell::WindowEvent const& event)
{
    if (event.label == shell::main_window && event.kind == shell::WindowEventKind::CloseRequested)
        on_main_close_requested(app);
    else if (event.label == shell::badge_window && event.kind == shell::WindowEventKind::Moved)
        on_badge_moved(app, event.position);
}

}
