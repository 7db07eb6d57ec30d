#pragma once

#include <expected>
#include <mutex>
#include <string>

namespace murmaline::platform {

// A failure of clipboard access, with its display text.
struct ClipboardError {
    std::string message;
    std::string to_string() const { return message; }
};

// Plain-text clipboard access: set text and get text.
class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;
    virtual std::expected<void, ClipboardError> set_text(std::string const& text) = 0;
    virtual std::expected<std::string, ClipboardError> get_text() = 0;
};

// A clipboard held in memory: used when the desktop clipboard is not usable.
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

}
