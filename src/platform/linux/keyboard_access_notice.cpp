#include "platform/linux/keyboard_access_notice.h"

#include <fmt/format.h>

#include <pwd.h>
#include <unistd.h>

namespace murmaline::platform {

namespace {

constexpr char notice_title[] = "Double tap of Shift or Ctrl";

}

std::optional<PermissionNotice> keyboard_access_notice(hotkeys::KeyboardAccess access, std::string_view user)
{
    switch (access) {
    case hotkeys::KeyboardAccess::Readable:
        return std::nullopt;
    case hotkeys::KeyboardAccess::NoAccess:
        return PermissionNotice { notice_title,
            fmt::format("To start a dictation with a double tap of Shift or Ctrl, add your user to the group \"input\" "
                        "(sudo usermod -aG input {}), then log out and log in again. Murmaline then reads every keyboard, "
                        "and keeps only the modifier keys.",
                user) };
    case hotkeys::KeyboardAccess::NoDevices:
        break;
    }
    return PermissionNotice { notice_title, "No keyboard was found under /dev/input, so the double tap of Shift or Ctrl cannot be read." };
}

std::string current_user_name()
{
    passwd entry {};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name && *found->pw_name)
        return found->pw_name;
    return "$USER";
}

}
