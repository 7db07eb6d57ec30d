#pragma once

#include "common/clock.h"
#include "common/guarded.h"
#include "speechmike/speechmike_device.h"
#include "speechmike/speechmike_reports.h"

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace murmaline::speechmike {

using ActionCallback = std::function<void(std::string const& action)>;
using ConnectionCallback = std::function<void(bool connected)>;

// The SpeechMike state of the process, shared by the listener, the commands
// and the recording flows. Each member has its own lock and no two are held
// together, except that the action callback runs under its own lock (it must
// take no lock of this object). Thread-safe.
class SpeechMikeShared {
public:
    // Starts without a device; a device, also one present at start-up, comes
    // in through `set_speechmike_device`, so its first report is a baseline
    // and the cool-down applies to it like to any later connection.
    SpeechMikeShared(common::Clock const& clock, uint16_t vendor_id, uint16_t product_id, ButtonTable buttons);

    uint16_t vendor_id() const { return m_vendor_id; }
    uint16_t product_id() const { return m_product_id; }
    ButtonTable const& buttons() const { return m_buttons; }
    common::Clock const& clock() const { return m_clock; }

    // A clone of the device in the slot.
    std::shared_ptr<SpeechMikeDevice> device() const { return m_device.get(); }

    // Button name to action text, replaced whole.
    void set_action_mapping(std::map<std::string, std::string> mapping) { m_action_mapping.set(std::move(mapping)); }
    std::map<std::string, std::string> action_mapping() const { return m_action_mapping.get(); }

    void set_action_callback(ActionCallback callback);
    void set_connection_callback(ConnectionCallback callback);
    // Calls the action callback under its lock; false when none is installed.
    bool call_action_callback(std::string const& action) const;
    bool has_action_callback() const;
    void call_connection_callback(bool connected) const;

    // The listener's view of the button state.
    uint16_t exchange_last_mask(uint16_t mask) { return m_last_mask.exchange(mask); }
    void set_last_mask(uint16_t mask) { m_last_mask.set(mask); }
    // True once after a connection: the next report is only the baseline.
    bool take_ignore_next() { return m_ignore_next.exchange(false); }
    std::optional<std::chrono::steady_clock::time_point> connected_at() const { return m_connected_at.get(); }

private:
    friend void set_speechmike_device(SpeechMikeShared& shared, std::shared_ptr<SpeechMikeDevice> device);

    common::Clock const& m_clock;
    uint16_t const m_vendor_id;
    uint16_t const m_product_id;
    ButtonTable const m_buttons;
    common::Guarded<std::shared_ptr<SpeechMikeDevice>> m_device;
    common::Guarded<std::map<std::string, std::string>> m_action_mapping;
    common::Guarded<uint16_t> m_last_mask { 0 };
    common::Guarded<bool> m_ignore_next { false };
    common::Guarded<std::optional<std::chrono::steady_clock::time_point>> m_connected_at;
    mutable std::mutex m_action_mutex;
    ActionCallback m_action_callback;
    mutable std::mutex m_connection_mutex;
    ConnectionCallback m_connection_callback;
};

// Replaces the device. A new device starts with an empty baseline: its first
// report is ignored and presses within the cool-down only move the baseline.
void set_speechmike_device(SpeechMikeShared& shared, std::shared_ptr<SpeechMikeDevice> device);

// Switches the record LED of the device in the slot; succeeds without one.
std::expected<void, SpeechMikeError> set_speechmike_led(SpeechMikeShared& shared, bool on);

}
