/*
 * Cuts the byte stream of one keyboard descriptor into kernel records and turns them into modifier
 * events. Each record goes through decode, which skips damaged frames and passes key records to
 * decode_key. The set m_held ties the steps together: a modifier's press or release goes out only
 * when it changes the set, so repeats of a held key and unmatched releases vanish. After an
 * overflow resync corrects the set from the device, and lose empties it when the device is gone or
 * cannot answer.
 */
#include "platform/linux/evdev_key_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace murmaline::hotkeys {

namespace {

constexpr std::array<uint16_t, 4> shift_and_ctrl { KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL };
// The modifiers an X key map knows as such (Alt, Super, Meta, AltGr, Caps
// Lock, Num Lock), and Fn where a keyboard reports it.
constexpr std::array<uint16_t, 7> other_modifiers { KEY_LEFTALT, KEY_RIGHTALT, KEY_LEFTMETA, KEY_RIGHTMETA, KEY_CAPSLOCK, KEY_NUMLOCK, KEY_FN };

// Written out as one array because evdev_modifier_codes hands out a span, which needs contiguous
// storage that outlives the call. A code added here belongs in one of the two lists above too.
constexpr std::array<uint16_t, 11> all_modifiers { KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTALT, KEY_RIGHTALT,
    KEY_LEFTMETA, KEY_RIGHTMETA, KEY_CAPSLOCK, KEY_NUMLOCK, KEY_FN };

constexpr int32_t key_release = 0;
constexpr int32_t key_press = 1;
constexpr int32_t key_repeat = 2;

std::chrono::steady_clock::time_point record_time(input_event const& record)
{
    // Fits steady_clock on Linux, which counts the same monotonic clock; 12 s and 500000 us become
    // 12.5 s after its epoch. Times on another clock would be meaningless here, so decode_key
    // checks m_monotonic_time first.
    auto since_boot = std::chrono::seconds(record.input_event_sec) + std::chrono::microseconds(record.input_event_usec);
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(since_boot));
}

}

ModifierKeyKind evdev_key_kind(uint16_t code)
{
    if (code == KEY_LEFTSHIFT || code == KEY_RIGHTSHIFT)
        return ModifierKeyKind::Shift;
    if (code == KEY_LEFTCTRL || code == KEY_RIGHTCTRL)
        return ModifierKeyKind::Ctrl;
    if (std::find(other_modifiers.begin(), other_modifiers.end(), code) != other_modifiers.end())
        return ModifierKeyKind::Other;
    return ModifierKeyKind::Ordinary;
}

std::span<uint16_t const> evdev_modifier_codes()
{
    static_assert(shift_and_ctrl.size() + other_modifiers.size() == all_modifiers.size());
    return all_modifiers;
}

EvdevKeyReader::EvdevKeyReader(int fd, uint16_t device_tag, bool monotonic_time, KeysDownQuery keys_down)
    : m_fd(fd)
    , m_tag(device_tag)
    , m_monotonic_time(monotonic_time)
    , m_keys_down(std::move(keys_down))
{
}

uint32_t EvdevKeyReader::tagged(uint16_t code) const
{
    // Widened before the shift, as a uint16_t would be promoted to signed int and a large tag
    // could overflow it. Tag 2 with code 42 gives 0x0002002A.
    return (static_cast<uint32_t>(m_tag) << 16) | code;
}

EvdevKeyReader::Status EvdevKeyReader::read_available(std::deque<ModifierKeyEvent>& out)
{
    std::array<unsigned char, 64 * sizeof(input_event)> buffer;
    while (true) {
        // The leftover is shorter than one record, so the read size stays above zero and a count
        // of 0 can only mean end of file.
        std::memcpy(buffer.data(), m_partial.data(), m_partial_size);
        ssize_t count = ::read(m_fd, buffer.data() + m_partial_size, buffer.size() - m_partial_size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Status::Open;
        if (count <= 0) {
            // End of file, or ENODEV once the device is unplugged.
            lose(out);
            return Status::Gone;
        }
        size_t available = m_partial_size + static_cast<size_t>(count);
        size_t offset = 0;
        // With 24-byte records, 10 bytes left over and 50 read make 60: two records are decoded
        // and 12 bytes wait in m_partial for the next read.
        for (; available - offset >= sizeof(input_event); offset += sizeof(input_event)) {
            input_event record;
            std::memcpy(&record, buffer.data() + offset, sizeof(record));
            decode(record, out);
        }
        m_partial_size = available - offset;
        std::memcpy(m_partial.data(), buffer.data() + offset, m_partial_size);
    }
}

void EvdevKeyReader::lose(std::deque<ModifierKeyEvent>& out)
{
    // One lost key abandons the taps even when none was held.
    if (m_held.empty())
        out.push_back({ ModifierKeyKind::Other, tagged(0), KeyDirection::Lost });
    for (uint16_t code : m_held)
        out.push_back({ evdev_key_kind(code), tagged(code), KeyDirection::Lost });
    m_held.clear();
}

void EvdevKeyReader::decode(input_event const& record, std::deque<ModifierKeyEvent>& out)
{
    if (record.type == EV_SYN && record.code == SYN_DROPPED) {
        m_dropping = true;
        return;
    }
    if (m_dropping) {
        // What came before the end of the damaged frame is incomplete.
        if (record.type == EV_SYN && record.code == SYN_REPORT) {
            m_dropping = false;
            resync(out);
        }
        return;
    }
    if (record.type == EV_KEY)
        decode_key(record, out);
}

void EvdevKeyReader::decode_key(input_event const& record, std::deque<ModifierKeyEvent>& out)
{
    ModifierKeyKind kind = evdev_key_kind(record.code);
    if (kind == ModifierKeyKind::Ordinary) {
        // Sent without code, tag or time; releases and repeats of such keys are dropped.
        if (record.value == key_press)
            out.push_back({ ModifierKeyKind::Ordinary, 0, KeyDirection::Press });
        return;
    }
    std::optional<std::chrono::steady_clock::time_point> time;
    if (m_monotonic_time)
        time = record_time(record);
    if (record.value == key_press || record.value == key_repeat) {
        // A repeat of a key seen down changes nothing; one whose press came
        // before the device was opened makes the key held.
        if (m_held.insert(record.code).second)
            out.push_back({ kind, tagged(record.code), KeyDirection::Press, time });
    } else if (record.value == key_release) {
        // A release whose press was never seen, as of a key held before the device was opened,
        // yields no event.
        if (m_held.erase(record.code) > 0)
            out.push_back({ kind, tagged(record.code), KeyDirection::Release, time });
    }
}

void EvdevKeyReader::resync(std::deque<ModifierKeyEvent>& out)
{
    auto down = m_keys_down ? m_keys_down(evdev_modifier_codes()) : std::nullopt;
    if (!down) {
        lose(out);
        return;
    }
    std::set<uint16_t> now(down->begin(), down->end());
    std::set<uint16_t> released;
    // Both sets are sorted, as set_difference requires. With 29 and 42 held and 42 and 56 down
    // now, 29 comes out as lost, 42 stays silent and 56 comes out as a press.
    std::set_difference(m_held.begin(), m_held.end(), now.begin(), now.end(), std::inserter(released, released.end()));
    // Whatever changed, taps that spanned the gap are abandoned.
    if (released.empty())
        out.push_back({ ModifierKeyKind::Other, tagged(0), KeyDirection::Lost });
    for (uint16_t code : released) {
        out.push_back({ evdev_key_kind(code), tagged(code), KeyDirection::Lost });
        m_held.erase(code);
    }
    for (uint16_t code : now)
        if (evdev_key_kind(code) != ModifierKeyKind::Ordinary && m_held.insert(code).second)
            out.push_back({ evdev_key_kind(code), tagged(code), KeyDirection::Press });
}

}
