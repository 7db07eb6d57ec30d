#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>

namespace murmaline::text_injection {

// The injection hook of mock mode. The real paste does not go through it.
class TextInjector {
public:
    virtual ~TextInjector() = default;
    virtual std::expected<void, std::string> inject(std::string const& text) = 0;
};

// Remembers the last text and succeeds.
class MockTextInjector final : public TextInjector {
public:
    std::expected<void, std::string> inject(std::string const& text) override
    {
        std::lock_guard lock(m_mutex);
        m_last = text;
        return {};
    }
    std::optional<std::string> last_injected() const
    {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_last;
};

class NoopTextInjector final : public TextInjector {
public:
    std::expected<void, std::string> inject(std::string const&) override { return {}; }
};

}
