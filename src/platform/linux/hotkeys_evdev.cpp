/*
 * Merges the keys of the open keyboards in a folder into one blocking stream of modifier events.
 * One poll waits on the folder watch and on each keyboard; readers append what they decode to the
 * shared queue m_pending, and next_event hands it out one event at a time. Folder changes add
 * keyboards to m_keyboards or drop them, keyed by node name. A separate one-off check opens the
 * nodes in turn to tell whether a keyboard can be read.
 */
#include "platform/linux/hotkeys_evdev.h"

#include "common/log.h"
#include "platform/linux/evdev_key_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace murmaline::hotkeys {

namespace {

using logging::Target;

// The event nodes now in `folder`; none when it cannot be read.
std::vector<std::string> event_node_names(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
        if (auto name = entry->path().filename().string(); is_event_node_name(name))
            names.push_back(std::move(name));
    return names;
}

// Node names are the kernel's ("event3"); a keyboard's name is its maker's.
struct Keyboard {
    // The reader holds only the plain descriptor number, so this owner must live as long as the
    // reader is used.
    common::UniqueFd fd;
    std::string name;
    std::unique_ptr<EvdevKeyReader> reader;
};

class EvdevModifierSource final : public ModifierEventSource {
public:
    EvdevModifierSource(EvdevSourceOptions options, common::UniqueFd inotify)
        : m_options(std::move(options))
        , m_inotify(std::move(inotify))
    {
        open_present_keyboards();
    }

    std::expected<ModifierKeyEvent, std::string> next_event() override
    {
        // A wait may end with nothing queued, after a signal, a folder change or records that make
        // no event, so it is repeated.
        while (m_pending.empty())
            if (auto waited = wait_and_read(); !waited)
                return std::unexpected(waited.error());
        ModifierKeyEvent event = m_pending.front();
        m_pending.pop_front();
        return event;
    }

private:
    std::expected<void, std::string> wait_and_read()
    {
        // Slot 0 is the folder watch, so watched[2] belongs to nodes[1]. Names are copied because
        // reading a keyboard may erase its map entry.
        std::vector<pollfd> watched { { m_inotify.get(), POLLIN, 0 } };
        std::vector<std::string> nodes;
        for (auto const& [node, keyboard] : m_keyboards) {
            watched.push_back({ keyboard.fd.get(), POLLIN, 0 });
            nodes.push_back(node);
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                return {};
            return std::unexpected(fmt::format("waiting for keyboard events failed: {}", std::strerror(errno)));
        }
        // Tests for any flag, as poll also reports POLLERR and POLLHUP unasked; the read then
        // finds out whether the device is gone.
        for (size_t index = 1; index < watched.size(); ++index)
            if (watched[index].revents != 0)
                read_keyboard(nodes[index - 1]);
        if (watched[0].revents != 0)
            return read_folder_changes();
        return {};
    }

    void read_keyboard(std::string const& node)
    {
        auto found = m_keyboards.find(node);
        if (found == m_keyboards.end())
            return;
        // The reader has already queued the lost keys. An entry left in the map would make each
        // later poll return at once.
        if (found->second.reader->read_available(m_pending) == EvdevKeyReader::Status::Gone)
            forget(found);
    }

    void forget(std::map<std::string, Keyboard>::iterator keyboard)
    {
        logging::info(Target::MacosHotkeys, "Keyboard gone: {} ({})", (m_options.folder / keyboard->first).string(), keyboard->second.name);
        m_keyboards.erase(keyboard);
    }

    void open_present_keyboards()
    {
        for (auto const& node : event_node_names(m_options.folder))
            open_keyboard(node);
    }

    void open_keyboard(std::string const& node)
    {
        // A node can come up several times, in the first scan, on creation and on attribute
        // changes; a second reader would report its keys twice.
        if (!is_event_node_name(node) || m_keyboards.contains(node))
            return;
        auto opened = m_options.devices->open_keyboard(m_options.folder / node);
        if (!opened)
            return;
        int fd = opened->fd.get();
        auto devices = m_options.devices;
        // Shares ownership of the devices object, so the query stays callable for as long as the
        // reader keeps it.
        auto keys_down = [devices, fd](std::span<uint16_t const> codes) { return devices->keys_down(fd, codes); };
        // Only keyboards open at the same time need different tags, so the
        // counter may wrap.
        uint16_t tag = m_next_tag++;
        auto reader = std::make_unique<EvdevKeyReader>(fd, tag, opened->monotonic_time, std::move(keys_down));
        logging::info(Target::MacosHotkeys, "Reading keyboard {} ({})", (m_options.folder / node).string(), opened->name);
        // Moves out of opened, so the descriptor number and the logged name are taken before.
        m_keyboards.emplace(node, Keyboard { std::move(opened->fd), std::move(opened->name), std::move(reader) });
    }

    std::expected<void, std::string> read_folder_changes()
    {
        alignas(inotify_event) std::array<char, 4096> buffer;
        while (true) {
            ssize_t count = ::read(m_inotify.get(), buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return {};
            if (count <= 0)
                return std::unexpected(fmt::format("watching {} failed: {}", m_options.folder.string(), std::strerror(errno)));
            for (ssize_t offset = 0; offset < count;) {
                auto const* change = reinterpret_cast<inotify_event const*>(buffer.data() + offset);
                if (auto handled = handle_change(*change); !handled)
                    return handled;
                // Records vary in length, since len counts the name with its padding: event3 takes
                // 16 bytes, 32 with the header.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + change->len);
            }
        }
    }

    std::expected<void, std::string> handle_change(inotify_event const& change)
    {
        if (change.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
            return std::unexpected(fmt::format("the input device folder {} is gone", m_options.folder.string()));
        // Some changes were lost, so the folder is scanned again. Open nodes are skipped, and a
        // removed keyboard shows itself when its read fails.
        if (change.mask & IN_Q_OVERFLOW) {
            open_present_keyboards();
            return {};
        }
        // The name is padded with NULs, and building from the pointer stops at the first. A change
        // of the folder itself has no name, and the empty string matches no node.
        std::string node = change.len > 0 ? std::string(change.name) : std::string();
        if (change.mask & (IN_DELETE | IN_MOVED_FROM)) {
            if (auto found = m_keyboards.find(node); found != m_keyboards.end()) {
                // Must come before forget, which destroys the reader and its held keys.
                found->second.reader->lose(m_pending);
                forget(found);
            }
        }
        // A new node gets its group and mode from udev just after it
        // appears, so a node refused at creation is tried again when its
        // attributes change.
        if (change.mask & (IN_CREATE | IN_ATTRIB | IN_MOVED_TO))
            open_keyboard(node);
        return {};
    }

    EvdevSourceOptions m_options;
    common::UniqueFd m_inotify;
    std::map<std::string, Keyboard> m_keyboards;
    std::deque<ModifierKeyEvent> m_pending;
    uint16_t m_next_tag = 1;
};

}

bool is_event_node_name(std::string_view name)
{
    constexpr std::string_view prefix = "event";
    // A number must follow: event alone fails here, and event3a fails below.
    if (name.size() <= prefix.size() || !name.starts_with(prefix))
        return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<std::unique_ptr<ModifierEventSource>, std::string> open_evdev_modifier_source(EvdevSourceOptions options)
{
    if (!options.devices)
        options.devices = libevdev_keyboard_devices();
    // Non-blocking, because read_folder_changes reads until EAGAIN and would otherwise stall the
    // keyboards.
    common::UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify.valid())
        return std::unexpected(fmt::format("cannot watch input devices: {}", std::strerror(errno)));
    uint32_t const mask = IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // Watched before the present nodes are opened, so that none appearing
    // in between is missed.
    if (::inotify_add_watch(inotify.get(), options.folder.c_str(), mask) < 0)
        return std::unexpected(fmt::format("cannot watch {}: {}", options.folder.string(), std::strerror(errno)));
    return std::make_unique<EvdevModifierSource>(std::move(options), std::move(inotify));
}

KeyboardAccess keyboard_access(std::filesystem::path const& folder, KeyboardDevices& devices)
{
    bool refused = false;
    for (auto const& node : event_node_names(folder)) {
        auto opened = devices.open_keyboard(folder / node);
        if (opened)
            return KeyboardAccess::Readable;
        // One refusal is remembered while the search goes on: a refused event0 and a readable
        // event1 give Readable, a refused event0 and an event1 that is no keyboard give NoAccess.
        refused = refused || opened.error() == KeyboardOpenError::NoAccess;
    }
    return refused ? KeyboardAccess::NoAccess : KeyboardAccess::NoDevices;
}

std::string_view keyboard_access_text(KeyboardAccess access)
{
    switch (access) {
    case KeyboardAccess::Readable:
        return "keyboards can be read";
    case KeyboardAccess::NoAccess:
        return "no keyboard under /dev/input can be read by this user (not in the group \"input\")";
    case KeyboardAccess::NoDevices:
        break;
    }
    return "no keyboard under /dev/input";
}

KeyboardAccess keyboard_device_access()
{
    return keyboard_access(input_device_folder, *libevdev_keyboard_devices());
}

std::expected<std::unique_ptr<ModifierEventSource>, std::string> open_keyboard_device_source()
{
    // Default options mean /dev/input and a null devices pointer, which the call replaces with the
    // libevdev one.
    return open_evdev_modifier_source({});
}

}
