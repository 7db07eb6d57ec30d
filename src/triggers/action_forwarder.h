#pragma once

#include "triggers/trigger_actions.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::triggers {

inline constexpr std::chrono::milliseconds action_debounce_interval { 250 };

// When each action last passed, shared by every forwarder so that a button
// press and a double tap of the same action count once. Entries are refreshed
// and never removed (there are only a handful of actions). Thread-safe.
class ActionDebounce {
public:
    // True when the action may pass at `now` (and records it); false for a
    // repeat within the debounce interval.
    bool admit(std::string const& action, std::chrono::steady_clock::time_point now);

private:
    std::mutex m_mutex;
    std::map<std::string, std::chrono::steady_clock::time_point> m_last_passed;
};

// The action callback of both listeners (one instance each, sharing one
// `ActionDebounce`). Takes the action strings of a listener: drops repeats within 250 ms,
// announces the action with `speechmike_action` and spawns the action task.
// Called on the listener threads; it takes only the debounce lock, so it may
// be called under a listener's callback lock. Copies share everything.
class ActionForwarder {
public:
    ActionForwarder(lib::AppHandle& app, std::shared_ptr<TriggerActions> actions, std::shared_ptr<ActionDebounce> debounce = std::make_shared<ActionDebounce>());

    void operator()(std::string const& action) const;

    std::shared_ptr<ActionDebounce> const& debounce() const { return m_debounce; }

private:
    lib::AppHandle* m_app;
    std::shared_ptr<TriggerActions> m_actions;
    std::shared_ptr<ActionDebounce> m_debounce;
};

}
