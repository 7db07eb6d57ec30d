#include "text_injection/text_injection.h"

#include "audio/capture_control.h"
#include "common/json.h"
#include "common/log.h"
#include "common/text.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "text_injection/injection_delays.h"

#include <fmt/format.h>

namespace murmaline::text_injection {

namespace {

constexpr char const* injection_failed_message = "Transcription disponible dans l'historique et dans le presse-papiers.";
constexpr char const* permission_required = "macOS Accessibility permission is required for text injection";

// How long an injection waits for the one before it to end: what one takes
// at most with the paste delay of the settings, and a margin for the load.
std::chrono::milliseconds earlier_injection_wait(lib::AppHandle const& app)
{
    return activation_settle_delay + read_injection_delays(app).paste + paste_read_timeout + std::chrono::milliseconds(1000);
}

std::expected<void, std::string> fail(lib::AppHandle const& app, std::string reason)
{
    emit_injection_failed(app, reason);
    return std::unexpected(std::move(reason));
}

void emit_success(lib::AppHandle const& app, std::string const& text)
{
    emit_injection_succeeded(app);
    app.emit_all_text("text_injected", text);
}

std::expected<void, std::string> inject_with_mock(lib::AppHandle const& app, lib::AppState& state, std::string const& text)
{
    if (!state.injector)
        return fail(app, "text injection not supported");
    if (auto injected = state.injector->inject(text); !injected)
        return fail(app, injected.error());
    emit_success(app, text);
    return {};
}

}

void emit_injection_failed(lib::AppHandle const& app, std::string const& reason)
{
    // Keys in sorted order, as the payload is a map.
    OrderedJson payload = OrderedJson::object();
    payload["message"] = injection_failed_message;
    payload["reason"] = reason;
    payload["state"] = "injection_failed";
    app.emit_all_badge_main("injection_failed", payload);
}

void emit_injection_succeeded(lib::AppHandle const& app)
{
    OrderedJson payload = OrderedJson::object();
    payload["method"] = "insert";
    payload["state"] = "injection_succeeded";
    app.emit_all_badge_main("injection_succeeded", payload);
}

std::expected<void, std::string> remember_frontmost_app(lib::AppHandle const&, lib::AppState& state)
{
    if (state.mock_hardware || !state.desktop)
        return {};
    auto window = state.desktop->frontmost_window();
    if (!window)
        return {};
    if (auto trimmed = common::non_blank(*window))
        state.target_application.set(std::move(*trimmed));
    return {};
}

std::expected<void, std::string> activate_target_app(lib::AppHandle const& app, lib::AppState& state)
{
    auto target = state.target_application.get();
    if (!target)
        return {};
    std::string window = common::trim(*target);
    if (!window.empty() && state.desktop) {
        if (auto activated = state.desktop->activate_window(window); !activated)
            return std::unexpected(fmt::format("Failed to activate frontmost app: {}", activated.error()));
    }
    app.sleeper().sleep_for(activation_settle_delay);
    return {};
}

std::expected<void, std::string> post_command_keystroke(lib::AppState& state, std::string_view key)
{
    platform::ShortcutKey shortcut;
    if (key == "c")
        shortcut = platform::ShortcutKey::Copy;
    else if (key == "v")
        shortcut = platform::ShortcutKey::Paste;
    else
        return std::unexpected(fmt::format("Unsupported macOS Command keystroke '{}'", key));
    if (!state.desktop || !state.desktop->send_shortcut(shortcut))
        return std::unexpected(fmt::format("Failed to create macOS Command+{} keyboard events", key));
    return {};
}

namespace {

// A session without any paste mechanism: the text stays on the clipboard
// where one exists, for the user to paste by hand.
std::expected<void, std::string> fail_without_paste(lib::AppHandle const& app, lib::AppState& state, std::string const& text, std::string const& reason)
{
    if (state.clipboard) {
        if (auto written = state.clipboard->set_text(text); !written)
            logging::warn(logging::Target::Commands, "Could not leave the text on the clipboard: {}", written.error().to_string());
    }
    return fail(app, fmt::format("paste is not available in this session: {}", reason));
}

// Sends the paste and, where the clipboard can tell, waits until the window
// has read the text: a later injection must not take the clipboard from
// under a paste still in flight, and a paste nobody read is no success.
std::expected<void, std::string> paste_and_wait_for_read(lib::AppState& state, std::string const& text, PreviousClipboard const& previous)
{
    auto before = state.clipboard->text_deliveries();
    if (auto pasted = post_command_keystroke(state, "v"); !pasted)
        return std::unexpected(pasted.error());
    if (before && !state.clipboard->wait_for_delivery(*before, paste_read_timeout)) {
        // The text stays on the clipboard, as the failure message tells the
        // user; a later injection still restores what they had.
        if (previous.known())
            state.clipboard_restore->keep_pending(text, previous);
        return std::unexpected(std::string("the window in front did not read the pasted text"));
    }
    return {};
}

}

std::expected<void, std::string> inject_text(lib::AppHandle const& app, lib::AppState& state, std::string const& text)
{
    if (state.mock_hardware)
        return inject_with_mock(app, state, text);
    if (auto reason = state.desktop ? state.desktop->paste_unavailable_reason() : std::nullopt)
        return fail_without_paste(app, state, text, *reason);
    if (!audio::permission_probe_of(state)->accessibility_trusted())
        return fail(app, permission_required);
    auto turn = state.clipboard_restore->enter_injection(earlier_injection_wait(app));
    if (!turn.owns_lock())
        return fail(app, "an earlier paste is still in progress");
    if (auto activated = activate_target_app(app, state); !activated)
        return fail(app, activated.error());

    auto previous = state.clipboard_restore->replace_clipboard(*state.clipboard, text);
    if (!previous)
        return fail(app, previous.error().to_string());

    app.sleeper().sleep_for(read_injection_delays(app).paste);
    if (auto pasted = paste_and_wait_for_read(state, text, *previous); !pasted)
        return fail(app, pasted.error());

    if (previous->known()) {
        // The insert delay is read again: the paste delay may have been long.
        state.clipboard_restore->schedule(app.runtime(), app.sleeper(), state.clipboard, text,
            std::move(*previous), read_injection_delays(app).insert);
    }
    emit_success(app, text);
    return {};
}

}
