#include "speechmike/speechmike_shared.h"

#include "common/log.h"

namespace murmaline::speechmike {

SpeechMikeShared::SpeechMikeShared(common::Clock const& clock, uint16_t vendor_id, uint16_t product_id, ButtonTable buttons)
    : m_clock(clock)
    , m_vendor_id(vendor_id)
    , m_product_id(product_id)
    , m_buttons(std::move(buttons))
{
}

void SpeechMikeShared::set_action_callback(ActionCallback callback)
{
    std::lock_guard lock(m_action_mutex);
    m_action_callback = std::move(callback);
}

void SpeechMikeShared::set_connection_callback(ConnectionCallback callback)
{
    std::lock_guard lock(m_connection_mutex);
    m_connection_callback = std::move(callback);
}

bool SpeechMikeShared::call_action_callback(std::string const& action) const
{
    std::lock_guard lock(m_action_mutex);
    if (!m_action_callback)
        return false;
    m_action_callback(action);
    return true;
}

bool SpeechMikeShared::has_action_callback() const
{
    std::lock_guard lock(m_action_mutex);
    return static_cast<bool>(m_action_callback);
}

void SpeechMikeShared::call_connection_callback(bool connected) const
{
    // The mutex is not recursive, so the callback must neither replace itself nor cause another
    // connection call on the same thread.
    std::lock_guard lock(m_connection_mutex);
    if (m_connection_callback)
        m_connection_callback(connected);
}

void set_speechmike_device(SpeechMikeShared& shared, std::shared_ptr<SpeechMikeDevice> device)
{
    // Noted now, because the move below empties device.
    bool present = static_cast<bool>(device);
    shared.m_device.set(std::move(device));
    if (present) {
        shared.m_last_mask.set(0);
        shared.m_ignore_next.set(true);
        shared.m_connected_at.set(shared.m_clock.monotonic_now());
    } else {
        // The old baseline can stay, since the next device resets it.
        shared.m_connected_at.set(std::nullopt);
    }
}

std::expected<void, SpeechMikeError> set_speechmike_led(SpeechMikeShared& shared, bool on)
{
    // The local copy keeps the device alive during the write, even if the listener empties the
    // slot meanwhile.
    auto device = shared.device();
    if (!device) {
        logging::debug(logging::Target::SpeechMike, "SpeechMike LED request ignored (no device)");
        return {};
    }
    logging::debug(logging::Target::SpeechMike, "SpeechMike LED request: {}", on);
    return device->set_led(on);
}

}
