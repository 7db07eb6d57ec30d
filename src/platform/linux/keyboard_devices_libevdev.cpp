// Keyboards among the evdev nodes, told apart by libevdev from the key
// capabilities their driver announces: a keyboard has the letter keys and at
// least one Shift or Ctrl key (a power button, a mouse or a lid switch has
// neither). The node is opened read-only and non-blocking; it is never
// grabbed, so the compositor and every other program still get every key.

#include "platform/linux/keyboard_devices.h"

#include <libevdev/libevdev.h>

#include <array>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>

namespace murmaline::hotkeys {

namespace {

using EvdevPtr = std::unique_ptr<libevdev, decltype(&libevdev_free)>;

constexpr std::array<unsigned, 26> letter_keys {
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
};
constexpr std::array<unsigned, 4> shift_and_ctrl_keys { KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL };

bool is_keyboard(libevdev const* device)
{
    if (!libevdev_has_event_type(device, EV_KEY))
        return false;
    for (unsigned key : letter_keys)
        if (!libevdev_has_event_code(device, EV_KEY, key))
            return false;
    for (unsigned key : shift_and_ctrl_keys)
        if (libevdev_has_event_code(device, EV_KEY, key))
            return true;
    return false;
}

KeyboardOpenError open_error(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return KeyboardOpenError::NoAccess;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return KeyboardOpenError::Gone;
    case ENOTTY:
    case EINVAL:
        return KeyboardOpenError::NotAKeyboard;
    default:
        return KeyboardOpenError::Failed;
    }
}

class LibevdevKeyboardDevices final : public KeyboardDevices {
public:
    std::expected<OpenedKeyboard, KeyboardOpenError> open_keyboard(std::filesystem::path const& node) override
    {
        common::UniqueFd fd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!fd.valid())
            return std::unexpected(open_error(errno));
        libevdev* raw = nullptr;
        if (int status = libevdev_new_from_fd(fd.get(), &raw); status < 0)
            return std::unexpected(open_error(-status));
        // Freeing the libevdev object leaves the descriptor open.
        EvdevPtr device(raw, &libevdev_free);
        if (!is_keyboard(device.get()))
            return std::unexpected(KeyboardOpenError::NotAKeyboard);
        // Stamped on the monotonic clock, the events time the taps exactly
        // however late the listener reads them.
        bool monotonic = libevdev_set_clock_id(device.get(), CLOCK_MONOTONIC) == 0;
        char const* name = libevdev_get_name(device.get());
        return OpenedKeyboard { std::move(fd), name ? name : "", monotonic };
    }

    std::optional<std::vector<uint16_t>> keys_down(int fd, std::span<uint16_t const> codes) override
    {
        std::array<unsigned char, KEY_MAX / CHAR_BIT + 1> bits {};
        if (::ioctl(fd, EVIOCGKEY(bits.size()), bits.data()) < 0)
            return std::nullopt;
        std::vector<uint16_t> down;
        for (uint16_t code : codes)
            if (code <= KEY_MAX && (bits[code / CHAR_BIT] & (1u << (code % CHAR_BIT))) != 0)
                down.push_back(code);
        return down;
    }
};

}

std::shared_ptr<KeyboardDevices> libevdev_keyboard_devices()
{
    static auto const devices = std::make_shared<LibevdevKeyboardDevices>();
    return devices;
}

}
