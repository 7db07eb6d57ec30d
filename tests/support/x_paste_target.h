#pragma once

// A small X client for tests, on a connection and thread of its own: one
// mapped window that records every key press, and on Ctrl+V asks for the
// CLIPBOARD as UTF8_STRING and records the text it receives, as an editor
// would paste.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace murmaline::testing {

struct KeyPress {
    uint8_t keycode;
    uint16_t state; // modifier mask at the press
};

class XPasteTarget {
public:
    // `wm_class`, when given, is the window's instance and class name.
    static std::expected<std::unique_ptr<XPasteTarget>, std::string> open(std::string const& display, std::string const& title, std::string const& wm_class = {});
    ~XPasteTarget();

    uint32_t window() const { return m_window; }
    // "0x…", as the desktop layer names windows.
    std::string window_id() const;
    uint8_t v_keycode() const { return m_v_keycode; }

    // Waits until `count` pastes have arrived.
    bool wait_for_pastes(size_t count, std::chrono::milliseconds timeout);
    std::vector<std::string> pastes();
    std::vector<KeyPress> key_presses();

    struct Impl;

private:
    explicit XPasteTarget(std::unique_ptr<Impl> impl);
    void run();

    std::unique_ptr<Impl> m_impl;
    uint32_t m_window = 0;
    uint8_t m_v_keycode = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_pastes;
    std::vector<KeyPress> m_key_presses;
    std::thread m_thread;
};

// The window manager's active window on `display`, if any.
std::optional<uint32_t> x_active_window(std::string const& display);
bool wait_for_active_window(std::string const& display, uint32_t window, std::chrono::milliseconds timeout);

}
