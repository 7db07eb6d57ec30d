#pragma once

// A folder standing in for /dev/input, with fake keyboards behind its node
// names, and what the evdev tests send and read through it. A watchdog
// removes the folder when a test waits too long for its events, which ends
// the source's wait with an error instead of hanging the test.

#include "hotkeys/modifier_event_source.h"
#include "support/double_tap_cases.h"
#include "support/fake_keyboard_devices.h"
#include "support/temp_dir.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace murmaline::testing {

class EvdevFolder {
public:
    EvdevFolder();
    ~EvdevFolder();
    EvdevFolder(EvdevFolder const&) = delete;
    EvdevFolder& operator=(EvdevFolder const&) = delete;

    std::filesystem::path path() const { return m_dir.path() / "input"; }
    FakeKeyboardDevices& devices() { return *m_devices; }

    // Plugs a keyboard and creates its node; the answer is the keyboard's
    // write end.
    common::UniqueFd plug(std::string const& node);
    // A source on the folder, with the watchdog armed.
    std::expected<std::unique_ptr<hotkeys::ModifierEventSource>, std::string> open_source();

private:
    TempDir m_dir;
    std::shared_ptr<FakeKeyboardDevices> m_devices = std::make_shared<FakeKeyboardDevices>();
    std::thread m_watchdog;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
};

// A tap: down at `at`, up `hold` later.
void tap_key(int writer, uint16_t code, std::chrono::steady_clock::time_point at, std::chrono::milliseconds hold = std::chrono::milliseconds(50));
// An ordinary key typed: press, one autorepeat, release.
void type_key(int writer, uint16_t code, std::chrono::steady_clock::time_point at);

// A key no test uses otherwise; its release ends `events_until_marker`.
inline constexpr uint16_t end_marker_key = KEY_RIGHTMETA;
void send_end_marker(int writer, std::chrono::steady_clock::time_point at);
// The events up to the marker's release (the marker's own left out), or up
// to the end of the source.
std::vector<hotkeys::ModifierKeyEvent> events_until_marker(hotkeys::ModifierEventSource& source);
std::vector<hotkeys::ModifierKeyEvent> take_events(hotkeys::ModifierEventSource& source, size_t count);

// Feeds events to the recognition at their own times; taps are in ms after
// `origin`.
struct TapRecognition {
    explicit TapRecognition(std::chrono::steady_clock::time_point start)
        : origin(start)
    {
    }

    hotkeys::DoubleTapState state;
    std::chrono::steady_clock::time_point origin;
    Taps taps;

    void feed(std::vector<hotkeys::ModifierKeyEvent> const& events);
};

}
