#pragma once

// The settings the history and sync code read from the settings store.

#include <cstdint>
#include <optional>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::history {

struct HistorySettings {
    bool enabled = true;
    bool save_audio = true;
    // Days to keep; absent means rows are never purged by age.
    std::optional<uint32_t> retention_days = 30;
};

struct SyncSettings {
    bool enabled = true;
    // 1..30.
    uint32_t retention_days = 7;
};

// The store's values, or the defaults when the store cannot be opened.
HistorySettings load_history_settings(lib::AppHandle const& app);
SyncSettings load_sync_settings(lib::AppHandle const& app);

}
