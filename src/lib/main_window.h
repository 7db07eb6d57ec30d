#pragma once

#include <string_view>

namespace murmaline::lib {

class AppHandle;

// The event that asks the pages to show one of their sections; its payload
// is the section's name as a JSON text.
inline constexpr std::string_view tray_navigate_event = "tray_navigate";

// Brings `main` back: un-minimises, shows and focuses it, each request's
// result ignored; nothing when the window does not exist. Main thread.
void show_main_window(AppHandle const& app);

// Asks every window to show `section` ("accueil", "avance", "historique",
// ...); nothing when `main` does not exist.
void navigate_main_window(AppHandle const& app, std::string_view section);

}
