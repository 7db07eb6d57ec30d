#pragma once

// Plain-text clipboard access shared by the clipboard commands, the paste
// injection, its clipboard restore and the text action. Two backends: the
// desktop clipboard (an X11 CLIPBOARD owner of our own) and a clipboard held
// in memory, used when the desktop one is not usable at start-up.
//
// Every backend is safe to call from any thread and serialises its own
// operations; a read followed by a write is two operations, not one.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Everything a clipboard held, format by format: MIME type and bytes, in the
// order the owner offered them.
struct ClipboardContents {
    std::vector<std::pair<std::string, std::string>> formats;

    bool operator==(ClipboardContents const&) const = default;
};

// Counts the times another application was handed the text we own, so that
// a paste can wait until its target has really read the text. Thread-safe.
class DeliveryCounter {
public:
    void delivered()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_count;
        }
        m_changed.notify_all();
    }
    uint64_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    // Whether the count went above `seen` within `timeout`.
    bool wait_beyond(uint64_t seen, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_count > seen; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_count = 0;
};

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

    // How many times another application has read a text we put on the
    // clipboard; nothing when this backend cannot tell.
    virtual std::optional<uint64_t> text_deliveries() { return std::nullopt; }
    // Waits until that count goes above `seen`; false after `timeout`.
    virtual bool wait_for_delivery(uint64_t, std::chrono::milliseconds) { return false; }

    // Every format the clipboard holds, for a restore that brings back
    // images and rich text too; nothing when this backend reads text only
    // or the clipboard has no owner.
    virtual std::expected<std::optional<ClipboardContents>, ClipboardError> get_contents() { return std::nullopt; }
    // Offers exactly `contents`; only backends that read contents write them.
    virtual std::expected<void, ClipboardError> set_contents(ClipboardContents const&)
    {
        return std::unexpected(ClipboardError::backend(ClipboardFailure::NotSupported));
    }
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

// The desktop clipboard of the Wayland display `display` through the
// compositor's data-control protocol; defined by the platform layer.
std::expected<std::shared_ptr<ClipboardBackend>, ClipboardError> create_wayland_clipboard(std::string const& display);

// The clipboard of this run, chosen once at setup. In a Wayland session: the
// compositor's data control, else the X11 owner on Xwayland (which GNOME
// hands to Wayland windows), else memory. In an X11 session: the desktop
// clipboard when DISPLAY names a usable display, else memory.
std::shared_ptr<ClipboardBackend> choose_clipboard_backend(common::Env const& env);

}
