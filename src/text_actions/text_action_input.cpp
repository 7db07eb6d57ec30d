#include "text_actions/text_action_input.h"

#include "common/log.h"
#include "common/text.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "text_injection/text_injection.h"

namespace murmaline::text_actions {

namespace {

using logging::Target;

bool is_blank(std::string_view text)
{
    return common::trim_view(text).empty();
}

std::expected<std::string, std::string> read_clipboard(lib::AppState& state)
{
    if (!state.clipboard)
        return std::unexpected(platform::ClipboardError::unavailable().to_string());
    auto text = state.clipboard->get_text();
    if (!text)
        return std::unexpected(text.error().to_string());
    return std::move(*text);
}

std::expected<std::string, InputFailure> mock_input(lib::AppState& state, std::optional<std::string> const& mock_text)
{
    // A blank mock text is returned as well and does not lead to the clipboard here; the blank
    // check in obtain_text_action_input decides about it.
    if (mock_text)
        return *mock_text;
    auto text = read_clipboard(state);
    // With no event text, a clipboard failure reaches the caller but is not announced to the
    // windows.
    if (!text)
        return std::unexpected(InputFailure { text.error(), std::nullopt });
    return std::move(*text);
}

std::expected<std::string, InputFailure> captured_input(lib::AppHandle const& app, lib::AppState& state, ClipboardFallback fallback)
{
    auto captured = capture_selected_text(app, state);
    if (captured)
        return std::move(*captured);
    logging::warn(Target::Commands, "Text action selection capture failed: {}", captured.error());
    // Pairs a fixed answer with the capture's own text for the event. It is built before the
    // clipboard is tried because a blank clipboard ends in this failure too.
    InputFailure const failed { "selection capture failed", captured.error() };
    if (fallback == ClipboardFallback::Off)
        return std::unexpected(failed);
    auto clipboard = read_clipboard(state);
    // An unreadable clipboard replaces the capture failure, which then survives only in the log.
    if (!clipboard)
        return std::unexpected(InputFailure { clipboard.error(), std::nullopt });
    if (is_blank(*clipboard))
        return std::unexpected(failed);
    logging::warn(Target::Commands, "Text action using clipboard fallback");
    return std::move(*clipboard);
}

}

std::expected<std::string, std::string> capture_selected_text(lib::AppHandle const& app, lib::AppState& state)
{
    if (auto activated = text_injection::activate_target_app(app, state); !activated)
        return std::unexpected(activated.error());
    if (!state.clipboard)
        return std::unexpected(platform::ClipboardError::unavailable().to_string());
    auto selected = state.clipboard->get_selected_text();
    if (!selected)
        return std::unexpected(selected.error().to_string());
    if (!*selected || is_blank(**selected))
        return std::unexpected(std::string(no_selected_text));
    return std::move(**selected);
}

std::expected<std::string, InputFailure> obtain_text_action_input(lib::AppHandle const& app, lib::AppState& state,
    std::optional<std::string> const& mock_text, ClipboardFallback fallback)
{
    auto input = state.mock_hardware ? mock_input(state, mock_text) : captured_input(app, state, fallback);
    if (!input)
        return input;

    // Captured input is never blank at this point, because captured_input refuses blank text from
    // both of its sources. This step therefore serves mock-hardware mode, where the mock text or
    // the clipboard may be blank.
    if (is_blank(*input) && fallback == ClipboardFallback::On) {
        auto clipboard = read_clipboard(state);
        if (!clipboard)
            return std::unexpected(InputFailure { clipboard.error(), std::nullopt });
        if (!is_blank(*clipboard)) {
            logging::warn(Target::Commands, "Text action using clipboard fallback");
            *input = std::move(*clipboard);
        }
    }
    if (is_blank(*input)) {
        logging::warn(Target::Commands, "Text action selection empty");
        return std::unexpected(InputFailure { "no selected text detected", std::string(no_selected_text) });
    }
    return input;
}

}
