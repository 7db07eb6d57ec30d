#pragma once

// The port through which the double-tap listener finds and opens keyboards
// among the evdev device nodes (/dev/input/event*) of a Wayland session. The
// implementation (platform/linux/keyboard_devices_libevdev.cpp) opens a node
// read-only and never grabs it, so every other program keeps getting the
// keys; it tells a keyboard by its key capabilities. Reading the events is
// not part of the port: the reader decodes `input_event` records from the
// descriptor itself (platform/linux/evdev_key_reader.h).

#include "common/private_file.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace murmaline::hotkeys {

enum class KeyboardOpenError {
    // Not an input device, or one without the keys of a keyboard.
    NotAKeyboard,
    // The user may not read the node (not in the group "input").
    NoAccess,
    // The node vanished meanwhile.
    Gone,
    Failed,
};

struct OpenedKeyboard {
    // Non-blocking, read-only.
    common::UniqueFd fd;
    // The device's own name, for the log.
    std::string name;
    // Whether the device stamps its events on the monotonic clock.
    bool monotonic_time = false;
};

// Any thread; the implementation keeps no state.
class KeyboardDevices {
public:
    virtual ~KeyboardDevices() = default;

    virtual std::expected<OpenedKeyboard, KeyboardOpenError> open_keyboard(std::filesystem::path const& node) = 0;

    // Which of `codes` are down now on a keyboard opened here, after the
    // device dropped events; nothing when the device cannot tell (it is
    // gone).
    virtual std::optional<std::vector<uint16_t>> keys_down(int fd, std::span<uint16_t const> codes) = 0;
};

// The devices of this machine, through libevdev.
std::shared_ptr<KeyboardDevices> libevdev_keyboard_devices();

}
