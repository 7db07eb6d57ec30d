/*
 * Filters the actions of the listeners and hands the admitted ones to a task. The state check
 * comes before the debounce, so an action dropped during start-up does not use up its interval.
 */
#include "triggers/action_forwarder.h"

#include "common/log.h"
#include "lib/app_handle.h"
#include "triggers/hotkey_action.h"

namespace murmaline::triggers {

bool ActionDebounce::admit(std::string const& action, std::chrono::steady_clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    auto last = m_last_passed.find(action);
    // A refused repeat leaves the stored time alone, so the interval runs from the last admitted
    // action: of presses at 0, 200 and 300 ms the first and the third pass.
    if (last != m_last_passed.end() && now - last->second < action_debounce_interval)
        return false;
    m_last_passed.insert_or_assign(action, now);
    return true;
}

ActionForwarder::ActionForwarder(lib::AppHandle& app, std::shared_ptr<TriggerActions> actions, std::shared_ptr<ActionDebounce> debounce)
    : m_app(&app)
    , m_actions(std::move(actions))
    , m_debounce(std::move(debounce))
{
}

void ActionForwarder::operator()(std::string const& action) const
{
    lib::AppHandle& app = *m_app;
    // A listener may fire between its start and the registration of the
    // state; the action task could not run then.
    if (!app.try_app_state()) {
        logging::debug(logging::Target::App, "Trigger action dropped before the application state is ready: {}", action);
        return;
    }
    if (!m_debounce->admit(action, app.clock().monotonic_now())) {
        logging::debug(logging::Target::App, "Debounced action: {}", action);
        return;
    }
    app.emit_all_text("speechmike_action", action);
    // The task holds its own copies of the pointer and the string because it may outlive this
    // call; `app` is only referenced and must outlive the task.
    app.runtime().spawn([&app, actions = m_actions, action] { run_hotkey_action(app, *actions, action); });
}

}
