#include "platform/linux/wlr_virtual_keyboard.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <fmt/format.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

namespace murmaline::platform::wayland {

namespace {

template<typename T, void (*Free)(T*)>
struct XkbFree {
    void operator()(T* value) const { Free(value); }
};
using XkbContext = std::unique_ptr<xkb_context, XkbFree<xkb_context, xkb_context_unref>>;
using XkbKeymap = std::unique_ptr<xkb_keymap, XkbFree<xkb_keymap, xkb_keymap_unref>>;

struct Keymap {
    std::string text;
    uint32_t control_mask;
    uint32_t shift_mask;
};

std::expected<Keymap, std::string> us_keymap()
{
    XkbContext context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context)
        return std::unexpected(std::string("cannot create a keymap context"));
    xkb_rule_names names { .rules = "evdev", .model = "pc105", .layout = "us", .variant = "", .options = "" };
    XkbKeymap keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return std::unexpected(std::string("cannot compile the \"us\" keymap"));
    std::unique_ptr<char, decltype(&std::free)> text(xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
    if (!text)
        return std::unexpected(std::string("cannot write the keymap"));
    auto control = xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_CTRL);
    auto shift = xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT);
    if (control == XKB_MOD_INVALID || shift == XKB_MOD_INVALID)
        return std::unexpected(std::string("the keymap has no Ctrl or Shift"));
    return Keymap { text.get(), 1u << control, 1u << shift };
}

// The keymap as the protocol takes it: a file with the text and its NUL.
int keymap_file(std::string const& text)
{
    int fd = ::memfd_create("murmaline-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t size = text.size() + 1;
    size_t written = 0;
    while (written < size) {
        ssize_t count = ::write(fd, text.c_str() + written, size - written);
        if (count <= 0) {
            ::close(fd);
            return -1;
        }
        written += static_cast<size_t>(count);
    }
    return fd;
}

uint32_t now_ms()
{
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}

std::expected<std::unique_ptr<VirtualKeyboard>, std::string> VirtualKeyboard::create(WaylandClient& client)
{
    auto manager_global = client.global(zwp_virtual_keyboard_manager_v1_interface.name);
    if (!manager_global)
        return std::unexpected(std::string("no zwp_virtual_keyboard_manager_v1"));
    if (!client.seat())
        return std::unexpected(std::string("no seat"));
    auto keymap = us_keymap();
    if (!keymap)
        return std::unexpected(keymap.error());
    int fd = keymap_file(keymap->text);
    if (fd < 0)
        return std::unexpected(std::string("cannot hand the keymap over"));
    auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(client.bind(*manager_global, &zwp_virtual_keyboard_manager_v1_interface, 1));
    auto* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, client.seat());
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(keymap->text.size() + 1));
    ::close(fd);
    zwp_virtual_keyboard_manager_v1_destroy(manager);
    // A compositor that refuses us (an unauthorised client) ends the
    // connection here.
    if (!client.roundtrip())
        return std::unexpected(std::string("the compositor refused the virtual keyboard"));
    return std::unique_ptr<VirtualKeyboard>(new VirtualKeyboard(client, keyboard, keymap->control_mask, keymap->shift_mask));
}

VirtualKeyboard::VirtualKeyboard(WaylandClient& client, zwp_virtual_keyboard_v1* keyboard, uint32_t control_mask, uint32_t shift_mask)
    : m_client(client)
    , m_keyboard(keyboard)
    , m_control_mask(control_mask)
    , m_shift_mask(shift_mask)
    , m_ready_at(std::chrono::steady_clock::now() + keymap_settle_delay)
{
}

VirtualKeyboard::~VirtualKeyboard()
{
    zwp_virtual_keyboard_v1_destroy(m_keyboard);
    wl_display_flush(m_client.display());
}

uint32_t VirtualKeyboard::mask_of(uint32_t code) const
{
    if (code == KEY_LEFTCTRL || code == KEY_RIGHTCTRL)
        return m_control_mask;
    if (code == KEY_LEFTSHIFT || code == KEY_RIGHTSHIFT)
        return m_shift_mask;
    return 0;
}

void VirtualKeyboard::key(uint32_t code, bool pressed)
{
    zwp_virtual_keyboard_v1_key(m_keyboard, now_ms(), code, pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

bool VirtualKeyboard::send_chord(std::vector<uint32_t> const& modifiers, uint32_t code)
{
    std::this_thread::sleep_until(m_ready_at);
    // The compositor takes the modifier state from us, not from the keys.
    uint32_t mask = 0;
    for (uint32_t modifier : modifiers) {
        key(modifier, true);
        mask |= mask_of(modifier);
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, mask, 0, 0, 0);
    }
    key(code, true);
    key(code, false);
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
        key(*modifier, false);
        mask &= ~mask_of(*modifier);
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, mask, 0, 0, 0);
    }
    return m_client.roundtrip();
}

}
