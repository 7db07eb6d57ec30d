#pragma once

// Where a text action's input comes from. In mock-hardware mode: the mock
// text when one was given, else the clipboard. Otherwise the remembered
// window is brought back to the front and the text selected in it is read
// from the desktop's selection, which leaves the user's clipboard alone and
// sends no copy keystroke (Ctrl+C would interrupt a terminal program). With
// the clipboard fallback on, the clipboard's text stands in for a selection
// that cannot be read or is blank.
//
// Runs on the caller's thread and blocks it for the activation pause.

#include <expected>
#include <optional>
#include <string>

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::text_actions {

// MURMALINE_TEXT_ACTION_CLIPBOARD_FALLBACK.
enum class ClipboardFallback { Off, On };

inline constexpr char const* no_selected_text = "No selected text detected.";

// How a run ends before anything is sent: the error it answers, and the
// `error` of the "error" state event it emits first (none: no event).
struct InputFailure {
    std::string answer;
    std::optional<std::string> event_error;
};

// The selected text, untrimmed. Fails with the activation's or the
// clipboard's text, or with "No selected text detected." when nothing (or
// only white space) is selected.
std::expected<std::string, std::string> capture_selected_text(lib::AppHandle const& app, lib::AppState& state);

// The input of one run, untrimmed and never blank. Logs the capture failure
// and the use of the fallback as warnings.
std::expected<std::string, InputFailure> obtain_text_action_input(lib::AppHandle const& app, lib::AppState& state,
    std::optional<std::string> const& mock_text, ClipboardFallback fallback);

}
