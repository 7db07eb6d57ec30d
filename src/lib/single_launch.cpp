/*
 * Decides in a loop whether this launch hands its arguments to a running instance, runs itself or
 * gives up. Each round offers the arguments at the usual socket, then tries the profile lock, then
 * sleeps if time is left. Once the usual socket is ruled out, serve_privately replaces the path
 * and later rounds try the lock alone.
 */
#include "lib/single_launch.h"

#include "shell/single_instance.h"
#include "shell/socket_folder.h"

namespace murmaline::lib {

namespace fs = std::filesystem;
using shell::HandOver;

namespace {

// The usual socket cannot be trusted: serve from a private folder instead,
// which no second launch finds, but which no one else controls either.
void serve_privately(SingleLaunch& launch, SingleLaunchInput const& input, std::string const& reason)
{
    auto folder = shell::make_private_socket_folder(input.identifier);
    if (!folder) {
        // The empty path means no socket; the launch still goes on to compete for the lock.
        launch.socket_path.clear();
        launch.warnings.push_back("Not using the automation socket " + input.socket_path.string() + ": " + reason + "; running without one (" + folder.error() + ")");
        return;
    }
    launch.socket_path = *folder / "ipc.sock";
    launch.warnings.push_back("Not using the automation socket " + input.socket_path.string() + ": " + reason + "; serving at " + launch.socket_path.string() + " instead");
}

}

SingleLaunch settle_single_launch(SingleLaunchInput const& input, ProfileLock& lock, common::Clock const& clock, common::Sleeper& sleeper)
{
    SingleLaunch launch { SingleLaunch::Outcome::Run, input.socket_path, {}, {} };
    bool may_hand_over = true;
    if (auto folder = shell::prepare_socket_folder(input.socket_path.parent_path()); !folder) {
        serve_privately(launch, input, folder.error());
        may_hand_over = false;
    }
    // The defaults allow about 100 rounds, 5000 ms at 50 ms each. The deadline is checked after
    // the attempts, so even zero patience gets one full round.
    auto deadline = clock.monotonic_now() + input.patience;
    while (true) {
        if (may_hand_over) {
            HandOver handed = shell::hand_over_to_running_instance(input.socket_path, input.args, input.cwd);
            if (handed == HandOver::Delivered)
                return { SingleLaunch::Outcome::HandedOver, {}, std::move(launch.warnings), {} };
            if (handed == HandOver::Untrusted) {
                serve_privately(launch, input, "its listener runs as another user");
                may_hand_over = false;
            }
        }
        auto locked = lock.try_acquire();
        // An error is not the same as a lock held elsewhere, which reads as false and leads to
        // another round.
        if (!locked) {
            launch.warnings.push_back("Running without the profile lock: " + locked.error());
            return launch;
        }
        if (*locked)
            return launch;
        if (clock.monotonic_now() >= deadline) {
            launch.outcome = SingleLaunch::Outcome::Refuse;
            launch.refusal = "Another instance runs on this profile (" + lock.path().string() + ") and did not answer at " + input.socket_path.string() + "; not starting a second one.";
            return launch;
        }
        sleeper.sleep_for(input.retry_interval);
    }
}

}
