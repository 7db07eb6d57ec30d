/*
 * Converts between report bytes, 16-bit button masks and LED states, and reads numeric settings
 * from the environment. report_mask() and press_report() agree on where the mask lies, so a
 * made-up press decodes like a device report of the same length. Settings that do not parse give a
 * default or nothing rather than an error.
 */
#include "speechmike/speechmike_reports.h"

#include "common/text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace murmaline::speechmike {

void ButtonTable::insert_button(uint16_t mask, std::string name)
{
    // A mask already in the table takes the new name.
    m_buttons.insert_or_assign(mask, std::move(name));
}

ButtonTable default_button_table()
{
    ButtonTable table;
    table.insert_button(0x0001, "SCAN_END");
    table.insert_button(0x0002, "F1");
    table.insert_button(0x0004, "F2");
    table.insert_button(0x0008, "F3");
    table.insert_button(0x0010, "F4");
    table.insert_button(0x0020, "COMMAND");
    table.insert_button(0x0080, "SCAN_SUCCESS");
    table.insert_button(0x0100, "REC");
    table.insert_button(0x0200, "STOP");
    table.insert_button(0x0400, "PLAY");
    table.insert_button(0x0800, "FORWARD");
    table.insert_button(0x1000, "REWIND");
    table.insert_button(0x2000, "EOL_PRIO");
    table.insert_button(0x4000, "INS_OVR");
    table.insert_button(0x8000, "INSTR");
    return table;
}

std::optional<uint16_t> report_mask(Report const& report)
{
    size_t size = report.size();
    if (size < 2)
        return std::nullopt;
    // A 10-byte report gives low = 8, a 4-byte one low = 2. Bytes 0x00 and 0x01 found there make
    // 0x00 | (0x01 << 8) = 0x0100, the REC bit.
    size_t low = size >= 10 ? 8 : size - 2;
    return static_cast<uint16_t>(report[low] | (report[low + 1] << 8));
}

std::array<uint8_t, 10> led_report(bool on)
{
    // On and off differ in byte 7 alone.
    return { 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(on ? 0x0C : 0x00), 0x00, 0x00 };
}

Report press_report(uint16_t mask)
{
    Report report(10, 0);
    // The low byte comes first: mask 0x0102 puts 0x02 in byte 8 and 0x01 in byte 9.
    report[8] = static_cast<uint8_t>(mask & 0xFF);
    report[9] = static_cast<uint8_t>(mask >> 8);
    return report;
}

Report release_report()
{
    // Mask 0 presses nothing but resets the listener's baseline, so the same button counts as
    // newly pressed next time.
    return Report(10, 0);
}

std::optional<uint16_t> parse_u16_env(common::Env const& env, std::string_view name)
{
    auto value = env.get(name);
    if (!value)
        return std::nullopt;
    std::string_view text = common::trim_view(*value);
    if (text.empty())
        return std::nullopt;
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    auto number = common::parse_unsigned(text, base);
    // The range is checked before the cast, which would otherwise turn 0x10911 into 0x0911.
    if (!number || *number > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(*number);
}

uint16_t configured_vendor_id(common::Env const& env)
{
    return parse_u16_env(env, "MURMALINE_SPEECHMIKE_VID").value_or(default_vendor_id);
}

uint16_t configured_product_id(common::Env const& env)
{
    return parse_u16_env(env, "MURMALINE_SPEECHMIKE_PID").value_or(default_product_id);
}

std::chrono::milliseconds connect_cooldown(common::Env const& env)
{
    constexpr std::chrono::milliseconds fallback { 750 };
    auto value = env.get("MURMALINE_SPEECHMIKE_CONNECT_COOLDOWN_MS");
    if (!value)
        return fallback;
    // 0 is a valid value and leaves no cool-down at all.
    auto number = common::parse_unsigned(common::trim_view(*value));
    if (!number)
        return fallback;
    // Compared against nanosecond intervals: keep the value convertible.
    constexpr uint64_t longest = std::chrono::nanoseconds::max().count() / 1'000'000;
    // The cap is 9223372036854 ms, about 292 years.
    return std::chrono::milliseconds(static_cast<int64_t>(std::min(*number, longest)));
}

std::string report_text(Report const& report)
{
    return fmt::format("[{}]", fmt::join(report, ", "));
}

}
