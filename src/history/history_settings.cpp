/*
 * Reads the history and sync settings from the settings store, starting from the struct defaults
 * and replacing them key by key.
 */
#include "history/history_settings.h"

#include "lib/app_handle.h"

#include <algorithm>
#include <limits>

namespace murmaline::history {

HistorySettings load_history_settings(lib::AppHandle const& app)
{
    HistorySettings settings;
    auto store = app.open_settings_store();
    if (!store)
        return settings;
    settings.enabled = lib::store_bool(**store, "history_enabled").value_or(true);
    settings.save_audio = lib::store_bool(**store, "history_save_audio").value_or(true);
    // A missing key keeps the default of 30 days. A key that is present but holds no usable
    // number, or one above 4294967295, clears the limit, so rows are kept rather than purged.
    if ((*store)->has("history_retention_days")) {
        auto days = lib::store_u64(**store, "history_retention_days");
        settings.retention_days.reset();
        if (days && *days <= std::numeric_limits<uint32_t>::max())
            settings.retention_days = static_cast<uint32_t>(*days);
    }
    return settings;
}

SyncSettings load_sync_settings(lib::AppHandle const& app)
{
    SyncSettings settings;
    auto store = app.open_settings_store();
    if (!store)
        return settings;
    settings.enabled = lib::store_bool(**store, "sync_enabled").value_or(true);
    // Out-of-range values are pulled in: 0 becomes 1 and 90 becomes 30. Without a readable number
    // the default of 7 stays.
    if (auto days = lib::store_u64(**store, "sync_retention_days"))
        settings.retention_days = static_cast<uint32_t>(std::clamp<uint64_t>(*days, 1, 30));
    return settings;
}

}
