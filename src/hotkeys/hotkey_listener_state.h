#pragma once

#include "hotkeys/double_tap.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::hotkeys {

using HotkeyActionCallback = std::function<void(std::string const& action)>;

// What the modifier listener shares with setup and the commands: the
// application handle, the double-tap map ("shift"/"ctrl" to an action), the
// action callback and whether the listener thread runs. One per process
// (`hotkey_listener_state`); tests make their own. Thread-safe.
class HotkeyListenerState {
public:
    // The handle must outlive every later double tap.
    void set_app_handle(lib::AppHandle* app);
    lib::AppHandle* app_handle() const;
    void set_double_tap_map(std::map<std::string, std::string> map);
    std::map<std::string, std::string> double_tap_map() const;
    void set_action_callback(HotkeyActionCallback callback);

    // Sets the started flag; false when it was already set.
    bool mark_started();
    void clear_started();
    bool is_started() const;

    // A completed double tap: looks its action up and, with an application
    // handle, announces it with `hotkey_triggered` and hands it to the
    // callback (called under this state's lock).
    void dispatch_double_tap(Modifier modifier);

private:
    mutable std::mutex m_mutex;
    lib::AppHandle* m_app = nullptr;
    std::map<std::string, std::string> m_double_tap_map;
    HotkeyActionCallback m_callback;
    bool m_started = false;
};

HotkeyListenerState& hotkey_listener_state();

}
