#include "lib/injection_delays.h"

#include "lib/app_handle.h"
#include "lib/settings_store.h"

#include <algorithm>

namespace murmaline::lib {

namespace {

std::chrono::milliseconds stored_delay(SettingsStore const& store, std::string_view key, std::chrono::milliseconds fallback)
{
    auto value = store_u64(store, key);
    if (!value)
        return fallback;
    auto capped = std::min<uint64_t>(*value, static_cast<uint64_t>(max_settings_sleep.count()));
    return std::chrono::milliseconds(static_cast<int64_t>(capped));
}

}

InjectionDelays read_injection_delays(AppHandle const& app)
{
    InjectionDelays delays;
    auto store = app.open_settings_store();
    if (!store)
        return delays;
    delays.paste = stored_delay(**store, "advanced_paste_delay_ms", delays.paste);
    delays.insert = stored_delay(**store, "advanced_insert_delay_ms", delays.insert);
    delays.copy = stored_delay(**store, "advanced_copy_delay_ms", delays.copy);
    return delays;
}

}
