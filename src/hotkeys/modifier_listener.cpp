/*
 * Runs the thread that reads modifier key events and reports double taps. A start checks the
 * permission, claims the started flag and detaches a thread, which opens the event source and
 * feeds each event through handle_modifier_event to dispatch_double_tap. The flag is the only
 * record of a running thread, so each way out of the thread or a failed start has to clear it, or
 * no later start would get through.
 */
#include "hotkeys/modifier_listener.h"

#include "common/clock.h"
#include "common/env.h"
#include "common/log.h"
#include "common/panic.h"
#include "lib/app_handle.h"
#include "platform/session_type.h"

#include <pthread.h>
#include <system_error>
#include <thread>

namespace murmaline::hotkeys {

namespace {

bool keyboard_devices_readable()
{
    auto access = keyboard_device_access();
    if (access == KeyboardAccess::Readable)
        return true;
    logging::info(logging::Target::MacosHotkeys, "Keyboard devices unavailable: {}", keyboard_access_text(access));
    return false;
}

}

ModifierListenerPlatform desktop_modifier_platform(common::Env const& env, common::Clock const& clock)
{
    if (platform::detect_session_type(env) == platform::SessionType::Wayland)
        return { keyboard_devices_readable, open_keyboard_device_source, &clock };
    // The lambdas keep a reference to env and the struct a pointer to clock, and both end up in
    // the detached thread, so the two objects must outlive it. DISPLAY is read at each call, not
    // once here.
    return {
        [&env] { return input_monitoring_granted(env); },
        [&env] { return open_modifier_event_source(env.get("DISPLAY")); },
        &clock,
    };
}

bool input_monitoring_granted(common::Env const& env)
{
    if (platform::detect_session_type(env) == platform::SessionType::Wayland)
        return keyboard_device_access() == KeyboardAccess::Readable;
    return modifier_events_available(env.get("DISPLAY"));
}

void start_modifier_listener()
{
    HotkeyListenerState& state = hotkey_listener_state();
    lib::AppHandle* app = state.app_handle();
    if (app)
        start_modifier_listener(state, desktop_modifier_platform(app->env(), app->clock()));
    else
        start_modifier_listener(state, desktop_modifier_platform(common::system_env(), common::system_clock()));
}

void start_modifier_listener(HotkeyListenerState& state, ModifierListenerPlatform platform)
{
    // Asked before the flag is claimed, so a refusal leaves the flag clear and a start after the
    // permission is granted still works.
    if (!platform.input_monitoring_granted()) {
        logging::info(logging::Target::MacosHotkeys, "macOS modifier listener inactive: Input Monitoring not granted");
        return;
    }
    if (!state.mark_started())
        return;
    // std::thread throws std::system_error when no thread can be created; the flag is already set
    // by then and is taken back in the handler. The thread refers to state without owning it, so
    // state must outlive the thread.
    try {
        // The thread lives as long as its display; its handle is not kept.
        std::thread([&state, platform = std::move(platform)] {
            // Linux allows 15 characters for a thread name; this one has 13.
            pthread_setname_np(pthread_self(), listener_thread_name);
            // The body clears the flag itself when it returns normally; this covers a run that is
            // reported as failed.
            if (!common::run_guarded([&] { modifier_listener_thread(state, platform); }))
                state.clear_started();
        }).detach();
    } catch (std::system_error const& error) {
        logging::warn(logging::Target::MacosHotkeys, "Failed to start macOS hotkey listener thread: {}", error.what());
        state.clear_started();
    }
}

void modifier_listener_thread(HotkeyListenerState& state, ModifierListenerPlatform const& platform)
{
    auto source = platform.open_source();
    if (!source) {
        logging::error(logging::Target::MacosHotkeys, "Failed to create macOS event tap for modifier listener");
        logging::warn(logging::Target::MacosHotkeys, "Modifier event source unavailable: {}", source.error());
        state.clear_started();
        return;
    }
    logging::info(logging::Target::MacosHotkeys, "macOS modifier listener started");
    // Belongs to this thread alone, so it needs no lock. A restarted listener begins with no keys
    // held, and the release of a key pressed before that is ignored.
    DoubleTapState taps;
    while (true) {
        auto event = (*source)->next_event();
        if (!event) {
            logging::warn(logging::Target::MacosHotkeys, "Modifier listener stopped: {}", event.error());
            break;
        }
        auto when = event->time.value_or(platform.clock->monotonic_now());
        if (auto modifier = handle_modifier_event(taps, *event, when))
            state.dispatch_double_tap(*modifier);
    }
    // Free the connection before another start may open a new one.
    source->reset();
    state.clear_started();
}

}
