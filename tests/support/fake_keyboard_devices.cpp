/*
 * Simulates evdev keyboards with pipes: plugging a node creates a pipe, opening that node hands
 * out a duplicate of its read end, and records written to the other end arrive as key input.
 * Nodes, refusals, open counts and the keys reported as down share one mutex, so the test and the
 * evdev source may run on different threads. The free functions build time-stamped records and key
 * frames, and write_records sends them down a pipe.
 */
#include "support/fake_keyboard_devices.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace murmaline::testing {

using hotkeys::KeyboardOpenError;

common::UniqueFd FakeKeyboardDevices::plug(std::string const& node, std::string name)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    // Only the source's end is non-blocking, as a device node opened so.
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    std::lock_guard lock(m_mutex);
    // Replaces whatever the node held, a refusal included. Descriptors opened earlier stay on the
    // old pipe.
    m_nodes[node] = Node { common::UniqueFd(ends[0]), std::move(name), std::nullopt };
    return common::UniqueFd(ends[1]);
}

void FakeKeyboardDevices::refuse(std::string const& node, KeyboardOpenError error)
{
    std::lock_guard lock(m_mutex);
    m_nodes[node] = Node { {}, {}, error };
}

void FakeKeyboardDevices::set_keys_down(std::optional<std::vector<uint16_t>> codes)
{
    std::lock_guard lock(m_mutex);
    m_keys_down = std::move(codes);
}

size_t FakeKeyboardDevices::opens(std::string const& node) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_opens.find(node);
    return found == m_opens.end() ? 0 : found->second;
}

std::expected<hotkeys::OpenedKeyboard, KeyboardOpenError> FakeKeyboardDevices::open_keyboard(std::filesystem::path const& node)
{
    std::lock_guard lock(m_mutex);
    // Only the file name is looked up, so /dev/input/event3 finds the node plugged as event3.
    // Counting comes before the lookup, so unknown and refused nodes count as opens too.
    std::string name = node.filename().string();
    ++m_opens[name];
    auto found = m_nodes.find(name);
    if (found == m_nodes.end())
        return std::unexpected(KeyboardOpenError::NotAKeyboard);
    if (found->second.refusal)
        return std::unexpected(*found->second.refusal);
    // A copy of the read end: the pipe ends only when the test closes the
    // write end.
    return hotkeys::OpenedKeyboard { common::UniqueFd(::fcntl(found->second.reader.get(), F_DUPFD_CLOEXEC, 0)), found->second.name, true };
}

std::optional<std::vector<uint16_t>> FakeKeyboardDevices::keys_down(int, std::span<uint16_t const> codes)
{
    std::lock_guard lock(m_mutex);
    // No value means the state is unknown; an empty list means no key is down.
    if (!m_keys_down)
        return std::nullopt;
    std::vector<uint16_t> down;
    // With 29 and 46 down and 29 and 56 asked about, the answer is 29 alone.
    for (uint16_t code : *m_keys_down)
        if (std::find(codes.begin(), codes.end(), code) != codes.end())
            down.push_back(code);
    return down;
}

std::chrono::steady_clock::time_point evdev_now()
{
    // Rounded down so that a time sent through evdev_record loses nothing and can be compared for
    // equality.
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::steady_clock::now());
}

input_event evdev_record(uint16_t type, uint16_t code, int32_t value, std::chrono::steady_clock::time_point at)
{
    // 12,345,678 microseconds since the epoch become 12 s and 345,678 us.
    auto since = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch());
    input_event record {};
    record.input_event_sec = static_cast<decltype(record.input_event_sec)>(since.count() / 1'000'000);
    record.input_event_usec = static_cast<decltype(record.input_event_usec)>(since.count() % 1'000'000);
    record.type = type;
    record.code = code;
    record.value = value;
    return record;
}

std::vector<input_event> evdev_key_frame(uint16_t code, int32_t value, std::chrono::steady_clock::time_point at)
{
    // Keyboards send the scan code first (here made from the key code).
    return {
        evdev_record(EV_MSC, MSC_SCAN, 0x70000 + code, at),
        evdev_record(EV_KEY, code, value, at),
        evdev_record(EV_SYN, SYN_REPORT, 0, at),
    };
}

void write_records(int fd, std::vector<input_event> const& records)
{
    common::write_all(fd, std::string_view(reinterpret_cast<char const*>(records.data()), records.size() * sizeof(input_event)));
}

}
