#pragma once

#include "common/env.h"
#include "speechmike/hid_port.h"
#include "speechmike/hid_trace.h"
#include "speechmike/real_speechmike_device.h"

#include <expected>
#include <memory>

namespace murmaline::speechmike {

// What opening the device needs besides the ids.
struct HidOpenContext {
    HidApi& hid;
    common::Env const& env; // the usage-page and interface overrides, read at every open
    HidTrace const& trace;
};

// Finds the SpeechMike's button interface among every HID interface: each
// one that passes the overrides is opened, probed with one short read and
// scored; the best kept one wins, the first enumerated among equals. Every
// failure is `DeviceUnavailable`.
std::expected<std::shared_ptr<RealSpeechMikeDevice>, SpeechMikeError> open_speechmike_hid(HidOpenContext const& context, uint16_t vendor_id, uint16_t product_id);

// The points of an interface before its probe.
struct HidOverrides {
    std::optional<uint16_t> usage_page;
    std::optional<uint16_t> interface_number;
    bool any() const { return usage_page || interface_number; }
};
int interface_score(HidInterfaceInfo const& info, uint16_t vendor_id, uint16_t product_id, HidOverrides const& overrides);

}
