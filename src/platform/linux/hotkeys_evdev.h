#pragma once

// Modifier key events of every keyboard of a Wayland session, read from the
// evdev device nodes, where no portal can report a modifier-only double tap
// and X clients see keys only while an X window has the focus. The keyboards
// under the device folder are opened read-only when the source opens; the
// folder is watched with inotify, so that a keyboard plugged in later is
// read too and one that vanishes is let go (its held keys lost, its taps in
// progress abandoned). The source ends only when the folder itself cannot
// be watched any more. Reading the nodes needs the user in the group
// "input".

#include "hotkeys/modifier_event_source.h"
#include "platform/linux/keyboard_devices.h"

#include <filesystem>
#include <memory>

namespace murmaline::hotkeys {

inline constexpr char const* input_device_folder = "/dev/input";

struct EvdevSourceOptions {
    std::filesystem::path folder = input_device_folder;
    std::shared_ptr<KeyboardDevices> devices;
};

// The error says why the folder cannot be watched.
std::expected<std::unique_ptr<ModifierEventSource>, std::string> open_evdev_modifier_source(EvdevSourceOptions options);

// Whether some keyboard node in `folder` can be read: one that opens makes
// it readable; otherwise a node the user may not open means no access, and
// no such node means no keyboard at all.
KeyboardAccess keyboard_access(std::filesystem::path const& folder, KeyboardDevices& devices);

// Whether `name` is an event node's name ("event" and a number).
bool is_event_node_name(std::string_view name);

}
