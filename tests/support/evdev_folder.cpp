#include "support/evdev_folder.h"

#include "platform/linux/hotkeys_evdev.h"

#include <fstream>

namespace murmaline::testing {

using namespace std::chrono_literals;
using hotkeys::KeyDirection;
using hotkeys::ModifierKeyEvent;

EvdevFolder::EvdevFolder()
{
    std::filesystem::create_directory(path());
}

EvdevFolder::~EvdevFolder()
{
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    if (m_watchdog.joinable())
        m_watchdog.join();
}

common::UniqueFd EvdevFolder::plug(std::string const& node)
{
    auto writer = m_devices->plug(node);
    std::ofstream(path() / node).put('\0');
    return writer;
}

std::expected<std::unique_ptr<hotkeys::ModifierEventSource>, std::string> EvdevFolder::open_source()
{
    if (!m_watchdog.joinable())
        m_watchdog = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait_for(lock, 10s, [this] { return m_done; }))
                std::filesystem::remove_all(path());
        });
    return hotkeys::open_evdev_modifier_source({ path(), m_devices });
}

void tap_key(int writer, uint16_t code, std::chrono::steady_clock::time_point at, std::chrono::milliseconds hold)
{
    write_records(writer, evdev_key_frame(code, 1, at));
    write_records(writer, evdev_key_frame(code, 0, at + hold));
}

void type_key(int writer, uint16_t code, std::chrono::steady_clock::time_point at)
{
    write_records(writer, evdev_key_frame(code, 1, at));
    write_records(writer, evdev_key_frame(code, 2, at));
    write_records(writer, evdev_key_frame(code, 0, at));
}

void send_end_marker(int writer, std::chrono::steady_clock::time_point at)
{
    tap_key(writer, end_marker_key, at, 0ms);
}

std::vector<ModifierKeyEvent> events_until_marker(hotkeys::ModifierEventSource& source)
{
    std::vector<ModifierKeyEvent> events;
    while (true) {
        auto event = source.next_event();
        if (!event)
            return events;
        bool const marker = (event->key_code & 0xFFFF) == end_marker_key;
        if (marker && event->direction == KeyDirection::Release)
            return events;
        if (!marker)
            events.push_back(*event);
    }
}

std::vector<ModifierKeyEvent> take_events(hotkeys::ModifierEventSource& source, size_t count)
{
    std::vector<ModifierKeyEvent> events;
    while (events.size() < count) {
        auto event = source.next_event();
        if (!event)
            break;
        events.push_back(*event);
    }
    return events;
}

void TapRecognition::feed(std::vector<ModifierKeyEvent> const& events)
{
    for (auto const& event : events) {
        auto at = event.time.value_or(origin);
        if (auto tapped = hotkeys::handle_modifier_event(state, event, at))
            taps.emplace_back(*tapped, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(at - origin).count()));
    }
}

}
