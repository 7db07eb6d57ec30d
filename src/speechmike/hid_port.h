#pragma once

// The HID layer as a port: enumeration of HID interfaces and the I/O of one
// opened interface. The real layer is hidapi over hidraw
// (platform/linux/speechmike_hidapi.cpp); tests use a fake enumeration.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace murmaline::speechmike {

struct HidInterfaceInfo {
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint16_t usage = 0;
    uint16_t usage_page = 0;
    int interface_number = -1;
    std::string product; // UTF-8; empty when the device gives none
    std::string manufacturer;
    std::string path;
};

// One opened interface. Not thread-safe: its owner serialises the calls.
class HidHandle {
public:
    virtual ~HidHandle() = default;
    // Up to `max_length` bytes of the next input report; empty when none came
    // within `timeout`. The error is the HID layer's text.
    virtual std::expected<std::vector<uint8_t>, std::string> read(size_t max_length, std::chrono::milliseconds timeout) = 0;
    virtual std::expected<void, std::string> write(std::span<uint8_t const> report) = 0;
};

class HidApi {
public:
    virtual ~HidApi() = default;
    // Every HID interface of the system, in the layer's order.
    virtual std::expected<std::vector<HidInterfaceInfo>, std::string> enumerate() = 0;
    virtual std::expected<std::unique_ptr<HidHandle>, std::string> open_path(std::string const& path) = 0;
};

// The HID layer of this platform.
HidApi& system_hid_api();

}
