#pragma once

// The tray icon: its localised menu, its tooltip and image, and what its menu
// entries and clicks do.

#include "lib/interface_language.h"
#include "lib/runtime_profile.h"
#include "shell/shell.h"

#include <expected>
#include <string>
#include <string_view>

namespace murmaline::lib {

class AppHandle;

inline constexpr std::string_view tray_open_id = "tray_open";
inline constexpr std::string_view tray_settings_id = "tray_settings";
inline constexpr std::string_view tray_history_id = "tray_history";
inline constexpr std::string_view tray_quit_id = "tray_quit";

// The event that asks the pages to show one of their sections; its payload
// is the section's name as a JSON text.
inline constexpr std::string_view tray_navigate_event = "tray_navigate";

// The menu (open, settings, history, a separator, quit) in `language`, the
// tooltip of the profile and the configuration's icon.
shell::TraySpec tray_spec(InterfaceLanguage language, RuntimeProfileConfig const& profile, std::optional<common::RgbaImage> const& image);

// Builds the tray once at setup, in the language of the stored `ui_locale`.
// The error is the shell's; nothing of the tray is shown then. Main thread.
std::expected<void, std::string> build_tray(AppHandle& app, RuntimeProfileConfig const& profile);

// A chosen menu entry, by id; unknown ids do nothing. Main thread.
void on_tray_menu_event(AppHandle const& app, std::string const& item_id);

// Only the release of the left button shows `main`. Main thread.
void on_tray_icon_event(AppHandle const& app, shell::TrayIconEvent const& event);

// Asks every window to show `section` ("accueil", "avance", "historique",
// ...); nothing when `main` does not exist.
void navigate_main_window(AppHandle const& app, std::string_view section);

}
