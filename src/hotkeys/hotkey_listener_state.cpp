/*
 * Keeps, behind one mutex, what the listener thread shares with its callers, and turns a completed
 * double tap into an action. Values are moved in and copied out whole under the lock, so no caller
 * holds a reference into the map, and a new map or callback applies to later taps.
 */
#include "hotkeys/hotkey_listener_state.h"

#include "common/log.h"
#include "lib/app_handle.h"

namespace murmaline::hotkeys {

void HotkeyListenerState::set_app_handle(lib::AppHandle* app)
{
    std::lock_guard lock(m_mutex);
    m_app = app;
}

lib::AppHandle* HotkeyListenerState::app_handle() const
{
    std::lock_guard lock(m_mutex);
    return m_app;
}

void HotkeyListenerState::set_double_tap_map(std::map<std::string, std::string> map)
{
    std::lock_guard lock(m_mutex);
    m_double_tap_map = std::move(map);
}

std::map<std::string, std::string> HotkeyListenerState::double_tap_map() const
{
    std::lock_guard lock(m_mutex);
    return m_double_tap_map;
}

void HotkeyListenerState::set_action_callback(HotkeyActionCallback callback)
{
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
}

// Test and set share one lock, so of two simultaneous callers only one gets true and may start the
// thread.
bool HotkeyListenerState::mark_started()
{
    std::lock_guard lock(m_mutex);
    if (m_started)
        return false;
    m_started = true;
    return true;
}

void HotkeyListenerState::clear_started()
{
    std::lock_guard lock(m_mutex);
    m_started = false;
}

bool HotkeyListenerState::is_started() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

void HotkeyListenerState::dispatch_double_tap(Modifier modifier)
{
    std::string action;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_double_tap_map.find(std::string(modifier_name(modifier)));
        if (found == m_double_tap_map.end())
            return;
        action = found->second;
    }
    // Held during the emit and the callback. The mutex is not recursive, so a callback must not
    // call a method of this object that locks it.
    std::lock_guard lock(m_mutex);
    if (!m_app)
        return;
    logging::info(logging::Target::MacosHotkeys, "macOS modifier double-tap triggered: {}", action);
    m_app->emit_all_text("hotkey_triggered", action);
    if (m_callback)
        m_callback(action);
}

HotkeyListenerState& hotkey_listener_state()
{
    static HotkeyListenerState state;
    return state;
}

}
