/*
 * Delivers a text to the target window and reports the outcome as events. inject_text runs the
 * steps in order: permission, window activation, clipboard, paste keystroke, and a scheduled
 * return of the old clipboard text. It depends on remember_frontmost_app having stored a target
 * earlier; without one the paste goes to whichever window is in front. Each of its failure exits
 * goes through `fail`, so a call ends in either one failure event or the success events.
 */
#include "lib/text_injection.h"

#include "audio/capture_control.h"
#include "common/json.h"
#include "common/text.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "lib/injection_delays.h"

#include <fmt/format.h>

namespace murmaline::lib {

namespace {

constexpr char const* injection_failed_message = "Transcription disponible dans l'historique et dans le presse-papiers.";
constexpr char const* permission_required = "macOS Accessibility permission is required for text injection";

std::expected<void, std::string> fail(AppHandle const& app, std::string reason)
{
    // The event is sent before the reason is moved into the result.
    emit_injection_failed(app, reason);
    return std::unexpected(std::move(reason));
}

void emit_success(AppHandle const& app, std::string const& text)
{
    emit_injection_succeeded(app);
    app.emit_all_text("text_injected", text);
}

std::expected<void, std::string> inject_with_mock(AppHandle const& app, AppState& state, std::string const& text)
{
    // A missing injector is reported like any other failure, with an event and an error.
    if (!state.injector)
        return fail(app, "text injection not supported");
    if (auto injected = state.injector->inject(text); !injected)
        return fail(app, injected.error());
    emit_success(app, text);
    return {};
}

}

void emit_injection_failed(AppHandle const& app, std::string const& reason)
{
    // Keys in sorted order, as the payload is a map.
    OrderedJson payload = OrderedJson::object();
    payload["message"] = injection_failed_message;
    payload["reason"] = reason;
    payload["state"] = "injection_failed";
    app.emit_all_badge_main("injection_failed", payload);
}

void emit_injection_succeeded(AppHandle const& app)
{
    OrderedJson payload = OrderedJson::object();
    payload["method"] = "insert";
    payload["state"] = "injection_succeeded";
    app.emit_all_badge_main("injection_succeeded", payload);
}

std::expected<void, std::string> remember_frontmost_app(AppHandle const&, AppState& state)
{
    // Having nothing to remember is not an error, so every path here returns success.
    if (state.mock_hardware || !state.desktop)
        return {};
    auto window = state.desktop->frontmost_window();
    if (!window)
        return {};
    std::string trimmed = common::trim(*window);
    // A blank answer does not overwrite the target stored before.
    if (!trimmed.empty())
        state.target_application.set(std::move(trimmed));
    return {};
}

std::expected<void, std::string> activate_target_app(AppHandle const& app, AppState& state)
{
    auto target = state.target_application.get();
    // With no target there is nothing to wait for, so the pause is skipped too.
    if (!target)
        return {};
    std::string window = common::trim(*target);
    // A blank target or a missing desktop skips the activation but not the pause below.
    if (!window.empty() && state.desktop) {
        if (auto activated = state.desktop->activate_window(window); !activated)
            return std::unexpected(fmt::format("Failed to activate frontmost app: {}", activated.error()));
    }
    app.sleeper().sleep_for(activation_settle_delay);
    return {};
}

std::expected<void, std::string> post_command_keystroke(AppState& state, std::string_view key)
{
    platform::ShortcutKey shortcut;
    if (key == "c")
        shortcut = platform::ShortcutKey::Copy;
    else if (key == "v")
        shortcut = platform::ShortcutKey::Paste;
    else
        return std::unexpected(fmt::format("Unsupported macOS Command keystroke '{}'", key));
    // A missing desktop and a refused shortcut give the same error text.
    if (!state.desktop || !state.desktop->send_shortcut(shortcut))
        return std::unexpected(fmt::format("Failed to create macOS Command+{} keyboard events", key));
    return {};
}

std::expected<void, std::string> inject_text(AppHandle const& app, AppState& state, std::string const& text)
{
    if (state.mock_hardware)
        return inject_with_mock(app, state, text);
    // Permission and activation are checked before the clipboard is touched, so a failure in
    // either leaves the user's clipboard as it was.
    if (!audio::permission_probe_of(state)->accessibility_trusted())
        return fail(app, permission_required);
    if (auto activated = activate_target_app(app, state); !activated)
        return fail(app, activated.error());

    // The result has two layers: an error means the replacement failed, while an empty value
    // inside a success means there is no earlier text to put back.
    auto previous = state.clipboard_restore->replace_clipboard(*state.clipboard, text);
    if (!previous)
        return fail(app, previous.error().to_string());

    app.sleeper().sleep_for(read_injection_delays(app).paste);
    // A failed keystroke returns before the restore is scheduled, so the text stays on the
    // clipboard, as the failure message tells the user.
    if (auto pasted = post_command_keystroke(state, "v"); !pasted)
        return fail(app, pasted.error());

    if (*previous) {
        // The insert delay is read again: the paste delay may have been long.
        state.clipboard_restore->schedule(app.runtime(), app.sleeper(), state.clipboard, text,
            std::move(**previous), read_injection_delays(app).insert);
    }
    emit_success(app, text);
    return {};
}

}
