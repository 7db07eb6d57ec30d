#pragma once

// The SpeechMike's wire formats and identifiers: the button table, the button
// mask of an input report, the LED output report, and the configuration
// variables that name the device.

#include "common/env.h"
#include "speechmike/speechmike_device.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::speechmike {

inline constexpr uint16_t default_vendor_id = 0x0911;
inline constexpr uint16_t default_product_id = 0x0C1C;

// Button mask to button name, iterated in mask order.
class ButtonTable {
public:
    void insert_button(uint16_t mask, std::string name);
    std::map<uint16_t, std::string> const& buttons() const { return m_buttons; }

private:
    std::map<uint16_t, std::string> m_buttons;
};

// The fifteen buttons of the device (bit 0x0040 has none).
ButtonTable default_button_table();

// The button mask of an input report: nothing below 2 bytes; bytes 8 and 9
// (little-endian) of a report of 10 or more; else its last two bytes.
std::optional<uint16_t> report_mask(Report const& report);

// The 10-byte output report that switches the record LED.
std::array<uint8_t, 10> led_report(bool on);

// The 10-byte input reports of a press of `mask` and of the release after it.
Report press_report(uint16_t mask);
Report release_report();

// A 16-bit value of a variable: trimmed; "0x"/"0X" selects base 16, else
// base 10; an optional "+"; nothing when absent, empty or out of range.
std::optional<uint16_t> parse_u16_env(common::Env const& env, std::string_view name);

// The vendor and product ids in effect (MURMALINE_SPEECHMIKE_VID/PID).
uint16_t configured_vendor_id(common::Env const& env);
uint16_t configured_product_id(common::Env const& env);

// MURMALINE_SPEECHMIKE_CONNECT_COOLDOWN_MS, read at every use: presses
// within this time after a connection only move the baseline.
std::chrono::milliseconds connect_cooldown(common::Env const& env);

// "[1, 2, 3]": report bytes as the trace writes them.
std::string report_text(Report const& report);

}
