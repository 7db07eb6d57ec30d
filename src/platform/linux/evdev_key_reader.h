#pragma once

// The decoding stage of the double-tap listener's evdev source: reads the
// `input_event` records of one keyboard from its descriptor and turns them
// into modifier key events. Nothing else leaves it: a key that is no
// modifier becomes an `Ordinary` press without its code, and every other
// kind of record (scan codes, LEDs, ...) is dropped unread.
//
// Key values: 1 is a press, 0 a release, 2 the autorepeat of a held key
// (which keeps the key held and is never a new tap). After SYN_DROPPED the
// kernel's buffer overflowed: the records up to the next SYN_REPORT are
// discarded, the keys down now are asked from the device, and the difference
// to what was seen comes out as presses and lost keys, with the taps in
// progress abandoned.

#include "hotkeys/double_tap.h"

#include <linux/input.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace murmaline::hotkeys {

// Shift, Ctrl, another modifier or an ordinary key, by evdev key code.
ModifierKeyKind evdev_key_kind(uint16_t code);

// The evdev codes of every modifier key, watched after dropped events.
std::span<uint16_t const> evdev_modifier_codes();

// Which of the given modifier codes are down now on the device; nothing
// when it cannot tell.
using KeysDownQuery = std::function<std::optional<std::vector<uint16_t>>(std::span<uint16_t const> codes)>;

// One keyboard. Used by one thread.
class EvdevKeyReader {
public:
    // `device_tag` goes into the upper half of the key codes handed out, so
    // that the same key on two keyboards is two keys. `monotonic_time`: the
    // records' times are on the monotonic clock and are handed on.
    EvdevKeyReader(int fd, uint16_t device_tag, bool monotonic_time, KeysDownQuery keys_down);

    enum class Status { Open, Gone };
    // Reads every record available now (the descriptor is non-blocking) and
    // appends the events they make. End of file or a vanished device
    // (ENODEV) is `Gone`, with the held keys appended as lost.
    Status read_available(std::deque<ModifierKeyEvent>& out);

    // The keyboard vanished: its held keys come out as lost, and the taps in
    // progress are abandoned.
    void lose(std::deque<ModifierKeyEvent>& out);

    // Decodes one record.
    void decode(input_event const& record, std::deque<ModifierKeyEvent>& out);

private:
    void decode_key(input_event const& record, std::deque<ModifierKeyEvent>& out);
    void resync(std::deque<ModifierKeyEvent>& out);
    uint32_t tagged(uint16_t code) const;

    int m_fd;
    uint16_t m_tag;
    bool m_monotonic_time;
    KeysDownQuery m_keys_down;
    // Modifier codes seen down.
    std::set<uint16_t> m_held;
    bool m_dropping = false;
    // A record cut short by the descriptor (pipes may), completed by the
    // next read.
    std::array<unsigned char, sizeof(input_event)> m_partial {};
    size_t m_partial_size = 0;
};

}
