#pragma once

// A second launch hands its arguments over to the instance that already runs
// and ends, so one instance serves the user.

#include <filesystem>
#include <string>
#include <vector>

namespace murmaline::shell {

enum class HandOver {
    // A running instance of this user took the arguments.
    Delivered,
    // Nothing listens at the socket (or it went away before answering).
    NoInstance,
    // Something listens there but runs as another user: it is told nothing.
    Untrusted,
};

// Tries to reach a running instance at `socket_path` and hand it this
// launch's arguments and working folder, waiting for its answer so that it
// has acted before this launch ends. The folder must already have been
// checked (prepare_socket_folder); the listener's user id is checked here.
HandOver hand_over_to_running_instance(std::filesystem::path const& socket_path, std::vector<std::string> const& args, std::string const& cwd);

}
