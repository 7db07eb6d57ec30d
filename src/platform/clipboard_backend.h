#pragma once

// Plain-text clipboard access shared by the clipboard commands, the paste
// injection, its clipboard restore and the text action. Two backends: the
// desktop clipboard (an X11 CLIPBOARD owner of our own) and a clipboard held
// in memory, used when the desktop one is not usable at start-up.
//
// Every backend is safe to call from any thread and serialises its own
// operations; a read followed by a write is two operations, not one.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace murmaline::common {
class Env;
}

namespace murmaline::platform {

// Why the desktop clipboard failed; each kind has its fixed message.
enum class ClipboardFailure {
    NoTextContent,
    NotSupported,
    HeldByAnotherParty,
    ConversionFailure,
    Other,
};

// A failure of clipboard access. `to_string` gives the text that commands
// answer and that injection reports: "clipboard unavailable" or
// "clipboard error: {}".
class ClipboardError {
public:
    enum class Kind { Unavailable, Backend };

    static ClipboardError unavailable() { return ClipboardError(Kind::Unavailable, {}); }
    // `description` completes the message of `ClipboardFailure::Other`.
    static ClipboardError backend(ClipboardFailure failure, std::string const& description = {});

    Kind kind() const { return m_kind; }
    // The message inside "clipboard error: {}"; empty for `Unavailable`.
    std::string const& message() const { return m_message; }
    std::string to_string() const;

private:
    ClipboardError(Kind kind, std::string message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }

    Kind m_kind;
    std::string m_message;
};

std::string clipboard_error_to_string(ClipboardError const& error);

// Plain-text clipboard access: set text and get text, and the text the user
// has selected.
class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;
    virtual std::expected<void, ClipboardError> set_text(std::string const& text) = 0;
    virtual std::expected<std::string, ClipboardError> get_text() = 0;

    // The text selected in the application in front, as the desktop offers
    // it without a copy keystroke (the X11 PRIMARY selection): nothing when
    // no one holds a selection or its owner offers no text. Reading it
    // changes neither the selection nor the clipboard. A backend without a
    // desktop behind it knows no selection.
    virtual std::expected<std::optional<std::string>, ClipboardError> get_selected_text() { return std::nullopt; }
};

// A clipboard held in memory: used when the desktop clipboard is not usable.
// A read before any write gives the empty text.
class MemoryClipboard final : public ClipboardBackend {
public:
    std::expected<void, ClipboardError> set_text(std::string const& text) override
    {
        std::lock_guard lock(m_mutex);
        m_text = text;
        return {};
    }
    std::expected<std::string, ClipboardError> get_text() override
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

// The desktop clipboard of `display` (an X11 display name), checked to be
// usable without changing what the user has on it. Defined by the platform
// layer.
std::expected<std::shared_ptr<ClipboardBackend>, ClipboardError> create_system_clipboard(std::string const& display);

// The clipboard of this run, chosen once at setup: the desktop clipboard when
// DISPLAY names a usable display, else the memory clipboard.
std::shared_ptr<ClipboardBackend> choose_clipboard_backend(common::Env const& env);

}
