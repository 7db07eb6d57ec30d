#pragma once

// What a launch does about an instance that may already run: hand its
// arguments over and end, or run itself, but never a second instance on one
// profile. Two launches at the same moment settle it through the profile
// lock: the one that takes it runs; the other hands over to it as soon as
// its socket answers.

#include "common/clock.h"
#include "lib/profile_lock.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace murmaline::lib {

struct SingleLaunchInput {
    std::string identifier;
    // The usual automation socket of this identifier.
    std::filesystem::path socket_path;
    std::vector<std::string> args;
    std::string cwd;
    // How long a launch that finds the profile locked keeps trying to hand
    // over: the instance that holds the lock may still be starting.
    std::chrono::milliseconds patience { 5000 };
    std::chrono::milliseconds retry_interval { 50 };
};

struct SingleLaunch {
    enum class Outcome {
        // A running instance took the arguments: end with 0.
        HandedOver,
        // Run, serving the socket at `socket_path` (none when empty).
        Run,
        // Another instance holds the profile and does not answer: end.
        Refuse,
    };
    Outcome outcome = Outcome::Run;
    std::filesystem::path socket_path;
    // For the log once it is open.
    std::vector<std::string> warnings;
    // Refuse: the message for standard error.
    std::string refusal;
};

// Decides, taking `lock` when this launch is to run. The usual socket is
// used only when its folder is this user's and private and its listener
// runs as this user; otherwise nothing is handed over and this launch serves
// from a fresh private folder.
SingleLaunch settle_single_launch(SingleLaunchInput const& input, ProfileLock& lock, common::Clock const& clock, common::Sleeper& sleeper);

}
