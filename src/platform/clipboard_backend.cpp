#include "platform/clipboard_backend.h"

#include "common/env.h"
#include "common/log.h"
#include "platform/session_type.h"

namespace murmaline::platform {

namespace {

std::string failure_message(ClipboardFailure failure, std::string const& description)
{
    switch (failure) {
    case ClipboardFailure::NoTextContent:
        return "The clipboard contents were not available in the requested format or the clipboard is empty.";
    case ClipboardFailure::NotSupported:
        return "The selected clipboard is not supported with the current system configuration.";
    case ClipboardFailure::HeldByAnotherParty:
        return "The native clipboard is not accessible due to being held by another party.";
    case ClipboardFailure::ConversionFailure:
        return "The image or the text that was about the be transferred to/from the clipboard could not be converted to the appropriate format.";
    case ClipboardFailure::Other:
        break;
    }
    // Reached for Other alone, the one kind that uses description: "timeout" gives "Unknown error
    // while interacting with the clipboard: timeout".
    return "Unknown error while interacting with the clipboard: " + description;
}

}

ClipboardError ClipboardError::backend(ClipboardFailure failure, std::string const& description)
{
    return ClipboardError(Kind::Backend, failure_message(failure, description));
}

std::string ClipboardError::to_string() const
{
    // Unavailable carries an empty message, so it has to be answered before the prefix is added.
    if (m_kind == Kind::Unavailable)
        return "clipboard unavailable";
    return "clipboard error: " + m_message;
}

std::string clipboard_error_to_string(ClipboardError const& error)
{
    return error.to_string();
}

namespace {

std::shared_ptr<ClipboardBackend> x11_or_memory(std::optional<std::string> const& display)
{
    if (!display) {
        logging::info(logging::Target::App, "Clipboard backend: memory (no display)");
        return std::make_shared<MemoryClipboard>();
    }
    auto system = create_system_clipboard(*display);
    if (!system) {
        logging::warn(logging::Target::App, "Clipboard backend: memory (desktop clipboard not usable: {})", system.error().to_string());
        return std::make_shared<MemoryClipboard>();
    }
    logging::info(logging::Target::App, "Clipboard backend: system");
    return std::move(*system);
}

}

std::shared_ptr<ClipboardBackend> choose_clipboard_backend(common::Env const& env)
{
    auto display = env.trimmed_non_empty("DISPLAY");
    if (detect_session_type(env) != SessionType::Wayland)
        return x11_or_memory(display);
    auto wayland_display = env.trimmed_non_empty("WAYLAND_DISPLAY").value_or("wayland-0");
    auto data_control = create_wayland_clipboard(wayland_display);
    if (data_control) {
        logging::info(logging::Target::App, "Clipboard backend: Wayland data control");
        return std::move(*data_control);
    }
    logging::info(logging::Target::App, "Wayland data control not available: {}", data_control.error().to_string());
    // GNOME offers no data control; its Xwayland hands the X11 owner's
    // clipboard to native windows.
    return x11_or_memory(display);
}

}
