#pragma once

// Our virtual keyboard on a wlroots compositor (zwp_virtual_keyboard_v1),
// made once for the life of the program: a new keyboard loses its first key
// while clients bind it, so it is created early, given a standard "us"
// keymap (GTK reads Ctrl+V as a paste only with v on its usual key), and
// used only after a settle pause.
//
// Used on the connection's thread only.

#include "platform/linux/wayland_client.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

struct zwp_virtual_keyboard_v1;

namespace murmaline::platform::wayland {

// The pause between the keymap upload and the first key.
inline constexpr std::chrono::milliseconds keymap_settle_delay { 100 };

class VirtualKeyboard {
public:
    // Creates the keyboard on `client`'s seat and uploads the keymap.
    static std::expected<std::unique_ptr<VirtualKeyboard>, std::string> create(WaylandClient& client);
    ~VirtualKeyboard();
    VirtualKeyboard(VirtualKeyboard const&) = delete;
    VirtualKeyboard& operator=(VirtualKeyboard const&) = delete;

    // Presses `modifiers` (evdev key codes of Ctrl, Shift), then taps `key`,
    // then releases them in reverse order; waits out the settle pause first.
    bool send_chord(std::vector<uint32_t> const& modifiers, uint32_t key);

private:
    VirtualKeyboard(WaylandClient& client, zwp_virtual_keyboard_v1* keyboard, uint32_t control_mask, uint32_t shift_mask);
    void key(uint32_t code, bool pressed);
    uint32_t mask_of(uint32_t code) const;

    WaylandClient& m_client;
    zwp_virtual_keyboard_v1* m_keyboard;
    uint32_t m_control_mask;
    uint32_t m_shift_mask;
    std::chrono::steady_clock::time_point m_ready_at;
};

}
