#pragma once

// Start at login for the current user. The entry is a file that the desktop
// reads at the next login; registering it does not start anything now.

#include "common/env.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace murmaline::platform {

enum class Identity { Normal, Development };

struct LoginItemContext {
    // HOME and the desktop's configuration folder variables.
    common::Env const& env;
    // The running executable; empty when it could not be determined.
    std::string executable_path;
    // Development builds never register themselves.
    Identity identity = Identity::Normal;
};

class LoginItem {
public:
    virtual ~LoginItem() = default;

    // The entry's path; "HOME is not set" without a home folder.
    virtual std::expected<std::filesystem::path, std::string> entry_path() const = 0;
    // True when the entry exists and starts this executable. False in
    // development identity and on every failure.
    virtual bool matches() const = 0;
    // Writes the entry for this executable with "--autostart", replacing an
    // earlier one. Errors: "launch at login is disabled in development mode",
    // "HOME is not set", "move Murmaline to the Applications folder before
    // enabling launch at login" (an executable on removable media or inside
    // a package's temporary mount), "autostart registration failed ({})".
    virtual std::expected<void, std::string> register_item() = 0;
    // Removes the entry; a missing one is no error. Errors: "HOME is not set",
    // "autostart removal failed ({})".
    virtual std::expected<void, std::string> unregister_item() = 0;
};

std::unique_ptr<LoginItem> create_login_item(LoginItemContext context);

}
