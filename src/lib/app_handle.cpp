/*
 * Opens the settings store at this run's store path and guards the single registered AppState with
 * a mutex.
 */
#include "lib/app_handle.h"

#include "common/log.h"
#include "lib/app_state.h"

#include <cstdlib>

namespace murmaline::lib {

std::expected<std::shared_ptr<settings::SettingsStore>, std::string> AppHandle::open_settings_store() const
{
    return m_services.stores.open(m_services.paths.store_path);
}

std::shared_ptr<AppState> AppHandle::app_state() const
{
    auto state = try_app_state();
    if (!state) {
        logging::error(logging::Target::App, "state not found for type AppState");
        std::abort();
    }
    return state;
}

std::shared_ptr<AppState> AppHandle::try_app_state() const
{
    // The shared pointer is copied under the lock, so the state stays alive for the caller
    // afterwards. It is null before registration.
    std::lock_guard lock(m_state_mutex);
    return m_state;
}

void AppHandle::register_app_state(std::shared_ptr<AppState> state)
{
    std::lock_guard lock(m_state_mutex);
    if (!m_state)
        m_state = std::move(state);
}

}
