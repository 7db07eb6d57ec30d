#pragma once

#include "speechmike/hid_port.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace murmaline::testing {

// One scripted HID interface: what enumeration shows, whether it opens, the
// answers of its reads (an empty answer when the script is used up) and what
// was written to it.
struct FakeHidInterface {
    speechmike::HidInterfaceInfo info;
    bool openable = true;
    std::deque<std::expected<std::vector<uint8_t>, std::string>> reads;
    std::optional<std::string> write_error;
    std::vector<std::vector<uint8_t>> writes;
    int open_handles = 0;
    int opens = 0;
};

// A HID layer over scripted interfaces, listed in the order they were added.
class FakeHidApi final : public speechmike::HidApi {
public:
    // Adds an interface and returns its script, which stays shared with the
    // handles opened on it.
    std::shared_ptr<FakeHidInterface> add(speechmike::HidInterfaceInfo info);
    void remove_all();
    void fail_enumeration(std::string message);

    std::expected<std::vector<speechmike::HidInterfaceInfo>, std::string> enumerate() override;
    std::expected<std::unique_ptr<speechmike::HidHandle>, std::string> open_path(std::string const& path) override;

    int enumerations() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<FakeHidInterface>> m_interfaces;
    std::optional<std::string> m_enumeration_error;
    int m_enumerations = 0;
};

// An interface description; the path is derived from the other fields.
speechmike::HidInterfaceInfo hid_interface(uint16_t vendor_id, uint16_t product_id, uint16_t usage_page, int interface_number, std::string path = {});

}
