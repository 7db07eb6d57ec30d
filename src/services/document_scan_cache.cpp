/*
 * Decides whether a window may be scanned now, from one timestamped entry per window key. A claim
 * writes a pending entry, which the caller later turns into a failed one or removes. Expired
 * entries are dropped only during a claim, so reading an entry can still return an old one.
 */
#include "services/document_scan_cache.h"

namespace murmaline::services {

namespace {

int64_t age_of(DocumentScanCache::Entry const& entry, int64_t now_ms)
{
    // A clock set back makes entries young, never negative.
    return now_ms > entry.timestamp_ms ? now_ms - entry.timestamp_ms : 0;
}

}

DocumentScanCache::Claim DocumentScanCache::claim(std::string const& window_key, int64_t now_ms)
{
    std::lock_guard lock(m_mutex);
    // The sweep covers all windows, which keeps keys that are never claimed again from piling up.
    std::erase_if(m_entries, [&](auto const& item) {
        int64_t lifetime = item.second.status == Status::Failed ? failed_lifetime_ms : pending_lifetime_ms;
        return age_of(item.second, now_ms) > lifetime;
    });
    if (auto it = m_entries.find(window_key); it != m_entries.end()) {
        if (it->second.status == Status::Pending)
            return Claim::AlreadyPending;
        // The sweep keeps an entry aged exactly 300000 ms, but this test lets it through, so the
        // window can be claimed at that moment.
        if (age_of(it->second, now_ms) < failed_lifetime_ms)
            return Claim::RecentlyFailed;
    }
    m_entries[window_key] = { Status::Pending, now_ms };
    return Claim::Claimed;
}

void DocumentScanCache::mark_failed(std::string const& window_key, int64_t now_ms)
{
    std::lock_guard lock(m_mutex);
    // Overwrites a pending entry and restarts the age, so the wait counts from the failure, not
    // from the claim.
    m_entries[window_key] = { Status::Failed, now_ms };
}

void DocumentScanCache::remove(std::string const& window_key)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(window_key);
}

std::optional<DocumentScanCache::Entry> DocumentScanCache::entry(std::string const& window_key) const
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_entries.find(window_key); it != m_entries.end())
        return it->second;
    return std::nullopt;
}

}
