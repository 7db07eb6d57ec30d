#pragma once

#include <cstdint>
#include <optional>

namespace murmaline::history {

// The user's history settings as the history code reads them.
struct HistorySettings {
    bool enabled = true;
    bool save_audio = true;
    // Days to keep; absent means rows are never purged by age.
    std::optional<uint32_t> retention_days = 30;
};

}
