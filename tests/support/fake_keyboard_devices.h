#pragma once

// Keyboards for the evdev source without /dev/input: each plugged keyboard
// is a pipe whose read end the source gets when it opens the node of that
// name, and whose write end the test keeps to send `input_event` records
// (closing it is unplugging the keyboard). Nodes may also be refused.

#include "common/private_file.h"
#include "platform/linux/keyboard_devices.h"

#include <linux/input.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace murmaline::testing {

class FakeKeyboardDevices final : public hotkeys::KeyboardDevices {
public:
    // A keyboard behind the node `node` (a file name); the answer is the
    // write end of its pipe.
    common::UniqueFd plug(std::string const& node, std::string name = "Test keyboard");
    void refuse(std::string const& node, hotkeys::KeyboardOpenError error);
    // What `keys_down` answers (nothing: the device cannot tell).
    void set_keys_down(std::optional<std::vector<uint16_t>> codes);
    // How often each node was asked to open.
    size_t opens(std::string const& node) const;

    std::expected<hotkeys::OpenedKeyboard, hotkeys::KeyboardOpenError> open_keyboard(std::filesystem::path const& node) override;
    std::optional<std::vector<uint16_t>> keys_down(int fd, std::span<uint16_t const> codes) override;

private:
    struct Node {
        common::UniqueFd reader;
        std::string name;
        std::optional<hotkeys::KeyboardOpenError> refusal;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Node> m_nodes;
    std::map<std::string, size_t> m_opens;
    std::optional<std::vector<uint16_t>> m_keys_down = std::vector<uint16_t> {};
};

// Now, in whole microseconds (the resolution of a record's time).
std::chrono::steady_clock::time_point evdev_now();

// One `input_event` record stamped `at` on the monotonic clock.
input_event evdev_record(uint16_t type, uint16_t code, int32_t value, std::chrono::steady_clock::time_point at);

// A key as a keyboard sends it: its scan code, the key, the frame's end.
std::vector<input_event> evdev_key_frame(uint16_t code, int32_t value, std::chrono::steady_clock::time_point at);

void write_records(int fd, std::vector<input_event> const& records);

}
