#pragma once

// Keeps the document-memory task from scanning the same window again while a
// scan of it is running, and for a while after one failed. Keyed by window
// key ("process|title"); a window whose document the service holds has no
// entry. Times are milliseconds since the Unix epoch.
//
// Thread-safe; the lock is held only while the map is read or changed.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace murmaline::services {

class DocumentScanCache {
public:
    enum class Status { Pending, Failed };
    struct Entry {
        Status status;
        int64_t timestamp_ms;
    };

    // A failed entry allows a new scan after this long; a pending one left
    // behind by a scan that never finished is ignored after this long.
    static constexpr int64_t failed_lifetime_ms = 300'000;
    static constexpr int64_t pending_lifetime_ms = 120'000;

    enum class Claim { Claimed, AlreadyPending, RecentlyFailed };
    // Drops expired entries, then claims the window for a scan unless one is
    // running or failed recently.
    Claim claim(std::string const& window_key, int64_t now_ms);
    void mark_failed(std::string const& window_key, int64_t now_ms);
    void remove(std::string const& window_key);
    std::optional<Entry> entry(std::string const& window_key) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

}
