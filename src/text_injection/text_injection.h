#pragma once

// Puts a text into the window the user was working in: the window in front
// when the recording started is remembered, brought back to the front, the
// text goes on the clipboard and is pasted with Ctrl+V, and the user's
// clipboard text comes back a little later (see ClipboardRestore). The front
// end learns the outcome through `injection_failed`, `injection_succeeded`
// and `text_injected`.
//
// In mock-hardware mode no desktop automation runs: the text goes to the
// state's `TextInjector`.
//
// Every function may be called from any thread; `inject_text` blocks its
// caller for the activation pause and the paste delay.

#include "platform/desktop_automation.h"

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::text_injection {

// The pause after activating the target window, so that it is in front
// before the keys arrive.
inline constexpr std::chrono::milliseconds activation_settle_delay { 120 };

// How long a paste may take the window to read the clipboard, where the
// clipboard can tell; a window that has not read it by then did not paste.
inline constexpr std::chrono::milliseconds paste_read_timeout { 2000 };

// Stores the front window in `state.target_application`; when none is known
// the stored one stays.
std::expected<void, std::string> remember_frontmost_app(lib::AppHandle const& app, lib::AppState& state);

// Brings the remembered window to the front; without one, does nothing.
std::expected<void, std::string> activate_target_app(lib::AppHandle const& app, lib::AppState& state);

// Sends Ctrl+`key` for the key "c" or "v".
std::expected<void, std::string> post_command_keystroke(lib::AppState& state, std::string_view key);

// Pastes `text` into the remembered window and emits the outcome.
std::expected<void, std::string> inject_text(lib::AppHandle const& app, lib::AppState& state, std::string const& text);

void emit_injection_failed(lib::AppHandle const& app, std::string const& reason);
void emit_injection_succeeded(lib::AppHandle const& app);

}
